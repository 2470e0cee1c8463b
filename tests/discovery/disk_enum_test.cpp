/*
 * Checks the disk interface enumeration and the bus rescan against simulated machines. A test
 * builds a tree of ports, gives it to ScopedSimBackend and lets DiskTable run the enumeration,
 * then compares the filled entries, the count and the trace. The other cases cover the lock taken
 * around the enumeration, faults set on the machine or on single disk nodes, and IDs and paths of
 * unusual length.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/disk_enum.h"
#include "foundation/message.h"
#include "foundation/registry.h"
#include "foundation/trace.h"
#include "platform/sim/sim_named_mutex.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::DevicePort;
using testsupport::OneRootHub;
using testsupport::ScopedSimBackend;

// A USB device with the given instance ID carrying a disk with explicit names.
sim::Port DiskPort(const std::string& instanceId, const std::string& nodeId, const std::string& path) {
  // DevicePort supplies a device that already carries a disk, so only the three names need
  // replacing.
  sim::Port port = DevicePort("");
  port.device->instanceId = instanceId;
  port.device->disk->nodeId = nodeId;
  port.device->disk->interfacePath = path;
  return port;
}

// The disk interfaces an enumeration fills in.
struct DiskTable {
  std::vector<DevInfoEntry> DevInfo = std::vector<DevInfoEntry>(kDevInfoCount);

  int32_t Enumerate(platform::Backend& os, int result = 1) {
    // Goes in as the capacity of the table and comes back as the number of disks stored. The
    // return value of the call is separate: it is 1 on success even when no disk was found.
    int32_t count = kDevInfoCount;
    EXPECT_EQ(DiskInterfaceEnum(os, DevInfo.data(), &count), result);
    return count;
  }
};

// The disk is tied by finding its node ID, without the stack prefix, inside the interface path.
// The device ID comes back in lower case although the simulated device has it in upper case.
TEST(DiskInterfaceEnum, TiesAUsbstorDiskToItsUsbDevice) {
  std::vector<sim::Port> ports;
  ports.push_back(DiskPort("USB\\VID_1234&PID_5678\\ABC123", "USBSTOR\\Disk&Ven_x&Prod_y&Rev_z\\serial&0",
                           "\\\\?\\usbstor#disk&ven_x&prod_y&rev_z#serial&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"));
  ScopedSimBackend sim(OneRootHub(std::move(ports)));
  DiskTable table;
  trace::Capture trace;
  EXPECT_EQ(table.Enumerate(*sim), 1);
  EXPECT_EQ(table.DevInfo[0].deviceInstanceId, "usb\\vid_1234&pid_5678\\abc123");
  const std::string text = trace.Text();
  EXPECT_NE(text.find("######### - findCount is 1\n######### - usbCount is 1\n"), std::string::npos);
  EXPECT_NE(text.find("######### - usbstorInfo[0].usbstorInstanceId is disk&ven_x&prod_y&rev_z#serial&0\n"),
            std::string::npos);
}

TEST(DiskInterfaceEnum, TiesAUasDiskAndLeavesInternalDisksOnTheirController) {
  std::vector<sim::Port> ports;
  ports.push_back(DiskPort("USB\\VID_174C&PID_2362\\UAS1", "SCSI\\Disk&Ven_x&Prod_y\\4&abc&0&000000",
                           "\\\\?\\scsi#disk&ven_x&prod_y#4&abc&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"));
  sim::Machine machine = OneRootHub(std::move(ports));
  sim::StorageController controller;
  controller.instanceId = "PCI\\VEN_144D&DEV_A808\\4&2F3C&0&00E8";
  controller.disks.emplace_back();
  machine.storageControllers.push_back(std::move(controller));
  machine.otherDiskInterfaces.push_back("\\\\?\\ide#diskst3500#5&1&0&0.0.0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
  ScopedSimBackend sim(std::move(machine));
  DiskTable table;
  trace::Capture trace;

  EXPECT_EQ(table.Enumerate(*sim), 2);  // the IDE disk is not of the USB storage or SCSI stacks
  // Eight characters are cut from the front of the node ID, the length of "USBSTOR\". From
  // "SCSI\Disk&Ven_x" that also takes "Dis", which leaves "k&ven_x". The rest is still part of the
  // path, so the match holds.
  EXPECT_NE(trace.Text().find("usbstorInstanceId is k&ven_x&prod_y#4&abc&0&000000\n"), std::string::npos);
  EXPECT_EQ(table.DevInfo[0].deviceInstanceId, "usb\\vid_174c&pid_2362\\uas1");
  // An internal disk has no USB device above it, so its entry names the PCI controller it hangs
  // on.
  EXPECT_EQ(table.DevInfo[1].deviceInstanceId, "pci\\ven_144d&dev_a808\\4&2f3c&0&00e8");
}

// 300 disks on two hubs against a table of 256 entries. The last entry holds disk 255, so the
// first 256 are kept in order and the rest are dropped without an error.
TEST(DiskInterfaceEnum, StopsAtTheTableSize) {
  auto serial = [](int i) { return std::string(1, 'D').append(std::to_string(i)); };
  std::vector<sim::Port> hubPorts;
  for (int i = 0; i < 150; ++i) hubPorts.push_back(DevicePort(serial(i)));
  std::vector<sim::Port> more;
  for (int i = 150; i < 300; ++i) more.push_back(DevicePort(serial(i)));
  std::vector<sim::Port> root;
  root.push_back(sim::HubPort(std::move(hubPorts)));
  root.push_back(sim::HubPort(std::move(more)));
  ScopedSimBackend sim(OneRootHub(std::move(root)));
  DiskTable table;
  EXPECT_EQ(table.Enumerate(*sim), 256);
  EXPECT_EQ(table.DevInfo[255].deviceInstanceId, "usb\\vid_152d&pid_0583\\d255");
}

TEST(DiskInterfaceEnum, NoDiskOfTheStacksGivesZeroAndReleasesTheLock) {
  sim::Machine machine;
  machine.otherDiskInterfaces.push_back("\\\\?\\ide#diskst3500#5&1&0&0.0.0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
  ScopedSimBackend sim(std::move(machine));
  DiskTable table;
  trace::Capture trace;
  EXPECT_EQ(table.Enumerate(*sim), 0);
  EXPECT_EQ(trace.Text().find("findCount"), std::string::npos);
  EXPECT_EQ(table.Enumerate(*sim), 0);  // a lock left taken would time out here
  // The simulated clock has not moved, so neither call had to wait for the lock.
  EXPECT_EQ(sim->ElapsedMs(), 0u);
}

TEST(DiskInterfaceEnum, ALockHeldByAnotherProgramEndsTheWaitAfter30Seconds) {
  std::vector<sim::Port> ports;
  ports.push_back(DevicePort("A"));
  ScopedSimBackend sim(OneRootHub(std::move(ports)));
  DiskTable table;
  std::vector<std::string> boxes;
  MessageBoxHandler previous = SetMessageBoxHandler([&](const std::string& text) { boxes.push_back(text); });
  trace::Capture trace;
  {
    simplatform::ForeignMutexHold hold(kUsbAccessMutexName);
    // An arbitrary value that shows the count is left untouched when the call fails.
    int32_t count = 5;
    EXPECT_EQ(DiskInterfaceEnum(*sim, table.DevInfo.data(), &count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(sim->ElapsedMs(), 30000u);
    EXPECT_NE(trace.Text().find("######### - JMUSBAcess wait timeout\n"), std::string::npos);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("JMUSBAcess"), std::string::npos);
    // A holder that ends without releasing leaves the lock to the next waiter.
    hold.Abandon();
  }
  // The abandoned lock counts as acquired, so the enumeration runs as usual and finds the one
  // disk.
  EXPECT_EQ(table.Enumerate(*sim), 1);
  // The handler refers to the local boxes, so the previous handler has to be back in place before
  // boxes goes away.
  SetMessageBoxHandler(previous);
}

// A missing interface list returns 0 and leaves the count as it was, unlike a list without
// matching disks, which returns 1 and sets the count to 0. A null count gives 0 as well.
TEST(DiskInterfaceEnum, NoInterfaceListIsAFailure) {
  sim::Machine machine;
  machine.faults.diskList = true;
  ScopedSimBackend sim(std::move(machine));
  DiskTable table;
  int32_t count = 7;
  EXPECT_EQ(DiskInterfaceEnum(*sim, table.DevInfo.data(), &count), 0);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(DiskInterfaceEnum(*sim, table.DevInfo.data(), nullptr), 0);
}

TEST(DiskInterfaceEnum, ANodeWhoseIdCannotBeReadTiesNothing) {
  std::vector<sim::Port> ports;
  ports.push_back(DevicePort("FIRST"));
  ports.push_back(DevicePort("NOID"));
  ports[1].device->disk->failDeviceId = true;
  ports.push_back(DevicePort("NOPARENT"));
  ports[2].device->disk->failParent = true;
  // A disk node ID of 8 characters or fewer leaves an empty ID, which every path contains.
  ports.push_back(DiskPort("USB\\VID_1\\SHORT", "SCSI\\ABC", "\\\\?\\scsi#short#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"));
  ScopedSimBackend sim(OneRootHub(std::move(ports)));
  DiskTable table;
  trace::Capture trace;
  // All four disks keep their place in the table; a disk that cannot be tied only lacks its device
  // ID.
  EXPECT_EQ(table.Enumerate(*sim), 4);
  EXPECT_NE(trace.Text().find("######### - usbCount is 2\n"), std::string::npos);
  EXPECT_EQ(table.DevInfo[0].deviceInstanceId, "usb\\vid_152d&pid_0583\\first");
  EXPECT_EQ(table.DevInfo[1].deviceInstanceId, "");
  EXPECT_EQ(table.DevInfo[2].deviceInstanceId, "");
  // The empty ID is tied to nothing, not even to the path of its own disk.
  EXPECT_EQ(table.DevInfo[3].deviceInstanceId, "");
}

// The 400-character part alone takes the path beyond the 260 characters of MAX_PATH. The path must
// come back exactly as given, and the device ID whole but in lower case.
TEST(DiskInterfaceEnum, LongIdsAndPathsAreKeptWhole) {
  const std::string serial(200, 'L');
  const std::string path = "\\\\?\\usbstor#disk&ven_zr&prod_velmar&rev_0001#" + std::string(400, 'l') +
                           "&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
  std::vector<sim::Port> ports;
  ports.push_back(DiskPort("USB\\VID_152D&PID_0583\\" + serial,
                           "USBSTOR\\Disk&Ven_ZR&Prod_VELMAR&Rev_0001\\" + std::string(400, 'L') + "&0", path));
  ScopedSimBackend sim(OneRootHub(std::move(ports)));
  DiskTable table;
  EXPECT_EQ(table.Enumerate(*sim), 1);
  EXPECT_EQ(table.DevInfo[0].deviceInterfaceDetailData.DevicePath, path);
  EXPECT_EQ(table.DevInfo[0].deviceInstanceId, "usb\\vid_152d&pid_0583\\" + std::string(200, 'l'));
}

TEST(BusRescan, PrintsEachFailureOnTheConsole) {
  struct Case {
    uint32_t locate, reenumerate;
    int result;
    const char* printed;
  };
  // Success prints nothing. A failure of either step returns 0 and prints its status in
  // hexadecimal without a prefix, so 0x1F appears as "1f".
  for (Case c : {Case{0, 0, 1, ""}, Case{0x0D, 0, 0, "CM_Locate_DevNode failed: d\n"},
                 Case{0, 0x1F, 0, "CM_Reenumerate_DevNode failed: 1f\n"}}) {
    sim::Machine machine;
    machine.faults.locateRootStatus = c.locate;
    machine.faults.reenumerateStatus = c.reenumerate;
    ScopedSimBackend sim(std::move(machine));
    // A temporary file takes the place of the console so that the output can be read back.
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    SetConsoleStream(console);
    EXPECT_EQ(BusRescan(*sim), c.result);
    // Detached before the file is closed, so that no later console output goes to a closed stream.
    SetConsoleStream(nullptr);
    std::rewind(console);
    char buffer[128] = {};
    size_t n = std::fread(buffer, 1, sizeof buffer, console);
    std::fclose(console);
    EXPECT_EQ(std::string(buffer, n), c.printed);
  }
}

}  // namespace
