#include "platform/win32/win32_backend.h"

// <initguid.h> first, so the interface class GUIDs below are defined here.
#include <initguid.h>
#include <windows.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>
#include <usbioctl.h>
#include <usbiodef.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/trace.h"

namespace win32platform {

namespace {

// An interface path is a file name: at most 32767 characters.
constexpr DWORD kMaxInterfaceDetailSize = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + 32768;
// Node information is 76 bytes; a hub that says it has more is asked again,
// but not for more than this.
constexpr DWORD kMaxNodeInformationSize = 4096;
// Far beyond any driver key ("{class GUID}\0012"), which is a registry key name.
constexpr ULONG kMaxDriverKeyNameSize = 4096;
// Room for the connection name of any hub: the walk opens at most 252 bytes of it.
constexpr size_t kConnectionNameSize = 520;
// Far more members than any machine's device list has: the enumeration ends
// there even if the system would go on.
constexpr DWORD kMaxListMembers = 4096;
// Room for the connection information and a pipe list.
constexpr size_t kConnectionInformationSize = sizeof(USB_NODE_CONNECTION_INFORMATION) + 30 * sizeof(USB_PIPE_INFO);
// A TOKEN_USER and the longest SID (15 sub-authorities) need far less.
constexpr DWORD kMaxTokenUserSize = 1024;
// The page the adapters map a data buffer by.
constexpr uint32_t kPageSize = 4096;
// What an adapter that does not say takes in one request.
constexpr uint32_t kFallbackTransfer = 64 * 1024;

// The system's answers to a request that mean the drive is no longer there
// (a path that names nothing does not open: ERROR_FILE_NOT_FOUND). Reported
// as a path that does not open, as the other machines report a drive that left.
// (ERROR_NO_SUCH_DEVICE, 433, is missing from mingw-w64's headers.)
constexpr DWORD kErrorNoSuchDevice = 433;
bool DriveLeft(DWORD error) { return error == ERROR_DEVICE_NOT_CONNECTED || error == kErrorNoSuchDevice; }

HANDLE AsHandle(platform::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

platform::Handle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE || handle == nullptr ? platform::kInvalidHandle
                                                             : reinterpret_cast<platform::Handle>(handle);
}

// Where the name starts in both name replies, after ConnectionIndex and ActualLength.
constexpr size_t kNameOffset = offsetof(USB_NODE_CONNECTION_NAME, NodeName);
static_assert(kNameOffset == offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName));

unsigned long Long(size_t value) { return static_cast<unsigned long>(value); }

bool WithinListBound(DWORD index) {
  if (index < kMaxListMembers) return true;
  TracePrint("######### - device list goes on past %lu members, the rest ignored\n", Long(kMaxListMembers));
  return false;
}

// The UTF-16 units of a name reply from a hub (connection name, driver key
// name). Its ActualLength is the length of the whole structure, name and NUL
// included; it is trusted only within the structure, the buffer and what the
// hub returned.
template <typename NameReply>
std::optional<size_t> NameUnits(const char* what, uint32_t port, const NameReply& reply, DWORD returned,
                                size_t bufferSize) {
  const ULONG actualLength = reply.ActualLength;
  if (returned < kNameOffset) {
    TracePrint("######### - %s of port %u: %lu bytes returned, no ActualLength\n", what, port, Long(returned));
    return std::nullopt;
  }
  if (actualLength < sizeof(NameReply)) {
    TracePrint("######### - %s of port %u: ActualLength %lu is shorter than the structure (%lu bytes)\n", what, port,
               Long(actualLength), Long(sizeof(NameReply)));
    return std::nullopt;
  }
  if (actualLength > bufferSize) {
    TracePrint("######### - %s of port %u: ActualLength %lu is longer than its buffer (%lu bytes)\n", what, port,
               Long(actualLength), Long(bufferSize));
    return std::nullopt;
  }
  if (actualLength > returned) {
    TracePrint("######### - %s of port %u: ActualLength %lu but %lu bytes returned\n", what, port, Long(actualLength),
               Long(returned));
    return std::nullopt;
  }
  return (actualLength - kNameOffset) / sizeof(WCHAR);
}

}  // namespace

