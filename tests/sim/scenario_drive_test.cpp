/*
 * Checks how the JSON text of a scenario becomes the description of a simulated disk. The tests
 * wrap a fragment of disk members in a minimal machine, parse it and read the resulting structs;
 * where patches matter, they build a controller from the parsed description and look at the bytes
 * of its pages. A table of faulty fragments checks that parsing fails with a message that points
 * at the mistake. The last test reads the built-in machine in the same way.
 */
#include <gtest/gtest.h>

#include "sim/nvme_controller.h"
#include "sim/scenario.h"

namespace {

// A scenario with one USB disk described by diskKeys (JSON members).
std::string WithDisk(const std::string& diskKeys) {
  // The fragment follows a comma, so it must hold at least one member and must not end in a comma.
  return R"({ "hostControllers": [ { "ports": [ { "device": { "serial": "S1", "disk": { "bridge": "JM583", )" +
         diskKeys + R"( } } } ] } ] })";
}

// The result refers into machine, which must outlive it; a temporary passed here would leave it
// dangling. Neither pointer is checked, so the first port must hold a device with a disk.
const sim::Disk& FirstDisk(const sim::Machine& machine) {
  return *machine.hostControllers[0].rootHub.ports[0].device->disk;
}

TEST(ScenarioDrive, ReadsTheControllerTheFaultsAndThePatches) {
  const sim::Machine machine = sim::ParseScenario(WithDisk(R"(
    "sectors": "0x1000", "deviceNumber": 5,
    "controller": { "model": "ZR VELMAR SSD 1TB", "serial": "ZR9", "firmware": "VM100204", "pciVendorId": "0x5A52",
                    "ieeeOui": "0x00A0B1", "namespaceSectors": 2000409264,
                    "smart": { "temperature": 311, "powerOnHours": "1187" },
                    "identifyController": [ { "at": 258, "u8": 7 } ],
                    "identifyNamespace": [ { "at": 120, "hex": "00 11 22 33 44 55 66 77" } ],
                    "logPages": { "C1": [ { "at": 128, "u16": "0x5A52" }, { "at": 448, "text": "V1" } ],
                                  "0xCA": [ { "at": 0, "u64": 1 } ] },
                    "allZeroIdentify": true },
    "faults": { "requests": [ { "request": 3, "kind": "jmDataIn", "scsiStatus": 2 }, { "lastError": 1117 },
                              { "request": 5, "zeros": true }, { "request": 6, "transfer": 12 } ],
                "vanishAtRequest": 9, "stallFromRequest": 7, "failDeviceNumber": true, "silentBridge": true })"));
  const sim::Disk& disk = FirstDisk(machine);
  EXPECT_EQ(disk.sectors, 0x1000u);
  EXPECT_EQ(disk.deviceNumber, 5);
  EXPECT_EQ(disk.controller.model, "ZR VELMAR SSD 1TB");
  EXPECT_EQ(disk.controller.ieeeOui, 0x00A0B1u);
  EXPECT_EQ(disk.controller.namespaceSectors, 2000409264u);
  EXPECT_EQ(disk.controller.smart.powerOnHours, 1187u);
  EXPECT_TRUE(disk.controller.allZeroIdentify);
  sim::NvmeController controller(disk.controller);
  // The patched byte is expected to show although allZeroIdentify is set in the same description.
  EXPECT_EQ(controller.IdentifyControllerData()[258], 7);
  // The eight hex bytes start at 120, so the last one, 0x77, lands on 127.
  EXPECT_EQ(controller.IdentifyNamespaceData()[127], 0x77);
  // The key "C1" is read as hex without a prefix; "0xCA" names its page with one.
  const std::vector<uint8_t> vendor = controller.LogPageImage(0xC1);
  // A u16 is stored low byte first: 0x52 at 128 and 0x5A at 129 give 0x52 | 0x5A00.
  EXPECT_EQ(vendor[128] | vendor[129] << 8, 0x5A52);
  // The explicit length 3 keeps the NUL in the expected string, so the byte after the text, at
  // 450, must be zero.
  EXPECT_EQ(std::string(vendor.begin() + 448, vendor.begin() + 451), std::string("V1\0", 3));
  EXPECT_EQ(controller.LogPageImage(0xCA)[0], 1);

  ASSERT_EQ(disk.faults.requests.size(), 4u);
  EXPECT_EQ(disk.faults.requests[0].request, 3);
  EXPECT_EQ(disk.faults.requests[0].kind, sim::CdbKind::JmDataIn);
  EXPECT_EQ(disk.faults.requests[0].scsiStatus, 2);
  EXPECT_FALSE(disk.faults.requests[1].kind.has_value());
  EXPECT_EQ(disk.faults.requests[1].lastError, 1117u);
  EXPECT_TRUE(disk.faults.requests[2].zeros);
  // An optional keeps a transfer that was left out apart from a transfer of 0 bytes.
  EXPECT_FALSE(disk.faults.requests[2].transfer.has_value());
  EXPECT_EQ(disk.faults.requests[3].transfer, 12u);
  EXPECT_EQ(disk.faults.vanishAtRequest, 9);
  EXPECT_EQ(disk.faults.stallFromRequest, 7);
  EXPECT_TRUE(disk.faults.failDeviceNumber);
  EXPECT_TRUE(disk.faults.silentBridge);
}

// The first string is the disk fragment to parse, the second a part of the message it must cause.
class ScenarioDriveError : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(ScenarioDriveError, NamesThePlace) {
  try {
    sim::ParseScenario(WithDisk(GetParam().first));
    FAIL() << "accepted " << GetParam().first;
  } catch (const sim::ScenarioError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().second), std::string::npos) << error.what();
  }
}

