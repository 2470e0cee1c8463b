/*
 * Lists the disks on the USB storage and SCSI stacks and ties each to the device it hangs on.
 * DiskInterfaceEnum works under a named lock shared with other programs: it gathers the interface
 * paths, has UsbstorEnum list the disk nodes with their parents, and gives a path the parent ID of
 * the node whose ID it contains. PortTiesInterface later compares a port's device ID with that
 * parent ID. BusRescan stands apart and makes the system look for devices again.
 */
#include "discovery/disk_enum.h"

#include <algorithm>

#include "foundation/message.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "platform/platform.h"

namespace {

// Takes the USB access lock (opened once and kept with the backend). Returns
// false when another program holds it past the time-out; *taken says whether
// there is something to release.
bool TakeUsbAccessMutex(platform::Backend& os, bool* taken) {
  *taken = false;
  const platform::Handle g_hJMUSBAccessMutex = os.KeptNamedMutex(kUsbAccessMutexName);
  if (g_hJMUSBAccessMutex == platform::kInvalidHandle) {
    TracePrint("######### - JMUSBAcess not available, enumerating without it\n");
    return true;
  }
  switch (os.WaitNamedMutex(g_hJMUSBAccessMutex, kUsbAccessMutexTimeoutMs)) {
    case platform::MutexWait::Acquired:
    // An abandoned mutex, whose owner ended without releasing it, now belongs to this caller and
    // must be released like any other.
    case platform::MutexWait::Abandoned:
      *taken = true;
      return true;
    case platform::MutexWait::Timeout:
      TracePrint("######### - JMUSBAcess wait timeout\n");
      ShowMessageBox(
          "Another program has held the USB access lock (JMUSBAcess) for 30 seconds, so no drive was scanned. "
          "Scan again when it has finished.");
      // Only the time-out stops the scan; a missing lock or a failed wait lets it go on with taken
      // still false.
      return false;
    case platform::MutexWait::Failed:
      break;
  }
  TracePrint("######### - JMUSBAcess wait failed, enumerating without it\n");
  return true;
}

void ReleaseUsbAccessMutex(platform::Backend& os, bool taken) {
  if (taken) os.ReleaseNamedMutex(os.KeptNamedMutex(kUsbAccessMutexName));
}

bool IsDiskStackPath(const std::string& path) {
  return ContainsIgnoringCase(path, "usbstor") || ContainsIgnoringCase(path, "scsi");
}

}  // namespace

// On entry *count is the room in table, on success the number of entries filled. Returns 1 even
// when no disk is found; 0 means a null count, a lock time-out or a failed listing, and *count
// then keeps its value.
int DiskInterfaceEnum(platform::Backend& os, DevInfoEntry* table, int32_t* count) {
  if (!count) return 0;
  bool taken = false;
  if (!TakeUsbAccessMutex(os, &taken)) return 0;

  // A negative count becomes 0 and a large one kDevInfoCount, so the loops below stay within that
  // bound.
  const int32_t room = std::clamp<int32_t>(*count, 0, kDevInfoCount);
  for (int32_t i = 0; i < room; ++i) table[i] = DevInfoEntry{};

  std::vector<platform::InterfaceEntry> interfaces;
  if (!os.ListDiskInterfaces(interfaces)) {
    ReleaseUsbAccessMutex(os, taken);
    return 0;
  }
  int32_t counted = 0;
  for (const platform::InterfaceEntry& entry : interfaces) {
    // An entry without details ends the gathering, and those already taken stay. Paths of other
    // stacks use up no room.
    if (counted >= room || !entry.detailOk) break;
    TracePrint("######### - deviceInterfaceDetailData->DevicePath is %s\n", entry.path.c_str());
    if (IsDiskStackPath(entry.path)) table[counted++].deviceInterfaceDetailData.DevicePath = entry.path;
  }
  *count = counted;
  if (counted == 0) {
    ReleaseUsbAccessMutex(os, taken);
    return 1;
  }

  std::vector<UsbstorInfo> usbstorInfo;
  int32_t usbCount = 0;
  UsbstorEnum(os, usbstorInfo, &usbCount);
  TracePrint("######### - findCount is %d\n", counted);
  TracePrint("######### - usbCount is %d\n", usbCount);

  for (int32_t j = 0; j < counted; ++j) {
    const std::string& path = table[j].deviceInterfaceDetailData.DevicePath;
    // Has no early exit, so the last matching node decides. The search is case-sensitive and the
    // node IDs are in lower case.
    for (size_t p = 0; p < usbstorInfo.size(); ++p) {
      UsbstorInfo& node = usbstorInfo[p];
      std::replace(node.usbstorInstanceId.begin(), node.usbstorInstanceId.end(), '/', '#');
      TracePrint("######### - deviceInfo[%d].deviceInterfaceDetailData.DevicePath is %s\n", j, path.c_str());
      TracePrint("######### - usbstorInfo[%d].usbstorInstanceId is %s\n", static_cast<int>(p),
                 node.usbstorInstanceId.c_str());
      // An empty ID is part of every path: it must never tie anything.
      if (!node.usbstorInstanceId.empty() && path.find(node.usbstorInstanceId) != std::string::npos)
        table[j].deviceInstanceId = node.parentInstanceId;
    }
  }
  ReleaseUsbAccessMutex(os, taken);
  return 1;
}

