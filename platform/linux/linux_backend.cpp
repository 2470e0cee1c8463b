/*
 * Presents a Linux machine as the device tree, disk and hub interfaces and handles of the platform
 * interface, reading it from sysfs. Refresh loads the tree into machine_; the list calls and
 * LocateRootNode run it themselves, while the calls that step from node to node answer from the
 * last reading, so one of the former has to come first. An open hub is just a remembered USB name,
 * and port questions go back to sysfs, so they see devices that came or went since. Named mutexes
 * are lock files whose descriptors double as handles.
 */
#include "platform/linux/linux_backend.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "foundation/text.h"
#include "platform/linux/lock_file.h"
#include "platform/linux/sysfs.h"

namespace linuxplatform {

namespace {

constexpr size_t kDevicePrefixLength = 4;  // "\\?\" or "\\.\"

// The strict comparison also refuses a bare prefix, so something is left once the prefix is cut
// off.
bool HasDevicePrefix(const std::string& path) {
  return path.size() > kDevicePrefixLength && (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0);
}

}  // namespace

LinuxBackend::LinuxBackend(LinuxBackendOptions options) : options_(std::move(options)) {
  if (options_.sysfsRoot.empty()) options_.sysfsRoot = sysfs::DefaultRoot();
  if (options_.lockFolder.empty()) options_.lockFolder = DefaultLockFolder();
  const DeviceCalls system = SystemDeviceCalls();
  // Each call falls back on its own, so a test can replace ioctl alone and keep the real others.
  calls_.open = options_.deviceCalls.open ? options_.deviceCalls.open : system.open;
  calls_.status = options_.deviceCalls.status ? options_.deviceCalls.status : system.status;
  calls_.ioctl = options_.deviceCalls.ioctl ? options_.deviceCalls.ioctl : system.ioctl;
  calls_.close = options_.deviceCalls.close ? options_.deviceCalls.close : system.close;
  // Without a helper path helpers_ stays null.
  if (!options_.helperPath.empty()) helpers_ = std::make_unique<HelperChannels>(options_.helperPath);
}

LinuxBackend::~LinuxBackend() {
  // Releasing a mutex leaves its descriptor open so that the handle can be waited on again; the
  // descriptors are closed here.
  for (int fd : lockFiles_) ::close(fd);
}

void LinuxBackend::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

platform::Handle LinuxBackend::OpenOrCreateNamedMutex(const std::string& name) {
  int fd = OpenLockFile(options_.lockFolder, name);
  if (fd < 0) return platform::kInvalidHandle;
  lockFiles_.insert(fd);
  return fd;
}

platform::MutexWait LinuxBackend::WaitNamedMutex(platform::Handle mutex, uint32_t timeoutMs) {
  // Only numbers OpenOrCreateNamedMutex handed out are accepted, so another descriptor of the
  // process is not locked by mistake.
  if (!lockFiles_.count(static_cast<int>(mutex))) return platform::MutexWait::Failed;
  return WaitLockFile(static_cast<int>(mutex), timeoutMs);
}

void LinuxBackend::ReleaseNamedMutex(platform::Handle mutex) {
  if (lockFiles_.count(static_cast<int>(mutex))) ReleaseLockFile(static_cast<int>(mutex));
}

bool LinuxBackend::Refresh() {
  // machine_ is replaced even when the reading fails, so later node lookups go by what that
  // reading gave, not by the tree before it.
  machine_ = ReadSysfsMachine(options_.sysfsRoot, numbers_);
  RememberDisks();
  return machine_.ok;
}

bool LinuxBackend::ListDiskInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  // A failed reading leaves the caller's list as it was; it is cleared only after success.
  if (!Refresh()) return false;
  interfaces.clear();
  for (const DiskEntry& disk : machine_.disks) interfaces.push_back({disk.interfacePath, true});
  return true;
}

bool LinuxBackend::ListHubInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  if (!Refresh()) return false;
  interfaces.clear();
  for (const std::string& path : machine_.hubInterfaces) interfaces.push_back({path, true});
  return true;
}

bool LinuxBackend::ListDiskDriveNodes(std::vector<platform::DevNode>& nodes) {
  if (!Refresh()) return false;
  nodes.clear();
  for (const DiskEntry& disk : machine_.disks) nodes.push_back(disk.node);
  return true;
}

bool LinuxBackend::LocateRootNode(platform::DevNode& root, uint32_t& status) {
  // A walk begins here, so the tree is read afresh before its root is handed out.
  if (!Refresh()) {
    status = ENOENT;
    return false;
  }
  status = 0;
  root = kRootNode;
  return true;
}

bool LinuxBackend::GetChildNode(platform::DevNode node, platform::DevNode& child) {
  const TreeNode* current = machine_.Node(node);
  if (!current || current->children.empty()) return false;
  // The first child in the parent's list; GetSiblingNode goes on in the same order, so the two
  // together visit all the children.
  child = current->children.front();
  return true;
}

bool LinuxBackend::GetSiblingNode(platform::DevNode node, platform::DevNode& sibling) {
  const TreeNode* current = machine_.Node(node);
  const TreeNode* parent = current ? machine_.Node(current->parent) : nullptr;
  if (!parent) return false;
  auto it = std::find(parent->children.begin(), parent->children.end(), node);
  // With children 4, 7 and 9, the sibling of 4 is 7 and 9 has none. The end test comes before the
  // increment because an iterator at the end must not be advanced.
  if (it == parent->children.end() || ++it == parent->children.end()) return false;
  sibling = *it;
  return true;
}

bool LinuxBackend::GetParentNode(platform::DevNode node, platform::DevNode& parent) {
  const TreeNode* current = machine_.Node(node);
  // A parent number the tree does not hold counts as no parent, which ends a walk upwards.
  if (!current || !machine_.Node(current->parent)) return false;
  parent = current->parent;
  return true;
}

