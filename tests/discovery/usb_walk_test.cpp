/*
 * Checks the walk over the USB hub tree, the discovery built on it, and the search for a device by
 * its driver key. Each test describes a machine as nested ports, runs the walk on a simulated
 * backend and compares the port total, the connected table entries and the trace. Port numbers run
 * on through hubs and host controllers in walk order, and the port with number n has table index n
 * - 1. Fault settings on ports, hubs and the machine drive the retry, failure and skip paths.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/usb_walk.h"
#include "foundation/message.h"
#include "foundation/registry.h"
#include "foundation/trace.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::DevicePort;
using sim::EmptyPort;
using sim::HubPort;
using testsupport::CountOf;
using testsupport::OneRootHub;
using testsupport::ScopedSimBackend;

// Collects message boxes instead of showing them.
class MessageBoxes {
public:
  // The handler captures this, so the object must stay where it is for as long as the handler is
  // installed.
  MessageBoxes() {
    previous_ = SetMessageBoxHandler([this](const std::string& text) { shown.push_back(text); });
  }
  // Puts the earlier handler back, so that no box is sent to a destroyed object.
  ~MessageBoxes() { SetMessageBoxHandler(previous_); }
  std::vector<std::string> shown;

private:
  MessageBoxHandler previous_;
};

// Gives table indexes, which are one less than the port numbers seen in the trace.
std::vector<int> ConnectedIndexes(const UsbPorts& ports) {
  std::vector<int> indexes;
  for (size_t i = 0; i < ports.g_USBPortInfo.size(); ++i)
    if (ports.g_USBPortInfo[i].connected) indexes.push_back(static_cast<int>(i));
  return indexes;
}

// A root hub with 4 ports: a device on port 2 and a 4-port hub on port 3 with
// a device on its port 1.
sim::Machine NumberingExample() {
  // The port a hub sits on has no number of its own, so 4 + 4 ports give 7 numbers: root ports 1
  // and 2 get 1 and 2, the hub's ports get 3 to 6, and root port 4 gets 7.
  std::vector<sim::Port> hubPorts;
  hubPorts.push_back(DevicePort("HUBDRIVE"));
  for (int i = 0; i < 3; ++i) hubPorts.push_back(EmptyPort());
  std::vector<sim::Port> ports;
  ports.push_back(EmptyPort());
  ports.push_back(DevicePort("ROOTDRIVE"));
  ports.push_back(HubPort(std::move(hubPorts)));
  ports.push_back(EmptyPort());
  return OneRootHub(std::move(ports));
}

TEST(UsbWalk, HubPortsTakeOverTheNumberOfThePortTheHubSitsOn) {
  ScopedSimBackend sim(NumberingExample());
  trace::Capture trace;
  const UsbPorts walked = SetupDi_DisplayUSB(*sim);
  EXPECT_EQ(walked.TotalUSBPortCount, 7);
  // Index 1 is ROOTDRIVE with number 2, and index 2 is HUBDRIVE with number 3.
  EXPECT_EQ(ConnectedIndexes(walked), (std::vector<int>{1, 2}));
  EXPECT_EQ(walked.g_USBPortInfo[1].deviceDesc, "USB\\VID_152D&PID_0583\\ROOTDRIVE");
  EXPECT_EQ(walked.g_USBPortInfo[2].deviceDesc, "USB\\VID_152D&PID_0583\\HUBDRIVE");
  const std::string text = trace.Text();
  EXPECT_NE(text.find("Port[3] = g_StartUSBPortIndex 3=="), std::string::npos);
  // The number is stepped back before the walk enters the hub. This is why number 3 appears twice
  // in the trace, first for the hub's port and then for port 1 of the hub.
  EXPECT_NE(text.find("##### Recursively GetPortData  g_StartUSBPortIndex--  #####\n"), std::string::npos);
  EXPECT_NE(text.find("Port[1] = g_StartUSBPortIndex 3=="), std::string::npos);
  EXPECT_NE(text.find("Port[4] = g_StartUSBPortIndex 7Port 4 : No device connected\n"), std::string::npos);
  // The first number is the one counted over the whole walk, while PortIndex is the position
  // within the port's own hub.
  EXPECT_NE(text.find("*******************************  Port(3) Connect is True  *******************************\n"
                      "##### g_StartUSBPortIndex = 3  , PortIndex = 1\n"),
            std::string::npos);
  // Every hub the walk opened has been closed again.
  EXPECT_EQ(sim->OpenHubCount(), 0u);
}

TEST(UsbWalk, DiscoverDevicesReportsTheRealCountAndTiesNothingItself) {
  ScopedSimBackend sim(NumberingExample());
  trace::Capture trace;
  const Discovery found = DiscoverDevices(*sim);
  EXPECT_EQ(found.deviceCount(), 2);
  EXPECT_FALSE(found.failed);
  EXPECT_EQ(found.TotalUSBPortCount(), 7);
  EXPECT_EQ(ConnectedIndexes(found.usb), (std::vector<int>{1, 2}));
  EXPECT_NE(trace.Text().find("TotalUSBPortCount = 7 \n"), std::string::npos);
  // DevInfo holds the ID in lower case while the port table keeps the case of the device, so the
  // same device is spelled differently in the two tables.
  EXPECT_EQ(found.DevInfo[0].deviceInstanceId, "usb\\vid_152d&pid_0583\\rootdrive");
  EXPECT_EQ(found.DevInfo[1].deviceInstanceId, "usb\\vid_152d&pid_0583\\hubdrive");
  // Discovery fills both tables but does not link a disk to its port; portAssigned is still 0
  // afterwards.
  EXPECT_EQ(found.DevInfo[0].portAssigned, 0);
}

TEST(UsbWalk, NestedHubsAndTwoHostControllersNumberInWalkOrder) {
  // Root 1: [hub [hub [device, empty], device], empty]; root 2: [device]
  std::vector<sim::Port> inner;
  inner.push_back(DevicePort("DEEP"));
  inner.push_back(EmptyPort());
  std::vector<sim::Port> outer;
  outer.push_back(HubPort(std::move(inner)));
  outer.push_back(DevicePort("MIDDLE"));
  std::vector<sim::Port> root1;
  root1.push_back(HubPort(std::move(outer)));
  root1.push_back(EmptyPort());
  sim::Machine machine = OneRootHub(std::move(root1));
  std::vector<sim::Port> root2;
  root2.push_back(DevicePort("SECOND"));
  testsupport::AddRootHub(machine, std::move(root2), "root_hub20");
  ScopedSimBackend sim(std::move(machine));
  trace::Capture trace;

  // DEEP sits two hubs down but is the first port reached, so it gets number 1. The empty port
  // beside it gets 2, MIDDLE 3, the empty root port 4, and SECOND continues with 5 on the other
  // controller.
  const UsbPorts walked = SetupDi_DisplayUSB(*sim);
  EXPECT_EQ(walked.TotalUSBPortCount, 5);
  EXPECT_EQ(ConnectedIndexes(walked), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(walked.g_USBPortInfo[0].deviceDesc, "USB\\VID_152D&PID_0583\\DEEP");
  EXPECT_EQ(walked.g_USBPortInfo[2].deviceDesc, "USB\\VID_152D&PID_0583\\MIDDLE");
  EXPECT_EQ(walked.g_USBPortInfo[4].deviceDesc, "USB\\VID_152D&PID_0583\\SECOND");
  EXPECT_NE(trace.Text().find("HubDepth = 2\n"), std::string::npos);
}

// The comparison is case-sensitive and takes the whole name: "ROOT_HUB30" and the bare "root_hub"
// are passed over. Each machine has a single port, so a total of 1 or 0 tells whether its hub was
// walked.
TEST(UsbWalk, OnlyRootHubsNamedExactlyAreWalked) {
  struct Case {
    const char* kind;
    bool walked;
  };
  for (Case c : {Case{"root_hub20", true}, Case{"root_hub30", true}, Case{"asmediausbd_hub", true},
                 Case{"asmediaroot_hub", true}, Case{"ROOT_HUB30", false}, Case{"root_hub", false}}) {
    std::vector<sim::Port> ports;
    ports.push_back(DevicePort("X"));
    ScopedSimBackend sim(OneRootHub(std::move(ports), c.kind));
    const UsbPorts walked = SetupDi_DisplayUSB(*sim);
    EXPECT_EQ(walked.TotalUSBPortCount, c.walked ? 1 : 0) << c.kind;
  }
}

TEST(UsbWalk, PortsThatHoldNoDeviceTraceTheirStatusName) {
  // Default ports hold no device. The first keeps its default status and traces "No device
  // connected".
  std::vector<sim::Port> ports(4);
  ports[1].status = 2;
  ports[2].status = 5;
  ports[3].status = 7;
  ScopedSimBackend sim(OneRootHub(std::move(ports)));
  trace::Capture trace;
  const UsbPorts walked = SetupDi_DisplayUSB(*sim);
  // Ports without a usable device still take a number, so that the numbering follows the physical
  // ports.
  EXPECT_EQ(walked.TotalUSBPortCount, 4);
  const std::string text = trace.Text();
  EXPECT_NE(text.find("g_StartUSBPortIndex 1Port 1 : No device connected\n"), std::string::npos);
  EXPECT_NE(text.find("Port 2 : Device FAILED enumeration\n"), std::string::npos);
  EXPECT_NE(text.find("Port 3 : Not enough power for device\n"), std::string::npos);
  EXPECT_NE(text.find("Port 4 : Unknown connection status\n"), std::string::npos);
  EXPECT_TRUE(ConnectedIndexes(walked).empty());
}

TEST(UsbWalk, AQueryThatFailsOnceIsRetriedAfter500Ms) {
  std::vector<sim::Port> ports;
  ports.push_back(DevicePort("A"));
  // The value is the number of times the query fails, so the second attempt succeeds.
  ports[0].faults.connectionInformation = 1;
  ScopedSimBackend sim(OneRootHub(std::move(ports)));
  trace::Capture trace;
  const UsbPorts walked = SetupDi_DisplayUSB(*sim);
  EXPECT_EQ(walked.TotalUSBPortCount, 1);
  EXPECT_FALSE(walked.g_bUSBIoError);
  EXPECT_EQ(ConnectedIndexes(walked), (std::vector<int>{0}));
  // The leading digit tells which kind of query failed; 1 is the connection information.
  std::string warning = "1";
  for (int i = 0; i < 13; ++i) warning += " *** WARM ***";
  EXPECT_NE(trace.Text().find(warning + "   Rescan DeviceIoControl  \n"), std::string::npos);
  // One wait and no more: a retry that succeeds leaves neither a further delay nor the error flag.
  EXPECT_EQ(sim->Sleeps(), (std::vector<uint32_t>{500}));
}

// Each hub query kind, failing twice, ends that hub's walk with its own lines.
TEST(UsbWalk, AQueryThatFailsTwiceMarksTheWalkFailed) {
  struct Case {
    const char* name;
    // The digit that opens the warning line for this kind of query.
    int warning;
    const char* error;
  };
  const Case cases[] = {
      {"connection information", 1, " *** ERROR *** Node connection information not returned\n"},
      {"device connection name", 2, "*** ERROR *** Node connection name not returned\n"},
      {"hub connection name", 3, " *** ERROR *** HubHandle 416 :  Node connection name not returned\n"},
      {"hub node information", 4, " *** ERROR *** Node information not returned\n"},
  };
  for (const Case& c : cases) {
    // Port 1 holds what fails, port 2 a device the failed hub never reaches,
    // and a second root hub is still walked.
    std::vector<sim::Port> ports;
    // The device connection name is asked for on a port that holds a device; the other cases put a
    // hub on port 1.
    if (c.warning == 2) {
      ports.push_back(DevicePort("FAILS"));
      ports[0].faults.connectionName = 2;
    } else {
      std::vector<sim::Port> hubPorts;
      hubPorts.push_back(DevicePort("BEHINDHUB"));
      ports.push_back(HubPort(std::move(hubPorts)));
      // Two failures use up both the first attempt and the retry.
      if (c.warning == 1) ports[0].faults.connectionInformation = 2;
      if (c.warning == 3) ports[0].faults.connectionName = 2;
      // This fault belongs to the hub itself and not to the port it is plugged into.
      if (c.warning == 4) ports[0].hub->failNodeInformation = 2;
    }
    ports.push_back(DevicePort("NEVERSEEN"));
    sim::Machine machine = OneRootHub(std::move(ports));
    std::vector<sim::Port> second;
    second.push_back(DevicePort("SECONDROOT"));
    testsupport::AddRootHub(machine, std::move(second));
    ScopedSimBackend sim(std::move(machine));
    trace::Capture trace;

    const UsbPorts walked = SetupDi_DisplayUSB(*sim);
    // The failing port keeps number 1, the port after it is never counted, and the second root
    // hub's port gets number 2.
    EXPECT_EQ(walked.TotalUSBPortCount, 2) << c.name;
    // The flag stays set although the second root hub was walked without trouble.
    EXPECT_TRUE(walked.g_bUSBIoError) << c.name;
    const std::string text = trace.Text();
    // The marker is repeated within a warning line, but only its first occurrence follows the
    // digit. A count of 1 therefore means a single retry.
    EXPECT_EQ(CountOf(text, std::to_string(c.warning) + " *** WARM ***"), 1u) << c.name;
    EXPECT_NE(text.find(c.error), std::string::npos) << c.name;
    EXPECT_EQ(text.find("NEVERSEEN"), std::string::npos) << c.name;
    EXPECT_EQ(walked.g_USBPortInfo[1].deviceDesc, "USB\\VID_152D&PID_0583\\SECONDROOT") << c.name;
    // The hub handles are closed on the failure paths too.
    EXPECT_EQ(sim->OpenHubCount(), 0u) << c.name;
  }
}

TEST(UsbWalk, AFailedWalkIsReportedAndSkipsTheDiskEnumeration) {
  std::vector<sim::Port> ports;
  ports.push_back(DevicePort("A"));
  ports[0].faults.connectionInformation = -1;
  ScopedSimBackend sim(OneRootHub(std::move(ports)));
  MessageBoxes boxes;
  trace::Capture trace;
  const Discovery found = DiscoverDevices(*sim);
  EXPECT_EQ(found.deviceCount(), 0);
  EXPECT_TRUE(found.failed);
  // A failed walk reports 100 in place of the real number, here for a machine with one port. A
  // successful walk can reach 100 as well, so failed is what tells the two apart.
  EXPECT_EQ(found.TotalUSBPortCount(), 100);
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{"Please Check PC Device I/O Control"}));
  // No disk interface was traced, so the enumeration did not run.
  EXPECT_EQ(trace.Text().find("deviceInterfaceDetailData"), std::string::npos);
}

TEST(UsbWalk, PortsPastTheTableAreNumberedButNotRecorded) {
  // 130 ports on one root hub would not fit an 8-bit port count: use two hubs.
  std::vector<sim::Port> first(100), second(30);
  // The first hub covers numbers 1 to 100 and the second 101 to 130. AT100 lands at index 99,
  // AT128 gets 101 + 27 = 128 and so the last entry, index 127, and AT130 has no entry.
  first[99] = DevicePort("AT100");
  second[27] = DevicePort("AT128");
  second[29] = DevicePort("AT130");
  std::vector<sim::Port> root;
  root.push_back(HubPort(std::move(first)));
  root.push_back(HubPort(std::move(second)));
  ScopedSimBackend sim(OneRootHub(std::move(root)));
  trace::Capture trace;
  const Discovery found = DiscoverDevices(*sim);
  EXPECT_FALSE(found.failed);
  // The total stays at the real 130; only the table is limited to 128 entries, which the trace
  // reports.
  EXPECT_EQ(found.TotalUSBPortCount(), 130);
  EXPECT_EQ(ConnectedIndexes(found.usb), (std::vector<int>{99, 127}));
  EXPECT_EQ(found.usb.g_USBPortInfo[99].deviceDesc, "USB\\VID_152D&PID_0583\\AT100");
  EXPECT_EQ(found.usb.g_USBPortInfo[127].deviceDesc, "USB\\VID_152D&PID_0583\\AT128");
  EXPECT_NE(trace.Text().find("TotalUSBPortCount = 130 \n"), std::string::npos);
  EXPECT_NE(trace.Text().find("######### - TotalUSBPortCount 130 out of range, limited to 128\n"), std::string::npos);
}

// The description comes from looking up the driver key, so it stays empty both when the key cannot
// be read and when no device is known by it. The connected mark does not depend on that lookup.
// The third device checks that a 180-character serial is kept whole.
TEST(UsbWalk, ADeviceWithoutAKnownInstanceIdStillCountsAsConnected) {
  std::vector<sim::Port> ports;
  ports.push_back(DevicePort("NOKEY"));
  ports[0].faults.driverKey = 1;
  ports.push_back(DevicePort("UNKNOWNKEY"));
  ports[1].device->driverKeyUnknown = true;
  const std::string longSerial(180, 'S');
  ports.push_back(DevicePort(longSerial));
  ScopedSimBackend sim(OneRootHub(std::move(ports)));
  trace::Capture trace;
  const UsbPorts walked = SetupDi_DisplayUSB(*sim);
  EXPECT_EQ(ConnectedIndexes(walked), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(walked.g_USBPortInfo[0].deviceDesc, "");
  EXPECT_EQ(walked.g_USBPortInfo[1].deviceDesc, "");
  EXPECT_EQ(walked.g_USBPortInfo[2].deviceDesc, "USB\\VID_152D&PID_0583\\" + longSerial);
  EXPECT_NE(trace.Text().find("DriverKeyName: (null)\n"), std::string::npos);
  EXPECT_NE(trace.Text().find("Device Desc: (null)\n"), std::string::npos);
}

// A root hub that does not open takes no numbers, so B gets number 1. Unlike a query that fails
// twice, this does not set the error flag.
TEST(UsbWalk, ARootHubThatCannotBeOpenedIsSkipped) {
  std::vector<sim::Port> ports;
  ports.push_back(DevicePort("A"));
  sim::Machine machine = OneRootHub(std::move(ports));
  machine.hostControllers[0].rootHub.failOpen = true;
  std::vector<sim::Port> second;
  second.push_back(DevicePort("B"));
  testsupport::AddRootHub(machine, std::move(second));
  ScopedSimBackend sim(std::move(machine));
  const UsbPorts walked = SetupDi_DisplayUSB(*sim);
  EXPECT_EQ(walked.TotalUSBPortCount, 1);
  EXPECT_FALSE(walked.g_bUSBIoError);
  EXPECT_EQ(walked.g_USBPortInfo[0].deviceDesc, "USB\\VID_152D&PID_0583\\B");
}

// The same machine gives 7 ports when its hub list can be read.
TEST(UsbWalk, NoHubListMeansNoPorts) {
  sim::Machine machine = NumberingExample();
  machine.faults.hubList = true;
  ScopedSimBackend sim(std::move(machine));
  const UsbPorts walked = SetupDi_DisplayUSB(*sim);
  EXPECT_EQ(walked.TotalUSBPortCount, 0);
}

TEST(FindDeviceByDriverKey, WalksTheWholeTreeIgnoringCase) {
  sim::Machine machine = NumberingExample();
  std::vector<sim::Port> second;
  second.push_back(DevicePort("LAST"));
  testsupport::AddRootHub(machine, std::move(second));
  ScopedSimBackend sim(std::move(machine));
  // Taken from the only device of the second root hub, so the search has to get past the whole
  // first tree.
  const std::string key = sim->Machine().hostControllers[1].rootHub.ports[0].device->driverKey;
  std::string upper = key;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(FindDeviceByDriverKey(*sim, upper), "USB\\VID_152D&PID_0583\\LAST");
  // A key that no device has gives an empty optional, not an empty string.
  EXPECT_EQ(FindDeviceByDriverKey(*sim, "{36fc9e60-c465-11cf-8056-444553540000}\\9999"), std::nullopt);
}

}  // namespace
