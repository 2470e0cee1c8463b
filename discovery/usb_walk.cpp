/*
 * Finds what is attached to each USB port by walking the hubs from the root down, then collects
 * the disk interfaces. DiscoverDevices runs SetupDi_DisplayUSB first, which hands root hubs to
 * EnumerateRootHub and from there to the recursive GetPortData. One UsbWalk carries the running
 * port number and the results through all of them, so numbering continues from one root hub to the
 * next in list order. For an attached device, the port's driver key is looked up in the device
 * tree to get its instance ID. A hub query that fails twice sets g_bUSBIoError, and
 * DiscoverDevices then gives up before the disks are enumerated.
 */
#include "discovery/usb_walk.h"

#include <algorithm>

#include "discovery/disk_enum.h"
#include "foundation/message.h"
#include "foundation/text.h"
#include "foundation/trace.h"

namespace {

constexpr const char* kRootHubTexts[] = {"root_hub20", "root_hub30", "asmediausbd_hub", "asmediaroot_hub"};
constexpr uint32_t kHubRetryWaitMs = 500;
// With the four-character prefix put before it, an opened hub name is at most 256 bytes.
constexpr size_t kMaxHubNameBytes = 252;

// The search is case-sensitive, so a path matches only if it carries one of these texts in lower
// case.
bool IsRootHubPath(const std::string& path) {
  for (const char* text : kRootHubTexts)
    if (path.find(text) != std::string::npos) return true;
  return false;
}

int HandleForTrace(platform::Handle handle) { return static_cast<int>(handle); }

// Every hub query of the walk gets a second try, 500 ms after the first
// failed, announced by its warning line ("1" to "4" by query kind).
template <typename Query>
bool QueryTwice(platform::Backend& os, int kind, Query query) {
  if (query()) return true;
  std::string warning = std::to_string(kind);
  for (int i = 0; i < 13; ++i) warning += " *** WARM ***";
  TracePrint("%s   Rescan DeviceIoControl  \n", warning.c_str());
  os.SleepMs(kHubRetryWaitMs);
  // The second answer is final. The queries write their output through captured references, so the
  // caller reads it only after a true result.
  return query();
}

void TraceBanner(const char* end) {
  TracePrint("@@@@@ fn SetupDi_DisplayUSB %s %s\n", std::string(121, '=').c_str(), end);
}

// Port numbers start at 1 and records at 0. Port 128 gets the last record; port 129 gives null, so
// callers must test the result while the numbering simply goes on.
PortDevInfo* RecordOfCurrentPort(UsbWalk& walk) {
  int index = walk.g_StartUSBPortIndex - 1;
  std::vector<PortDevInfo>& records = walk.found.g_USBPortInfo;
  return index >= 0 && index < static_cast<int>(records.size()) ? &records[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

const char* ConnectionStatusName(uint8_t status) {
  static const char* const kNames[] = {"No device connected",         "Device connected",
                                       "Device FAILED enumeration",   "Device general FAILURE",
                                       "Device caused overcurrent",   "Not enough power for device"};
  // Statuses 0 to 5 index the table; 6 and above get the fallback text instead of reading past its
  // end.
  return status < std::size(kNames) ? kNames[status] : "Unknown connection status";
}

Discovery DiscoverDevices(platform::Backend& os) {
  Discovery found;
  found.usb = SetupDi_DisplayUSB(os);
  int32_t& TotalUSBPortCount = found.usb.TotalUSBPortCount;
  TracePrint("TotalUSBPortCount = %d \n", TotalUSBPortCount);
  // This is only traced: the count itself stays as walked, and RecordedPortCount does the clamping
  // for loops over the records.
  if (TotalUSBPortCount > kPortRecordCount)
    TracePrint("######### - %s %d out of range, limited to %d\n", "TotalUSBPortCount", TotalUSBPortCount,
               kPortRecordCount);
  if (found.usb.g_bUSBIoError) {
    ShowMessageBox("Please Check PC Device I/O Control");
    TotalUSBPortCount = 100;
    found.failed = true;
    return found;
  }
  std::vector<DevInfoEntry> table(kDevInfoCount);
  // In and out: the table's capacity goes in, the number of entries filled comes back.
  int32_t deviceCount = kDevInfoCount;
  if (!DiskInterfaceEnum(os, table.data(), &deviceCount)) {
    found.failed = true;
    return found;
  }
  // The clamp comes before the cast, since a negative count would turn into a huge size.
  table.resize(static_cast<size_t>(std::clamp<int32_t>(deviceCount, 0, kDevInfoCount)));
  found.DevInfo = std::move(table);
  return found;
}

UsbPorts SetupDi_DisplayUSB(platform::Backend& os) {
  TraceBanner("[S]");
  UsbPorts found;
  std::vector<platform::InterfaceEntry> hubs;
  if (!os.ListHubInterfaces(hubs)) return found;
  // The walk refers to found rather than copying it, so records and the error flag land directly
  // in the result.
  UsbWalk walk{os, found};
  for (size_t i = 0; i < hubs.size(); ++i) {
    const platform::InterfaceEntry& hub = hubs[i];
    TracePrint("Check pDetail->DevicePath[%d] bResult(%d) , %s\n", static_cast<int>(i), hub.detailOk ? 1 : 0,
               hub.path.c_str());
    // The first interface without its detail ends the list; ports numbered up to then still count.
    if (!hub.detailOk) break;
    if (IsRootHubPath(hub.path)) {
      TracePrint("SetupDi_DisplayUSB %s> pDetail->DevicePath[%d] %s\n", std::string(57, '=').c_str(),
                 static_cast<int>(i), hub.path.c_str());
      // The returned error code is not used here: a root hub that cannot be opened or queried adds
      // no ports, leaves g_bUSBIoError alone, and the next hub is still tried.
      EnumerateRootHub(walk, hub.path);
    }
  }
  TraceBanner("[E]");
  found.TotalUSBPortCount = walk.g_StartUSBPortIndex;
  return found;
}

uint32_t EnumerateRootHub(UsbWalk& walk, const std::string& path) {
  platform::Backend& os = walk.os;
  TracePrint("@@@@@@ EnumerateRootHub(%s)\n", path.c_str());
  uint32_t lastError = 0;
  platform::Handle hub = os.OpenHub(path, lastError);
  if (hub == platform::kInvalidHandle) return lastError;
  TracePrint(">>>>>>>>>>>>>>>>>>Root hub handle %d created\n", HandleForTrace(hub));
  uint8_t numberOfPorts = 0;
  bool ok = os.HubNodeInformation(hub, numberOfPorts, lastError);
  TracePrint("Root hub handle %d  have NumberOfPorts %d\n", HandleForTrace(hub), numberOfPorts);
  if (!ok) {
    os.CloseHub(hub);
    return lastError;
  }
  GetPortData(walk, hub, numberOfPorts, 0);
  TracePrint(">>>>>>>>>>>>>>>>>>Closing root hub handle %d\n", HandleForTrace(hub));
  os.CloseHub(hub);
  return 0;
}

// Numbers the ports of one open hub. The hub handle stays the caller's to close, also after an
// early return. Such a return leaves this hub's loop only; a calling level goes on with its next
// port, while the error flag stays set.
void GetPortData(UsbWalk& walk, platform::Handle hub, uint8_t numberOfPorts, int depth) {
  platform::Backend& os = walk.os;
  int32_t& g_StartUSBPortIndex = walk.g_StartUSBPortIndex;
  const std::string line81(81, '=');
  TracePrint("@@@@@@ GetPortData \n");
  TracePrint("@@@@@@ GetPortData  with HubHandle = %x, (Hub)PortCount = 0x%x(%d), HubDepth = %x\n",
             static_cast<unsigned>(hub), numberOfPorts, numberOfPorts, static_cast<unsigned>(depth));
  for (uint32_t port = 1; port <= numberOfPorts; ++port) {
    ++g_StartUSBPortIndex;
    TracePrint("Port[%d] = g_StartUSBPortIndex %d", static_cast<int>(port), g_StartUSBPortIndex);
    platform::HubConnection connection;
    if (!QueryTwice(os, 1, [&] { return os.HubConnectionInformation(hub, port, connection); })) {
      TracePrint(" *** ERROR *** Node connection information not returned\n");
      walk.found.g_bUSBIoError = true;
      return;
    }
    // A port without a working device keeps its number, and its record stays at the defaults with
    // connected 0.
    if (connection.connectionStatus != 1) {
      TracePrint("Port %d : %s\n", static_cast<int>(port), ConnectionStatusName(connection.connectionStatus));
      continue;
    }
    std::string name;
    if (!connection.deviceIsHub) {
      TracePrint("%s> I/O device connected\n", line81.c_str());
      if (!QueryTwice(os, 2, [&] { return os.HubConnectionName(hub, port, name); })) {
        TracePrint("*** ERROR *** Node connection name not returned\n");
        walk.found.g_bUSBIoError = true;
        return;
      }
      TracePrint("CONECTION NAME: %s\n", name.c_str());
      std::optional<std::string> driverKey = GetDriverKeyName(os, hub, port);
      TracePrint("DriverKeyName: %s\n", driverKey ? driverKey->c_str() : "(null)");
      if (driverKey) {
        std::optional<std::string> instanceId = FindDeviceByDriverKey(os, *driverKey);
        TracePrint("Device Desc: %s\n", instanceId ? instanceId->c_str() : "(null)");
        // Without a driver key or a matching node, deviceDesc stays empty, yet the port is still
        // marked connected below. PortTiesInterface never matches an empty ID, so no disk is tied
        // to such a port.
        if (instanceId)
          if (PortDevInfo* record = RecordOfCurrentPort(walk)) record->deviceDesc = *instanceId;
      }
      TracePrint("*******************************  Port(%d) Connect is True  *******************************\n",
                 g_StartUSBPortIndex);
      TracePrint("##### g_StartUSBPortIndex = %d  , PortIndex = %d\n", g_StartUSBPortIndex, static_cast<int>(port));
      if (PortDevInfo* record = RecordOfCurrentPort(walk)) record->connected = 1;
      continue;
    }
    TracePrint("%s> Hub connected\n", line81.c_str());
    if (!QueryTwice(os, 3, [&] { return os.HubConnectionName(hub, port, name); })) {
      TracePrint(" *** ERROR *** HubHandle %d :  Node connection name not returned\n", HandleForTrace(hub));
      walk.found.g_bUSBIoError = true;
      return;
    }
    uint32_t lastError = 0;
    platform::Handle child = os.OpenHub("\\\\.\\" + name.substr(0, kMaxHubNameBytes), lastError);
    TracePrint("Connected hub handle %d created\n", HandleForTrace(child));
    uint8_t childPorts = 0;
    if (!QueryTwice(os, 4, [&] { return os.HubNodeInformation(child, childPorts, lastError); })) {
      TracePrint(" *** ERROR *** Node information not returned\n");
      walk.found.g_bUSBIoError = true;
      // The open above is not tested on its own, so the handle may be invalid here and is closed
      // only if it is real.
      if (child != platform::kInvalidHandle) os.CloseHub(child);
      return;
    }
    TracePrint("##### g_StartUSBPortIndex = %d \n", g_StartUSBPortIndex);
    TracePrint("##### Recursively GetPortData  g_StartUSBPortIndex--  #####\n");
    // Gives the hub's number back so that its first port takes it. With a four-port hub on port 3,
    // the index drops to 2, the hub's ports become 3 to 6, and the next port of this hub is 7.
    // Without this step, number 3 would stand for the hub itself.
    --g_StartUSBPortIndex;
    GetPortData(walk, child, childPorts, depth + 1);
    TracePrint("##### g_StartUSBPortIndex = %d  , HubDepth = %d  , NodeInformation.HubDescriptor.bNumberOfPorts = %d\n",
               g_StartUSBPortIndex, depth, childPorts);
    TracePrint("Closing connected hub handle %d\n", HandleForTrace(child));
    os.CloseHub(child);
  }
}

std::optional<std::string> GetDriverKeyName(platform::Backend& os, platform::Handle hub, uint32_t port) {
  std::string key;
  if (!os.HubDriverKeyName(hub, port, key)) return std::nullopt;
  return key;
}

// Visits a node, then its child, then its sibling, without recursion or a list of visited nodes.
// For a root A with children B and C, and D under B, the order is A, B, D, C.
std::optional<std::string> FindDeviceByDriverKey(platform::Backend& os, const std::string& key) {
  platform::DevNode node = 0;
  uint32_t status = 0;
  if (!os.LocateRootNode(node, status)) return std::nullopt;
  for (;;) {
    std::string driverKey;
    if (os.GetNodeDriverKey(node, driverKey) && EqualsIgnoringCase(driverKey, key)) {
      std::string id;
      // The first node with the key decides: if its ID cannot be read, the search ends with
      // nothing.
      if (!os.GetNodeDeviceId(node, id)) return std::nullopt;
      return id;
    }
    platform::DevNode next = 0;
    if (os.GetChildNode(node, next) || os.GetSiblingNode(node, next)) {
      node = next;
      continue;
    }
    // Climb until an ancestor has a next sibling; passing the root ends the walk.
    for (;;) {
      platform::DevNode parent = 0;
      if (!os.GetParentNode(node, parent)) return std::nullopt;
      node = parent;
      // Only siblings are tried while climbing; an ancestor's children have been visited already,
      // and going down again would loop forever.
      if (os.GetSiblingNode(node, next)) break;
    }
    node = next;
  }
}
