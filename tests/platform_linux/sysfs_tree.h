#pragma once
// Builds sysfs trees in a temporary folder, laid out as the kernel lays them
// out: PCI functions under devices/pci0000:00, USB root hubs and devices below
// their host controller with bus/usb/devices links to each device and
// interface, disks at the end of the host/target/lun/block chain with block/
// links to them, drivers bound through "driver" links.
//
// Disks get device numbers no real block device has (major 0), so a program
// run against a tree never reaches a disk of the machine it runs on.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace sysfstest {

struct UsbDevice {
  std::string name;  // sysfs name: usb2, 2-3, 2-3.1
  std::string path;  // its folder under devices/
};

struct Inquiry {
  std::string vendor;
  std::string model;
  std::string revision;
};

enum class UsbDriver { UsbStorage, Uas };

class SysfsTree {
public:
  // An empty tree in a new temporary folder, removed again by the destructor.
  SysfsTree();
  // A tree in folder, which is created and left in place.
  explicit SysfsTree(const std::string& folder);
  ~SysfsTree();
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  const std::string& Root() const { return root_; }
  // Numbers the disks added from now on as the kernel does (see SdMajor), for
  // a test whose disks must look like whole SCSI disks; the tree's disks are
  // then answered only by emulated device calls.
  void UseKernelNumbers() { kernelNumbers_ = true; }

  // A PCI function on bus 0 (a USB host controller or a storage controller);
  // returns its folder.
  std::string AddPciFunction(const std::string& address, uint16_t vendor, uint16_t device);
  // Root hub usb<bus> of a host controller; speed in Mbit/s as the kernel
  // writes it: "12" (USB 1.1), "480" (USB 2), "5000" (USB 3).
  UsbDevice AddRootHub(const std::string& controller, unsigned bus, const std::string& speed, unsigned ports);
  // A device on a port of hub; no serial attribute when serial is nothing.
  UsbDevice AddDevice(const UsbDevice& hub, unsigned port, uint16_t vid, uint16_t pid,
                      const std::optional<std::string>& serial);
  UsbDevice AddHub(const UsbDevice& hub, unsigned port, uint16_t vid, uint16_t pid, unsigned ports);
  // A disk behind a USB device, its interface bound to the driver; returns the
  // block device name given to it (sda, sdb, ...). Further LUNs of one device
  // share its SCSI host.
  std::string AddUsbDisk(const UsbDevice& device, UsbDriver driver, const Inquiry& inquiry, unsigned lun = 0);
  // A disk on a SATA port of a storage controller.
  std::string AddSataDisk(const std::string& controller, const Inquiry& inquiry);
  // An NVMe namespace of a controller on a PCI function; returns nvmeNn1.
  std::string AddNvmeDisk(const std::string& controller, const std::string& model);

  // Writes an attribute (creating it and its folder), path relative to the root.
  void Write(const std::string& path, const std::string& text) const;
  // Removes a file, link or folder, path relative to the root.
  void Remove(const std::string& path) const;
  // Makes a link at path (relative to the root) pointing to target, as given.
  void Link(const std::string& path, const std::string& target) const;

private:
  std::string Folder(const std::string& path) const;
  void WriteAt(const std::string& folder, const std::string& name, const std::string& text) const;
  void LinkTo(const std::string& link, const std::string& target) const;
  std::string AddScsiDisk(const std::string& hostParent, const std::string& hostKey, unsigned lun,
                          const Inquiry& inquiry);
  UsbDevice AddUsb(const UsbDevice& hub, unsigned port, uint16_t vid, uint16_t pid,
                   const std::optional<std::string>& serial, bool isHub, unsigned ports);

  std::string root_;
  bool temporary_ = false;
  unsigned nextHost_ = 0;
  unsigned nextSd_ = 0;
  bool kernelNumbers_ = false;
  unsigned nextNvme_ = 0;
  unsigned nextAta_ = 1;
  std::map<std::string, unsigned> hosts_;  // SCSI host number by the folder it sits in
};

// The block device name of the index-th SCSI disk: sda, ..., sdz, sdaa, ...
std::string SdName(unsigned index);

// The device numbers the tree gives the index-th SCSI disk and the index-th
// NVMe namespace: major kDiskMajor and these minors.
constexpr unsigned kDiskMajor = 0;
inline unsigned SdMinor(unsigned index) { return index; }
inline unsigned NvmeMinor(unsigned index) { return 1001 + index; }
// The kernel's numbers of the index-th SCSI disk: sd's majors, 16 minors a
// disk, so a whole disk's minor is a multiple of 16.
inline unsigned SdMajor(unsigned index) { return index < 16 ? 8 : index < 128 ? 65 + (index - 16) / 16 : 128 + (index - 128) / 16; }
inline unsigned SdKernelMinor(unsigned index) { return index % 16 * 16; }

}  // namespace sysfstest
