/*
 * Gives the emulated machine its platform-style names and offers the tools to build and change its
 * port tree. Finalize walks host controllers, hubs, devices and disks in a fixed order and fills
 * in names that are still empty, so names set beforehand survive. The port makers at the end build
 * subtrees for it, while FindPort, PullDevice and PlugDevice work on single ports. Moving a device
 * between its two slots in a port leaves the object itself in place, so references to its disk
 * stay valid.
 */
#include "sim/machine.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace sim {

namespace {

const char* kHubInterfaceClass = "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
const char* kDiskInterfaceClass = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const char* kUsbSetupClass = "{36fc9e60-c465-11cf-8056-444553540000}";

// Changes ASCII letters only, whatever the locale.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return text;
}

// The platform writes blanks in vendor and product names as '_'.
std::string IdPart(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

std::string Hex(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return buffer;
}

// Counts up through one Finalize run. One object serves the whole machine, since a second one
// would hand out the same suffixes and keys again; the same tree walked in the same order gets the
// same names.
class Namer {
public:
  // A location-based instance suffix, unique in the machine, as the platform
  // makes them up for devices without a serial number.
  std::string Location(int level, int port) {
    // The first call with level 5 and port 2 gives 5&1d4e5a0&0&2; the next call's middle part is
    // 1d4f693.
    return std::to_string(level) + "&" + Hex(0x1d4e5a0u + 0x10f3u * static_cast<unsigned>(next_++)) + "&0&" +
           std::to_string(port);
  }
  std::string DriverKey() {
    char buffer[64];
    // The number has at least four digits, starting at 0000.
    std::snprintf(buffer, sizeof buffer, "%s\\%04d", kUsbSetupClass, keys_++);
    return buffer;
  }

private:
  int next_ = 0;
  int keys_ = 0;
};

// The instance must be settled first, because the node id and the interface path are both built
// from it.
void FinalizeDisk(Disk& disk, const std::string& serial, Namer& namer, int port) {
  const std::string vendor = IdPart(disk.vendor), product = IdPart(disk.product), revision = IdPart(disk.revision);
  if (disk.kind == DiskKind::Usbstor) {
    // The serial ABC gives ABC&0; without a serial a made-up location takes its place.
    if (disk.instance.empty()) disk.instance = (serial.empty() ? namer.Location(7, port) : serial) + "&0";
    if (disk.nodeId.empty())
      disk.nodeId = "USBSTOR\\Disk&Ven_" + vendor + "&Prod_" + product + "&Rev_" + revision + "\\" + disk.instance;
    if (disk.interfacePath.empty())
      disk.interfacePath = "\\\\?\\usbstor#" + Lower("disk&ven_" + vendor + "&prod_" + product + "&rev_" + revision) +
                           "#" + Lower(disk.instance) + "#" + kDiskInterfaceClass;
    return;
  }
  // The disk's serial and port play no part here. The first suffix of an internal disk would read
  // 4&1d4e5a0&0&000000.
  if (disk.instance.empty()) disk.instance = namer.Location(disk.kind == DiskKind::Uas ? 5 : 4, 0) + "00000";
  if (disk.nodeId.empty()) disk.nodeId = "SCSI\\Disk&Ven_" + vendor + "&Prod_" + product + "\\" + disk.instance;
  if (disk.interfacePath.empty())
    disk.interfacePath = "\\\\?\\scsi#" + Lower("disk&ven_" + vendor + "&prod_" + product) + "#" +
                         Lower(disk.instance) + "#" + kDiskInterfaceClass;
}

// level is the hub's own level: the root hub has 4, what hangs on its ports gets 5, and each hub
// further down adds one.
void FinalizeHub(Hub& hub, Namer& namer, int level) {
  for (size_t i = 0; i < hub.ports.size(); ++i) {
    Port& port = hub.ports[i];
    // Names count ports from 1, while FindPort's indexes count from 0.
    const int number = static_cast<int>(i + 1);
    if (port.device || port.unplugged) {
      // A device pulled at the start gets its names as if it were in.
      UsbDevice& device = port.device ? *port.device : *port.unplugged;
      // A pulled device leaves the port's status alone.
      if (port.device) port.status = 1;
      if (device.instanceId.empty())
        device.instanceId = "USB\\VID_" + Upper(device.vid) + "&PID_" + Upper(device.pid) + "\\" +
                            (device.serial.empty() ? namer.Location(level + 1, number) : device.serial);
      if (device.driverKey.empty()) device.driverKey = namer.DriverKey();
      if (device.disk) FinalizeDisk(*device.disk, device.serial, namer, number);
    } else if (port.hub) {
      Hub& child = *port.hub;
      port.status = 1;
      // Drawn once and shared by the names below, so they agree with each other. It uses up a
      // suffix even when the names are already set.
      const std::string location = namer.Location(level + 1, number);
      const std::string ids = "VID_" + Upper(child.vid) + "&PID_" + Upper(child.pid);
      if (child.instanceId.empty()) child.instanceId = "USB\\" + ids + "\\" + location;
      if (child.interfacePath.empty())
        child.interfacePath = "\\\\?\\usb#" + Lower(ids) + "#" + location + "#" + kHubInterfaceClass;
      // The interface path without its leading prefix, with the ids kept in upper case.
      if (child.connectionName.empty()) child.connectionName = "USB#" + ids + "#" + location + "#" + kHubInterfaceClass;
      if (child.driverKey.empty()) child.driverKey = namer.DriverKey();
      FinalizeHub(child, namer, level + 1);
    }
  }
}

}  // namespace

