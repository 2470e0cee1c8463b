/*
 * Answers Setup API, Configuration Manager, file and I/O control calls from a simulated machine,
 * so that a backend can run without real hardware. Device sets and opened paths get made-up
 * handles held in maps under mutex_, and later calls look their handle up there. DeviceIoControl
 * sends a request to the hub or the disk code, depending on what CreateFileA found for the path.
 * Most failures go through Fail, which stores a per-thread error that GetLastError reads back.
 * Waits and time-outs only move a virtual clock. Token, mutex, security descriptor and text
 * conversion calls go on to Win32Calls, the base class.
 */
#include "tests/platform_win32/emulated_windows.h"

#include <initguid.h>
#include <windows.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>
#include <usbioctl.h>
#include <usbiodef.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cstring>

namespace win32test {

namespace {

// Each thread has its own value, as with the real last error, so parallel callers do not overwrite
// each other's.
thread_local DWORD t_lastError = 0;

// A bytewise compare is enough because GUID has no padding: 4 + 2 + 2 + 8 bytes.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A fault counter of sim/: n > 0 fails the next n queries, -1 every one.
bool Trips(int& counter) {
  // With a counter of 2 the next two calls return true and leave 1, then 0; the third returns
  // false. A negative counter is not changed, so it trips until the test resets it.
  if (counter == 0) return false;
  if (counter > 0) --counter;
  return true;
}

// Empty text gives 0 and "1a2b" gives 0x1a2b. Text that does not start with a hex number makes
// std::stoul throw.
USHORT HexId(const std::string& text) {
  return static_cast<USHORT>(std::stoul(text.empty() ? "0" : text, nullptr, 16));
}

// The names the hubs report are ASCII; widen them as the hub driver stores them.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

// The caller must have checked that out holds at least one USB_NODE_CONNECTION_NAME, because the
// header fields and the first character are written before outSize is compared.
void FillNameReply(void* out, DWORD outSize, ULONG port, const std::wstring& name, NameKind kind, DWORD& returned) {
  // Both kinds of reply are written through the connection name type, which is only right while
  // the two structures have the same size.
  static_assert(sizeof(USB_NODE_CONNECTION_NAME) == sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME));
  constexpr size_t nameOffset = offsetof(USB_NODE_CONNECTION_NAME, NodeName);
  // The structure's one WCHAR holds a connection name's NUL; a driver key
  // name's NUL is counted again, as the device property returns it.
  const size_t nameBytes = (name.size() + 1) * sizeof(WCHAR);
  // A name of 4 characters adds 8 bytes to the structure's size as a connection name, and 10 as a
  // driver key name.
  const ULONG actualLength = static_cast<ULONG>(sizeof(USB_NODE_CONNECTION_NAME) + name.size() * sizeof(WCHAR) +
                                                (kind == NameKind::DriverKey ? sizeof(WCHAR) : 0));
  auto* reply = static_cast<USB_NODE_CONNECTION_NAME*>(out);
  reply->ConnectionIndex = port;
  reply->ActualLength = actualLength;
  // This is still a successful reply: the caller reads ActualLength from it and asks again with a
  // buffer of that size.
  if (outSize < actualLength) {
    reply->NodeName[0] = L'\0';
    returned = sizeof(USB_NODE_CONNECTION_NAME);
    return;
  }
  // For a driver key, actualLength runs one WCHAR past the bytes copied next, so clearing first
  // makes that WCHAR zero instead of leaving what the caller's buffer held.
  std::memset(static_cast<uint8_t*>(out) + nameOffset, 0, actualLength - nameOffset);
  std::memcpy(reply->NodeName, name.c_str(), nameBytes);
  returned = actualLength;
}

EmulatedWindows::EmulatedWindows(sim::Machine& machine) : machine_(machine), tree_(machine), drives_(machine) {}

size_t EmulatedWindows::OpenSetCount() const {
  std::lock_guard lock(mutex_);
  return sets_.size();
}

size_t EmulatedWindows::OpenHandleCount() const {
  std::lock_guard lock(mutex_);
  return handles_.size();
}

std::string EmulatedWindows::DebugOutput() const {
  std::lock_guard lock(mutex_);
  return debugOutput_;
}

EmulatedWindows::OpenCall EmulatedWindows::LastOpen() const {
  std::lock_guard lock(mutex_);
  return lastOpen_;
}

// Returning false lets a BOOL method write "return Fail(error)". Methods that return a handle call
// it first and then return INVALID_HANDLE_VALUE themselves.
bool EmulatedWindows::Fail(DWORD error) {
  t_lastError = error;
  return false;
}

// --- Setup API

HDEVINFO EmulatedWindows::SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND, DWORD flags) {
  if (!classGuid || enumerator) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // A class that matches none of the cases below keeps this kind with no nodes: the caller gets a
  // valid handle whose enumeration ends at once, not an error.
  DeviceSet set{ListKind::DiskNodes, *classGuid, {}, {}};
  bool unavailable = false;
  if (flags & DIGCF_DEVICEINTERFACE) {
    if (SameGuid(*classGuid, GUID_DEVINTERFACE_DISK)) {
      set.kind = ListKind::DiskInterfaces;
      set.paths = tree_.DiskInterfaces();
      unavailable = machine_.faults.diskList;
    } else if (SameGuid(*classGuid, GUID_DEVINTERFACE_USB_HUB)) {
      set.kind = ListKind::HubInterfaces;
      for (const sim::Hub* hub : tree_.Hubs()) set.paths.push_back(hub->interfacePath);
      unavailable = machine_.faults.hubList;
    }
  } else if (SameGuid(*classGuid, GUID_DEVCLASS_DISKDRIVE)) {
    // A DEVINST is the node's index in the tree plus one, so that 0 names no node. Node() undoes
    // the shift, and each method that hands out a DEVINST must apply it.
    for (int index : tree_.DiskDriveNodes()) set.nodes.push_back(static_cast<DEVINST>(index + 1));
    unavailable = machine_.faults.diskNodeList;
  }
  // Checked before the set is stored, so a failed call adds nothing to OpenSetCount and leaves
  // nothing to destroy.
  if (unavailable) {
    Fail(ERROR_INVALID_DATA);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard lock(mutex_);
  // The number only goes up and is not reused, so a handle kept after its set was destroyed is not
  // found again, even when newer sets exist.
  HDEVINFO handle = reinterpret_cast<HDEVINFO>(nextSet_);
  nextSet_ += 0x10;
  sets_[handle] = std::move(set);
  return handle;
}

// The pointer is used after the lock is released. Adding sets does not move the elements of a
// std::map, but destroying this set ends the pointer, so a set must not be destroyed while another
// call still reads it.
EmulatedWindows::DeviceSet* EmulatedWindows::SetOf(HDEVINFO set) {
  std::lock_guard lock(mutex_);
  auto it = sets_.find(set);
  return it == sets_.end() ? nullptr : &it->second;
}

BOOL EmulatedWindows::SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                                                  DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData) {
  DeviceSet* list = SetOf(set);
  if (!list) return Fail(ERROR_INVALID_HANDLE);
  if (device || !interfaceClass || !interfaceData) return Fail(ERROR_INVALID_PARAMETER);
  if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  const size_t count = list->paths.size();
  // An empty list ends even with endlessLists set, since the modulo below needs a count above
  // zero. The class asked for must also be the one the set was made with.
  if (list->kind == ListKind::DiskNodes || !SameGuid(*interfaceClass, list->classGuid) || count == 0 ||
      (index >= count && !endlessLists))
    return Fail(ERROR_NO_MORE_ITEMS);
  interfaceData->InterfaceClassGuid = list->classGuid;
  interfaceData->Flags = SPINT_ACTIVE;
  // With 3 paths, index 4 under endlessLists gives 4 % 3 + 1 = 2, and the detail query then reads
  // paths[1]. The added one keeps 0 free to mean a structure that no enumeration has filled.
  interfaceData->Reserved = index % count + 1;  // which member, for the detail query
  return TRUE;
}