Win32Backend::Win32Backend(Win32Calls& calls) : calls_(calls) {}

std::optional<std::string> Win32Backend::Narrow(const wchar_t* text, size_t units, const char* what) {
  size_t length = 0;
  while (length < units && text[length] != L'\0') ++length;
  if (length == 0) return std::string();
  // Only an exact conversion will do: a name with a character the code page
  // lacks (or half a surrogate pair) would come out as another name. UTF-8
  // as the code page reports invalid input itself and takes no default
  // character.
  const UINT codePage = calls_.GetACP();
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  const int wideLength = static_cast<int>(length);
  int size =
      calls_.WideCharToMultiByte(codePage, flags, text, wideLength, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
  std::string narrow;
  if (size > 0 && !usedDefault) {
    narrow.assign(static_cast<size_t>(size), '\0');
    size = calls_.WideCharToMultiByte(codePage, flags, text, wideLength, narrow.data(), size, nullptr,
                                      utf8 ? nullptr : &usedDefault);
  }
  if (size <= 0 || usedDefault || static_cast<size_t>(size) != narrow.size()) {
    TracePrint("######### - %s of %lu UTF-16 units does not convert to code page %u (error %lu)\n", what, Long(length),
               codePage, Long(size <= 0 ? calls_.GetLastError() : 0));
    return std::nullopt;
  }
  return narrow;
}

void Win32Backend::DebugOut(std::string_view text) { calls_.OutputDebugStringA(std::string(text).c_str()); }

void Win32Backend::SleepMs(uint32_t ms) { calls_.Sleep(ms); }

// The lock's security descriptor: full access for the system, the
// administrators and the user running the program, whichever of their
// programs made it first, elevated or not; no integrity label. Nothing when
// the process's user cannot be read: the system's default then.
PSECURITY_DESCRIPTOR Win32Backend::LockDescriptor() {
  HANDLE token = nullptr;
  if (!calls_.OpenProcessToken(calls_.GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TracePrint("######### - process token not readable (error %lu): the lock gets the default security\n",
               Long(calls_.GetLastError()));
    return nullptr;
  }
  DWORD size = 0;
  // The size query fails by design (no buffer): its size is what counts.
  calls_.GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<uint64_t> buffer;  // aligned for TOKEN_USER and its SID
  bool ok = size >= sizeof(TOKEN_USER) && size <= kMaxTokenUserSize;
  if (ok) {
    buffer.assign((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    ok = calls_.GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
  }
  const DWORD tokenError = ok ? 0 : calls_.GetLastError();
  calls_.CloseHandle(token);
  LPWSTR sid = nullptr;
  if (!ok || !calls_.ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    TracePrint("######### - the process's user not readable (%lu bytes, error %lu): the lock gets the default "
               "security\n",
               Long(size), Long(ok ? calls_.GetLastError() : tokenError));
    return nullptr;
  }
  const std::wstring text = std::wstring(L"D:(A;;0x1F0001;;;SY)(A;;0x1F0001;;;BA)(A;;0x1F0001;;;") + sid + L")";
  calls_.LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!calls_.ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                                   nullptr)) {
    TracePrint("######### - the lock's security descriptor not made (error %lu): the lock gets the default security\n",
               Long(calls_.GetLastError()));
    return nullptr;
  }
  return descriptor;
}

platform::Handle Win32Backend::OpenOrCreateNamedMutex(const std::string& name) {
  // Waiting needs SYNCHRONIZE and releasing MUTEX_MODIFY_STATE; asking for
  // no more opens a lock that another program made.
  constexpr DWORD kLockAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
  HANDLE mutex = calls_.OpenMutexA(kLockAccess, FALSE, name.c_str());
  if (!mutex) {
    PSECURITY_DESCRIPTOR descriptor = LockDescriptor();
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = descriptor;
    security.bInheritHandle = FALSE;
    mutex = calls_.CreateMutexA(descriptor ? &security : nullptr, FALSE, name.c_str());
    if (descriptor) calls_.LocalFree(descriptor);
    // Made by another program in between, which it may not let us have all of.
    if (!mutex) mutex = calls_.OpenMutexA(kLockAccess, FALSE, name.c_str());
  }
  return FromHandle(mutex);
}

platform::MutexWait Win32Backend::WaitNamedMutex(platform::Handle mutex, uint32_t timeoutMs) {
  switch (calls_.WaitForSingleObject(AsHandle(mutex), timeoutMs)) {
    case WAIT_OBJECT_0: return platform::MutexWait::Acquired;
    case WAIT_ABANDONED: return platform::MutexWait::Abandoned;
    case WAIT_TIMEOUT: return platform::MutexWait::Timeout;
    default: return platform::MutexWait::Failed;
  }
}

void Win32Backend::ReleaseNamedMutex(platform::Handle mutex) { calls_.ReleaseMutex(AsHandle(mutex)); }

// The present interfaces of one interface class, their paths read one by one
// until the enumeration ends or a path cannot be read.
bool Win32Backend::ListInterfaces(const GUID& interfaceClass, std::vector<platform::InterfaceEntry>& interfaces) {
  interfaces.clear();
  HDEVINFO set = calls_.SetupDiGetClassDevsA(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  for (DWORD index = 0; WithinListBound(index); ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!calls_.SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &data)) break;
    std::optional<std::string> path = InterfacePath(set, data);
    interfaces.push_back({path.value_or(""), path.has_value()});
    if (!path) break;
  }
  calls_.SetupDiDestroyDeviceInfoList(set);
  return true;
}

std::optional<std::string> Win32Backend::InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
  constexpr size_t pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  DWORD size = 0;
  // The size query fails by design (the buffer is too small): its size is what counts.
  calls_.SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
  if (size <= pathOffset || size > kMaxInterfaceDetailSize) {
    TracePrint("######### - interface detail size %lu outside %lu to %lu bytes\n", Long(size), Long(pathOffset + 1),
               Long(kMaxInterfaceDetailSize));
    return std::nullopt;
  }
  std::vector<char> buffer(size, 0);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!calls_.SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr)) return std::nullopt;
  return std::string(detail->DevicePath, strnlen(detail->DevicePath, size - pathOffset));
}

