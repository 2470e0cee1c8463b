// The discovery algorithms run through the Linux backend over generated sysfs
// trees: port numbering, ties of USB disks to their ports, internal disks
// tied to nothing, and what odd sysfs contents do.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/message.h"
#include "sim/scenario.h"
#include "tests/platform_linux/builtin_tree.h"
#include "tests/platform_linux/linux_fixture.h"
#include "tests/support/sim_fixture.h"

namespace {

using sysfstest::AddBuiltinMachine;
using sysfstest::Discover;
using sysfstest::Discovery;
using sysfstest::Inquiry;
using sysfstest::ScopedLinuxBackend;
using sysfstest::SysfsTree;
using sysfstest::UsbDevice;
using sysfstest::UsbDriver;

const Inquiry kVelmar{"ZR", "VELMAR SSD", "0204"};

std::string StackOf(const std::string& path) { return path.substr(4, path.find('#') - 4); }

TEST(LinuxDiscovery, NumbersAndTiesTheBuiltinMachineAsTheSimulatedBackendDoes) {
  // Declared outside the block so that the result outlives the simulated backend, which is gone
  // before the Linux one is made.
  Discovery simulated;
  {
    testsupport::ScopedSimBackend sim(sim::BuiltinMachine());
    simulated = Discover(*sim);
  }
  SysfsTree tree;
  AddBuiltinMachine(tree);
  ScopedLinuxBackend backend(tree);
  const Discovery real = Discover(*backend);

  EXPECT_FALSE(real.failed);
  EXPECT_EQ(real.totalPorts, 11);
  EXPECT_EQ(real.totalPorts, simulated.totalPorts);
  EXPECT_EQ(real.connectedPorts, simulated.connectedPorts);
  // Ends the test on a size mismatch, because the loop below indexes both vectors with the same
  // port.
  ASSERT_EQ(real.deviceDescs.size(), simulated.deviceDescs.size());
  for (size_t p = 0; p < real.deviceDescs.size(); ++p) {
    // The keyboard on port 5 has no serial number: each platform makes up its own.
    if (p + 1 == 5) continue;
    EXPECT_EQ(real.deviceDescs[p], simulated.deviceDescs[p]) << "port " << p + 1;
  }
  // Without a serial number the sysfs name stands in: 1-3.3 is bus 1, port 3 of the root hub, port
  // 3 of the hub plugged in there. Root ports 1 and 2 and that hub's first two ports are numbered
  // before it, which makes it port 5.
  EXPECT_EQ(real.deviceDescs[4], "USB\\VID_1A2C&PID_2124\\1-3.3");

  // One entry per disk in listing order: sda to sdd, then the NVMe disk, whose parent is a PCI
  // function and so matches no USB port.
  EXPECT_EQ(real.tiedPorts, (std::vector<int>{2, 3, 8, 11, 0}));
  EXPECT_EQ(real.tiedPorts, simulated.tiedPorts);
  ASSERT_EQ(real.paths.size(), simulated.paths.size());
  for (size_t j = 0; j < real.paths.size(); ++j) EXPECT_EQ(StackOf(real.paths[j]), StackOf(simulated.paths[j]));
  // A usb-storage disk gets the usbstor form with a rev part, a UAS disk the scsi form without
  // one. After the second '#' come the serial number in lower case and the logical unit, and after
  // the last '#' the kernel's name for the disk.
  EXPECT_EQ(real.paths[0], "\\\\?\\usbstor#disk&ven_zr&prod_velmar_ssd&rev_0204#dd564198838e3&0#sda");
  EXPECT_EQ(real.paths[1], "\\\\?\\scsi#disk&ven_asmt&prod_2362#asm000000000003df&0#sdb");
  EXPECT_EQ(real.parents[4], "pci\\ven_144d&dev_a808\\0000:3d:00.0");
  EXPECT_EQ(backend->OpenHubCount(), 0u);
}

TEST(LinuxDiscovery, NestedHubsGiveTheirNumbersToTheirOwnPorts) {
  SysfsTree tree;
  UsbDevice root = tree.AddRootHub(tree.AddPciFunction("0000:00:14.0", 0x8086, 0xa36d), 1, "480", 2);
  // A port that holds a hub gets no number of its own; the hub's ports are numbered in its place.
  // The inner hub's three ports become 1 to 3, the outer hub's second port 4 and the root hub's
  // second port 5. So X, on the inner hub's port 2, is number 2, and the total is 3 + 1 + 1 = 5.
  UsbDevice outer = tree.AddHub(root, 1, 0x05e3, 0x0610, 2);
  UsbDevice inner = tree.AddHub(outer, 1, 0x05e3, 0x0608, 3);
  tree.AddDevice(inner, 2, 0x152d, 0x0583, "X");
  tree.AddDevice(outer, 2, 0x152d, 0x0583, "Y");
  tree.AddDevice(root, 2, 0x152d, 0x0583, "Z");
  ScopedLinuxBackend backend(tree);
  const Discovery found = Discover(*backend);
  EXPECT_FALSE(found.failed);
  EXPECT_EQ(found.totalPorts, 5);
  EXPECT_EQ(found.connectedPorts, (std::vector<int>{2, 4, 5}));
  EXPECT_EQ(found.deviceDescs[1], "USB\\VID_152D&PID_0583\\X");
  EXPECT_EQ(found.deviceDescs[3], "USB\\VID_152D&PID_0583\\Y");
  EXPECT_EQ(found.deviceDescs[4], "USB\\VID_152D&PID_0583\\Z");
  EXPECT_EQ(backend->OpenHubCount(), 0u);
}

TEST(LinuxDiscovery, RootHubsAreWalkedInBusOrderAndAUsb11BusIsSkipped) {
  SysfsTree tree;
  const std::string controller = tree.AddPciFunction("0000:00:14.0", 0x8086, 0xa36d);
  // The buses are added as 10, 2, 3 so that neither the order of creation nor a sort by text,
  // which puts usb10 before usb2, gives the expected order.
  tree.AddDevice(tree.AddRootHub(controller, 10, "5000", 1), 1, 0x152d, 0x0583, "C");
  tree.AddDevice(tree.AddRootHub(controller, 2, "480", 2), 1, 0x152d, 0x0583, "A");
  tree.AddDevice(tree.AddRootHub(tree.AddPciFunction("0000:00:1a.0", 0x8086, 0x3a37), 3, "12", 2), 1, 0x046d,
                 0xc077, "B");
  ScopedLinuxBackend backend(tree);
  std::vector<platform::InterfaceEntry> hubs;
  ASSERT_TRUE(backend->ListHubInterfaces(hubs));
  // The 12 Mbit/s bus is still listed here as a plain root_hub; it is the port walk that passes
  // over it. Its two ports go uncounted, so usb2 gives ports 1 and 2 and usb10 gives port 3, a
  // total of 3.
  ASSERT_EQ(hubs.size(), 3u);
  EXPECT_EQ(hubs[0].path, "\\\\?\\usb#root_hub20#usb2");
  EXPECT_EQ(hubs[1].path, "\\\\?\\usb#root_hub#usb3");
  EXPECT_EQ(hubs[2].path, "\\\\?\\usb#root_hub30#usb10");
  const Discovery found = Discover(*backend);
  EXPECT_EQ(found.totalPorts, 3);
  EXPECT_EQ(found.connectedPorts, (std::vector<int>{1, 3}));
  EXPECT_EQ(found.deviceDescs[0], "USB\\VID_152D&PID_0583\\A");
  EXPECT_EQ(found.deviceDescs[2], "USB\\VID_152D&PID_0583\\C");
}

TEST(LinuxDiscovery, UsbDisksTieToTheirPortsAndInternalDisksToTheirControllers) {
  SysfsTree tree;
  tree.AddSataDisk(tree.AddPciFunction("0000:00:17.0", 0x8086, 0xa352), {"ATA", "Samsung SSD 870", "1B6Q"});
  UsbDevice root = tree.AddRootHub(tree.AddPciFunction("0000:00:14.0", 0x8086, 0xa36d), 2, "5000", 4);
  UsbDevice reader = tree.AddDevice(root, 1, 0x0bda, 0x0316, "CR01");
  // Two logical units of one card reader: they share the parent device, so both must tie to port
  // 1, and the unit number after the serial keeps their paths apart.
  tree.AddUsbDisk(reader, UsbDriver::UsbStorage, {"Generic-", "SD/MMC", "1.00"}, 0);
  tree.AddUsbDisk(reader, UsbDriver::UsbStorage, {"Generic-", "Micro SD/M2", "1.08"}, 1);
  tree.AddUsbDisk(tree.AddDevice(root, 2, 0x174c, 0x2362, "ASM000000000003DF"), UsbDriver::Uas, {"ASMT", "2362", "0"});
  // Root port 3 is left empty but still takes a number, so this device is on port 4. Having no
  // serial number, it is named 2-4 for bus 2, port 4.
  tree.AddUsbDisk(tree.AddDevice(root, 4, 0x152d, 0x0583, std::nullopt), UsbDriver::UsbStorage, kVelmar);
  tree.AddNvmeDisk(tree.AddPciFunction("0000:01:00.0", 0x144d, 0xa808), "Samsung SSD 980 PRO 1TB");
  ScopedLinuxBackend backend(tree);
  const Discovery found = Discover(*backend);

  struct Expected {
    const char* path;
    const char* parent;
    int port;
  };
  // Rows are in the order the disks were added. Spaces and slashes in the product text become
  // underscores, as SD/MMC gives sd_mmc. The NVMe model is cut to its first 16 characters and the
  // space left at the end is dropped. Internal disks carry the PCI address and the disk's name
  // where USB disks carry serial and unit.
  const Expected expected[] = {
      {"\\\\?\\scsi#disk&ven_ata&prod_samsung_ssd_870#0000:00:17.0&sda#sda", "pci\\ven_8086&dev_a352\\0000:00:17.0", 0},
      {"\\\\?\\usbstor#disk&ven_generic-&prod_sd_mmc&rev_1.00#cr01&0#sdb", "usb\\vid_0bda&pid_0316\\cr01", 1},
      {"\\\\?\\usbstor#disk&ven_generic-&prod_micro_sd_m2&rev_1.08#cr01&1#sdc", "usb\\vid_0bda&pid_0316\\cr01", 1},
      {"\\\\?\\scsi#disk&ven_asmt&prod_2362#asm000000000003df&0#sdd", "usb\\vid_174c&pid_2362\\asm000000000003df", 2},
      {"\\\\?\\usbstor#disk&ven_zr&prod_velmar_ssd&rev_0204#2-4&0#sde", "usb\\vid_152d&pid_0583\\2-4", 4},
      {"\\\\?\\scsi#disk&ven_nvme&prod_samsung_ssd_980#0000:01:00.0&nvme0n1#nvme0n1",
       "pci\\ven_144d&dev_a808\\0000:01:00.0", 0},
  };
  ASSERT_EQ(found.deviceCount, 6);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(found.paths[j], expected[j].path) << j;
    EXPECT_EQ(found.parents[j], expected[j].parent) << j;
    EXPECT_EQ(found.tiedPorts[j], expected[j].port) << j;
  }
}

