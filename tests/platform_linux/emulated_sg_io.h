#pragma once
// SG_IO answered by the emulated drives of sim/, for the Linux backend's
// pass-through: each block device name is given a drive, and each request
// reaches it as the kernel would hand it on (direction, length, data) and comes
// back as the kernel reports it (status, residual, sense flag, time-out).
// Requests may come from several threads.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/device_calls.h"
#include "sim/drive.h"
#include "sim/machine.h"
#include "tests/platform_linux/sysfs_tree.h"

namespace sysfstest {

class EmulatedSgIo {
public:
  // The disk must outlive this object and stay where it is. Its node in
  // /dev is a block device with these numbers.
  void Attach(const std::string& blockName, sim::Disk& disk, unsigned major, unsigned minor);
  linuxplatform::DeviceCalls Calls();
  // Which CDBs the emulated kernel lets through: every one, as for a process
  // with CAP_SYS_RAWIO; only its list of ordinary read commands, as for one
  // without (the rest fail with EPERM and never reach the drive); or as the
  // capabilities of the calling process say.
  enum class RawIo { Held, NotHeld, AsTheProcessHolds };
  void SetRawIo(RawIo rawIo);
  // Descriptors opened and not closed.
  size_t OpenCount() const;
  // How long each drive takes to answer a request, on top of its own work: a
  // drive answers one request at a time, the drives at once.
  void SetLatency(std::chrono::microseconds latency);

private:
  int Open(const std::string& blockName);
  int Ioctl(int fd, unsigned long request, void* argument);

  mutable std::mutex mutex_;
  struct Node {
    std::unique_ptr<sim::Drive> drive;
    linuxplatform::NodeStatus status;
    std::unique_ptr<std::mutex> busy;  // held while the drive answers
  };
  std::map<std::string, Node> nodes_;
  std::map<int, Node*> open_;
  int next_ = 100;
  RawIo rawIo_ = RawIo::Held;
  std::chrono::microseconds latency_{0};
};

// The disks of a finalized machine in the order the builtin sysfs tree names
// them: the USB disks in tree order (sda, sdb, ...), then the internal ones.
// kernelNumbers: the SCSI disks carry the numbers of a tree that uses them.
void AttachInTreeOrder(EmulatedSgIo& sgIo, sim::Machine& machine, bool kernelNumbers = false);

// Adds the simulated machine's host controllers, hubs, devices and disks to
// the tree, each internal disk as an NVMe namespace, so that the disks get the
// names AttachInTreeOrder gives them.
void AddSimMachine(SysfsTree& tree, const sim::Machine& machine);

}  // namespace sysfstest
