/*
 * Reads USB devices and disks from a sysfs tree and builds one tree of numbered nodes, plus the
 * hub and disk interface lists. ReadSysfsMachine puts in the root node, then has Builder add USB
 * devices before disks, because a disk finds its parent and its ID suffix in what the USB pass
 * recorded. Node numbers come from the caller's NodeNumbers, keyed by resolved path, so they carry
 * over between readings. HubInterfacePath reads a single device, while DiskInterfacePath repeats
 * the whole reading.
 */
#include "platform/linux/sysfs_machine.h"

#include <algorithm>
#include <cstdio>

#include "platform/linux/sysfs.h"

namespace linuxplatform {

namespace {

constexpr size_t kMaxNodeNumbers = 65536;
constexpr size_t kMaxSerialLength = 126;  // a USB string descriptor's limit

// vid and pid hold four upper-case hex digits. instanceId stays empty for a root hub, whose ID is
// made when its node is added.
struct UsbDevice {
  UsbName name;
  std::string sysfsName;
  std::string vid = "0000";
  std::string pid = "0000";
  std::optional<std::string> serial;
  bool hub = false;
  std::string instanceId;
};

std::string UsbDevicePath(const std::string& root, const std::string& name) {
  return root + "/bus/usb/devices/" + name;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Characters that would break an ID or a path apart, or let one ID match
// another disk's path.
bool IsIdCharacter(char c) {
  return c > 0x20 && c < 0x7F && c != '\\' && c != '/' && c != '#' && c != '&' && c != ',';
}

// A SCSI identification text as IDs carry it: cut to width after its leading
// blanks, trailing blanks cut, other blanks and unusable characters as '_'.
std::string IdText(const std::optional<std::string>& text, size_t width) {
  if (!text) return "";
  size_t first = text->find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::string cut = text->substr(first, width);
  // The cut text starts with a non-blank character, so a last non-blank is found and at least one
  // character remains.
  cut.erase(cut.find_last_not_of(' ') + 1);
  for (char& c : cut)
    if (!IsIdCharacter(c)) c = '_';
  return cut;
}

bool UsableSerial(const std::string& serial) {
  return !serial.empty() && serial.size() <= kMaxSerialLength && std::all_of(serial.begin(), serial.end(), IsIdCharacter);
}

std::string FourHex(const std::string& path) {
  // The limit keeps the result to four digits: "152d" gives "152D", and a missing or unreadable
  // attribute gives "0000".
  std::optional<unsigned long> value = sysfs::ReadNumber(path, 16, 0xFFFF);
  char text[8];
  std::snprintf(text, sizeof text, "%04lX", value.value_or(0));
  return text;
}

std::optional<UsbDevice> ReadUsbDevice(const std::string& root, const UsbName& name) {
  UsbDevice device;
  device.name = name;
  device.sysfsName = FormatUsbName(name);
  const std::string path = UsbDevicePath(root, device.sysfsName);
  if (!sysfs::Exists(path)) return std::nullopt;
  device.vid = FourHex(path + "/idVendor");
  device.pid = FourHex(path + "/idProduct");
  device.serial = sysfs::Read(path + "/serial");
  // A missing class reads as no value, which does not equal 9, so such a device counts as an
  // ordinary one.
  device.hub = name.IsRootHub() || sysfs::ReadNumber(path + "/bDeviceClass", 16, 0xFF) == 0x09u;
  return device;
}

const char* RootHubKind(const std::string& root, const std::string& sysfsName) {
  // Mbit/s of the bus; a low-speed "1.5" reads as no number, a USB 1.1 bus.
  std::optional<unsigned long> speed = sysfs::ReadNumber(UsbDevicePath(root, sysfsName) + "/speed", 10, 1000000);
  // Tested from the fastest down: 10000 gives root_hub30, 480 gives root_hub20, 12 falls through
  // to root_hub.
  if (speed && *speed >= 5000) return "root_hub30";
  if (speed && *speed >= 480) return "root_hub20";
  return "root_hub";
}

// Ends in the sysfs name rather than the serial, so two present hubs of the same model still get
// different paths.
std::string HubPathOf(const std::string& root, const UsbDevice& hub) {
  if (hub.name.IsRootHub()) return std::string("\\\\?\\usb#") + RootHubKind(root, hub.sysfsName) + "#" + hub.sysfsName;
  return "\\\\?\\usb#" + Lower("vid_" + hub.vid + "&pid_" + hub.pid) + "#" + hub.sysfsName;
}

std::string ControllerId(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  if (!IsPciName(name)) return "PLATFORM\\" + name.substr(0, 64);
  return "PCI\\VEN_" + FourHex(path + "/vendor") + "&DEV_" + FourHex(path + "/device") + "\\" + name;
}

// last is included and must be a valid index: parts "sys", "devices", "block" with last 1 give
// "/sys/devices".
std::string JoinUpTo(const std::vector<std::string>& parts, size_t last) {
  std::string path;
  for (size_t i = 0; i <= last; ++i) path += "/" + parts[i];
  return path;
}

// Every USB device present, parents before children, with the instance IDs
// settled across the whole machine.
std::vector<UsbDevice> ReadUsbDevices(const std::string& root) {
  std::vector<UsbDevice> devices;
  for (const std::string& entry : sysfs::List(root + "/bus/usb/devices")) {
    std::optional<UsbName> name = ParseUsbName(entry);
    if (!name) continue;  // interfaces such as 2-3:1.0
    if (std::optional<UsbDevice> device = ReadUsbDevice(root, *name)) devices.push_back(std::move(*device));
  }
  // List sorts as text, which would put "1-1" before "usb1". AddUsb needs each hub ahead of the
  // devices on it.
  std::sort(devices.begin(), devices.end(), [](const UsbDevice& a, const UsbDevice& b) {
    return UsbNameLess(a.name, b.name);
  });
  // Counting must finish before any ID is replaced. If 2-1 and 2-4 both report serial 123 with the
  // same VID and PID, the count is 2 and both change to their sysfs names, not just the second.
  std::map<std::string, int> uses;
  for (UsbDevice& device : devices) {
    if (device.name.IsRootHub()) continue;
    const std::string prefix = "USB\\VID_" + device.vid + "&PID_" + device.pid + "\\";
    device.instanceId = prefix + (device.serial && UsableSerial(*device.serial) ? *device.serial : device.sysfsName);
    ++uses[device.instanceId];
  }
  // Two present devices with one serial would tie their disks to one port.
  for (UsbDevice& device : devices)
    if (!device.name.IsRootHub() && uses[device.instanceId] > 1)
      device.instanceId = "USB\\VID_" + device.vid + "&PID_" + device.pid + "\\" + device.sysfsName;
  return devices;
}

// Fills the machine it is given, and keeps references only, so root, numbers and machine must
// outlive it. AddUsb has to run before AddDisk.
class Builder {
public:
  Builder(const std::string& root, NodeNumbers& numbers, SysfsMachine& machine)
      : root_(root), numbers_(numbers), machine_(machine) {}

  // The parent must already be in the machine, since indexing nodes with an unknown number would
  // create an empty node. Children keep the order in which they were added. The key must not be
  // empty, as that gives the root's number.
  platform::DevNode Add(platform::DevNode parent, const std::string& key, std::string id, std::string driverKey) {
    platform::DevNode node = numbers_.For(key);
    machine_.nodes[node] = TreeNode{key, std::move(id), std::move(driverKey), parent, {}};
    machine_.nodes[parent].children.push_back(node);
    return node;
  }

  // The node of a controller, added under the root on first sight.
  platform::DevNode Controller(const std::string& path) {
    auto it = byKey_.find(path);
    if (it != byKey_.end()) return it->second;
    // Two root hubs of one controller, or a hub and a disk, share a single node because the
    // resolved path is the key.
    return byKey_[path] = Add(kRootNode, path, ControllerId(path), "");
  }

  // Relies on parents coming first in devices: a device whose hub has no node yet is dropped, and
  // so is everything below it.
  void AddUsb(const std::vector<UsbDevice>& devices) {
    // The devices come bus by bus, so an external hub on bus 1 precedes usb2. External hubs are
    // held back here to keep all root hubs in front.
    std::vector<std::string> externalHubs;
    for (const UsbDevice& device : devices) {
      std::optional<std::string> path = sysfs::Resolve(root_, UsbDevicePath(root_, device.sysfsName));
      if (!path) continue;
      platform::DevNode parent = 0;
      std::string id = device.instanceId;
      if (device.name.IsRootHub()) {
        parent = Controller(path->substr(0, path->rfind('/')));
        id = "USB\\" + Upper(RootHubKind(root_, device.sysfsName)) + "\\" + device.sysfsName;
      } else {
        UsbName above = device.name;
        // Dropping the last port names the hub above: "2-3.1" gives "2-3", and "2-3" gives "usb2".
        // A device that is no root hub has at least one port to drop.
        above.ports.pop_back();
        auto it = usbNodes_.find(FormatUsbName(above));
        if (it == usbNodes_.end()) continue;  // its hub is not present (any more)
        parent = it->second;
      }
      usbNodes_[device.sysfsName] = Add(parent, *path, id, device.sysfsName);
      // A usable serial contains no backslash, so the text after the last one is the whole serial
      // or sysfs name.
      suffixes_[device.sysfsName] = id.substr(id.rfind('\\') + 1);
      if (device.name.IsRootHub()) machine_.hubInterfaces.push_back(HubPathOf(root_, device));
      else if (device.hub) externalHubs.push_back(HubPathOf(root_, device));
    }
    machine_.hubInterfaces.insert(machine_.hubInterfaces.end(), externalHubs.begin(), externalHubs.end());
  }

  // name goes straight into a path, so the caller passes only names that a disk name check
  // accepted.
  void AddDisk(const std::string& name) {
    std::optional<std::string> path = sysfs::Resolve(root_, root_ + "/block/" + name);
    if (!path) return;
    const std::vector<std::string> parts = sysfs::Components(*path);
    const bool nvme = IsNvmeDiskName(name);
    const std::string vendor = nvme ? std::string("NVMe") : IdText(sysfs::Read(*path + "/device/vendor"), 8);
    const std::string product = IdText(sysfs::Read(*path + "/device/model"), 16);
    std::optional<unsigned> lun;
    // The last matching component wins: "6:0:0:1" gives unit 1, while "host6" and "target6:0:0" do
    // not parse.
    for (const std::string& part : parts)
      if (std::optional<unsigned> found = ScsiLun(part)) lun = found;

    // The USB device nearest above the disk, and the interface it is bound through.
    for (size_t i = parts.size(); i-- > 1;) {
      std::optional<UsbName> usb = ParseUsbName(parts[i - 1]);
      auto node = usbNodes_.find(parts[i - 1]);
      if (!usb || usb->IsRootHub() || node == usbNodes_.end() || nvme) continue;
      // Serial 123 and unit 0 give "123&0", so the units of one device stay apart.
      const std::string instance = suffixes_[parts[i - 1]] + "&" + std::to_string(lun.value_or(0));
      std::optional<std::string> driver = sysfs::LinkTargetName(JoinUpTo(parts, i) + "/driver");
      std::string nodeId, interfacePath;
      // A missing driver link compares unequal too, and gives the USBSTOR form.
      if (driver == "uas") {
        const std::string model = "Disk&Ven_" + vendor + "&Prod_" + product;
        nodeId = "SCSI\\" + model + "\\" + instance;
        interfacePath = "\\\\?\\scsi#" + Lower(model + "#" + instance) + "#" + name;
      } else {
        const std::string model =
            "Disk&Ven_" + vendor + "&Prod_" + product + "&Rev_" + IdText(sysfs::Read(*path + "/device/rev"), 4);
        nodeId = "USBSTOR\\" + model + "\\" + instance;
        interfacePath = "\\\\?\\usbstor#" + Lower(model + "#" + instance) + "#" + name;
      }
      AddDiskNode(node->second, name, *path, nodeId, interfacePath);
      return;
    }

    platform::DevNode parent = kRootNode;
    std::string controller = "0";
    // Searching from the end finds the controller itself before any PCI bridge above it. With no
    // PCI function in the path, the disk hangs under the root with controller "0".
    for (size_t i = parts.size(); i-- > 0;) {
      if (!IsPciName(parts[i])) continue;
      parent = Controller(JoinUpTo(parts, i));
      controller = parts[i];
      break;
    }
    const std::string model = "Disk&Ven_" + vendor + "&Prod_" + product;
    // The block name keeps disks of the same model on one controller apart, as in
    // "0000:00:17.0&sda".
    const std::string instance = controller + "&" + name;
    AddDiskNode(parent, name, *path, "SCSI\\" + model + "\\" + instance,
                "\\\\?\\scsi#" + Lower(model + "#" + instance) + "#" + name);
  }

private:
  void AddDiskNode(platform::DevNode parent, const std::string& name, const std::string& key, std::string id,
                   std::string interfacePath) {
    platform::DevNode node = Add(parent, key, std::move(id), "");
    machine_.disks.push_back(DiskEntry{name, std::move(interfacePath), node});
  }

  const std::string& root_;
  NodeNumbers& numbers_;
  SysfsMachine& machine_;
  std::map<std::string, platform::DevNode> byKey_;
  std::map<std::string, platform::DevNode> usbNodes_;
  std::map<std::string, std::string> suffixes_;  // sysfs name -> the last part of the instance ID
};

}  // namespace

void NodeNumbers::StartReading() {
  // A machine plugged and unplugged for a very long time: start numbering
  // afresh rather than grow without end. (One reading adds far fewer.)
  if (numbers_.size() >= kMaxNodeNumbers) {
    // Done between readings and not in For, because a reset midway could give two nodes of one
    // machine the same number.
    numbers_.clear();
    next_ = kRootNode + 1;
  }
}

platform::DevNode NodeNumbers::For(const std::string& key) {
  if (key.empty()) return kRootNode;
  auto it = numbers_.find(key);
  if (it != numbers_.end()) return it->second;
  // Paths that vanish keep their entry, so a device that returns at the same path gets its old
  // number, until the table is reset.
  return numbers_[key] = next_++;
}

const TreeNode* SysfsMachine::Node(platform::DevNode node) const {
  // Uses find, since indexing would add a node for an unknown number. The pointer is good only
  // while the machine keeps that node.
  auto it = nodes.find(node);
  return it == nodes.end() ? nullptr : &it->second;
}

SysfsMachine ReadSysfsMachine(const std::string& root, NodeNumbers& numbers) {
  SysfsMachine machine;
  if (!sysfs::Resolve(root, root)) return machine;
  numbers.StartReading();
  machine.ok = true;
  // Must exist before the builder runs, as controllers are added to its children. Its parent 0
  // means no node.
  machine.nodes[kRootNode] = TreeNode{"", "HTREE\\ROOT\\0", "", 0, {}};
  Builder builder(root, numbers, machine);
  builder.AddUsb(ReadUsbDevices(root));
  std::vector<std::string> disks;
  for (const std::string& name : sysfs::List(root + "/block"))
    if (IsScsiDiskName(name) || IsNvmeDiskName(name)) disks.push_back(name);
  // Text order would put sdaa before sdb and NVMe disks before sd disks.
  std::sort(disks.begin(), disks.end(), DiskNameLess);
  for (const std::string& name : disks) builder.AddDisk(name);
  return machine;
}

std::optional<std::string> HubInterfacePath(const std::string& root, const UsbName& hub) {
  std::optional<UsbDevice> device = ReadUsbDevice(root, hub);
  if (!device || !device->hub) return std::nullopt;
  return HubPathOf(root, *device);
}

std::optional<std::string> DiskInterfacePath(const std::string& root, const std::string& blockName) {
  // Numbers do not appear in interface paths, so a throwaway table will do. The full reading is
  // needed because a serial shared with another device changes the path.
  NodeNumbers numbers;
  SysfsMachine machine = ReadSysfsMachine(root, numbers);
  for (const DiskEntry& disk : machine.disks)
    if (disk.name == blockName) return disk.interfacePath;
  return std::nullopt;
}

}  // namespace linuxplatform