TEST(LinuxDiscovery, ASerialThatCannotNameTheDeviceIsReplacedByItsSysfsName) {
  struct Case {
    std::optional<std::string> serial;
    std::string instance;
  };
  const Case cases[] = {
      {"DD564198838E3", "DD564198838E3"},
      {std::string(126, 'S'), std::string(126, 'S')},
      {std::nullopt, "1-1"},
      {"", "1-1"},
      {"   ", "1-1"},
      {"A B", "1-1"},
      {"A&B", "1-1"},
      {"A#B", "1-1"},
      {"A\\B", "1-1"},
      {"A/B", "1-1"},
      {"\xC3\x9F", "1-1"},
      {std::string(127, 'S'), "1-1"},
  };
  for (const Case& c : cases) {
    SysfsTree tree;
    UsbDevice root = tree.AddRootHub(tree.AddPciFunction("0000:00:14.0", 0x8086, 0xa36d), 1, "480", 1);
    tree.AddUsbDisk(tree.AddDevice(root, 1, 0x152d, 0x0583, c.serial), UsbDriver::UsbStorage, kVelmar);
    ScopedLinuxBackend backend(tree);
    const Discovery found = Discover(*backend);
    const std::string shown = c.serial ? *c.serial : "(none)";
    EXPECT_EQ(found.deviceDescs[0], "USB\\VID_152D&PID_0583\\" + c.instance) << shown;
    // The tie must hold in the replaced cases too: the port's descriptor and the disk's parent ID
    // have to switch to the sysfs name together, or the comparison in Discover finds no match and
    // gives 0.
    EXPECT_EQ(found.tiedPorts, std::vector<int>{1}) << shown;
  }
}