BOOL EmulatedWindows::SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                       PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                                       PDWORD requiredSize, PSP_DEVINFO_DATA device) {
  DeviceSet* list = SetOf(set);
  if (!list) return Fail(ERROR_INVALID_HANDLE);
  if (!interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || device)
    return Fail(ERROR_INVALID_PARAMETER);
  // Reserved is unsigned, so a value of 0 wraps around here; the next line turns it down before
  // member is used as an index.
  const size_t member = interfaceData->Reserved - 1;
  if (interfaceData->Reserved == 0 || member >= list->paths.size()) return Fail(ERROR_INVALID_PARAMETER);
  const std::string& path = list->paths[member];
  // The size covers the fixed part before DevicePath, the path and its NUL: 4 + 60 + 1 = 65 for a
  // path of 60 characters.
  DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  // Changed before it is stored or compared, so the size reported to the caller and the size
  // demanded of its buffer stay the same number.
  if (tamperDetailSize) tamperDetailSize(needed);
  if (requiredSize) *requiredSize = needed;
  // The usual first call of two passes no buffer and size 0. It fails with
  // ERROR_INSUFFICIENT_BUFFER, but requiredSize has already been set for the second call.
  if (!detail) return Fail(detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (detailSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const size_t room = detailSize - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  // When a test has lowered needed, the buffer can pass the check and still be too short for the
  // path. With needed and detailSize both 20, 16 bytes are copied, and a longer path arrives cut
  // off and without a NUL.
  const size_t copied = std::min(room, path.size() + 1);
  std::memcpy(detail->DevicePath, path.c_str(), copied);
  return TRUE;
}

BOOL EmulatedWindows::SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device) {
  DeviceSet* list = SetOf(set);
  if (!list) return Fail(ERROR_INVALID_HANDLE);
  if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  const size_t count = list->nodes.size();
  // Interface sets have no nodes to give. As with interfaces, the zero count is tested apart from
  // endlessLists because of the modulo.
  if (list->kind != ListKind::DiskNodes || count == 0 || (index >= count && !endlessLists))
    return Fail(ERROR_NO_MORE_ITEMS);
  device->ClassGuid = GUID_DEVCLASS_DISKDRIVE;
  device->DevInst = list->nodes[index % count];
  device->Reserved = 0;
  return TRUE;
}

BOOL EmulatedWindows::SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  std::lock_guard lock(mutex_);
  // Destroying a set a second time fails with ERROR_INVALID_HANDLE, as erase then finds nothing.
  return sets_.erase(set) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

// --- Configuration Manager

const sim::TreeNode* EmulatedWindows::Node(DEVINST node) const {
  // With 5 nodes, the DEVINST values 1 to 5 are good; 0 and 6 give null, which the callers turn
  // into CR_INVALID_DEVNODE.
  if (node == 0 || node > tree_.Nodes().size()) return nullptr;
  return &tree_.Nodes()[node - 1];
}

CONFIGRET EmulatedWindows::CM_Locate_DevNodeA(PDEVINST node, DEVINSTID_A deviceId, ULONG flags) {
  // Only the look-up of the tree's root is answered, that is, no device ID and no flags. The root
  // is the first node, hence DEVINST 1.
  if (!node || deviceId || flags) return CR_INVALID_POINTER;
  // A non-zero status is returned as it stands, and *node is left untouched.
  if (machine_.faults.locateRootStatus) return machine_.faults.locateRootStatus;
  *node = 1;
  return CR_SUCCESS;
}

CONFIGRET EmulatedWindows::CM_Get_Child(PDEVINST child, DEVINST node, ULONG) {
  const sim::TreeNode* current = Node(node);
  if (!current) return CR_INVALID_DEVNODE;
  // A walk starts with the first child and goes on with CM_Get_Sibling, so the order of the
  // children vector is the order the caller sees.
  if (current->children.empty()) return CR_NO_SUCH_DEVNODE;
  *child = static_cast<DEVINST>(current->children.front() + 1);
  return CR_SUCCESS;
}

CONFIGRET EmulatedWindows::CM_Get_Sibling(PDEVINST sibling, DEVINST node, ULONG) {
  const sim::TreeNode* current = Node(node);
  if (!current) return CR_INVALID_DEVNODE;
  // A negative parent index marks the root, which has no siblings; the test must come before
  // parent is used as an index.
  if (current->parent < 0) return CR_NO_SUCH_DEVNODE;
  const std::vector<int>& siblings = tree_.Nodes()[current->parent].children;
  // The list holds indexes, not DEVINST values. With children {3, 5, 8}, DEVINST 6 is index 5, the
  // next entry is 8, and the caller gets 9.
  auto it = std::find(siblings.begin(), siblings.end(), static_cast<int>(node - 1));
  // The iterator moves on inside the test, and only when the node was found; past this line it
  // points at the next sibling.
  if (it == siblings.end() || ++it == siblings.end()) return CR_NO_SUCH_DEVNODE;
  *sibling = static_cast<DEVINST>(*it + 1);
  return CR_SUCCESS;
}

CONFIGRET EmulatedWindows::CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG) {
  const sim::TreeNode* current = Node(node);
  if (!current) return CR_INVALID_DEVNODE;
  // A disk with failParent answers as the root does, so a climb towards its hub stops at that
  // disk.
  if (current->parent < 0 || (current->disk && current->disk->failParent)) return CR_NO_SUCH_DEVNODE;
  *parent = static_cast<DEVINST>(current->parent + 1);
  return CR_SUCCESS;
}

