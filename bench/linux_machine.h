#pragma once
// The Linux backend over a generated sysfs tree of a simulated machine, its
// SG_IO answered by the machine's emulated drives, counting what velmar-bench
// counts on the simulated backend: requests, the drive's waits and how late
// the scheduler ended them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/linux/linux_backend.h"
#include "sim/machine.h"
#include "tests/platform_linux/emulated_sg_io.h"
#include "tests/platform_linux/sysfs_tree.h"

namespace bench {

class CountingLinuxBackend : public linuxplatform::LinuxBackend {
public:
  CountingLinuxBackend(linuxplatform::LinuxBackendOptions options, bool realTime);

  void SleepMs(uint32_t ms) override;
  platform::ScsiPassThroughResult ScsiPassThrough(const std::string& path,
                                                  const platform::ScsiPassThroughRequest& request) override;

  uint64_t RequestCount() const { return requests_; }
  uint64_t ElapsedMs() const { return waitsMs_; }
  std::chrono::microseconds Lateness() const { return std::chrono::microseconds(lateUs_.load()); }

private:
  bool realTime_;  // false: the waits take no time (a smoke run)
  std::atomic<uint64_t> requests_{0}, waitsMs_{0};
  std::atomic<int64_t> lateUs_{0};
};

// How the Linux machine is set up beyond its scenario.
struct LinuxMachineSetup {
  // The disks carry sd's own device numbers (8:0, 8:16, ...), as velmar-io
  // wants them.
  bool kernelNumbers = false;
  // Whether this process may send the bridges' commands itself; without,
  // they go through the helper at helperPath.
  bool rawIo = true;
  std::string helperPath;
  std::chrono::microseconds latency{0};  // each request's, per drive
};

class LinuxMachine {
public:
  LinuxMachine(sim::Machine machine, bool realTime, const LinuxMachineSetup& setup = {});
  LinuxMachine(const LinuxMachine&) = delete;
  LinuxMachine& operator=(const LinuxMachine&) = delete;

  CountingLinuxBackend& Backend() { return backend_; }
  // The generated sysfs tree's root.
  std::string TreeRoot() const { return tree_.Root(); }

private:
  sysfstest::SysfsTree tree_;
  sim::Machine machine_;  // the emulated drives refer to its disks
  sysfstest::EmulatedSgIo sgIo_;
  CountingLinuxBackend backend_;
};

}  // namespace bench
