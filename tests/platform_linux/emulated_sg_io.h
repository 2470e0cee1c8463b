#pragma once
// SG_IO answered by the emulated drives of sim/, for the Linux backend's
// pass-through: each block device name is given a drive, and each request
// reaches it as the kernel would hand it on (direction, length, data) and comes
// back as the kernel reports it (status, residual, sense flag, time-out).
// Requests may come from several threads.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/device_calls.h"
#include "sim/drive.h"
#include "sim/machine.h"

namespace sysfstest {

class EmulatedSgIo {
public:
  // The disk must outlive this object and stay where it is.
  void Attach(const std::string& blockName, sim::Disk& disk);
  linuxplatform::DeviceCalls Calls();
  // Descriptors opened and not closed.
  size_t OpenCount() const;

private:
  int Open(const std::string& blockName);
  int Ioctl(int fd, unsigned long request, void* argument);

  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<sim::Drive>> drives_;
  std::map<int, sim::Drive*> open_;
  int next_ = 100;
};

// The disks of a finalized machine in the order the builtin sysfs tree names
// them: the USB disks in tree order (sda, sdb, ...), then the internal ones.
void AttachInTreeOrder(EmulatedSgIo& sgIo, sim::Machine& machine);

}  // namespace sysfstest
