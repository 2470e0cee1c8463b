// velmar-io for the tests: the production helper's whole life (descriptors,
// environment, capabilities, frames, guard, whole-disk and bridge checks)
// over emulated drives and a generated sysfs tree instead of the system's
// disks and /sys. Its emulated kernel lets the bridges' commands through only
// while this process really holds CAP_SYS_RAWIO.
//
// The programs start a helper with no arguments and no environment, so what
// it emulates comes from "velmar-io.setup" beside the path it was started by
// (a link to it in a test's own folder), when there is one; four lines:
//   the scenario file ("-": the built-in machine)
//   the root of the sysfs tree the test generated for it ("-": its own)
//   the disk that stalls ("-": none), see StallingCalls
//   a folder of block nodes made with mknod, one per disk name ("-": none):
//     the helper opens a disk's node before the emulated disk, as the real
//     one opens /dev/<name>, and is refused as the kernel refuses it
// Without a setup file: the built-in machine and a tree of its own.

#include <fcntl.h>
#include <poll.h>
#include <scsi/sg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "helper/helper_main.h"
#include "sim/scenario.h"
#include "tests/platform_linux/builtin_tree.h"
#include "tests/platform_linux/emulated_sg_io.h"

namespace {

struct Setup {
  std::string folder, scenario = "-", treeRoot = "-", stalled = "-", nodes = "-";
};

Setup ReadSetup(const std::string& self) {
  Setup setup;
  setup.folder = self.substr(0, self.rfind('/') + 1);
  std::ifstream file(setup.folder + "velmar-io.setup");
  if (file) std::getline(file, setup.scenario) && std::getline(file, setup.treeRoot) &&
                std::getline(file, setup.stalled) && std::getline(file, setup.nodes);
  return setup;
}

// The stalled disk, once the file "stall" is in the setup's folder, does not
// answer its first request: the helper writes a line to the FIFO "stalled",
// then waits for the FIFO "release" at most the request's time-out (see
// kTimeOutEnds). When the time-out ends first it leaves the file "expired". Either way the request
// ends as the kernel ends one that timed out, and so does every later one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer build runs many times slower than the machine the 10 s are
// meant for: there the stall lasts until the release alone, and the test
// checks only that the other drives finish while it lasts.
constexpr bool kTimeOutEnds = false;
#else
constexpr bool kTimeOutEnds = true;
#endif

linuxplatform::DeviceCalls StallingCalls(linuxplatform::DeviceCalls calls, const Setup& setup) {
  struct State {
    std::mutex mutex;
    std::map<int, std::string> names;  // open descriptors
    bool stalled = false;
  };
  auto state = std::make_shared<State>();
  const auto open = calls.open;
  calls.open = [open, state, setup](const std::string& name) {
    if (setup.nodes != "-") {
      const int node = ::open((setup.nodes + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (node >= 0) ::close(node);
      else if (errno == EACCES || errno == EPERM) return -1;
    }
    const int fd = open(name);
    if (fd >= 0) {
      std::lock_guard lock(state->mutex);
      state->names[fd] = name;
    }
    return fd;
  };
  const auto close = calls.close;
  calls.close = [close, state](int fd) {
    {
      std::lock_guard lock(state->mutex);
      state->names.erase(fd);
    }
    close(fd);
  };
  const auto ioctl = calls.ioctl;
  calls.ioctl = [ioctl, state, setup](int fd, unsigned long request, void* argument) {
    bool stall = false;
    {
      std::lock_guard lock(state->mutex);
      auto it = state->names.find(fd);
      stall = it != state->names.end() && it->second == setup.stalled && request == SG_IO &&
              (state->stalled || ::access((setup.folder + "stall").c_str(), F_OK) == 0);
    }
    if (!stall) return ioctl(fd, request, argument);
    auto& header = *static_cast<sg_io_hdr_t*>(argument);
    bool first = false;
    {
      std::lock_guard lock(state->mutex);
      first = !state->stalled;
      state->stalled = true;
    }
    if (first) {
      const int told = ::open((setup.folder + "stalled").c_str(), O_WRONLY | O_CLOEXEC);
      if (told >= 0) {
        (void)!::write(told, "stalled\n", 8);
        ::close(told);
      }
      const int release = ::open((setup.folder + "release").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      pollfd ready{release, POLLIN, 0};
      if (release < 0 || ::poll(&ready, 1, kTimeOutEnds ? static_cast<int>(header.timeout) : -1) == 0)
        std::ofstream(setup.folder + "expired") << "the time-out ended first\n";
      if (release >= 0) ::close(release);
    }
    header.status = header.masked_status = 0;
    header.host_status = 0x03;  // DID_TIME_OUT
    header.driver_status = 0;
    header.resid = static_cast<int>(header.dxfer_len);
    return 0;
  };
  return calls;
}

std::string Text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

int main(int argc, char** argv) {
  const Setup setup = ReadSetup(argc > 0 ? argv[0] : "");
  try {
    sim::Machine machine = setup.scenario == "-" ? sim::BuiltinMachine() : sim::ParseScenario(Text(setup.scenario));
    machine.Finalize();
    sysfstest::EmulatedSgIo sgIo;
    sysfstest::AttachInTreeOrder(sgIo, machine, true);
    sgIo.SetRawIo(sysfstest::EmulatedSgIo::RawIo::AsTheProcessHolds);
    sysfstest::SysfsTree tree;
    if (setup.treeRoot == "-") {
      tree.UseKernelNumbers();
      sysfstest::AddBuiltinMachine(tree);
    }
    return velmario::HelperMain(argc, argv, StallingCalls(sgIo.Calls(), setup),
                                setup.treeRoot == "-" ? tree.Root() : setup.treeRoot);
  } catch (const sim::ScenarioError& error) {
    std::fprintf(stderr, "velmar-io-emulated: %s\n", error.what());
    return 1;
  }
}
