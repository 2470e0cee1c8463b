#pragma once
// The machine read from sysfs and presented in the shape the discovery
// algorithms expect from any platform: a device tree of nodes with device
// instance IDs, driver keys and parent / child / sibling relations; the USB
// hub interfaces; the disk interfaces and disk drive nodes.
//
// Names given to what sysfs holds:
//
//   host controller    PCI\VEN_8086&DEV_A36D\0000:00:14.0 (PLATFORM\<name> off PCI)
//   root hub           USB\ROOT_HUB30\usb2, interface \\?\usb#root_hub30#usb2
//                      (root_hub20 on a USB 2 bus, plain root_hub on a USB 1.1
//                      bus, which the walk skips)
//   USB device or hub  USB\VID_152D&PID_0583\<serial>, driver key its sysfs
//                      name ("2-3.1"); a device without a usable serial, or
//                      whose serial another present device of the same VID and
//                      PID shares, gets its sysfs name in the serial's place
//   external hub       interface \\?\usb#vid_05e3&pid_0610#2-3; its parent port
//                      reports the connection name usb#vid_05e3&pid_0610#2-3
//   usb-storage disk   USBSTOR\Disk&Ven_ZR&Prod_VELMAR_SSD&Rev_0204\<serial>&<lun>,
//                      interface \\?\usbstor#disk&ven_zr&prod_velmar_ssd&rev_0204#<serial>&<lun>#sdb
//   uas disk           SCSI\Disk&Ven_ASMT&Prod_2362\<serial>&<lun>,
//                      interface \\?\scsi#disk&ven_asmt&prod_2362#<serial>&<lun>#sdc
//   internal disk      SCSI\Disk&Ven_ATA&Prod_<model>\<controller>&sda, child of
//                      its storage controller (the nearest PCI function above
//                      it), interface \\?\scsi#disk&ven_ata&prod_<model>#<controller>&sda#sda
//
// A disk's node ID, lower-cased from its ninth character with its first
// backslash as '#', is part of its own interface path, which is how
// enumeration ties the interface to the node's parent: for a USB disk the USB
// device on the port. The field after the last '#' of a disk interface path
// is always the disk's block device name: pass-through opens /dev/<name> after
// checking that the disk there still has that interface path.
//
// Serials and SCSI texts are cleaned so that an ID cannot match another disk's
// path: a serial is used only when it is printable ASCII without blanks, '\',
// '/', '#', '&' or ','; in vendor, product and revision such characters become
// '_' and each is cut to its INQUIRY width (8, 16, 4).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/sysfs_names.h"
#include "platform/platform.h"

namespace linuxplatform {

struct TreeNode {
  std::string key;        // the node's resolved sysfs path; empty for the root
  std::string id;         // device instance ID
  std::string driverKey;  // empty: the node has none
  platform::DevNode parent = 0;
  std::vector<platform::DevNode> children;
};

struct DiskEntry {
  std::string name;  // block device name: sdb, nvme0n1
  std::string interfacePath;
  platform::DevNode node = 0;
};

// Node numbers handed out by sysfs path, kept across readings so that a node
// keeps its number while it is present. The root is node 1.
class NodeNumbers {
public:
  // Called before each reading.
  void StartReading();
  platform::DevNode For(const std::string& key);

private:
  std::map<std::string, platform::DevNode> numbers_;
  platform::DevNode next_ = 2;
};

struct SysfsMachine {
  bool ok = false;  // false: the sysfs root could not be read
  std::vector<std::string> hubInterfaces;  // root hubs in bus order, then external hubs
  std::vector<DiskEntry> disks;            // sd disks in name order, then NVMe disks
  std::map<platform::DevNode, TreeNode> nodes;

  const TreeNode* Node(platform::DevNode node) const;
};

constexpr platform::DevNode kRootNode = 1;

// Reads the whole machine below the sysfs root.
SysfsMachine ReadSysfsMachine(const std::string& root, NodeNumbers& numbers);

// The interface path of the present hub with that name; nothing when there is
// no such hub.
std::optional<std::string> HubInterfacePath(const std::string& root, const UsbName& hub);

// The interface path the disk with that block device name has now; nothing
// when it is not present or not one velmar lists.
std::optional<std::string> DiskInterfacePath(const std::string& root, const std::string& blockName);

}  // namespace linuxplatform