int UsbstorEnum(platform::Backend& os, std::vector<UsbstorInfo>& list, int32_t* count) {
  list.clear();
  std::vector<platform::DevNode> nodes;
  // A failed listing still returns 1 with an empty list, so the caller keeps its paths but ties
  // none of them.
  if (!os.ListDiskDriveNodes(nodes)) {
    *count = 0;
    return 1;
  }
  for (platform::DevNode node : nodes) {
    std::string id;
    // A node whose ID or parent cannot be read (gone during enumeration) gets
    // no entry rather than another node's ID.
    if (!os.GetNodeDeviceId(node, id)) continue;
    if (id.compare(0, 7, "USBSTOR") != 0 && id.compare(0, 4, "SCSI") != 0) continue;
    UsbstorInfo info;
    // Eight characters drop "USBSTOR\" whole. From "SCSI\DISK&VEN_A\5&1" they leave "k&ven_a\5&1",
    // which becomes "k&ven_a#5&1" and is still part of a path holding "scsi#disk&ven_a#5&1". The
    // size test keeps substr from throwing on a shorter ID.
    info.usbstorInstanceId = id.size() > 8 ? AsciiLower(std::string_view(id).substr(8)) : std::string();
    size_t backslash = info.usbstorInstanceId.find('\\');
    if (backslash != std::string::npos) info.usbstorInstanceId[backslash] = '#';
    std::replace(info.usbstorInstanceId.begin(), info.usbstorInstanceId.end(), '/', '#');
    platform::DevNode parent = 0;
    std::string parentId;
    if (!os.GetParentNode(node, parent) || !os.GetNodeDeviceId(parent, parentId)) continue;
    info.parentInstanceId = AsciiLower(parentId);
    list.push_back(std::move(info));
  }
  *count = static_cast<int32_t>(list.size());
  return 1;
}

// Returns 1 when the system accepted the request, 0 when either step failed, with its status
// printed.
int BusRescan(platform::Backend& os) {
  platform::DevNode root = 0;
  uint32_t status = 0;
  if (!os.LocateRootNode(root, status)) {
    ConsolePrint("CM_Locate_DevNode failed: %x\n", status);
    return 0;
  }
  if (!os.ReenumerateNode(root, status)) {
    ConsolePrint("CM_Reenumerate_DevNode failed: %x\n", status);
    return 0;
  }
  return 1;
}

bool PortTiesInterface(const std::string& portDeviceId, const DevInfoEntry& entry) {
  // Only the port ID needs lowering, as UsbstorEnum stored the parent ID in lower case. An empty
  // port ID must not match an entry that was never tied.
  return !portDeviceId.empty() && AsciiLower(portDeviceId) == entry.deviceInstanceId;
}