TEST(LinuxDiscovery, DevicesSharingASerialEachTieToTheirOwnPort) {
  SysfsTree tree;
  UsbDevice root = tree.AddRootHub(tree.AddPciFunction("0000:00:14.0", 0x8086, 0xa36d), 1, "5000", 3);
  tree.AddUsbDisk(tree.AddDevice(root, 1, 0x152d, 0x0583, "0123456789ABCDEF"), UsbDriver::UsbStorage, kVelmar);
  tree.AddUsbDisk(tree.AddDevice(root, 2, 0x152d, 0x0583, "0123456789ABCDEF"), UsbDriver::UsbStorage, kVelmar);
  // The same serial number under another vendor and product ID makes a different instance ID, so
  // this device keeps its serial while the first two fall back to 1-1 and 1-2. Had those two kept
  // theirs, Discover would tie both disks to port 1, the first match.
  tree.AddUsbDisk(tree.AddDevice(root, 3, 0x174c, 0x2362, "0123456789ABCDEF"), UsbDriver::Uas, {"ASMT", "2362", "0"});
  ScopedLinuxBackend backend(tree);
  const Discovery found = Discover(*backend);
  EXPECT_EQ(found.deviceDescs, (std::vector<std::string>{"USB\\VID_152D&PID_0583\\1-1", "USB\\VID_152D&PID_0583\\1-2",
                                                         "USB\\VID_174C&PID_2362\\0123456789ABCDEF"}));
  EXPECT_EQ(found.tiedPorts, (std::vector<int>{1, 2, 3}));
}

