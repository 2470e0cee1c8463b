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

#include <cstddef>
#include <cstring>
#include <vector>

namespace win32platform {

namespace {

HANDLE AsHandle(platform::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

platform::Handle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE || handle == nullptr ? platform::kInvalidHandle
                                                             : reinterpret_cast<platform::Handle>(handle);
}

// The present interfaces of one interface class, their paths read one by one
// until the enumeration ends or a path cannot be read.
bool ListInterfaces(const GUID& interfaceClass, std::vector<platform::InterfaceEntry>& interfaces) {
  interfaces.clear();
  HDEVINFO set = SetupDiGetClassDevsA(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &data)) break;
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    // A size that cannot even hold the fixed part is a failed query.
    if (size < offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + 1) {
      interfaces.push_back({"", false});
      break;
    }
    std::vector<char> buffer(size + 1, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr)) {
      interfaces.push_back({"", false});
      break;
    }
    interfaces.push_back({detail->DevicePath, true});
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

}  // namespace

std::string NarrowText(const wchar_t* text, size_t units) {
  size_t length = 0;
  while (length < units && text[length] != L'\0') ++length;
  if (length == 0) return {};
  int size = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

void Win32Backend::DebugOut(std::string_view text) { OutputDebugStringA(std::string(text).c_str()); }

void Win32Backend::SleepMs(uint32_t ms) { Sleep(ms); }

platform::Handle Win32Backend::OpenOrCreateNamedMutex(const std::string& name) {
  HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str());
  if (!mutex) mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  return FromHandle(mutex);
}

platform::MutexWait Win32Backend::WaitNamedMutex(platform::Handle mutex, uint32_t timeoutMs) {
  switch (WaitForSingleObject(AsHandle(mutex), timeoutMs)) {
    case WAIT_OBJECT_0: return platform::MutexWait::Acquired;
    case WAIT_ABANDONED: return platform::MutexWait::Abandoned;
    case WAIT_TIMEOUT: return platform::MutexWait::Timeout;
    default: return platform::MutexWait::Failed;
  }
}

void Win32Backend::ReleaseNamedMutex(platform::Handle mutex) { ReleaseMutex(AsHandle(mutex)); }

bool Win32Backend::ListDiskInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  return ListInterfaces(GUID_DEVINTERFACE_DISK, interfaces);
}

bool Win32Backend::ListHubInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  return ListInterfaces(GUID_DEVINTERFACE_USB_HUB, interfaces);
}

bool Win32Backend::ListDiskDriveNodes(std::vector<platform::DevNode>& nodes) {
  nodes.clear();
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_DISKDRIVE, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return false;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInfo(set, index, &data)) break;
    nodes.push_back(data.DevInst);
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

bool Win32Backend::LocateRootNode(platform::DevNode& root, uint32_t& status) {
  DEVINST node = 0;
  status = CM_Locate_DevNodeA(&node, nullptr, 0);
  root = node;
  return status == CR_SUCCESS;
}

bool Win32Backend::GetChildNode(platform::DevNode node, platform::DevNode& child) {
  DEVINST found = 0;
  if (CM_Get_Child(&found, node, 0) != CR_SUCCESS) return false;
  child = found;
  return true;
}

bool Win32Backend::GetSiblingNode(platform::DevNode node, platform::DevNode& sibling) {
  DEVINST found = 0;
  if (CM_Get_Sibling(&found, node, 0) != CR_SUCCESS) return false;
  sibling = found;
  return true;
}

bool Win32Backend::GetParentNode(platform::DevNode node, platform::DevNode& parent) {
  DEVINST found = 0;
  if (CM_Get_Parent(&found, node, 0) != CR_SUCCESS) return false;
  parent = found;
  return true;
}

bool Win32Backend::GetNodeDeviceId(platform::DevNode node, std::string& id) {
  ULONG length = 0;
  if (CM_Get_Device_ID_Size(&length, node, 0) != CR_SUCCESS) return false;
  std::vector<char> buffer(length + 1, 0);
  if (CM_Get_Device_IDA(node, buffer.data(), length + 1, 0) != CR_SUCCESS) return false;
  id.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return true;
}

bool Win32Backend::GetNodeDriverKey(platform::DevNode node, std::string& key) {
  char buffer[512] = {};
  ULONG length = sizeof buffer;
  if (CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_DRIVER, nullptr, buffer, &length, 0) != CR_SUCCESS) return false;
  key.assign(buffer, strnlen(buffer, sizeof buffer));
  return true;
}

bool Win32Backend::ReenumerateNode(platform::DevNode node, uint32_t& status) {
  status = CM_Reenumerate_DevNode(node, 0);
  return status == CR_SUCCESS;
}

platform::Handle Win32Backend::OpenHub(const std::string& path, uint32_t& lastError) {
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;
  HANDLE hub = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, &security, OPEN_EXISTING, 0, nullptr);
  if (hub == INVALID_HANDLE_VALUE) lastError = GetLastError();
  return FromHandle(hub);
}

void Win32Backend::CloseHub(platform::Handle hub) { CloseHandle(AsHandle(hub)); }

