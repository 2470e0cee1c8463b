#include "discovery/usb_walk.h"

#include "discovery/disk_enum.h"
#include "foundation/message.h"
#include "foundation/registry.h"
#include "foundation/text.h"
#include "foundation/trace.h"

namespace {

constexpr const char* kRootHubTexts[] = {"root_hub20", "root_hub30", "asmediausbd_hub", "asmediaroot_hub"};
constexpr uint32_t kHubRetryWaitMs = 500;
constexpr size_t kMaxHubNameBytes = 252;

bool IsRootHubPath(const std::string& path) {
  for (const char* text : kRootHubTexts)
    if (path.find(text) != std::string::npos) return true;
  return false;
}

int HandleForTrace(platform::Handle handle) { return static_cast<int>(handle); }

// Every hub query of the walk gets a second try, 500 ms after the first
// failed, announced by its warning line ("1" to "4" by query kind).
template <typename Query>
bool QueryTwice(int kind, Query query) {
  if (query()) return true;
  std::string warning = std::to_string(kind);
  for (int i = 0; i < 13; ++i) warning += " *** WARM ***";
  TracePrint("%s   Rescan DeviceIoControl  \n", warning.c_str());
  platform::Current().SleepMs(kHubRetryWaitMs);
  return query();
}

void TraceBanner(const char* end) {
  TracePrint("@@@@@ fn SetupDi_DisplayUSB %s %s\n", std::string(121, '=').c_str(), end);
}

PortDevInfo* RecordOfCurrentPort() {
  int index = g_StartUSBPortIndex - 1;
  return index >= 0 && index < kPortRecordCount ? &g_USBPortInfo[index] : nullptr;
}

}  // namespace

const char* ConnectionStatusName(uint8_t status) {
  static const char* const kNames[] = {"No device connected",         "Device connected",
                                       "Device FAILED enumeration",   "Device general FAILURE",
                                       "Device caused overcurrent",   "Not enough power for device"};
  return status < std::size(kNames) ? kNames[status] : "Unknown connection status";
}

int32_t DiscoverDevices(bool* failed) {
  if (failed) *failed = false;
  for (PortDevInfo& record : g_USBPortInfo) record = PortDevInfo{};
  TotalUSBPortCount = SetupDi_DisplayUSB();
  TracePrint("TotalUSBPortCount = %d \n", TotalUSBPortCount);
  if (TotalUSBPortCount > kPortRecordCount)
    TracePrint("######### - %s %d out of range, limited to %d\n", "TotalUSBPortCount", TotalUSBPortCount,
               kPortRecordCount);
  if (g_bUSBIoError) {
    ShowMessageBox("Please Check PC Device I/O Control");
    TotalUSBPortCount = 100;
    if (failed) *failed = true;
    return 0;
  }
  int32_t deviceCount = kDevInfoCount;
  if (!DiskInterfaceEnum(gJMGlobal.DevInfo, &deviceCount)) {
    if (failed) *failed = true;
    return 0;
  }
  return deviceCount;
}

int32_t SetupDi_DisplayUSB() {
  TraceBanner("[S]");
  g_bUSBIoError = 0;
  std::vector<platform::InterfaceEntry> hubs;
  if (!platform::Current().ListHubInterfaces(hubs)) return 0;
  g_StartUSBPortIndex = 0;
  for (size_t i = 0; i < hubs.size(); ++i) {
    const platform::InterfaceEntry& hub = hubs[i];
    TracePrint("Check pDetail->DevicePath[%d] bResult(%d) , %s\n", static_cast<int>(i), hub.detailOk ? 1 : 0,
               hub.path.c_str());
    if (!hub.detailOk) break;
    if (IsRootHubPath(hub.path)) {
      TracePrint("SetupDi_DisplayUSB %s> pDetail->DevicePath[%d] %s\n", std::string(57, '=').c_str(),
                 static_cast<int>(i), hub.path.c_str());
      EnumerateRootHub(hub.path);
    }
  }
  TraceBanner("[E]");
  return g_StartUSBPortIndex;
}

uint32_t EnumerateRootHub(const std::string& path) {
  platform::Backend& os = platform::Current();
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
  GetPortData(hub, numberOfPorts, 0);
  TracePrint(">>>>>>>>>>>>>>>>>>Closing root hub handle %d\n", HandleForTrace(hub));
  os.CloseHub(hub);
  return 0;
}