TEST(LinuxDiscovery, OddSysfsContentsAreBoundedAndSkipped) {
  struct Case {
    const char* what;
    std::function<void(SysfsTree&)> change;
    // A failed walk is expected to come with a total of 100, an empty disk list and one message
    // box.
    bool failed;
    int totalPorts;
    std::vector<int> tiedPorts;
  };
  const std::string hub = "devices/pci0000:00/0000:00:14.0/usb1/1-3/";
  // The disk on port 2, the first one listed. Its vendor text shapes the path but not the parent
  // ID, so a huge text leaves the tie as it was.
  const std::string velmarDisk = "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host0/target0:0:0/0:0:0:0/";
  // Where usb1 cannot be queried, its 9 ports drop out of the 11 and the other bus is numbered
  // from 1: the disk on port 11 is then on port 11 - 9 = 2, and the disks on usb1 tie to nothing.
  const Case cases[] = {
      {"nothing changed", [](SysfsTree&) {}, false, 11, {2, 3, 8, 11, 0}},
      // The hub's query fails twice: the walk is marked failed and the scan lists nothing.
      {"external hub without maxchild", [&](SysfsTree& t) { t.Remove(hub + "maxchild"); }, true, 100, {}},
      {"external hub with 300 ports", [&](SysfsTree& t) { t.Write(hub + "maxchild", "300"); }, true, 100, {}},
      // A root hub that cannot be queried is skipped silently.
      {"root hub maxchild not a number",
       [](SysfsTree& t) { t.Write("devices/pci0000:00/0000:00:14.0/usb1/maxchild", "six"); }, false, 2, {0, 0, 0, 2, 0}},
      {"huge SCSI vendor text", [&](SysfsTree& t) { t.Write(velmarDisk + "vendor", std::string(100000, 'V')); }, false,
       11, {2, 3, 8, 11, 0}},
      {"vendor ID not hex", [&](SysfsTree& t) { t.Write(hub + "idVendor", "zzzz"); }, false, 11, {2, 3, 8, 11, 0}},
      {"a block link out of the tree", [](SysfsTree& t) { t.Link("block/sdz", "/"); }, false, 11, {2, 3, 8, 11, 0}},
      {"junk in the USB device list",
       [](SysfsTree& t) {
         // Names that are no proper device names: a port with a leading zero, a bus numbered 0,
         // and a chain of more ports than USB's tiers allow. Each claims four ports, so a total
         // still at 11 shows that none was counted.
         t.Write("bus/usb/devices/1-02/maxchild", "4");
         t.Write("bus/usb/devices/usb0/maxchild", "4");
         t.Write("bus/usb/devices/1-3.1.1.1.1.1.1.1/maxchild", "4");
       },
       false, 11, {2, 3, 8, 11, 0}},
      // Without the USB bus nothing is numbered and the USB disks belong to their host controller.
      {"no USB bus", [](SysfsTree& t) { t.Remove("bus/usb"); }, false, 0, {0, 0, 0, 0, 0}},
      {"no block folder", [](SysfsTree& t) { t.Remove("block"); }, false, 11, {}},
  };
  for (const Case& c : cases) {
    SysfsTree tree;
    AddBuiltinMachine(tree);
    // The tree is changed before the backend is made, so nothing read from the unchanged tree can
    // be in play.
    c.change(tree);
    ScopedLinuxBackend backend(tree);
    std::vector<std::string> boxes;
    // The handler stays set until it is replaced and refers to this iteration's boxes, so the
    // previous one is put back before boxes goes out of scope.
    MessageBoxHandler previous = SetMessageBoxHandler([&](const std::string& text) { boxes.push_back(text); });
    const Discovery found = Discover(*backend);
    SetMessageBoxHandler(previous);
    EXPECT_EQ(found.failed, c.failed) << c.what;
    EXPECT_EQ(boxes, c.failed ? std::vector<std::string>{"Please Check PC Device I/O Control"}
                              : std::vector<std::string>{})
        << c.what;
    EXPECT_EQ(found.totalPorts, c.totalPorts) << c.what;
    EXPECT_EQ(found.tiedPorts, c.tiedPorts) << c.what;
    // Hubs opened on the way down must be closed on a failed walk as well.
    EXPECT_EQ(backend->OpenHubCount(), 0u) << c.what;
  }
}

}  // namespace
