/*
 * Builds a sysfs look-alike from ordinary folders, attribute files and symbolic links. Callers
 * work from the outside in: the folder of a PCI function goes into the call that adds a root hub
 * or a SATA or NVMe disk, and the UsbDevice returned for a hub or device goes into the call that
 * adds what hangs below it. Counters in the tree hand out host, disk and port numbers, so the
 * order of the calls decides the names. The Add methods write through WriteAt and LinkTo, which
 * create missing parent folders.
 */
#include "tests/platform_linux/sysfs_tree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sysfstest {

namespace fs = std::filesystem;

namespace {

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

// Fills up with spaces on the right; text that is already wide enough is returned whole, not cut.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

// Counts in letters with no zero digit, which is why 1 is taken off before each division. Index 26
// starts with n = 27: 26 % 26 gives 'a', n becomes 1, which gives another 'a', and the result is
// sdaa.
std::string SdName(unsigned index) {
  std::string letters;
  for (unsigned n = index + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
  return "sd" + letters;
}

SysfsTree::SysfsTree() : temporary_(true) {
  std::string pattern = (fs::temp_directory_path() / "velmar-sysfs-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern holds the real folder name only after this
  // call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  root_ = pattern;
  for (const char* folder : {"devices/pci0000:00", "bus/usb/devices", "bus/usb/drivers/hub", "bus/usb/drivers/usb-storage",
                             "bus/usb/drivers/uas", "block"})
    fs::create_directories(fs::path(root_) / folder);
}

// The path is made absolute so that a later change of the working directory does not move the
// tree. temporary_ stays false, which keeps the folder after destruction.
SysfsTree::SysfsTree(const std::string& folder) : root_(fs::absolute(folder).string()) {
  for (const char* sub : {"devices/pci0000:00", "bus/usb/devices", "bus/usb/drivers/hub", "bus/usb/drivers/usb-storage",
                          "bus/usb/drivers/uas", "block"})
    fs::create_directories(fs::path(root_) / sub);
}

SysfsTree::~SysfsTree() {
  std::error_code error;
  // The error_code overload reports a failure instead of throwing, as an exception leaving a
  // destructor would end the program. Links are removed, not followed.
  if (temporary_) fs::remove_all(root_, error);
}

// The path must not start with a slash, because joining an absolute path would drop root_.
std::string SysfsTree::Folder(const std::string& path) const { return (fs::path(root_) / path).string(); }

void SysfsTree::WriteAt(const std::string& folder, const std::string& name, const std::string& text) const {
  fs::create_directories(folder);
  // Replaces an existing attribute. The newline ends the value as in sysfs, so readers have to
  // strip it.
  std::ofstream(fs::path(folder) / name, std::ios::binary) << text << '\n';
}

// The link is stored relative to its own folder, like the kernel's, so it stays valid if the whole
// tree is moved. An existing link makes this throw.
void SysfsTree::LinkTo(const std::string& link, const std::string& target) const {
  fs::create_directories(fs::path(link).parent_path());
  fs::create_directory_symlink(fs::relative(target, fs::path(link).parent_path()), link);
}

void SysfsTree::Write(const std::string& path, const std::string& text) const {
  fs::path file = fs::path(root_) / path;
  WriteAt(file.parent_path().string(), file.filename().string(), text);
}

void SysfsTree::Remove(const std::string& path) const { fs::remove_all(fs::path(root_) / path); }

void SysfsTree::Link(const std::string& path, const std::string& target) const {
  fs::path link = fs::path(root_) / path;
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(target, link);
}

std::string SysfsTree::AddPciFunction(const std::string& address, uint16_t vendor, uint16_t device) {
  const std::string folder = Folder("devices/pci0000:00/" + address);
  WriteAt(folder, "vendor", "0x" + Hex4(vendor));
  WriteAt(folder, "device", "0x" + Hex4(device));
  return folder;
}

UsbDevice SysfsTree::AddRootHub(const std::string& controller, unsigned bus, const std::string& speed, unsigned ports) {
  UsbDevice hub{"usb" + std::to_string(bus), controller + "/usb" + std::to_string(bus)};
  // The product number follows the speed: 5000 gives 0003, 480 gives 0002 and anything else 0001.
  const char* product = speed == "5000" ? "0003" : speed == "480" ? "0002" : "0001";
  WriteAt(hub.path, "idVendor", "1d6b");
  WriteAt(hub.path, "idProduct", product);
  WriteAt(hub.path, "bDeviceClass", "09");
  WriteAt(hub.path, "speed", speed);
  WriteAt(hub.path, "maxchild", std::to_string(ports));
  WriteAt(hub.path, "busnum", std::to_string(bus));
  WriteAt(hub.path, "devnum", "1");
  WriteAt(hub.path, "serial", fs::path(controller).filename().string());
  // A root hub's interface is named with port 0, so usb2 has 2-0:1.0.
  const std::string interface = hub.path + "/" + std::to_string(bus) + "-0:1.0";
  WriteAt(interface, "bInterfaceClass", "09");
  LinkTo(interface + "/driver", Folder("bus/usb/drivers/hub"));
  LinkTo(Folder("bus/usb/devices/" + hub.name), hub.path);
  LinkTo(Folder("bus/usb/devices/" + std::to_string(bus) + "-0:1.0"), interface);
  return hub;
}

UsbDevice SysfsTree::AddUsb(const UsbDevice& hub, unsigned port, uint16_t vid, uint16_t pid,
                            const std::optional<std::string>& serial, bool isHub, unsigned ports) {
  // The first port after a root hub follows a dash and deeper ones a dot: port 3 of usb2 is 2-3,
  // and port 1 of that is 2-3.1.
  const std::string name = hub.name.rfind("usb", 0) == 0 ? hub.name.substr(3) + "-" + std::to_string(port)
                                                          : hub.name + "." + std::to_string(port);
  UsbDevice device{name, hub.path + "/" + name};
  WriteAt(device.path, "idVendor", Hex4(vid));
  WriteAt(device.path, "idProduct", Hex4(pid));
  WriteAt(device.path, "bDeviceClass", isHub ? "09" : "00");
  WriteAt(device.path, "speed", "480");
  WriteAt(device.path, "maxchild", std::to_string(ports));
  if (serial) WriteAt(device.path, "serial", *serial);
  const std::string interface = device.path + "/" + name + ":1.0";
  WriteAt(interface, "bInterfaceClass", isHub ? "09" : "08");
  // Only hubs get their driver here; a storage interface is bound when AddUsbDisk adds its first
  // disk.
  if (isHub) LinkTo(interface + "/driver", Folder("bus/usb/drivers/hub"));
  LinkTo(Folder("bus/usb/devices/" + name), device.path);
  LinkTo(Folder("bus/usb/devices/" + name + ":1.0"), interface);
  return device;
}

UsbDevice SysfsTree::AddDevice(const UsbDevice& hub, unsigned port, uint16_t vid, uint16_t pid,
                               const std::optional<std::string>& serial) {
  return AddUsb(hub, port, vid, pid, serial, false, 0);
}

UsbDevice SysfsTree::AddHub(const UsbDevice& hub, unsigned port, uint16_t vid, uint16_t pid, unsigned ports) {
  return AddUsb(hub, port, vid, pid, std::nullopt, true, ports);
}

std::string SysfsTree::AddScsiDisk(const std::string& hostParent, const std::string& hostKey, unsigned lun,
                                   const Inquiry& inquiry) {
  // A host number is used up only when hostKey is new. A second LUN with the same key finds the
  // first entry and lands under the same host and target, for example 0:0:0:1 beside 0:0:0:0.
  auto [it, added] = hosts_.try_emplace(hostKey, nextHost_);
  if (added) ++nextHost_;
  const std::string h = std::to_string(it->second);
  const std::string scsiDevice = hostParent + "/host" + h + "/target" + h + ":0:0/" + h + ":0:0:" + std::to_string(lun);
  // SCSI inquiry data has fixed-width fields filled with spaces, so the padding makes readers trim
  // as they must on real disks.
  WriteAt(scsiDevice, "vendor", Padded(inquiry.vendor, 8));
  WriteAt(scsiDevice, "model", Padded(inquiry.model, 16));
  WriteAt(scsiDevice, "rev", Padded(inquiry.revision, 4));
  WriteAt(scsiDevice, "type", "0");
  const std::string name = SdName(nextSd_);
  const std::string block = scsiDevice + "/block/" + name;
  // Name and device number come from the same index, so the counter moves on only after the name
  // is made. Index 17 is sdr, numbered 0:17 by default and 65:16 with kernel numbers.
  const unsigned index = nextSd_++;
  const std::string numbers = kernelNumbers_ ? std::to_string(SdMajor(index)) + ":" + std::to_string(SdKernelMinor(index))
                                             : std::to_string(kDiskMajor) + ":" + std::to_string(SdMinor(index));
  WriteAt(block, "dev", numbers);
  LinkTo(Folder("dev/block/" + numbers), block);
  // Counted in units of 512 bytes whatever the disk's block size, here about 512 GB.
  WriteAt(block, "size", "1000215216");
  LinkTo(block + "/device", scsiDevice);
  LinkTo(Folder("block/" + name), block);
  return name;
}

std::string SysfsTree::AddUsbDisk(const UsbDevice& device, UsbDriver driver, const Inquiry& inquiry, unsigned lun) {
  const std::string interface = device.path + "/" + device.name + ":1.0";
  // A further LUN finds the interface already bound, and making the link again would throw.
  if (!fs::exists(interface + "/driver"))
    LinkTo(interface + "/driver", Folder(driver == UsbDriver::Uas ? "bus/usb/drivers/uas" : "bus/usb/drivers/usb-storage"));
  // 62 is the interface protocol of USB Attached SCSI.
  if (driver == UsbDriver::Uas) WriteAt(interface, "bInterfaceProtocol", "62");
  return AddScsiDisk(interface, interface, lun, inquiry);
}

std::string SysfsTree::AddSataDisk(const std::string& controller, const Inquiry& inquiry) {
  // Each call takes a new port, and with it a new key, so every SATA disk gets its own SCSI host.
  const std::string port = controller + "/ata" + std::to_string(nextAta_++);
  return AddScsiDisk(port, port, 0, inquiry);
}

std::string SysfsTree::AddNvmeDisk(const std::string& controller, const std::string& model) {
  const unsigned index = nextNvme_++;
  const std::string name = "nvme" + std::to_string(index);
  const std::string ctrl = controller + "/nvme/" + name;
  WriteAt(ctrl, "model", Padded(model, 40));
  WriteAt(ctrl, "serial", "S4EWNX0R123456");
  WriteAt(ctrl, "firmware_rev", "2B2QEXM7");
  const std::string block = ctrl + "/" + name + "n1";
  // NVMe minors start at 1001, which keeps them apart from the SCSI disks' minors that count up
  // from 0 under the same major.
  WriteAt(block, "dev", std::to_string(kDiskMajor) + ":" + std::to_string(NvmeMinor(index)));
  LinkTo(block + "/device", ctrl);
  LinkTo(Folder("block/" + name + "n1"), block);
  return name + "n1";
}

}  // namespace sysfstest
