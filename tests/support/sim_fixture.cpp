#include "tests/support/sim_fixture.h"

namespace testsupport {

sim::Machine OneRootHub(std::vector<sim::Port> ports, std::string rootHubKind) {
  sim::Machine machine;
  AddRootHub(machine, std::move(ports), std::move(rootHubKind));
  return machine;
}

void AddRootHub(sim::Machine& machine, std::vector<sim::Port> ports, std::string rootHubKind) {
  sim::HostController controller;
  controller.rootHubKind = std::move(rootHubKind);
  controller.rootHub.ports = std::move(ports);
  machine.hostControllers.push_back(std::move(controller));
}

ScopedSimBackend::ScopedSimBackend(sim::Machine machine)
    : backend_(std::make_unique<simplatform::SimBackend>(std::move(machine))),
      previous_(platform::Install(backend_.get())) {
  ClearRegistry();
}

ScopedSimBackend::~ScopedSimBackend() {
  platform::Install(previous_);
  ClearRegistry();
}

size_t CountOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace testsupport
