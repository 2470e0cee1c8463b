#include <string>

#include <gtest/gtest.h>

#include "sim/scenario.h"

namespace {

TEST(Scenario, BuiltinMachineHasWhatTheDemoNeeds) {
  sim::Machine machine = sim::BuiltinMachine();
  ASSERT_EQ(machine.hostControllers.size(), 2u);
  int drives = 0, hubs = 0, empty = 0, drivesBehindHub = 0;
  for (sim::HostController& controller : machine.hostControllers) {
    sim::ForEachHub(controller.rootHub, 0, [&](sim::Hub& hub, int depth) {
      hubs += depth > 0;
      for (const sim::Port& port : hub.ports) {
        empty += !port.device && !port.hub;
        if (port.device && port.device->disk && port.device->disk->bridge != sim::BridgeKind::None) {
          ++drives;
          drivesBehindHub += depth > 0;
        }
      }
    });
  }
  EXPECT_GE(drives, 3);
  EXPECT_EQ(hubs, 1);
  EXPECT_GE(drivesBehindHub, 1);
  EXPECT_GT(empty, 0);
  ASSERT_EQ(machine.storageControllers.size(), 1u);
  EXPECT_EQ(machine.storageControllers[0].disks.size(), 1u);
}

TEST(Scenario, RequestLatencyIsAMachineSetting) {
  EXPECT_EQ(sim::ParseScenario(R"({ "requestLatencyUs": 250 })").requestLatencyUs, 250u);
  EXPECT_EQ(sim::ParseScenario("{}").requestLatencyUs, 0u);
}

TEST(Scenario, DerivesThePlatformNames) {
  sim::Machine machine = sim::ParseScenario(R"({
    "hostControllers": [ { "rootHub": "root_hub20", "portCount": 3, "ports": [
      { "device": { "vid": "152d", "pid": "0583", "serial": "S1",
                    "disk": { "vendor": "ZR", "product": "VELMAR SSD", "revision": "0204" } } },
      { "hub": { "ports": [ { "status": 4 } ] } } ] } ] })");
  sim::Hub& root = machine.hostControllers[0].rootHub;
  ASSERT_EQ(root.ports.size(), 3u);
  EXPECT_EQ(root.interfacePath.rfind("\\\\?\\usb#root_hub20#", 0), 0u);
  const sim::UsbDevice& device = *root.ports[0].device;
  EXPECT_EQ(device.instanceId, "USB\\VID_152D&PID_0583\\S1");
  EXPECT_EQ(device.disk->nodeId, "USBSTOR\\Disk&Ven_ZR&Prod_VELMAR_SSD&Rev_0204\\S1&0");
  EXPECT_EQ(device.disk->interfacePath,
            "\\\\?\\usbstor#disk&ven_zr&prod_velmar_ssd&rev_0204#s1&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
  const sim::Hub& hub = *root.ports[1].hub;
  EXPECT_EQ(hub.connectionName.rfind("USB#VID_05E3&PID_0610#", 0), 0u);
  EXPECT_EQ(hub.ports[0].status, 4);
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
  for (const Case& c : cases) {
    try {
      sim::ParseScenario(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const sim::ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(sim::LoadScenarioFile("no/such/scenario.json"), sim::ScenarioError);
}

}  // namespace