CONFIGRET EmulatedWindows::CM_Get_Device_ID_Size(PULONG length, DEVINST node, ULONG) {
  const sim::TreeNode* current = Node(node);
  if (!current || (current->disk && current->disk->failDeviceId)) return CR_INVALID_DEVNODE;
  *length = static_cast<ULONG>(current->id.size());
  // The size leaves out the NUL. Only the number is changed, not the ID, so a size made too small
  // leads to CR_BUFFER_SMALL if the caller passes it on to CM_Get_Device_IDA.
  if (tamperDeviceIdSize) tamperDeviceIdSize(*length);
  return CR_SUCCESS;
}

// Copies the ID and its NUL when there is room, the ID alone when only it fits.
CONFIGRET EmulatedWindows::CM_Get_Device_IDA(DEVINST node, PSTR buffer, ULONG length, ULONG) {
  const sim::TreeNode* current = Node(node);
  if (!current || (current->disk && current->disk->failDeviceId)) return CR_INVALID_DEVNODE;
  if (!buffer) return CR_INVALID_POINTER;
  if (length < current->id.size()) return CR_BUFFER_SMALL;
  std::memcpy(buffer, current->id.data(), current->id.size());
  if (length > current->id.size()) buffer[current->id.size()] = '\0';
  return CR_SUCCESS;
}

