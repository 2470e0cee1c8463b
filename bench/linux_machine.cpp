/*
 * Wraps the Linux backend so that each pass-through request and each requested wait is counted
 * before it is carried out, and builds the machine that backend runs on. The members are
 * initialised in the header's order, because the backend is given the tree's root and the calls of
 * the emulated SG_IO.
 */
#include "bench/linux_machine.h"

#include <thread>
#include <utility>

namespace bench {

CountingLinuxBackend::CountingLinuxBackend(linuxplatform::LinuxBackendOptions options, bool realTime)
    : LinuxBackend(std::move(options)), realTime_(realTime) {}

void CountingLinuxBackend::SleepMs(uint32_t ms) {
  waitsMs_ += ms;
  if (!realTime_) return;
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  // Only the overshoot is kept: a 10 ms wait that took 10.4 ms adds 400 to lateUs_.
  const auto slept = std::chrono::steady_clock::now() - start - std::chrono::milliseconds(ms);
  lateUs_ += std::chrono::duration_cast<std::chrono::microseconds>(slept).count();
}

platform::ScsiPassThroughResult CountingLinuxBackend::ScsiPassThrough(const std::string& path,
                                                                      const platform::ScsiPassThroughRequest& request) {
  ++requests_;
  return LinuxBackend::ScsiPassThrough(path, request);
}

namespace {
sim::Machine Finalized(sim::Machine machine) {
  machine.Finalize();
  return machine;
}

}  // namespace

LinuxMachine::LinuxMachine(sim::Machine machine, bool realTime, const LinuxMachineSetup& setup)
    : machine_(Finalized(std::move(machine))),
      backend_({tree_.Root(), tree_.Root(), sgIo_.Calls(), setup.helperPath}, realTime) {
  // The numbering is chosen before the disks enter the tree.
  if (setup.kernelNumbers) tree_.UseKernelNumbers();
  sysfstest::AddSimMachine(tree_, machine_);
  sysfstest::AttachInTreeOrder(sgIo_, machine_, setup.kernelNumbers);
  sgIo_.SetRawIo(setup.rawIo ? sysfstest::EmulatedSgIo::RawIo::Held : sysfstest::EmulatedSgIo::RawIo::NotHeld);
  sgIo_.SetLatency(setup.latency);
}

}  // namespace bench