bool Win32Backend::ListDiskInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  {
    std::lock_guard lock(adaptersMutex_);
    adapters_.clear();
  }
  return ListInterfaces(GUID_DEVINTERFACE_DISK, interfaces);
}

bool Win32Backend::ListHubInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  return ListInterfaces(GUID_DEVINTERFACE_USB_HUB, interfaces);
}

bool Win32Backend::ListDiskDriveNodes(std::vector<platform::DevNode>& nodes) {
  nodes.clear();
  HDEVINFO set = calls_.SetupDiGetClassDevsA(&GUID_DEVCLASS_DISKDRIVE, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return false;
  for (DWORD index = 0; WithinListBound(index); ++index) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    if (!calls_.SetupDiEnumDeviceInfo(set, index, &data)) break;
    nodes.push_back(data.DevInst);
  }
  calls_.SetupDiDestroyDeviceInfoList(set);
  return true;
}

bool Win32Backend::LocateRootNode(platform::DevNode& root, uint32_t& status) {
  DEVINST node = 0;
  status = calls_.CM_Locate_DevNodeA(&node, nullptr, 0);
  root = node;
  return status == CR_SUCCESS;
}

bool Win32Backend::GetChildNode(platform::DevNode node, platform::DevNode& child) {
  DEVINST found = 0;
  if (calls_.CM_Get_Child(&found, node, 0) != CR_SUCCESS) return false;
  child = found;
  return true;
}

bool Win32Backend::GetSiblingNode(platform::DevNode node, platform::DevNode& sibling) {
  DEVINST found = 0;
  if (calls_.CM_Get_Sibling(&found, node, 0) != CR_SUCCESS) return false;
  sibling = found;
  return true;
}

bool Win32Backend::GetParentNode(platform::DevNode node, platform::DevNode& parent) {
  DEVINST found = 0;
  if (calls_.CM_Get_Parent(&found, node, 0) != CR_SUCCESS) return false;
  parent = found;
  return true;
}

