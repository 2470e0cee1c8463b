#pragma once
// The names the kernel gives devices in sysfs, checked before they are used to
// build a path: a USB device ("usb2" for the root hub of bus 2, "2-3" for port
// 3 of that root hub, "2-3.1" for port 1 of the hub on it), a PCI function
// ("0000:00:14.0"), a SCSI device ("6:0:0:0") and the disks velmar lists
// ("sdb", "nvme0n1").

#include <optional>
#include <string>
#include <vector>

namespace linuxplatform {

// A USB device name taken apart: the bus and the port on each tier below the
// root hub (empty for the root hub itself).
struct UsbName {
  unsigned bus = 0;
  std::vector<unsigned> ports;
  bool IsRootHub() const { return ports.empty(); }
};

// Parses a USB device name; nothing for anything else (USB interfaces such as
// "2-3:1.0" included). Bus and port numbers are 1 to 255, at most 7 tiers.
std::optional<UsbName> ParseUsbName(const std::string& name);

std::string FormatUsbName(const UsbName& name);

// The name of the device on port (1-based) of the hub called hub.
std::string UsbChildName(const UsbName& hub, unsigned port);

// Orders USB device names by bus, then port by port (so "1-10" comes after
// "1-9", and a hub before the devices on it).
bool UsbNameLess(const UsbName& a, const UsbName& b);

bool IsPciName(const std::string& name);

// The logical unit of a SCSI device name "host:channel:target:lun".
std::optional<unsigned> ScsiLun(const std::string& name);

// "sda" ... "sdzzz": the SCSI disks.
bool IsScsiDiskName(const std::string& name);
// "nvme0n1": an NVMe namespace (not a partition, not a hidden path device).
bool IsNvmeDiskName(const std::string& name);

// Orders disk names the way the kernel hands them out: sdz before sdaa.
bool DiskNameLess(const std::string& a, const std::string& b);

}  // namespace linuxplatform
