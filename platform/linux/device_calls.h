#pragma once
// The system calls the storage operations make, replaceable so that tests can
// answer SG_IO without a disk.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace linuxplatform {

// What a descriptor is open on, as fstat tells it.
struct NodeStatus {
  bool blockDevice = false;
  unsigned major = 0, minor = 0;  // st_rdev
};

struct DeviceCalls {
  // Opens the device node /dev/<blockName> for pass-through; a descriptor, or
  // -1 with errno set.
  std::function<int(const std::string& blockName)> open;
  // What fd is open on; nothing when that cannot be told.
  std::function<std::optional<NodeStatus>(int fd)> status;
  std::function<int(int fd, unsigned long request, void* argument)> ioctl;
  std::function<void(int fd)> close;
};

// Whether the node opened as /dev/<name> is the disk sysfs knows by that
// name: a block device whose numbers are the "major:minor" text sysfs gives
// it (none when sysfs gives none).
bool IsTheSysfsDisk(bool blockDevice, unsigned major, unsigned minor, const std::optional<std::string>& sysfsNumbers);

// Opens /dev/<blockName> through calls and keeps the descriptor only when it
// is the disk sysfs gave those numbers: a name that another device took since
// sysfs was read, or a node someone made in /dev, is not the disk. -1 with
// errno set otherwise (ENODEV when the node is not the disk).
int OpenDisk(const DeviceCalls& calls, const std::string& blockName, const std::optional<std::string>& sysfsNumbers);

// Whether a request can be put into an SG_IO header: a CDB of 1 to 16
// bytes, and a buffer when there is data.
bool IsSendable(const platform::ScsiPassThroughRequest& request);

struct CdbOutcome {
  platform::ScsiPassThroughResult result;
  // The kernel turned the CDB down for lack of rights (EPERM) before it
  // reached the device.
  bool refused = false;
  std::vector<uint8_t> sense;  // what the device returned with a CHECK CONDITION
};

// Sends one CDB with SG_IO on fd, an opened disk it leaves open, and reports
// it as the platform does: a status with sense data (CHECK CONDITION) is a
// request carried out, as on Windows; a host adapter or driver error is not,
// and a time-out is told apart. A request that is not sendable gives EINVAL.
// The path, target and LUN of the request are not used: SG_IO addresses the
// disk the descriptor is open on.
CdbOutcome SendCdb(const DeviceCalls& calls, int fd, const platform::ScsiPassThroughRequest& request);

// The real calls. open takes the node read-only.
//
// Read-only is enough: the kernel lets a program with CAP_SYS_RAWIO send any
// CDB through SG_IO on a read-only descriptor, and without that capability it
// refuses the bridges' vendor CDBs whatever the open mode. A descriptor
// opened for writing would also make udev re-probe the disk at every close.
DeviceCalls SystemDeviceCalls();

}  // namespace linuxplatform