bool Win32Backend::GetNodeDeviceId(platform::DevNode node, std::string& id) {
  ULONG length = 0;
  if (calls_.CM_Get_Device_ID_Size(&length, node, 0) != CR_SUCCESS) return false;
  if (length >= MAX_DEVICE_ID_LEN) {
    TracePrint("######### - device ID of node %lu: %lu characters, the system allows %d\n", Long(node), Long(length),
               MAX_DEVICE_ID_LEN - 1);
    return false;
  }
  char buffer[MAX_DEVICE_ID_LEN] = {};
  if (calls_.CM_Get_Device_IDA(node, buffer, length + 1, 0) != CR_SUCCESS) return false;
  id.assign(buffer, strnlen(buffer, length + 1));
  return true;
}

bool Win32Backend::GetNodeDriverKey(platform::DevNode node, std::string& key) {
  char buffer[512] = {};
  ULONG length = sizeof buffer;
  const CONFIGRET status = calls_.CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_DRIVER, nullptr, buffer, &length, 0);
  if (status == CR_BUFFER_SMALL)
    TracePrint("######### - driver key of node %lu: %lu bytes, longer than its buffer (%lu bytes)\n", Long(node),
               Long(length), Long(sizeof buffer));
  if (status != CR_SUCCESS) return false;
  key.assign(buffer, strnlen(buffer, std::min<size_t>(length, sizeof buffer)));
  return true;
}

bool Win32Backend::ReenumerateNode(platform::DevNode node, uint32_t& status) {
  status = calls_.CM_Reenumerate_DevNode(node, 0);
  return status == CR_SUCCESS;
}

platform::Handle Win32Backend::OpenHub(const std::string& path, uint32_t& lastError) {
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;
  HANDLE hub = calls_.CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, &security, OPEN_EXISTING, 0, nullptr);
  if (hub == INVALID_HANDLE_VALUE) lastError = calls_.GetLastError();
  return FromHandle(hub);
}

void Win32Backend::CloseHub(platform::Handle hub) { calls_.CloseHandle(AsHandle(hub)); }

bool Win32Backend::HubNodeInformation(platform::Handle hub, uint8_t& numberOfPorts, uint32_t& lastError) {
  constexpr size_t portsOffset = offsetof(USB_NODE_INFORMATION, u.HubInformation.HubDescriptor.bNumberOfPorts);
  USB_NODE_INFORMATION information{};
  DWORD returned = 0;
  BOOL ok = calls_.DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_INFORMATION, &information, sizeof information,
                                   &information, sizeof information, &returned, nullptr);
  if (ok && returned > sizeof information) {
    // The hub has more to say: ask again with room for all of it.
    if (returned > kMaxNodeInformationSize) {
      TracePrint("######### - node information of %lu bytes, more than any hub has (%lu)\n", Long(returned),
                 Long(kMaxNodeInformationSize));
      lastError = ERROR_INVALID_DATA;
      return false;
    }
    std::vector<uint8_t> larger(returned, 0);
    const DWORD size = returned;
    ok = calls_.DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_INFORMATION, larger.data(), size, larger.data(), size,
                                &returned, nullptr);
    if (ok) {
      std::memcpy(&information, larger.data(), sizeof information);
      returned = std::min(returned, size);
    }
  }
  if (!ok) {
    lastError = calls_.GetLastError();
    return false;
  }
  if (returned <= portsOffset) {
    TracePrint("######### - node information: %lu bytes returned, the port count is byte %lu\n", Long(returned),
               Long(portsOffset));
    lastError = ERROR_INVALID_DATA;
    return false;
  }
  numberOfPorts = information.u.HubInformation.HubDescriptor.bNumberOfPorts;
  return true;
}

bool Win32Backend::HubConnectionInformation(platform::Handle hub, uint32_t port, platform::HubConnection& connection) {
  alignas(USB_NODE_CONNECTION_INFORMATION) uint8_t buffer[kConnectionInformationSize] = {};
  auto* information = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION*>(buffer);
  information->ConnectionIndex = port;
  DWORD returned = 0;
  if (!calls_.DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buffer, sizeof buffer, buffer,
                              sizeof buffer, &returned, nullptr))
    return false;
  if (returned < sizeof(USB_NODE_CONNECTION_INFORMATION)) {
    TracePrint("######### - connection information of port %u: %lu bytes returned, shorter than the structure (%lu)\n",
               port, Long(returned), Long(sizeof(USB_NODE_CONNECTION_INFORMATION)));
    return false;
  }
  connection.connectionStatus = static_cast<uint8_t>(information->ConnectionStatus & 0xFF);
  connection.deviceIsHub = information->DeviceIsHub != 0;
  return true;
}

