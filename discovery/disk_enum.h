#pragma once
// Disk interface enumeration: every present disk interface of the USB storage
// or SCSI disk stacks, tied to the device instance ID of its disk node's parent
// (for a USB drive, the USB device itself); and the bus rescan.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "platform/platform.h"

// The name other programs share with us for the lock around USB disk access.
constexpr const char* kUsbAccessMutexName = "JMUSBAcess";
constexpr uint32_t kUsbAccessMutexTimeoutMs = 30000;

struct UsbstorInfo {
  std::string parentInstanceId;   // the disk node's parent, lower case
  std::string usbstorInstanceId;  // the node's ID from its ninth character, '\' and '/' as '#'
};

// Fills table (through os) (room for *count entries, at most 256) and sets *count to the
// number filled. Returns 1 on success (also when nothing was found), 0 when
// count is missing, the interface list cannot be obtained or the USB access
// lock stays held by someone else.
int DiskInterfaceEnum(platform::Backend& os, DevInfoEntry* table, int32_t* count);

// Whether a disk interface belongs to the drive on a USB port: the interface's
// parent ID equals the port's device instance ID in lower case. An ID that was
// never found ties nothing: two empty IDs are no match.
bool PortTiesInterface(const std::string& portDeviceId, const DevInfoEntry& entry);

// Lists the disk drive nodes of the USBSTOR and SCSI kinds with their
// parents. Always returns 1.
int UsbstorEnum(platform::Backend& os, std::vector<UsbstorInfo>& list, int32_t* count);

// Asks the platform to enumerate the device tree again. 1 when accepted.
int BusRescan(platform::Backend& os);
