#pragma once
// The system calls the storage operations make, replaceable so that tests can
// answer SG_IO without a disk.

#include <functional>
#include <optional>
#include <string>

namespace linuxplatform {

struct DeviceCalls {
  // Opens the device node of the disk with that block device name for
  // pass-through; a descriptor, or -1 with errno set.
  std::function<int(const std::string& blockName)> open;
  std::function<int(int fd, unsigned long request, void* argument)> ioctl;
  std::function<void(int fd)> close;
};

// Whether the node opened as /dev/<name> is the disk sysfs knows by that
// name: a block device whose numbers are the "major:minor" text sysfs gives
// it (none when sysfs gives none).
bool IsTheSysfsDisk(bool blockDevice, unsigned major, unsigned minor, const std::optional<std::string>& sysfsNumbers);

// The real calls. open takes /dev/<name> read-only and makes sure it is the
// block device sysfs (below sysfsRoot) knows by that name.
//
// Read-only is enough: the kernel lets a program with CAP_SYS_RAWIO send any
// CDB through SG_IO on a read-only descriptor, and without that capability it
// refuses the bridges' vendor CDBs whatever the open mode. A descriptor
// opened for writing would also make udev re-probe the disk at every close.
DeviceCalls SystemDeviceCalls(const std::string& sysfsRoot);

}  // namespace linuxplatform