bool Win32Backend::HubConnectionName(platform::Handle hub, uint32_t port, std::string& name) {
  alignas(USB_NODE_CONNECTION_NAME) uint8_t buffer[kConnectionNameSize] = {};
  auto* reply = reinterpret_cast<USB_NODE_CONNECTION_NAME*>(buffer);
  reply->ConnectionIndex = port;
  DWORD returned = 0;
  if (!calls_.DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_CONNECTION_NAME, buffer, sizeof buffer, buffer,
                              sizeof buffer, &returned, nullptr))
    return false;
  std::optional<size_t> units = NameUnits("connection name", port, *reply, returned, sizeof buffer);
  std::optional<std::string> text = units ? Narrow(reply->NodeName, *units, "connection name") : std::nullopt;
  if (!text) return false;
  name = *text;
  return true;
}

bool Win32Backend::HubDriverKeyName(platform::Handle hub, uint32_t port, std::string& key) {
  // The first answer tells the size the name needs.
  USB_NODE_CONNECTION_DRIVERKEY_NAME probe{};
  probe.ConnectionIndex = port;
  DWORD returned = 0;
  if (!calls_.DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, &probe, sizeof probe, &probe,
                              sizeof probe, &returned, nullptr))
    return false;
  if (returned < kNameOffset) {
    TracePrint("######### - driver key name of port %u: %lu bytes returned, no ActualLength\n", port, Long(returned));
    return false;
  }
  const ULONG size = probe.ActualLength;
  if (size < sizeof probe) {
    TracePrint("######### - driver key name of port %u: ActualLength %lu is shorter than the structure (%lu bytes)\n",
               port, Long(size), Long(sizeof probe));
    return false;
  }
  if (size == sizeof probe) return false;  // room for no text at all
  if (size > kMaxDriverKeyNameSize) {
    TracePrint("######### - driver key name of port %u: ActualLength %lu, longer than any driver key (%lu bytes)\n",
               port, Long(size), Long(kMaxDriverKeyNameSize));
    return false;
  }
  std::vector<uint8_t> buffer(size, 0);
  auto* reply = reinterpret_cast<USB_NODE_CONNECTION_DRIVERKEY_NAME*>(buffer.data());
  reply->ConnectionIndex = port;
  if (!calls_.DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, buffer.data(), size,
                              buffer.data(), size, &returned, nullptr))
    return false;
  std::optional<size_t> units = NameUnits("driver key name", port, *reply, returned, size);
  std::optional<std::string> text = units ? Narrow(reply->DriverKeyName, *units, "driver key name") : std::nullopt;
  if (!text || text->empty()) return false;
  key = *text;
  return true;
}

HANDLE Win32Backend::OpenDevice(const std::string& path, DWORD& lastError) {
  HANDLE device = calls_.CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) lastError = calls_.GetLastError();
  if (device == INVALID_HANDLE_VALUE && DriveLeft(lastError)) lastError = ERROR_FILE_NOT_FOUND;
  return device;
}

Win32Backend::AdapterLimits Win32Backend::LimitsOf(HANDLE device, const std::string& path) {
  {
    std::lock_guard lock(adaptersMutex_);
    auto known = adapters_.find(path);
    if (known != adapters_.end()) return known->second;
  }
  // Asked without the lock: two threads may both ask, and get the same answer.
  const AdapterLimits limits = QueryAdapter(device, path);
  std::lock_guard lock(adaptersMutex_);
  adapters_[path] = limits;
  return limits;
}