CONFIGRET EmulatedWindows::CM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                                             PULONG length, ULONG) {
  const sim::TreeNode* current = Node(node);
  if (!current) return CR_INVALID_DEVNODE;
  if (!length) return CR_INVALID_POINTER;
  // A copy, so that a test's change lasts for this call only and the tree keeps its key. A key
  // changed to empty makes the property look absent.
  std::string key = current->driverKey;
  if (tamperDriverKey) tamperDriverKey(key);
  if (property != CM_DRP_DRIVER || key.empty()) return CR_NO_SUCH_VALUE;
  const ULONG needed = static_cast<ULONG>(key.size() + 1);
  if (type) *type = REG_SZ;
  // A null buffer serves as the size query. In both cases *length receives the size with the NUL,
  // and type has already been set.
  if (!buffer || *length < needed) {
    *length = needed;
    return CR_BUFFER_SMALL;
  }
  std::memcpy(buffer, key.c_str(), needed);
  *length = needed;
  return CR_SUCCESS;
}

CONFIGRET EmulatedWindows::CM_Reenumerate_DevNode(DEVINST node, ULONG) {
  // Nothing in the tree changes; the caller only gets the status the test has set.
  if (!Node(node)) return CR_INVALID_DEVNODE;
  return machine_.faults.reenumerateStatus;
}

// --- Files and device I/O

