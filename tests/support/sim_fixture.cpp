/*
 * Builds simulated machines, owns the backend that runs one, and finds disks or ties drives for a
 * test. Shape the machine before it goes into ScopedSimBackend, whose constructor moves it on into
 * the backend.
 */
#include "tests/support/sim_fixture.h"

#include <stdexcept>

#include "transport/bridge_tunnel.h"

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
    : backend_(std::make_unique<simplatform::SimBackend>(std::move(machine))) {}

ScopedSimBackend::~ScopedSimBackend() = default;

sim::Disk& DiskOf(sim::Machine& machine, const std::string& serial) {
  sim::Disk* found = nullptr;
  for (sim::HostController& controller : machine.hostControllers) {
    // The walk does not stop at a match, so of two disks with the same serial the last one visited
    // is returned. A device with that serial but no disk is passed over.
    sim::ForEachHub(controller.rootHub, 0, [&](sim::Hub& hub, int) {
      for (sim::Port& port : hub.ports)
        if (port.device && port.device->serial == serial && port.device->disk) found = &*port.device->disk;
    });
  }
  if (!found) throw std::runtime_error("no disk with serial " + serial);
  return *found;
}

void TieDrive(Drive& drive, const std::string& interfacePath, uint8_t chipType) {
  drive.TieTo(interfacePath);
  AssignBridge(drive, chipType);
}

size_t CountOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  // Resumes after the whole match, so overlaps do not count: "aa" in "aaaa" gives 2. An empty
  // needle is not allowed, as the position would never advance.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace testsupport