Win32Backend::AdapterLimits Win32Backend::QueryAdapter(HANDLE device, const std::string& path) {
  constexpr size_t kNeeded = offsetof(STORAGE_ADAPTER_DESCRIPTOR, AlignmentMask) + sizeof(ULONG);
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageAdapterProperty;
  query.QueryType = PropertyStandardQuery;
  STORAGE_ADAPTER_DESCRIPTOR descriptor{};
  DWORD returned = 0;
  const BOOL ok = calls_.DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &descriptor,
                                         sizeof descriptor, &returned, nullptr);
  const AdapterLimits fallback{kPageSize - 1, kFallbackTransfer / kPageSize, kFallbackTransfer};
  if (!ok) {
    TracePrint("######### - adapter of %s: query failed (error %lu), page alignment and %lu bytes a request assumed\n",
               path.c_str(), Long(calls_.GetLastError()), Long(kFallbackTransfer));
    return fallback;
  }
  if (returned < kNeeded) {
    TracePrint("######### - adapter of %s: %lu bytes returned, no AlignmentMask (byte %lu), page alignment and %lu "
               "bytes a request assumed\n",
               path.c_str(), Long(returned), Long(offsetof(STORAGE_ADAPTER_DESCRIPTOR, AlignmentMask)),
               Long(kFallbackTransfer));
    return fallback;
  }
  // A mask is a power of two less one, and no adapter wants more than a page.
  const ULONG mask = descriptor.AlignmentMask;
  if ((mask & (mask + 1)) != 0 || mask >= kPageSize || descriptor.MaximumTransferLength == 0 ||
      descriptor.MaximumPhysicalPages == 0) {
    TracePrint("######### - adapter of %s: AlignmentMask %lXh, MaximumTransferLength %lu, MaximumPhysicalPages %lu "
               "make no sense, page alignment and %lu bytes a request assumed\n",
               path.c_str(), Long(mask), Long(descriptor.MaximumTransferLength),
               Long(descriptor.MaximumPhysicalPages), Long(kFallbackTransfer));
    return fallback;
  }
  // A page-aligned buffer of this length spans no more pages than the adapter maps.
  const uint64_t pagesBytes = static_cast<uint64_t>(descriptor.MaximumPhysicalPages) * kPageSize;
  const uint32_t transfer =
      static_cast<uint32_t>(std::min<uint64_t>(descriptor.MaximumTransferLength, pagesBytes));
  return {mask, descriptor.MaximumPhysicalPages, transfer};
}