HANDLE EmulatedWindows::CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                                    DWORD disposition, DWORD, HANDLE) {
  std::lock_guard lock(mutex_);
  // Recorded before any check, so LastOpen also shows opens that failed.
  lastOpen_ = {path ? path : "", access, shareMode, disposition};
  Opened opened;
  opened.path = lastOpen_.path;
  opened.access = access;
  opened.hub = tree_.FindHub(opened.path);
  if (disposition != OPEN_EXISTING) {
    Fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = 0;
  // Hubs come first, so diskOpenError does not touch them. For other paths it wins over
  // ERROR_FILE_NOT_FOUND, even when the disk does not exist.
  if (opened.hub)
    error = opened.hub->failOpen ? ERROR_ACCESS_DENIED : 0;
  else if (diskOpenError)
    error = diskOpenError;
  else if (!drives_.Find(opened.path))
    error = ERROR_FILE_NOT_FOUND;
  // A failed open leaves before a handle number is taken, so the numbers count successful opens
  // only.
  if (error) {
    Fail(error);
    return INVALID_HANDLE_VALUE;
  }
  // Hubs are numbered as the simulated backend numbers them, so that traces
  // naming hub handles compare; disks count apart.
  uintptr_t& next = opened.hub ? nextHubHandle_ : nextDiskHandle_;
  HANDLE handle = reinterpret_cast<HANDLE>(next);
  next += 4;
  handles_[handle] = std::move(opened);
  return handle;
}

BOOL EmulatedWindows::CloseHandle(HANDLE handle) {
  std::lock_guard lock(mutex_);
  // Handles that came from the system, such as process tokens, must go back to it. The entry is
  // dropped first, since the system may give the same value out again later.
  if (systemHandles_.erase(handle)) return Win32Calls::CloseHandle(handle);
  return handles_.erase(handle) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL EmulatedWindows::DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                      LPDWORD returned, LPOVERLAPPED overlapped) {
  // Copied under the lock, which is then released: HubIoControl takes the same mutex, and
  // std::mutex must not be locked twice by one thread. The request also goes on with its copy if
  // the handle is closed meanwhile.
  Opened opened;
  {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(device);
    if (it == handles_.end()) return Fail(ERROR_INVALID_HANDLE);
    opened = it->second;
  }
  if (!returned || overlapped) return Fail(ERROR_INVALID_PARAMETER);
  // The access the control code asks for (its bits 14 and 15) against the
  // access the handle was opened with.
  const DWORD required = (code >> 14) & 3;
  // IOCTL_SCSI_PASS_THROUGH_DIRECT is defined with read and write access, so both bits are set and
  // a handle opened with GENERIC_READ alone is refused. A code defined with FILE_ANY_ACCESS gives
  // 0 and passes with whatever access the handle has.
  if (((required & FILE_READ_ACCESS) && !(opened.access & GENERIC_READ)) ||
      ((required & FILE_WRITE_ACCESS) && !(opened.access & GENERIC_WRITE)))
    return Fail(ERROR_ACCESS_DENIED);
  *returned = 0;
  const BOOL ok = opened.hub ? HubIoControl(*opened.hub, code, in, inSize, out, outSize, *returned)
                             : DiskIoControl(opened, code, in, inSize, out, outSize, *returned);
  // Only successful replies are offered for change. No lock is held here, so the callback may call
  // methods such as LastOpen.
  if (ok && tamperIoControl) tamperIoControl(code, out, outSize, *returned);
  return ok;
}

BOOL EmulatedWindows::HubIoControl(sim::Hub& hub, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                   DWORD& returned) {
  std::lock_guard lock(mutex_);  // the faults count down
  if (code == IOCTL_USB_GET_NODE_INFORMATION) {
    if (!out || outSize < sizeof(USB_NODE_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The buffer is checked first, here and in the port queries below, so that a call with too
    // small a buffer does not use up a counted fault.
    if (Trips(hub.failNodeInformation)) return Fail(ERROR_GEN_FAILURE);
    USB_NODE_INFORMATION information{};
    information.NodeType = UsbHub;
    USB_HUB_DESCRIPTOR& descriptor = information.u.HubInformation.HubDescriptor;
    descriptor.bNumberOfPorts = static_cast<UCHAR>(std::min<size_t>(hub.ports.size(), 255));
    // Seven fixed bytes, then two bit maps with one bit for each port and one more: 4 ports give 7
    // + 2 * 1 = 9, 8 ports give 7 + 2 * 2 = 11.
    descriptor.bDescriptorLength = static_cast<UCHAR>(7 + 2 * (descriptor.bNumberOfPorts / 8 + 1));
    descriptor.bDescriptorType = 0x29;
    descriptor.bPowerOnToPowerGood = 50;
    descriptor.bHubControlCurrent = 100;
    std::memcpy(out, &information, sizeof information);
    returned = sizeof information;
    return TRUE;
  }
  const bool portQuery = code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION ||
                         code == IOCTL_USB_GET_NODE_CONNECTION_NAME ||
                         code == IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME;
  if (!portQuery) return Fail(ERROR_INVALID_FUNCTION);
  if (!in || inSize < sizeof(ULONG) || !out) return Fail(ERROR_INVALID_PARAMETER);
  ULONG index = 0;
  // The input of each port query starts with the port number, so one read serves all three.
  // Copying it asks nothing of the buffer's alignment.
  std::memcpy(&index, in, sizeof index);
  // Ports are numbered from 1, while the vector starts at 0.
  if (index == 0 || index > hub.ports.size()) return Fail(ERROR_INVALID_PARAMETER);
  sim::Port& port = hub.ports[index - 1];
  if (code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION) {
    if (outSize < sizeof(USB_NODE_CONNECTION_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (Trips(port.faults.connectionInformation)) return Fail(ERROR_GEN_FAILURE);
    USB_NODE_CONNECTION_INFORMATION information{};
    information.ConnectionIndex = index;
    // A port with something attached reports DeviceConnected whatever its status field says; that
    // field counts only for an empty port.
    information.ConnectionStatus =
        static_cast<USB_CONNECTION_STATUS>(port.device || port.hub ? DeviceConnected : port.status);
    information.DeviceIsHub = port.hub != nullptr;
    // For an empty port the descriptor, the configuration and the address stay zero from the
    // initialisation, and the query still succeeds.
    if (port.device || port.hub) {
      USB_DEVICE_DESCRIPTOR& descriptor = information.DeviceDescriptor;
      descriptor.bLength = sizeof descriptor;
      descriptor.bDescriptorType = 1;
      descriptor.bcdUSB = 0x0320;
      descriptor.bDeviceClass = port.hub ? 9 : 0;
      descriptor.idVendor = HexId(port.hub ? port.hub->vid : port.device->vid);
      descriptor.idProduct = HexId(port.hub ? port.hub->pid : port.device->pid);
      descriptor.bNumConfigurations = 1;
      information.CurrentConfigurationValue = 1;
      // Unique only among the ports of one hub: port 3 gets address 4 on each hub.
      information.DeviceAddress = static_cast<USHORT>(index + 1);
    }
    // A storage device has its bulk-in and bulk-out pipes open, a hub its
    // interrupt pipe; as many as fit follow the structure.
    std::vector<USB_PIPE_INFO> pipes;
    auto pipe = [](UCHAR address, UCHAR attributes, USHORT maxPacket) {
      USB_PIPE_INFO info{};
      info.EndpointDescriptor.bLength = sizeof info.EndpointDescriptor;
      info.EndpointDescriptor.bDescriptorType = 5;
      info.EndpointDescriptor.bEndpointAddress = address;
      info.EndpointDescriptor.bmAttributes = attributes;
      info.EndpointDescriptor.wMaxPacketSize = maxPacket;
      return info;
    };
    // The top bit of an endpoint address means towards the host, so 0x81 is endpoint 1 in and 0x02
    // is endpoint 2 out. Attribute 2 is bulk, 3 is interrupt.
    if (port.device) pipes = {pipe(0x81, 2, 1024), pipe(0x02, 2, 1024)};
    if (port.hub) pipes = {pipe(0x81, 3, 2)};
    information.NumberOfOpenPipes = static_cast<ULONG>(pipes.size());
    std::memcpy(out, &information, sizeof information);
    // NumberOfOpenPipes gives the full count even when fewer entries fit: with room for one, a
    // storage device reports 2 and one entry is copied. The subtraction cannot wrap, since outSize
    // was checked against the structure above.
    const size_t fit = std::min(pipes.size(), (outSize - sizeof information) / sizeof(USB_PIPE_INFO));
    if (fit) std::memcpy(static_cast<uint8_t*>(out) + sizeof information, pipes.data(), fit * sizeof(USB_PIPE_INFO));
    returned = static_cast<DWORD>(sizeof information + fit * sizeof(USB_PIPE_INFO));
    return TRUE;
  }
  if (code == IOCTL_USB_GET_NODE_CONNECTION_NAME) {
    if (outSize < sizeof(USB_NODE_CONNECTION_NAME)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (Trips(port.faults.connectionName)) return Fail(ERROR_GEN_FAILURE);
    // A port without a hub, empty or not, answers with an empty name and success. The driver key
    // query below instead fails on an empty port.
    FillNameReply(out, outSize, index, port.hub ? Wide(port.hub->connectionName) : std::wstring(), NameKind::Connection,
                  returned);
    return TRUE;
  }
  if (outSize < sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (Trips(port.faults.driverKey)) return Fail(ERROR_GEN_FAILURE);
  if (!port.device && !port.hub) return Fail(ERROR_INVALID_PARAMETER);
  FillNameReply(out, outSize, index, Wide(port.device ? port.device->driverKey : port.hub->driverKey),
                NameKind::DriverKey, returned);
  return TRUE;
}

// The path must match a key of adapters exactly, letter case included. The result is a copy, so a
// later change by the test affects the next request, not one under way.
EmulatedWindows::Adapter EmulatedWindows::AdapterOf(const std::string& path) const {
  auto it = adapters.find(path);
  return it == adapters.end() ? adapter : it->second;
}

BOOL EmulatedWindows::DiskIoControl(const Opened& disk, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                    DWORD& returned) {
  if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT) {
    return PassThrough(disk.path, in, inSize, out, outSize, returned);
  }
  if (code == IOCTL_STORAGE_QUERY_PROPERTY) {
    STORAGE_PROPERTY_QUERY query{};
    // Only the fields before AdditionalParameters are demanded and read, so a caller may leave out
    // the structure's tail.
    if (!in || inSize < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters)) return Fail(ERROR_INVALID_PARAMETER);
    std::memcpy(&query, in, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
    if (query.PropertyId != StorageAdapterProperty || query.QueryType != PropertyStandardQuery || failAdapterQuery)
      return Fail(ERROR_INVALID_FUNCTION);
    if (!out || outSize < sizeof(STORAGE_DESCRIPTOR_HEADER)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    const Adapter answer = AdapterOf(disk.path);
    STORAGE_ADAPTER_DESCRIPTOR descriptor{};
    descriptor.Version = sizeof descriptor;
    descriptor.Size = sizeof descriptor;
    descriptor.MaximumTransferLength = answer.maximumTransferLength;
    descriptor.MaximumPhysicalPages = answer.maximumPhysicalPages;
    descriptor.AlignmentMask = answer.alignmentMask;
    descriptor.BusType = BusTypeUsb;
    // A short buffer gets the start of the descriptor and success. A caller that passes only a
    // STORAGE_DESCRIPTOR_HEADER learns the full size from Size and can ask again.
    returned = std::min<DWORD>(outSize, sizeof descriptor);
    std::memcpy(out, &descriptor, returned);
    ++adapterQueries_;
    return TRUE;
  }
  if (code != IOCTL_STORAGE_GET_DEVICE_NUMBER) return Fail(ERROR_INVALID_FUNCTION);
  if (!out || outSize < sizeof(STORAGE_DEVICE_NUMBER)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const sim::DeviceNumberOutcome outcome = drives_.DeviceNumber(disk.path);
  if (!outcome.ok) return Fail(outcome.lastError);
  STORAGE_DEVICE_NUMBER number{};
  number.DeviceType = FILE_DEVICE_DISK;
  number.DeviceNumber = outcome.deviceNumber;
  // Partition 0 stands for the whole disk.
  number.PartitionNumber = 0;
  std::memcpy(out, &number, sizeof number);
  returned = sizeof number;
  return TRUE;
}

// The request as the storage stack takes it: the structure of this machine's
// word size, a CDB of at most 16 bytes, a direction, and a data buffer of
// DataTransferLength bytes; the drive gets the CDB, the direction and the
// data, and its answer comes back in ScsiStatus and DataTransferLength.
BOOL EmulatedWindows::PassThrough(const std::string& path, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                  DWORD& returned) {
  if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) || outSize < sizeof(SCSI_PASS_THROUGH_DIRECT))
    return Fail(ERROR_INVALID_PARAMETER);
  // Buffered: the structure is read from the input and written to the output.
  SCSI_PASS_THROUGH_DIRECT sptd;
  std::memcpy(&sptd, in, sizeof sptd);
  // Length tells whether the caller built the structure for this word size. The sense offset
  // matters only when sense bytes are asked for, and must then lie behind the structure so as not
  // to overlap it.
  if (sptd.Length != sizeof(SCSI_PASS_THROUGH_DIRECT) || sptd.CdbLength == 0 || sptd.CdbLength > sizeof sptd.Cdb ||
      sptd.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED || (sptd.SenseInfoLength && sptd.SenseInfoOffset < sizeof sptd))
    return Fail(ERROR_INVALID_PARAMETER);
  if (sptd.DataTransferLength && !sptd.DataBuffer) return Fail(ERROR_NOACCESS);
  // What the adapter takes: its alignment, the pages it maps, its longest
  // transfer. A request that moves no data maps no buffer.
  const Adapter limits = AdapterOf(path);
  const uintptr_t address = reinterpret_cast<uintptr_t>(sptd.DataBuffer);
  // Counts the pages touched, not the length alone: 4096 bytes at the start of a page need 1, but
  // 16 bytes into a page (16 + 4096 + 4095) / 4096 gives 2. The default of 513 pages thus lets the
  // default longest transfer, 512 pages' worth, start at any offset.
  const uint64_t pages = sptd.DataTransferLength ? ((address & 4095) + sptd.DataTransferLength + 4095) / 4096 : 0;
  // The mask holds the address bits that must be zero: with mask 3, an address ending in 2 is
  // refused and one ending in 4 is taken.
  if ((sptd.DataTransferLength && (address & limits.alignmentMask) != 0) ||
      sptd.DataTransferLength > limits.maximumTransferLength || pages > limits.maximumPhysicalPages)
    return Fail(ERROR_INVALID_PARAMETER);
  // Comes after the checks, so a malformed request still gets its own error and costs no time. The
  // drive does not see the command.
  if (passThroughError) {
    clockMs_ += passThroughMs;
    return Fail(passThroughError);
  }
  sim::ScsiCommand command;
  std::memcpy(command.cdb, sptd.Cdb, sizeof command.cdb);
  command.cdbLength = sptd.CdbLength;
  // SCSI_IOCTL_DATA_UNSPECIFIED counts as not inbound, so with a non-zero length its buffer is
  // copied and sent like outgoing data.
  command.dataIn = sptd.DataIn == SCSI_IOCTL_DATA_IN;
  command.length = sptd.DataTransferLength;
  auto* data = static_cast<uint8_t*>(sptd.DataBuffer);
  if (!command.dataIn && command.length) command.dataOut.assign(data, data + command.length);
  const sim::Addressing addressing{sptd.PathId, sptd.TargetId, sptd.Lun, sptd.TimeOutValue};
  // Incoming data is written straight into the caller's buffer; in the other directions the drive
  // gets null and cannot write there.
  const sim::ScsiOutcome outcome = drives_.PassThrough(path, addressing, command, command.dataIn ? data : nullptr);
  // The system waits out the whole time-out of a request the drive never answers.
  if (outcome.timedOut) clockMs_ += static_cast<uint64_t>(sptd.TimeOutValue) * 1000;
  // Tested after the clock has moved, so a request that timed out costs its time even though it
  // fails: a time-out of 10 adds 10000 ms.
  if (!outcome.opened || !outcome.requestOk) return Fail(outcome.lastError);
  // A bad SCSI status is not a failed call: it comes back with TRUE, and the caller must look at
  // ScsiStatus itself.
  sptd.ScsiStatus = outcome.scsiStatus;
  sptd.DataTransferLength = outcome.transferred;
  // Written on success only; after a failure the caller's output structure is as it was before the
  // call.
  std::memcpy(out, &sptd, sizeof sptd);
  returned = sizeof sptd;
  return TRUE;
}

DWORD EmulatedWindows::GetLastError() { return t_lastError; }

void EmulatedWindows::SetLastError(DWORD error) { t_lastError = error; }

// --- Text and system

UINT EmulatedWindows::GetACP() { return codePage; }

int EmulatedWindows::WideCharToMultiByte(UINT page, DWORD flags, LPCWCH wide, int wideLength, LPSTR narrow,
                                         int narrowSize, LPCCH defaultChar, LPBOOL usedDefaultChar) {
  if (failConversions) {
    t_lastError = ERROR_NO_UNICODE_TRANSLATION;
    return 0;
  }
  const int result =
      Win32Calls::WideCharToMultiByte(page, flags, wide, wideLength, narrow, narrowSize, defaultChar, usedDefaultChar);
  // GetLastError of this class reads t_lastError, so the system's error has to be copied there or
  // the caller would not see it.
  t_lastError = result ? 0 : Win32Calls::GetLastError();
  return result;
}

UINT EmulatedWindows::GetSystemWindowsDirectoryA(LPSTR buffer, UINT size) {
  const std::string& folder = machine_.windowsDirectory;
  // For a folder of 10 characters, size 10 returns 11, the size needed with the NUL, and leaves
  // the buffer alone; size 11 copies it and returns 10. A result above size therefore means the
  // buffer was too small.
  if (size <= folder.size()) return static_cast<UINT>(folder.size() + 1);
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return static_cast<UINT>(folder.size());
}

// The text is only added to the record here and is not passed on; it must not be null.
void EmulatedWindows::OutputDebugStringA(LPCSTR text) {
  std::lock_guard lock(mutex_);
  debugOutput_ += text;
}

void EmulatedWindows::Sleep(DWORD milliseconds) {
  // This sum holds only the waits asked for, while clockMs_, which GetTickCount64 returns, also
  // grows with timed-out and failed pass-throughs.
  sleptMs_ += milliseconds;
  clockMs_ += milliseconds;
}

// --- The named mutex, recorded

EmulatedWindows::MutexCalls EmulatedWindows::Mutexes() const {
  std::lock_guard lock(mutex_);
  return mutexCalls_;
}

BOOL EmulatedWindows::OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  const BOOL ok = Win32Calls::OpenProcessToken(process, access, token);
  // Read before the lock is taken, so that nothing in between can replace the system's error.
  if (!ok) t_lastError = Win32Calls::GetLastError();
  std::lock_guard lock(mutex_);
  // Remembered so that CloseHandle passes the token to the system instead of looking for it among
  // the emulated handles.
  if (ok) systemHandles_.insert(*token);
  return ok;
}

HANDLE EmulatedWindows::OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the call, so Mutexes shows the access asked for even when the open fails.
    // The lock ends with the block and is not held during the system call.
    mutexCalls_.openAccess = access;
  }
  return Win32Calls::OpenMutexA(access, inherit, name);
}

HANDLE EmulatedWindows::CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  {
    std::lock_guard lock(mutex_);
    // True only when both the attributes and the descriptor inside them are non-null; attributes
    // without a descriptor count as none.
    mutexCalls_.createdWithDescriptor = security && security->lpSecurityDescriptor;
  }
  return Win32Calls::CreateMutexA(security, initialOwner, name);
}

BOOL EmulatedWindows::ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                                           PSECURITY_DESCRIPTOR* descriptor,
                                                                           PULONG size) {
  {
    std::lock_guard lock(mutex_);
    // A null text is recorded as empty, because a std::wstring cannot be assigned from null; the
    // system still receives the null itself.
    mutexCalls_.sddl = text ? text : L"";
  }
  return Win32Calls::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, revision, descriptor, size);
}

}  // namespace win32test
