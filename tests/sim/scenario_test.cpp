/*
 * Checks the scenario parser at the level of the whole machine: its hubs and ports, the platform
 * names derived for devices, and the timeline of pulls and plugs. Valid texts are parsed and the
 * resulting structs compared. Tables of faulty texts must each raise a ScenarioError whose message
 * contains the place or the reason. The timeline tests share one machine layout and vary only the
 * events, so their port paths make sense only against that layout.
 */
#include <string>

#include <gtest/gtest.h>

#include "sim/scenario.h"

namespace {

TEST(Scenario, BuiltinMachineHasWhatTheDemoNeeds) {
  // Not const, because the visitor passed to ForEachHub below takes each hub by non-const
  // reference.
  sim::Machine machine = sim::BuiltinMachine();
  ASSERT_EQ(machine.hostControllers.size(), 2u);
  int drives = 0, hubs = 0, empty = 0, drivesBehindHub = 0;
  for (sim::HostController& controller : machine.hostControllers) {
    // The walk starts at depth 0 with the root hub, so depth > 0 picks out the external hubs; each
    // comparison adds 0 or 1 to its count.
    sim::ForEachHub(controller.rootHub, 0, [&](sim::Hub& hub, int depth) {
      hubs += depth > 0;
      for (const sim::Port& port : hub.ports) {
        // A port whose device starts out pulled would count as empty too, since its device pointer
        // is null.
        empty += !port.device && !port.hub;
        // Only disks behind a USB bridge count as drives. The order of the tests matters: each
        // pointer is checked before it is followed.
        if (port.device && port.device->disk && port.device->disk->bridge != sim::BridgeKind::None) {
          ++drives;
          drivesBehindHub += depth > 0;
        }
      }
    });
  }
  // Lower bounds let the built-in machine gain drives without breaking this test, while the number
  // of external hubs is fixed at one.
  EXPECT_GE(drives, 3);
  EXPECT_EQ(hubs, 1);
  EXPECT_GE(drivesBehindHub, 1);
  EXPECT_GT(empty, 0);
  ASSERT_EQ(machine.storageControllers.size(), 1u);
  EXPECT_EQ(machine.storageControllers[0].disks.size(), 1u);
}

TEST(Scenario, RequestLatencyIsAMachineSetting) {
  EXPECT_EQ(sim::ParseScenario(R"({ "requestLatencyUs": 250 })").requestLatencyUs, 250u);
  // An empty object is a valid scenario, and the latency left out of it is 0.
  EXPECT_EQ(sim::ParseScenario("{}").requestLatencyUs, 0u);
}

TEST(Scenario, DerivesThePlatformNames) {
  sim::Machine machine = sim::ParseScenario(R"({
    "hostControllers": [ { "rootHub": "root_hub20", "portCount": 3, "ports": [
      { "device": { "vid": "152d", "pid": "0583", "serial": "S1",
                    "disk": { "vendor": "ZR", "product": "VELMAR SSD", "revision": "0204" } } },
      { "hub": { "ports": [ { "status": 4 } ] } } ] } ] })");
  sim::Hub& root = machine.hostControllers[0].rootHub;
  // Two ports are described but portCount is 3, so the parser must add an empty one. The check is
  // fatal because the lines below index the ports.
  ASSERT_EQ(root.ports.size(), 3u);
  // rfind with position 0 can match only at the start, so a result of 0 means the path begins with
  // this text.
  EXPECT_EQ(root.interfacePath.rfind("\\\\?\\usb#root_hub20#", 0), 0u);
  const sim::UsbDevice& device = *root.ports[0].device;
  // The vid is given as "152d" and appears in upper case in the instance id.
  EXPECT_EQ(device.instanceId, "USB\\VID_152D&PID_0583\\S1");
  // The space in the product name becomes an underscore, and the serial S1 gets the suffix &0.
  EXPECT_EQ(device.disk->nodeId, "USBSTOR\\Disk&Ven_ZR&Prod_VELMAR_SSD&Rev_0204\\S1&0");
  EXPECT_EQ(device.disk->interfacePath,
            "\\\\?\\usbstor#disk&ven_zr&prod_velmar_ssd&rev_0204#s1&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
  const sim::Hub& hub = *root.ports[1].hub;
  // The scenario gives this hub no ids, so those expected here are the parser's defaults.
  EXPECT_EQ(hub.connectionName.rfind("USB#VID_05E3&PID_0610#", 0), 0u);
  EXPECT_EQ(hub.ports[0].status, 4);
  // Driver keys must differ between devices, or a lookup by key could not tell this disk's device
  // from the hub.
  EXPECT_NE(device.driverKey, hub.driverKey);
}

TEST(Scenario, RejectsMistakesNamingWhereTheyAre) {
  struct Case {
    const char* text;
    const char* where;
  };
  const Case cases[] = {
      {"{", "not valid JSON"},
      {R"({"hostcontrollers": []})", "unknown key \"hostcontrollers\""},
      {R"({"hostControllers": [ { "ports": [ { "device": { "serail": "x" } } ] } ]})",
       "hostControllers[0].ports[0].device: unknown key \"serail\""},
      {R"({"hostControllers": [ { "ports": [ { "device": { "disk": { "bridge": "JM999" } } } ] } ]})",
       "hostControllers[0].ports[0].device.disk.bridge"},
      {R"({"hostControllers": [ { "portCount": 1, "ports": [ null, null ] } ]})", "hostControllers[0].portCount"},
      {R"({"hostControllers": [ { "ports": [ { "status": "two" } ] } ]})", "hostControllers[0].ports[0].status"},
      {R"({"hostControllers": [ { "ports": [ { "device": {}, "hub": {} } ] } ]})", "a device or a hub"},
  };
  // A failure in one row is recorded without ending the loop, so one run reports every row that
  // fails.
  for (const Case& c : cases) {
    try {
      sim::ParseScenario(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const sim::ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
  }
  // A file that cannot be loaded raises the same exception type as a faulty text, so callers need
  // only one handler.
  EXPECT_THROW(sim::LoadScenarioFile("no/such/scenario.json"), sim::ScenarioError);
}

// A machine with two drives on the root hub and one behind an external hub,
// the second drive pulled at the start, and a timeline (the JSON text of its
// array).
std::string PlugScenario(const std::string& timeline) {
  // The ports the events refer to: ports[0] holds P1, ports[1] has P2 pulled, ports[2] is empty,
  // and ports[3] is a hub with P3 in its ports[1]. The timeline goes in as raw JSON, so a test can
  // also pass something that is not an array.
  return R"({"hostControllers": [ { "ports": [
      { "device": { "serial": "P1", "disk": { "bridge": "JM583" } } },
      { "plugged": false, "device": { "serial": "P2", "disk": { "bridge": "ASM2362" } } },
      null,
      { "hub": { "ports": [ null, { "device": { "serial": "P3", "disk": {} } } ] } } ] } ],
    "timeline": )" + timeline + "}";
}

