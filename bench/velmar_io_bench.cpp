// velmar-io for velmar-bench: the production helper's whole life (descriptors,
// environment, capabilities, frames, guard, disk and bridge checks) over the
// emulated drives of a scenario, each request taking a drive's latency. The
// programs start a helper with no arguments and no environment, so it reads
// what to emulate from "velmar-io.setup" beside the path it was started by:
//   the scenario file
//   the root of the sysfs tree velmar-bench generated for that scenario
//   each request's latency in microseconds
// one a line.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "helper/helper_main.h"
#include "sim/scenario.h"
#include "tests/platform_linux/emulated_sg_io.h"

int main(int argc, char** argv) {
  const std::string self = argc > 0 ? argv[0] : "";
  std::ifstream setup(self.substr(0, self.rfind('/') + 1) + "velmar-io.setup");
  std::string scenario, treeRoot, latency;
  if (!std::getline(setup, scenario) || !std::getline(setup, treeRoot) || !std::getline(setup, latency)) {
    std::fputs("velmar-io-bench: no velmar-io.setup beside it\n", stderr);
    return 1;
  }
  std::ifstream file(scenario, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  try {
    sim::Machine machine = sim::ParseScenario(text);
    machine.Finalize();
    sysfstest::EmulatedSgIo sgIo;
    sysfstest::AttachInTreeOrder(sgIo, machine, true);
    sgIo.SetRawIo(sysfstest::EmulatedSgIo::RawIo::AsTheProcessHolds);
    sgIo.SetLatency(std::chrono::microseconds(std::strtol(latency.c_str(), nullptr, 10)));
    return velmario::HelperMain(argc, argv, sgIo.Calls(), treeRoot);
  } catch (const sim::ScenarioError& error) {
    std::fprintf(stderr, "velmar-io-bench: %s\n", error.what());
    return 1;
  }
}