bool Win32Backend::HubNodeInformation(platform::Handle hub, uint8_t& numberOfPorts, uint32_t& lastError) {
  USB_NODE_INFORMATION information{};
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_INFORMATION, &information, sizeof information,
                            &information, sizeof information, &returned, nullptr);
  if (ok && returned > sizeof information) {
    // The hub has more to say: ask again with room for all of it.
    std::vector<uint8_t> larger(returned, 0);
    ok = DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_INFORMATION, larger.data(), returned, larger.data(),
                         returned, &returned, nullptr);
    if (ok) std::memcpy(&information, larger.data(), sizeof information);
  }
  if (!ok) {
    lastError = GetLastError();
    return false;
  }
  numberOfPorts = information.u.HubInformation.HubDescriptor.bNumberOfPorts;
  return true;
}

bool Win32Backend::HubConnectionInformation(platform::Handle hub, uint32_t port,
                                            platform::HubConnection& connection) {
  // Room for the connection information and its pipe list.
  alignas(USB_NODE_CONNECTION_INFORMATION) uint8_t buffer[sizeof(USB_NODE_CONNECTION_INFORMATION) +
                                                         30 * sizeof(USB_PIPE_INFO)] = {};
  auto* information = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION*>(buffer);
  information->ConnectionIndex = port;
  DWORD returned = 0;
  if (!DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buffer, sizeof buffer, buffer,
                       sizeof buffer, &returned, nullptr))
    return false;
  connection.connectionStatus = static_cast<uint8_t>(information->ConnectionStatus & 0xFF);
  connection.deviceIsHub = information->DeviceIsHub != 0;
  return true;
}

bool Win32Backend::HubConnectionName(platform::Handle hub, uint32_t port, std::string& name) {
  alignas(USB_NODE_CONNECTION_NAME) uint8_t buffer[520] = {};
  auto* connectionName = reinterpret_cast<USB_NODE_CONNECTION_NAME*>(buffer);
  connectionName->ConnectionIndex = port;
  DWORD returned = 0;
  if (!DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_CONNECTION_NAME, buffer, sizeof buffer, buffer,
                       sizeof buffer, &returned, nullptr))
    return false;
  // Trust the length the hub reports only within what it returned.
  const size_t offset = offsetof(USB_NODE_CONNECTION_NAME, NodeName);
  size_t units = connectionName->ActualLength / 2;
  const size_t available = returned > offset ? (std::min<size_t>(returned, sizeof buffer) - offset) / 2 : 0;
  name = NarrowText(connectionName->NodeName, std::min(units, available));
  return true;
}

bool Win32Backend::HubDriverKeyName(platform::Handle hub, uint32_t port, std::string& key) {
  USB_NODE_CONNECTION_DRIVERKEY_NAME probe{};
  probe.ConnectionIndex = port;
  DWORD returned = 0;
  if (!DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, &probe, sizeof probe, &probe,
                       sizeof probe, &returned, nullptr) ||
      probe.ActualLength <= sizeof probe)
    return false;
  const DWORD size = probe.ActualLength;
  std::vector<uint8_t> buffer(size, 0);
  auto* driverKey = reinterpret_cast<USB_NODE_CONNECTION_DRIVERKEY_NAME*>(buffer.data());
  driverKey->ConnectionIndex = port;
  if (!DeviceIoControl(AsHandle(hub), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, buffer.data(), size,
                       buffer.data(), size, &returned, nullptr))
    return false;
  const size_t offset = offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName);
  key = NarrowText(driverKey->DriverKeyName, (size - offset) / 2);
  return true;
}

platform::ScsiPassThroughResult Win32Backend::ScsiPassThrough(const std::string& path,
                                                              const platform::ScsiPassThroughRequest& request) {
  platform::ScsiPassThroughResult result;
  HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    result.lastError = GetLastError();
    NoteRefusal(result.lastError);
    return result;
  }
  result.opened = true;
  SCSI_PASS_THROUGH_DIRECT sptd{};
  sptd.Length = sizeof sptd;
  sptd.PathId = request.pathId;
  sptd.TargetId = request.targetId;
  sptd.Lun = request.lun;
  sptd.CdbLength = request.cdbLength;
  sptd.SenseInfoLength = 0;
  sptd.DataIn = request.direction == platform::ScsiDirection::In ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
  sptd.DataTransferLength = request.length;
  sptd.TimeOutValue = request.timeOutSeconds;
  sptd.DataBuffer = request.buffer;
  sptd.SenseInfoOffset = 0;
  std::memcpy(sptd.Cdb, request.cdb, sizeof sptd.Cdb);
  DWORD returned = 0;
  // A successful request need not clear the thread's last error: clear it first.
  SetLastError(0);
  BOOL ok = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &sptd, sizeof sptd, &sptd, sizeof sptd, &returned,
                            nullptr);
  result.lastError = GetLastError();
  result.requestOk = ok != 0;
  result.scsiStatus = sptd.ScsiStatus;
  result.transferred = sptd.DataTransferLength;
  CloseHandle(device);
  return result;
}

platform::DeviceNumberResult Win32Backend::StorageDeviceNumber(const std::string& path) {
  platform::DeviceNumberResult result;
  HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    result.lastError = GetLastError();
    return result;
  }
  result.opened = true;
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  if (DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                      nullptr)) {
    result.ok = true;
    result.deviceNumber = number.DeviceNumber;
  } else {
    result.lastError = GetLastError();
  }
  CloseHandle(device);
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
  char buffer[512] = {};
  UINT length = GetSystemWindowsDirectoryA(buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

}  // namespace win32platform