TEST(Scenario, ReadsThePlugTimeline) {
  // The events must fit the starting state: P2 starts out, so it is plugged before it can be
  // pulled. The string "0x2000" is 8192 ms, which keeps the times in ascending order.
  sim::Machine machine = sim::ParseScenario(PlugScenario(R"([
      { "atMs": 0, "plug": "hostControllers[0].ports[1]" },
      { "atMs": 2500, "pull": "hostControllers[0].ports[3].hub.ports[1]" },
      { "atMs": "0x2000", "pull": "hostControllers[0].ports[1]" } ])"));
  ASSERT_EQ(machine.timeline.size(), 3u);
  EXPECT_EQ(machine.timeline[0].atMs, 0u);
  EXPECT_TRUE(machine.timeline[0].plug);
  EXPECT_EQ(machine.timeline[1].atMs, 2500u);
  EXPECT_FALSE(machine.timeline[1].plug);
  EXPECT_EQ(machine.timeline[1].port, "hostControllers[0].ports[3].hub.ports[1]");
  EXPECT_EQ(machine.timeline[2].atMs, 0x2000u);
  // Comparing addresses shows that FindPort returns the port inside this machine, not a copy.
  EXPECT_EQ(sim::FindPort(machine, machine.timeline[1].port), &machine.hostControllers[0].rootHub.ports[3].hub->ports[1]);
  // The device pulled at the start is not in its port, and has its names.
  sim::Port& pulled = machine.hostControllers[0].rootHub.ports[1];
  // Parsing only records the events: P2 is still out here, although the first event plugs it at
  // time 0.
  EXPECT_EQ(pulled.device, nullptr);
  ASSERT_NE(pulled.unplugged, nullptr);
  EXPECT_EQ(pulled.status, 0);
  EXPECT_EQ(pulled.unplugged->instanceId, "USB\\VID_152D&PID_0583\\P2");
  EXPECT_FALSE(pulled.unplugged->disk->interfacePath.empty());
  EXPECT_TRUE(sim::ParseScenario("{}").timeline.empty());
}