// Call this before a DriveSet is made, which finds disks by the paths filled in here. Host
// controllers are named before storage controllers, so adding a USB device can change the made-up
// names of internal disks.
void Machine::Finalize() {
  Namer namer;
  for (size_t h = 0; h < hostControllers.size(); ++h) {
    HostController& controller = hostControllers[h];
    // The last part grows by 8 for each controller: a0, a8, b0.
    if (controller.instanceId.empty())
      controller.instanceId = "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\3&11583659&0&" + Hex(0xA0u + 8u * h);
    Hub& root = controller.rootHub;
    const std::string location = namer.Location(4, 0);
    if (root.instanceId.empty()) root.instanceId = "USB\\" + Upper(controller.rootHubKind) + "\\" + location;
    if (root.interfacePath.empty())
      root.interfacePath = "\\\\?\\usb#" + controller.rootHubKind + "#" + location + "#" + kHubInterfaceClass;
    if (root.driverKey.empty()) root.driverKey = namer.DriverKey();
    FinalizeHub(root, namer, 4);
  }
  for (size_t s = 0; s < storageControllers.size(); ++s) {
    StorageController& controller = storageControllers[s];
    if (controller.instanceId.empty())
      controller.instanceId = "PCI\\VEN_144D&DEV_A808&SUBSYS_A801144D&REV_00\\4&" +
                              Hex(0x2f3c11u + 0x101u * static_cast<unsigned>(s)) + "&0&00E8";
    for (Disk& disk : controller.disks) {
      // Set before naming, since the kind selects the SCSI form of the names.
      disk.kind = DiskKind::Internal;
      FinalizeDisk(disk, "", namer, 0);
    }
  }
}

namespace {

// Reads "<name>[<index>]" from the front of path.
bool TakeIndexed(std::string_view& path, std::string_view name, size_t& index) {
  // The bracket must follow directly, so a longer name with the same start does not match. A later
  // failure can leave path partly consumed; the caller then has to give up.
  if (path.substr(0, name.size()) != name || path.size() <= name.size() || path[name.size()] != '[') return false;
  path.remove_prefix(name.size() + 1);
  size_t digits = 0;
  index = 0;
  // Four digits at most keep the index below 10000; a fifth digit fails the test for the closing
  // bracket.
  while (digits < path.size() && digits < 4 && path[digits] >= '0' && path[digits] <= '9')
    index = index * 10 + static_cast<size_t>(path[digits++] - '0');
  if (digits == 0 || digits >= path.size() || path[digits] != ']') return false;
  path.remove_prefix(digits + 1);
  return true;
}

}  // namespace

// For example, hostControllers[0].ports[1].hub.ports[2] is the third port of the hub on the second
// port of the first root hub. A path must end in a port: one that ends in .hub gives nullptr.
Port* FindPort(Machine& machine, const std::string& path) {
  std::string_view rest = path;
  size_t index = 0;
  if (!TakeIndexed(rest, "hostControllers", index) || index >= machine.hostControllers.size()) return nullptr;
  Hub* hub = &machine.hostControllers[index].rootHub;
  for (;;) {
    if (rest.substr(0, 1) != ".") return nullptr;
    rest.remove_prefix(1);
    if (!TakeIndexed(rest, "ports", index) || index >= hub->ports.size()) return nullptr;
    Port& port = hub->ports[index];
    if (rest.empty()) return &port;
    // Only a port that holds a hub can be followed further.
    if (rest.substr(0, 4) != ".hub" || !port.hub) return nullptr;
    rest.remove_prefix(4);
    hub = port.hub.get();
  }
}

// Returns false for a port without a device, hubs included. This changes the tree alone;
// DriveSet::SetPlugged is the separate step that makes the disk unreachable.
bool PullDevice(Port& port) {
  if (!port.device) return false;
  port.unplugged = std::move(port.device);
  port.status = 0;
  return true;
}

// Refuses when nothing was pulled or when the port is taken, so a device in place is never
// overwritten.
bool PlugDevice(Port& port) {
  if (!port.unplugged || port.device) return false;
  port.device = std::move(port.unplugged);
  port.status = 1;
  return true;
}

// Sets no names, which leaves them to Finalize. The ids are set for the ASM2362 only; with another
// bridge kind the device keeps its defaults.
Port DevicePort(std::string serial, DiskKind kind, BridgeKind bridge) {
  Port port;
  port.status = 1;
  port.device = std::make_unique<UsbDevice>();
  port.device->serial = std::move(serial);
  port.device->disk = std::make_unique<Disk>();
  port.device->disk->kind = kind;
  port.device->disk->bridge = bridge;
  if (bridge == BridgeKind::ASM2362) {
    port.device->vid = "174C";
    port.device->pid = "2362";
  }
  return port;
}

// Takes over the ports with everything below them, so calls can be nested to build a tree from the
// leaves up.
Port HubPort(std::vector<Port> ports) {
  Port port;
  port.status = 1;
  port.hub = std::make_unique<Hub>();
  port.hub->ports = std::move(ports);
  return port;
}

Port EmptyPort() { return Port{}; }

}  // namespace sim