void GetPortData(platform::Handle hub, uint8_t numberOfPorts, int depth) {
  platform::Backend& os = platform::Current();
  const std::string line81(81, '=');
  TracePrint("@@@@@@ GetPortData \n");
  TracePrint("@@@@@@ GetPortData  with HubHandle = %x, (Hub)PortCount = 0x%x(%d), HubDepth = %x\n",
             static_cast<unsigned>(hub), numberOfPorts, numberOfPorts, static_cast<unsigned>(depth));
  for (uint32_t port = 1; port <= numberOfPorts; ++port) {
    ++g_StartUSBPortIndex;
    TracePrint("Port[%d] = g_StartUSBPortIndex %d", static_cast<int>(port), g_StartUSBPortIndex);
    platform::HubConnection connection;
    if (!QueryTwice(1, [&] { return os.HubConnectionInformation(hub, port, connection); })) {
      TracePrint(" *** ERROR *** Node connection information not returned\n");
      g_bUSBIoError = 1;
      return;
    }
    if (connection.connectionStatus != 1) {
      TracePrint("Port %d : %s\n", static_cast<int>(port), ConnectionStatusName(connection.connectionStatus));
      continue;
    }
    std::string name;
    if (!connection.deviceIsHub) {
      TracePrint("%s> I/O device connected\n", line81.c_str());
      if (!QueryTwice(2, [&] { return os.HubConnectionName(hub, port, name); })) {
        TracePrint("*** ERROR *** Node connection name not returned\n");
        g_bUSBIoError = 1;
        return;
      }
      TracePrint("CONECTION NAME: %s\n", name.c_str());
      std::optional<std::string> driverKey = GetDriverKeyName(hub, port);
      TracePrint("DriverKeyName: %s\n", driverKey ? driverKey->c_str() : "(null)");
      if (driverKey) {
        std::optional<std::string> instanceId = FindDeviceByDriverKey(*driverKey);
        TracePrint("Device Desc: %s\n", instanceId ? instanceId->c_str() : "(null)");
        if (instanceId)
          if (PortDevInfo* record = RecordOfCurrentPort()) record->deviceDesc = *instanceId;
      }
      TracePrint("*******************************  Port(%d) Connect is True  *******************************\n",
                 g_StartUSBPortIndex);
      TracePrint("##### g_StartUSBPortIndex = %d  , PortIndex = %d\n", g_StartUSBPortIndex, static_cast<int>(port));
      if (PortDevInfo* record = RecordOfCurrentPort()) record->connected = 1;
      continue;
    }
    TracePrint("%s> Hub connected\n", line81.c_str());
    if (!QueryTwice(3, [&] { return os.HubConnectionName(hub, port, name); })) {
      TracePrint(" *** ERROR *** HubHandle %d :  Node connection name not returned\n", HandleForTrace(hub));
      g_bUSBIoError = 1;
      return;
    }
    uint32_t lastError = 0;
    platform::Handle child = os.OpenHub("\\\\.\\" + name.substr(0, kMaxHubNameBytes), lastError);
    TracePrint("Connected hub handle %d created\n", HandleForTrace(child));
    uint8_t childPorts = 0;
    if (!QueryTwice(4, [&] { return os.HubNodeInformation(child, childPorts, lastError); })) {
      TracePrint(" *** ERROR *** Node information not returned\n");
      g_bUSBIoError = 1;
      if (child != platform::kInvalidHandle) os.CloseHub(child);
      return;
    }
    TracePrint("##### g_StartUSBPortIndex = %d \n", g_StartUSBPortIndex);
    TracePrint("##### Recursively GetPortData  g_StartUSBPortIndex--  #####\n");
    --g_StartUSBPortIndex;
    GetPortData(child, childPorts, depth + 1);
    TracePrint("##### g_StartUSBPortIndex = %d  , HubDepth = %d  , NodeInformation.HubDescriptor.bNumberOfPorts = %d\n",
               g_StartUSBPortIndex, depth, childPorts);
    TracePrint("Closing connected hub handle %d\n", HandleForTrace(child));
    os.CloseHub(child);
  }
}

std::optional<std::string> GetDriverKeyName(platform::Handle hub, uint32_t port) {
  std::string key;
  if (!platform::Current().HubDriverKeyName(hub, port, key)) return std::nullopt;
  return key;
}

std::optional<std::string> FindDeviceByDriverKey(const std::string& key) {
  platform::Backend& os = platform::Current();
  platform::DevNode node = 0;
  uint32_t status = 0;
  if (!os.LocateRootNode(node, status)) return std::nullopt;
  for (;;) {
    std::string driverKey;
    if (os.GetNodeDriverKey(node, driverKey) && EqualsIgnoringCase(driverKey, key)) {
      std::string id;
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
      if (os.GetSiblingNode(node, next)) break;
    }
    node = next;
  }
}