TEST(Scenario, RejectsTimelineMistakesNamingWhereTheyAre) {
  // The quotes are part of the value, so it can be joined into the JSON as it is. Despite the
  // variable's name, the path is that of ports[0], whose device starts plugged in.
  const std::string port1 = R"("hostControllers[0].ports[0]")";
  struct Case {
    // A std::string, since many rows are joined with port1 at run time.
    std::string timeline;
    const char* error;
  } cases[] = {
      {"{}", "timeline: expected an array"},
      {R"([ { "atMs": 10, "pull": "hostControllers[0].ports[9]" } ])",
       "timeline[0].pull: no port \"hostControllers[0].ports[9]\""},
      {R"([ { "atMs": 10, "pull": "hostControllers[1].ports[0]" } ])", "timeline[0].pull: no port"},
      {R"([ { "atMs": 10, "plug": "hostControllers[0].ports[3].hub.ports[7]" } ])", "timeline[0].plug: no port"},
      {R"([ { "atMs": 10, "pull": "hostControllers[0].ports[0].hub.ports[0]" } ])", "timeline[0].pull: no port"},
      {R"([ { "atMs": 10, "pull": "ports[0]" } ])", "timeline[0].pull: no port"},
      {R"([ { "atMs": -5, "pull": )" + port1 + " } ]", "timeline[0].atMs: a time cannot be negative"},
      {R"([ { "atMs": "-5", "pull": )" + port1 + " } ]", "timeline[0].atMs: not a number"},
      {R"([ { "atMs": 5000000000, "pull": )" + port1 + " } ]", "timeline[0].atMs: too large"},
      {R"([ { "pull": )" + port1 + " } ]", "timeline[0]: an event needs its time, atMs"},
      {R"([ { "atMs": 10, "pull": "hostControllers[0].ports[2]" } ])",
       "timeline[0].pull: the port hostControllers[0].ports[2] holds no USB device"},
      {R"([ { "atMs": 10, "pull": "hostControllers[0].ports[3]" } ])", "holds no USB device"},
      {R"([ { "atMs": 10, "pull": "hostControllers[0].ports[1]" } ])",
       "timeline[0].pull: the device of hostControllers[0].ports[1] is already out"},
      {R"([ { "atMs": 10, "pull": )" + port1 + R"( }, { "atMs": 20, "pull": )" + port1 + " } ]",
       "timeline[1].pull: the device of hostControllers[0].ports[0] is already out"},
      {R"([ { "atMs": 10, "plug": )" + port1 + " } ]", "timeline[0].plug: the device of hostControllers[0].ports[0] is already in"},
      {R"([ { "atMs": 20, "pull": )" + port1 + R"( }, { "atMs": 10, "plug": )" + port1 + " } ]",
       "timeline[1].atMs: earlier than the event before it"},
      {R"([ { "atMs": 10, "pull": )" + port1 + R"(, "plug": )" + port1 + " } ]", "timeline[0]: an event either pulls or plugs"},
      {R"([ { "atMs": 10 } ])", "timeline[0]: an event either pulls or plugs"},
      {R"([ { "atMs": 10, "unplug": )" + port1 + " } ]", "timeline[0]: unknown key \"unplug\""},
      {R"([ { "atMs": 10, "pull": 3 } ])", "timeline[0].pull: wrong type"},
  };
  // The parser has to follow each port's state from event to event: a pull of ports[0] at 10 is
  // valid, but a second one at 20 fails as timeline[1], and a plug fails at once because the
  // device starts in. Times must not go backwards (20, then 10), and 5000000000 is above the
  // 32-bit maximum of 4294967295.
  for (const Case& c : cases) {
    try {
      sim::ParseScenario(PlugScenario(c.timeline));
      ADD_FAILURE() << "accepted: " << c.timeline;
    } catch (const sim::ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.timeline << "\n" << e.what();
    }
  }
  // A separate case, because the mistake lies in the port itself: "plugged": false needs a device
  // to hold back.
  try {
    sim::ParseScenario(R"({"hostControllers": [ { "ports": [ { "plugged": false } ] } ]})");
    ADD_FAILURE() << "accepted a pulled port without a device";
  } catch (const sim::ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("hostControllers[0].ports[0].plugged"), std::string::npos) << e.what();
  }
}

}  // namespace
