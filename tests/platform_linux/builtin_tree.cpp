/*
 * Fills a sysfs tree with one fixed machine, each parent before whatever hangs on it, because the
 * UsbDevice a call returns is where the next call attaches. Ports go in rising order and the hub's
 * devices come before port 5, which makes the ASMT disk the second one.
 */
#include "tests/platform_linux/builtin_tree.h"

namespace sysfstest {

void AddBuiltinMachine(SysfsTree& tree) {
  const Inquiry velmar{"ZR", "VELMAR SSD", "0204"};
  UsbDevice usb1 = tree.AddRootHub(tree.AddPciFunction("0000:00:14.0", 0x8086, 0xa36d), 1, "5000", 6);
  tree.AddUsbDisk(tree.AddDevice(usb1, 2, 0x152d, 0x0583, "DD564198838E3"), UsbDriver::UsbStorage, velmar);
  UsbDevice hub = tree.AddHub(usb1, 3, 0x05e3, 0x0610, 4);
  tree.AddUsbDisk(tree.AddDevice(hub, 1, 0x174c, 0x2362, "ASM000000000003DF"), UsbDriver::Uas,
                  {"ASMT", "2362", "0001"});
  // Has neither serial nor disk, so it takes a port without adding to the disks.
  tree.AddDevice(hub, 3, 0x1a2c, 0x2124, std::nullopt);
  tree.AddUsbDisk(tree.AddDevice(usb1, 5, 0x152d, 0x0583, "DD564198838F7"), UsbDriver::UsbStorage, velmar);
  UsbDevice usb2 = tree.AddRootHub(tree.AddPciFunction("0000:00:1d.0", 0x8086, 0xa36c), 2, "480", 2);
  tree.AddUsbDisk(tree.AddDevice(usb2, 2, 0x1f75, 0x0917, "AA00000000012345"), UsbDriver::UsbStorage,
                  {"Generic", "Flash Disk", "1.00"});
  tree.AddNvmeDisk(tree.AddPciFunction("0000:00:1c.0/0000:3d:00.0", 0x144d, 0xa808), "INTERNAL SSD 1TB");
}

}  // namespace sysfstest