platform::ScsiPassThroughResult Win32Backend::ScsiPassThrough(const std::string& path,
                                                              const platform::ScsiPassThroughRequest& request) {
  platform::ScsiPassThroughResult result;
  if (request.cdbLength == 0 || request.cdbLength > sizeof request.cdb || (!request.buffer && request.length)) {
    // The system turns such a request down before it reaches the device.
    result.opened = true;
    result.lastError = ERROR_INVALID_PARAMETER;
    return result;
  }
  DWORD openError = 0;
  HANDLE device = OpenDevice(path, openError);
  if (device == INVALID_HANDLE_VALUE) {
    result.lastError = openError;
    NoteRefusal(result.lastError);
    return result;
  }
  result.opened = true;
  const AdapterLimits limits = LimitsOf(device, path);
  if (request.length > limits.maximumTransfer) {
    // The adapter would turn it down; one vendor request cannot be split.
    TracePrint("######### - SCSI command %02Xh of %lu bytes: the adapter takes at most %lu bytes a request, not sent\n",
               request.cdb[0], Long(request.length), Long(limits.maximumTransfer));
    result.lastError = ERROR_INVALID_PARAMETER;
    calls_.CloseHandle(device);
    return result;
  }
  // The data goes through a page-aligned buffer of ours when the caller's
  // does not meet the adapter's alignment or spans more pages than it maps.
  uint8_t* data = request.buffer;
  std::vector<uint8_t> storage;
  if (request.length) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(request.buffer);
    const uint64_t pages = ((address & (kPageSize - 1)) + request.length + kPageSize - 1) / kPageSize;
    if ((address & limits.alignmentMask) != 0 || pages > limits.maximumPages) {
      storage.assign(request.length + kPageSize, 0);
      const uintptr_t start = reinterpret_cast<uintptr_t>(storage.data());
      data = storage.data() + ((kPageSize - (start & (kPageSize - 1))) & (kPageSize - 1));
      if (request.direction == platform::ScsiDirection::Out) std::memcpy(data, request.buffer, request.length);
    }
  }
  SCSI_PASS_THROUGH_DIRECT sptd{};
  sptd.Length = sizeof sptd;
  sptd.PathId = request.pathId;
  sptd.TargetId = request.targetId;
  sptd.Lun = request.lun;
  sptd.CdbLength = request.cdbLength;
  sptd.SenseInfoLength = 0;  // no sense data is asked for, so it needs no room
  sptd.DataIn = request.direction == platform::ScsiDirection::In ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
  sptd.DataTransferLength = request.length;
  sptd.TimeOutValue = request.timeOutSeconds;
  sptd.DataBuffer = data;
  sptd.SenseInfoOffset = 0;
  std::memcpy(sptd.Cdb, request.cdb, sizeof sptd.Cdb);
  DWORD returned = 0;
  // A successful request need not clear the thread's last error: clear it first.
  calls_.SetLastError(0);
  const ULONGLONG sentAt = calls_.GetTickCount64();
  const BOOL ok = calls_.DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &sptd, sizeof sptd, &sptd, sizeof sptd,
                                         &returned, nullptr);
  result.lastError = calls_.GetLastError();
  const ULONGLONG lastedMs = calls_.GetTickCount64() - sentAt;
  result.requestOk = ok != 0;
  // The storage stack gives up a request the device never answered with
  // ERROR_SEM_TIMEOUT; the USB storage driver resets the device instead and
  // answers ERROR_IO_DEVICE, after the request's whole time-out.
  result.timedOut = !ok && (result.lastError == ERROR_SEM_TIMEOUT ||
                            (result.lastError == ERROR_IO_DEVICE && request.timeOutSeconds > 0 &&
                             lastedMs >= static_cast<ULONGLONG>(request.timeOutSeconds) * 1000));
  if (!ok && DriveLeft(result.lastError)) {
    // The drive left while the request was on its way: as a path that no longer opens.
    result.opened = false;
    result.lastError = ERROR_FILE_NOT_FOUND;
  }
  result.scsiStatus = sptd.ScsiStatus;
  result.transferred = sptd.DataTransferLength;
  if (result.transferred > request.length) {
    TracePrint("######### - pass-through reports %lu bytes transferred of %lu\n", Long(result.transferred),
               Long(request.length));
    result.transferred = request.length;
  }
  if (ok && data != request.buffer && request.direction == platform::ScsiDirection::In)
    std::memcpy(request.buffer, data, result.transferred);
  calls_.CloseHandle(device);
  return result;
}

platform::DeviceNumberResult Win32Backend::StorageDeviceNumber(const std::string& path) {
  platform::DeviceNumberResult result;
  DWORD openError = 0;
  HANDLE device = OpenDevice(path, openError);
  if (device == INVALID_HANDLE_VALUE) {
    result.lastError = openError;
    return result;
  }
  result.opened = true;
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  if (!calls_.DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                              nullptr)) {
    result.lastError = calls_.GetLastError();
    if (DriveLeft(result.lastError)) {
      result.opened = false;
      result.lastError = ERROR_FILE_NOT_FOUND;
    }
  } else if (returned < offsetof(STORAGE_DEVICE_NUMBER, DeviceNumber) + sizeof number.DeviceNumber) {
    TracePrint("######### - device number: %lu bytes returned, shorter than the structure (%lu)\n", Long(returned),
               Long(sizeof number));
    result.lastError = ERROR_INVALID_DATA;
  } else {
    result.ok = true;
    result.deviceNumber = number.DeviceNumber;
  }
  calls_.CloseHandle(device);
  return result;
}

void Win32Backend::NoteRefusal(uint32_t error) {
  if (error == ERROR_ACCESS_DENIED) accessDenied_ = true;
}

std::string Win32Backend::AccessHint() const {
  if (!accessDenied_) return {};
  return "Windows refused access to a drive: run the program as administrator.";
}

std::string Win32Backend::WindowsDirectory() {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = calls_.GetSystemWindowsDirectoryA(buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, strnlen(buffer, length)) : std::string();
}

}  // namespace win32platform
