// The scenario keys of a controller's vendor part, and the built-in drives'
// controller contents.
#include <gtest/gtest.h>

#include "sim/controller_ram.h"
#include "sim/flash_pages.h"
#include "sim/nvme_controller.h"
#include "sim/scenario.h"
#include "sim/vendor_replies.h"

namespace {

// Wraps the given text in the smallest machine that has a controller: one host controller, one
// port, one device with a disk. The text lands directly inside the "controller" object, so it may
// hold several keys with commas between them, such as "firmware" next to "vendor".
std::string WithVendor(const std::string& controllerKeys) {
  return R"({ "hostControllers": [ { "ports": [ { "device": { "serial": "S1", "disk": { "bridge": "JM583",
           "controller": { )" +
         controllerKeys + R"( } } } } ] } ] })";
}

// Returns a reference into the machine, so the machine must outlive its use. A test that keeps the
// reference needs a named Machine; a temporary one lasts just to the end of the expression it is
// made in. The device and disk are dereferenced without a check, which WithVendor's layout allows.
const sim::ControllerDescription& FirstController(const sim::Machine& machine) {
  return machine.hostControllers[0].rootHub.ports[0].device->disk->controller;
}

// One scenario text fills every group of the vendor part, and the checks below sample each group.
// Numbers appear both as JSON numbers and as hex strings such as "0x0123", and both have to arrive
// as the same kind of integer.
TEST(ScenarioVendor, ReadsEveryKey) {
  const sim::Machine machine = sim::ParseScenario(WithVendor(R"("vendor": {
    "firmwareMode": "gdp", "refuseEnable": "error", "vendorModeOn": true, "resetAtCommand": 7,
    "ram": { "firmwareVersion": "_V2", "dramSize": "0x10000000", "dramType": 3, "bankMap": [1, 0],
             "channelMap": [3, 2, 1, 0], "reservedRatio": 80, "defectRatio": 20, "customizeVersion": "0x31",
             "customizeFeatureVersion": 258, "patches": [ { "at": 512, "u8": 1 } ] },
    "flash": { "vendor": 2, "type": 1, "blocksPerDie": 1000, "pagesPerBlock": 768, "pageSizeKiB": 8, "diesPerCe": 2,
               "planes": 4, "ldpcMode": 3, "blockAttribute": 1, "channels": 8, "banks": 2, "cesPerPackage": 4,
               "id": "98 3C 98", "idExceptions": [ { "channel": 7, "bank": 1, "id": "98 3C 99" } ] },
    "codeBlock": { "blocks": [2, 3], "locations": [ { "channel": 1, "bank": 1 } ], "flashModel": "M",
                   "fullFirmwareName": "NAME", "infoPage": [ { "at": 800, "u16": 9 } ] },
    "defects": [ { "channel": 1, "ce": 3, "unit": "0x0123", "planeFlags": "0x0E" } ],
    "early": [ { "channel": 2, "ce": 0, "unit": 5 } ],
    "remaps": [ { "channel": 1, "from": 1, "to": 2 } ], "virtualRemaps": [ { "channel": 0, "from": 3, "to": 4 } ],
    "badUnits": [ { "ce": 1, "unit": 9, "code": 5, "channels": [0, 2] }, { "ce": 0, "unit": 8, "code": 3, "mask": "0x80000000" } ],
    "eraseCounts": { "base": 50, "spread": 7, "exceptions": [ { "unit": 3, "count": -1 }, { "unit": 4, "count": "0x10" } ] },
    "psid": "P", "uartLog": { "chunks": [ "a", { "text": "b", "size": 9, "notReady": -1 } ], "endNotReady": 2 },
    "faults": [ { "subOpcode": "0x36", "nth": 2, "effect": "zeros" }, { "subOpcode": 1, "header": true } ] })"));
  const sim::VendorDescription& v = FirstController(machine).vendor;
  EXPECT_EQ(v.firmwareMode, sim::FirmwareMode::Gdp);
  EXPECT_EQ(v.refuseEnable, sim::FaultEffect::Error);
  EXPECT_TRUE(v.vendorModeOn);
  EXPECT_EQ(v.resetAtCommand, 7);
  EXPECT_EQ(v.ram.firmwareVersion, "_V2");
  EXPECT_EQ(v.ram.dramSize, 0x10000000u);
  EXPECT_EQ(v.ram.bankMap, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(v.ram.channelMap.size(), 4u);
  EXPECT_EQ(v.ram.customizeVersion, 0x31u);
  EXPECT_EQ(v.ram.customizeFeatureVersion, 258u);
  EXPECT_EQ(v.ram.patches.size(), 1u);
  EXPECT_EQ(v.flash.blocksPerDie, 1000);
  EXPECT_EQ(v.flash.planes, 4);
  EXPECT_EQ(v.flash.channels, 8);
  // The ID is written as hex bytes with spaces between them and has to come out as bytes, not as
  // text.
  EXPECT_EQ(v.flash.id, (std::vector<uint8_t>{0x98, 0x3C, 0x98}));
  // Exceptions are keyed by channel first, then bank, so {7, 1} is the entry with "channel": 7 and
  // "bank": 1.
  EXPECT_EQ(v.flash.idExceptions.at({7, 1}), (std::vector<uint8_t>{0x98, 0x3C, 0x99}));
  EXPECT_EQ(v.codeBlock.blocks, (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(v.codeBlock.locations, (std::vector<std::pair<uint8_t, uint8_t>>{{1, 1}}));
  EXPECT_EQ(v.codeBlock.fullFirmwareName, "NAME");
  ASSERT_EQ(v.defects.size(), 1u);
  EXPECT_EQ(v.defects[0].unit, 0x123);
  EXPECT_EQ(v.defects[0].planeFlags, 0x0E);
  EXPECT_EQ(v.early.size(), 1u);
  EXPECT_EQ(v.remaps[0].to, 2);
  EXPECT_EQ(v.virtualRemaps[0].from, 3);
  ASSERT_EQ(v.badUnits.size(), 2u);
  // Channels 0 and 2 of CE 1 on 8 channels: bits 8 and 10.
  EXPECT_EQ(v.badUnits[0].mask, 0x500u);
  // A mask given directly is taken as it stands. Bit 31 is set here, so the value has to be read
  // as unsigned 32-bit.
  EXPECT_EQ(v.badUnits[1].mask, 0x80000000u);
  // An exception replaces the rule's count for its unit. Here it is -1, which the controller's
  // reply shows as 0xFFFFFFFF; unit 4 below has its count written as hex, 0x10 being 16.
  EXPECT_EQ(v.eraseCounts.Of(3), -1);
  EXPECT_EQ(v.eraseCounts.Of(4), 16);
  // A unit without an exception gets base + unit * 13 mod (spread + 1). With base 50 and spread 7,
  // unit 2 gives 26 mod 8 = 2, so the count is 52.
  EXPECT_EQ(v.eraseCounts.Of(2), 50 + 26 % 8);
  EXPECT_EQ(v.psid, "P");
  ASSERT_EQ(v.uartLog.chunks.size(), 2u);
  // The size is independent of the text: this chunk claims 9 bytes although its text "b" has one.
  // The first chunk is written as a bare string, the short form of an object with just a text.
  EXPECT_EQ(v.uartLog.chunks[1].size, 9u);
  EXPECT_EQ(v.uartLog.chunks[1].notReady, -1);
  EXPECT_EQ(v.uartLog.endNotReady, 2);
  ASSERT_EQ(v.faults.size(), 2u);
  EXPECT_EQ(v.faults[0].effect, sim::FaultEffect::Zeros);
  // The second fault names no effect, and a fault without one leaves the command unanswered.
  EXPECT_EQ(v.faults[1].effect, sim::FaultEffect::NoAnswer);
  EXPECT_TRUE(v.faults[1].header);
}

// The parser supplies "Loader01" as the firmware revision when the mode is "loader" and the
// controller has no "firmware" key. An explicit key wins, even when it names a revision that does
// not look like a loader's.
TEST(ScenarioVendor, ALoaderNamesItselfInItsRevisionUnlessTheScenarioSaysOtherwise) {
  EXPECT_EQ(FirstController(sim::ParseScenario(WithVendor(R"("vendor": { "firmwareMode": "loader" })"))).firmware,
            "Loader01");
  EXPECT_EQ(FirstController(sim::ParseScenario(WithVendor(R"("firmware": "VM10B204",
                                                             "vendor": { "firmwareMode": "loader" })")))
                .firmware,
            "VM10B204");
}

// The first string of a pair is the controller keys to parse, the second a piece of the message
// that must come back.
class ScenarioVendorError : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// Parsing has to throw a ScenarioError whose text points to the bad key. The message is searched
// for the expected piece rather than compared whole, so words before or after it are free to
// change.
TEST_P(ScenarioVendorError, NamesThePlace) {
  try {
    sim::ParseScenario(WithVendor(GetParam().first));
    // Reached only when the parser accepted the text. FAIL records the failure and returns from
    // the test, so an accepted scenario cannot pass unnoticed.
    FAIL() << "accepted " << GetParam().first;
  } catch (const sim::ScenarioError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().second), std::string::npos) << error.what();
  }
}

// Most cases sit just past a limit. The bank map has 9 entries for 8 places, the firmware name 17
// characters for 16, the PSID 33 for 32, and the erase count is one below the smallest 32-bit
// integer. A two-byte patch at 65535 would also touch 65536. A notReady of -1 is legal, so -2 is
// the first bad value. A bad unit with neither channels nor mask is refused, and so is a header
// fault with zeros, since the first phase returns no data to blank.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScenarioVendorError,
    ::testing::Values(
        std::make_pair(R"("vendor": { "mode": "system" })", "vendor: unknown key \"mode\""),
        std::make_pair(R"("vendor": { "firmwareMode": "boot" })", "vendor.firmwareMode: expected"),
        std::make_pair(R"("vendor": { "refuseEnable": "zeros" })", "vendor.refuseEnable: expected \"noAnswer\" or"),
        std::make_pair(R"("vendor": { "ram": { "firmwareVersion": "0123456789012345678901234567890123456789012345678901234567890" } })",
                       "vendor.ram.firmwareVersion: longer than 59"),
        std::make_pair(R"("vendor": { "ram": { "bankMap": [0, 1, 2, 3, 4, 5, 6, 7, 8] } })", "more than 8 entries"),
        std::make_pair(R"("vendor": { "ram": { "patches": [ { "at": 65535, "u16": 1 } ] } })", "runs past the end"),
        std::make_pair(R"("vendor": { "flash": { "channels": 256 } })", "vendor.flash.channels: too large"),
        std::make_pair(R"("vendor": { "codeBlock": { "blocks": [4] } })", "flash block 0 to 3"),
        std::make_pair(R"("vendor": { "codeBlock": { "fullFirmwareName": "VM10B204_ZR_00031" } })", "longer than 16"),
        std::make_pair(R"("vendor": { "badUnits": [ { "ce": 0, "unit": 1, "code": 1 } ] })",
                       "badUnits[0]: needs exactly one of channels, mask"),
        std::make_pair(R"("vendor": { "badUnits": [ { "ce": 0, "unit": 1, "channels": [32] } ] })", "below 32"),
        std::make_pair(R"("vendor": { "eraseCounts": { "exceptions": [ { "unit": 1, "count": -2147483649 } ] } })",
                       "count: out of range"),
        std::make_pair(R"("vendor": { "psid": "0123456789ABCDEF0123456789ABCDEF0" })", "vendor.psid: longer than 32"),
        std::make_pair(R"("vendor": { "uartLog": { "chunks": [ { "notReady": -2 } ] } })", "notReady: out of range"),
        std::make_pair(R"("vendor": { "faults": [ { "nth": 1 } ] })", "faults[0]: needs \"subOpcode\""),
        std::make_pair(R"("vendor": { "faults": [ { "subOpcode": 1, "header": true, "effect": "zeros" } ] })",
                       "faults[0].effect")));

struct BuiltinDrive {
  const char* name;
  const sim::Disk* disk;
};

// The built-in drives: two system-firmware drives of the geometries the
// reports are shown with, and one in loader firmware; each with its own
// customize version and a vendor SMART log of the layout it selects.
TEST(BuiltinScenario, GivesEveryDriveItsControllerContents) {
  const sim::Machine machine = sim::BuiltinMachine();
  const auto& ports = machine.hostControllers[0].rootHub.ports;
  // The tests reach the drives by position, so moving a port in the built-in machine breaks these
  // lines. The second drive sits behind a hub. All three are references into machine, which
  // therefore stays alive for the whole test.
  const sim::ControllerDescription& jm583 = ports[1].device->disk->controller;
  const sim::ControllerDescription& asm2362 = ports[2].hub->ports[0].device->disk->controller;
  const sim::ControllerDescription& loader = ports[4].device->disk->controller;

  struct Geometry {
    const sim::ControllerDescription* controller;
    int channels, banks, diesPerCe, planes;
    uint32_t customizeVersion;
    sim::FirmwareMode mode;
  };
  // The four numbers of a row are channels, banks, dies per CE and planes, followed by the
  // customize version that decides which layout the vendor SMART log takes further down.
  for (const Geometry& g : {Geometry{&jm583, 4, 2, 2, 2, 0x31, sim::FirmwareMode::System},
                            Geometry{&asm2362, 8, 1, 1, 4, 0x03, sim::FirmwareMode::System},
                            Geometry{&loader, 4, 4, 1, 2, 0x0101, sim::FirmwareMode::Loader}}) {
    const sim::VendorDescription& v = g.controller->vendor;
    EXPECT_EQ(v.flash.channels, g.channels);
    EXPECT_EQ(v.flash.banks, g.banks);
    EXPECT_EQ(v.flash.diesPerCe, g.diesPerCe);
    EXPECT_EQ(v.flash.planes, g.planes);
    EXPECT_EQ(v.firmwareMode, g.mode);
    // The parameter readout reads the customize version at 0x3A8.
    const std::vector<uint8_t> ram = sim::ControllerRamImage(v, g.controller->namespaceSectors);
    // The version is stored low byte first. Two bytes are enough for the values in the table:
    // 0x0101 is read as 0x01 | 0x01 << 8.
    EXPECT_EQ(ram[0x3A8] | ram[0x3A9] << 8, static_cast<int>(g.customizeVersion));
    // The code block probe (the channel count as channel, bank 0) finds a signed info page.
    const uint8_t block = v.codeBlock.blocks[0];
    // The configured block number counts single blocks, while a page address counts block units
    // that span all planes. The integer division converts one into the other: with 2 planes,
    // blocks 2 and 3 both lie in unit 1.
    const auto info = sim::FlashPage(v, v.flash.channels, 0, block / v.flash.planes, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(std::string(info->begin(), info->begin() + 15), "LDBK BLOCKS V00");
    // The byte at 0x31C has one bit for each block that holds a copy of the code block, so block 1
    // is bit 0x02. RAM and flash have to agree, or a reader led by the RAM would look in the wrong
    // block.
    EXPECT_NE(ram[0x31C] & (1 << block), 0);
  }
  EXPECT_EQ(loader.firmware, "Loader01");

  // Layout B ("0031"): every attribute ID is one the layout knows.
  const std::vector<uint8_t> layoutB = sim::NvmeController(jm583).LogPageImage(0xC0);
  const std::vector<uint8_t> knownB = {0x01, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
                                       0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x42, 0x5C};
  // The log starts with two bytes, then come 18 entries of 12 bytes with the ID first. Entry 0 has
  // its ID at offset 2 and entry 17 at 2 + 204 = 206. The check is for membership, so the order of
  // the entries does not matter.
  for (int i = 0; i < 18; ++i)
    EXPECT_NE(std::find(knownB.begin(), knownB.end(), layoutB[2 + 12 * i]), knownB.end()) << "entry " << i;
  // Layout A ("0003"): fixed fields; the P/E cycle limit at 4 and the spare blocks at 302.
  const std::vector<uint8_t> layoutA = sim::NvmeController(asm2362).LogPageImage(0xC0);
  // 3000 is 0x0BB8, so byte 4 holds 0xB8 and byte 5 holds 0x0B.
  EXPECT_EQ(layoutA[4] | layoutA[5] << 8, 3000);
  EXPECT_EQ(layoutA[302], 0x60);
  // Layout C (others): the loader's first attribute is power-on hours.
  EXPECT_EQ(sim::NvmeController(loader).LogPageImage(0xC0)[2], 0x09);

  // Realistic reports: some bad units, some uncounted block units, a UART log.
  EXPECT_FALSE(jm583.vendor.badUnits.empty());
  // Counts are four bytes each from unit 0 on, and an uncounted unit is all ones, so unit 0 of
  // this drive starts with 0xFF.
  EXPECT_EQ(sim::EraseCountReply(jm583.vendor, 8)[0], 0xFF);
  EXPECT_GE(jm583.vendor.uartLog.chunks.size(), 3u);
  EXPECT_FALSE(asm2362.vendor.defects.empty());
}

}  // namespace