// Each row holds one mistake, several of them just past a limit: the model has 44 characters where
// 40 fit, a u16 at 4095 needs byte 4096 of a page that ends at 4095, 256 does not fit in a u8, and
// "ABC" leaves half a byte over.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScenarioDriveError,
    ::testing::Values(
        std::make_pair(R"("controller": { "modell": "x" })", "unknown key \"modell\""),
        std::make_pair(R"("controller": { "model": "ZR VELMAR SSD 512GB WITH A NAME FAR TOO LONG" })",
                       "controller.model: longer than 40"),
        std::make_pair(R"("controller": { "identifyController": [ { "at": 4095, "u16": 1 } ] })",
                       "runs past the end"),
        std::make_pair(R"("controller": { "logPages": { "C0": [ { "at": 0, "u8": 1, "text": "x" } ] } })",
                       "needs exactly one of"),
        std::make_pair(R"("controller": { "logPages": { "C0": [ { "at": 0, "u8": 256 } ] } })", "u8: too large"),
        std::make_pair(R"("controller": { "logPages": { "ZZ": [] } })", "logPages.ZZ: not a number"),
        std::make_pair(R"("controller": { "identifyNamespace": [ { "at": 0, "hex": "ABC" } ] })",
                       "two digits per byte"),
        std::make_pair(R"("faults": { "requests": [ { "kind": "write" } ] })", "kind: not a CDB kind"),
        std::make_pair(R"("faults": { "vanished": 1 })", "expected true or false"),
        std::make_pair(R"("sectors": -5)", "sectors: expected an unsigned number")));

TEST(BuiltinScenario, DescribesRealisticDrives) {
  const sim::Machine machine = sim::BuiltinMachine();
  const auto& ports = machine.hostControllers[0].rootHub.ports;
  const sim::Disk& jm583 = *ports[1].device->disk;
  // This drive sits behind a hub, so the path goes through the hub's own first port.
  const sim::Disk& asm2362 = *ports[2].hub->ports[0].device->disk;
  EXPECT_EQ(jm583.controller.model, "ZR VELMAR SSD 512GB");
  EXPECT_EQ(asm2362.controller.model, "ZR VELMAR SSD 256GB");
  EXPECT_NE(jm583.controller.serial, asm2362.controller.serial);
  sim::NvmeController controller(jm583.controller);
  const std::vector<uint8_t> smart = controller.LogPageImage(0x02);
  // 1187 is 0x04A3, so byte 128 holds 0xA3 and byte 129 holds 0x04.
  EXPECT_EQ(smart[128] | smart[129] << 8, 1187);  // power-on hours
  const std::vector<uint8_t> vendor = controller.LogPageImage(0xC0);
  EXPECT_EQ(vendor[2], 0x09);  // the first attribute: power-on hours
  EXPECT_EQ(controller.LogPageImage(0xC1)[128], 0x52);
}

}  // namespace