bool LinuxBackend::GetNodeDeviceId(platform::DevNode node, std::string& id) {
  const TreeNode* current = machine_.Node(node);
  if (!current) return false;
  id = current->id;
  return true;
}

bool LinuxBackend::GetNodeDriverKey(platform::DevNode node, std::string& key) {
  const TreeNode* current = machine_.Node(node);
  // An empty key is reported as a failure, not as an empty name.
  if (!current || current->driverKey.empty()) return false;
  key = current->driverKey;
  return true;
}

// The kernel and udev add and remove devices as they come and go, so there is
// nothing to ask for: the next reading of sysfs sees the machine as it is. No
// rescan attribute is written.
bool LinuxBackend::ReenumerateNode(platform::DevNode node, uint32_t& status) {
  status = machine_.Node(node) ? 0 : ENODEV;
  return status == 0;
}

platform::Handle LinuxBackend::OpenHub(const std::string& path, uint32_t& lastError) {
  std::optional<UsbName> name;
  // The USB name is what follows the last '#'. Without a '#', npos + 1 wraps to 0 and the whole
  // path is parsed.
  if (HasDevicePrefix(path)) name = ParseUsbName(path.substr(path.rfind('#') + 1));
  // The path is rebuilt from sysfs and compared without its prefix, so both prefix spellings open
  // the same hub.
  std::optional<std::string> expected = name ? HubInterfacePath(options_.sysfsRoot, *name) : std::nullopt;
  // The whole path must name the hub that is there now, not one that was.
  if (!expected || !EqualsIgnoringCase(expected->substr(kDevicePrefixLength), path.substr(kDevicePrefixLength))) {
    lastError = ENOENT;
    return platform::kInvalidHandle;
  }
  // Handles are counted up and not given out again after CloseHub, so an old handle does not reach
  // a hub opened later.
  platform::Handle handle = nextHub_++;
  openHubs_[handle] = *name;
  return handle;
}

void LinuxBackend::CloseHub(platform::Handle hub) { openHubs_.erase(hub); }

// The pointer leads into openHubs_ and must not be kept past a CloseHub of that hub.
const UsbName* LinuxBackend::OpenedHub(platform::Handle hub) const {
  auto it = openHubs_.find(hub);
  return it == openHubs_.end() ? nullptr : &it->second;
}

bool LinuxBackend::HubNodeInformation(platform::Handle hub, uint8_t& numberOfPorts, uint32_t& lastError) {
  const UsbName* opened = OpenedHub(hub);
  if (!opened) {
    lastError = EBADF;
    return false;
  }
  const std::string path = options_.sysfsRoot + "/bus/usb/devices/" + FormatUsbName(*opened);
  // The limit of 255 lets the count fit the uint8_t it is returned in.
  std::optional<unsigned long> ports = sysfs::ReadNumber(path + "/maxchild", 10, 255);
  if (!ports) {
    // A device folder that is still there means the attribute could not be read (EIO); a missing
    // one means the hub was unplugged (ENODEV).
    lastError = sysfs::Exists(path) ? EIO : ENODEV;
    return false;
  }
  numberOfPorts = static_cast<uint8_t>(*ports);
  return true;
}

// False means the question cannot be asked (unknown handle, hub gone, port out of range); an empty
// port is a true answer with present false.
bool LinuxBackend::ChildOf(platform::Handle hub, uint32_t port, UsbName& child, bool& present) const {
  const UsbName* opened = OpenedHub(hub);
  if (!opened) return false;
  const std::string devices = options_.sysfsRoot + "/bus/usb/devices/";
  std::optional<unsigned long> ports = sysfs::ReadNumber(devices + FormatUsbName(*opened) + "/maxchild", 10, 255);
  // Ports count from 1, so a hub with 4 ports takes 1 to 4.
  if (!ports || port == 0 || port > *ports) return false;
  // Works on a copy, so the open hub's own name stays as it is. Port 3 of the hub the kernel calls
  // 1-2 becomes 1-2.3.
  child = *opened;
  child.ports.push_back(port);
  // A name deeper than USB allows is no device of ours.
  present = ParseUsbName(FormatUsbName(child)).has_value() && sysfs::Exists(devices + FormatUsbName(child));
  return true;
}

bool LinuxBackend::HubConnectionInformation(platform::Handle hub, uint32_t port, platform::HubConnection& connection) {
  UsbName child;
  bool present = false;
  if (!ChildOf(hub, port, child, present)) return false;
  connection.connectionStatus = present ? 1 : 0;
  // A device counts as a hub when a hub interface path can be made for it.
  connection.deviceIsHub = present && HubInterfacePath(options_.sysfsRoot, child).has_value();
  return true;
}

bool LinuxBackend::HubConnectionName(platform::Handle hub, uint32_t port, std::string& name) {
  UsbName child;
  bool present = false;
  if (!ChildOf(hub, port, child, present)) return false;
  std::optional<std::string> path = present ? HubInterfacePath(options_.sysfsRoot, child) : std::nullopt;
  // An empty port or a device that is no hub succeeds with an empty name. The path comes without
  // its prefix, which a caller must put back before OpenHub will take it.
  name = path ? path->substr(kDevicePrefixLength) : std::string();
  return true;
}

bool LinuxBackend::HubDriverKeyName(platform::Handle hub, uint32_t port, std::string& key) {
  UsbName child;
  bool present = false;
  // Unlike in HubConnectionName, an empty port is a failure here.
  if (!ChildOf(hub, port, child, present) || !present) return false;
  key = FormatUsbName(child);
  return true;
}

std::string LinuxBackend::WindowsDirectory() { return "/"; }

}  // namespace linuxplatform
