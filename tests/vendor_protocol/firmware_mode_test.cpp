/*
 * Checks the two ways to tell which firmware a drive runs: the signature in its RAM and the word
 * "Loader" in its Identify data. Tables describe a simulated drive; the test builds it, makes the
 * call and compares the result and the trace text. The RAM read is a vendor command, so its drives
 * start in vendor mode or are enabled first, while the Identify check runs on drives that were not
 * enabled. The last test runs enable, mode read and loader check in that order on the built-in
 * machine.
 */
#include <gtest/gtest.h>

#include <optional>

#include "sim/scenario.h"
#include "tests/vendor_protocol/vendor_fixture.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_tunnel.h"
#include "vendor_protocol/firmware_mode.h"
#include "vendor_protocol/vendor_enable.h"

namespace {

using transporttest::Bytes;
using transporttest::kInstance;
using transporttest::OneDrive;
using vendortest::InVendorMode;

// A simulated firmware mode with the mode code and trace word it must give. Where at448
// contradicts the mode, the bytes in RAM must win.
struct ModeCase {
  const char* name;
  sim::FirmwareMode mode;
  std::vector<uint8_t> at448;  // bytes over RAM offset 448; empty: as the mode writes them
  uint8_t expected;
  const char* line;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class CurrentMode : public ::testing::TestWithParam<ModeCase> {};

// The five bytes at RAM offset 448 name the firmware, compared exactly.
TEST_P(CurrentMode, ComesFromTheSignatureInRam) {
  const ModeCase& c = GetParam();
  OneDrive drive(sim::BridgeKind::JM583, InVendorMode([&](sim::VendorDescription& vendor) {
                   vendor.firmwareMode = c.mode;
                   // The patch lies over what the mode itself puts in RAM, so a Loader drive
                   // patched with ZRSSD must read as system firmware.
                   if (!c.at448.empty()) vendor.ram.patches.push_back(sim::BytePatch{448, c.at448});
                 }));
  trace::Capture trace;
  EXPECT_EQ(VP_GetCurrentMode(drive.Target()), c.expected);
  EXPECT_EQ(trace.Text(), std::string("######### - [0]VP_GetCurrentMode is ") + c.line + "\n");
  // One RAM read of 8 sectors at address 0.
  vendortest::ExpectVendorExchange(drive.Requests(), 0, sim::BridgeKind::JM583,
                                   Bytes({0xFF, 0xE5, 0x86, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 8);
}

// The rows near ZRSSD pin down the comparison: a sixth byte of FFh is ignored, but X or zero as
// the fifth byte, or lower case, gives Loader. Loader is thus also the answer for bytes that match
// no known signature.
INSTANTIATE_TEST_SUITE_P(
    Signatures, CurrentMode,
    ::testing::Values(
        ModeCase{"SystemFirmware", sim::FirmwareMode::System, {}, kFirmwareModeSysFw, "SYS FW"},
        ModeCase{"ZRSSDFollowedByAnything", sim::FirmwareMode::Loader, Bytes({'Z', 'R', 'S', 'S', 'D', 0xFF}),
                 kFirmwareModeSysFw, "SYS FW"},
        ModeCase{"Gdp", sim::FirmwareMode::Gdp, {}, kFirmwareModeGdp, "GDP"},
        ModeCase{"Rdt", sim::FirmwareMode::Rdt, {}, kFirmwareModeRdt, "RDT"},
        ModeCase{"Loader", sim::FirmwareMode::Loader, {}, kFirmwareModeLoader, "Loader"},
        ModeCase{"ZRSSAndAnotherByte", sim::FirmwareMode::System, Bytes({'Z', 'R', 'S', 'S', 'X'}),
                 kFirmwareModeLoader, "Loader"},
        ModeCase{"ZRSSAndZero", sim::FirmwareMode::System, Bytes({'Z', 'R', 'S', 'S', 0}), kFirmwareModeLoader,
                 "Loader"},
        ModeCase{"LowerCase", sim::FirmwareMode::System, Bytes({'z', 'r', 's', 's', 'd'}), kFirmwareModeLoader,
                 "Loader"}),
    [](const auto& info) { return std::string(info.param.name); });

// A RAM read that fails twice is no mode at all, not a loader.
TEST(CurrentMode, IsNoneWhenTheRamCannotBeRead) {
  OneDrive drive(sim::BridgeKind::ASM2362, InVendorMode([](sim::VendorDescription& vendor) {
                   // The 0 makes the fault hit each RAM read instead of one numbered read, so the
                   // repeat fails as well.
                   vendor.faults.push_back(sim::VendorFault{0x86, 0, false, sim::FaultEffect::NoAnswer});
                 }));
  trace::Capture trace;
  EXPECT_EQ(VP_GetCurrentMode(drive.Target()), kFirmwareModeNone);
  const std::string lines = vendortest::VendorLines(trace.Text());
  EXPECT_EQ(testsupport::CountOf(lines, "######### - VC_LDR_CmdReadRam fail!\n"), 1u);
  EXPECT_TRUE(lines.ends_with("######### - VC_LDR_CmdReadRam fail!\n"
                              "######### - [0]VP_GetCurrentMode - VC_LDR_CmdReadRam fail!\n"))
      << lines;
  // One exchange is four requests, a command and a data transfer for each of its two phases; the
  // repeat makes it eight.
  EXPECT_EQ(drive.Requests().size(), 8u);
  EXPECT_STREQ(FirmwareModeName(kFirmwareModeNone), "read failed");
}

// Model and firmware go into the simulated Identify data first; zeroAt then clears one byte,
// counted from the start of that data.
struct LoaderCase {
  const char* name;
  std::string model;
  std::string firmware;
  std::optional<size_t> zeroAt;  // an Identify byte set to 0
  bool loader;
};

void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

class LoaderMode : public ::testing::TestWithParam<LoaderCase> {};

// "Loader" counts in the last 32 bytes of the model number and in the
// firmware revision, read as one text up to its first zero byte.
TEST_P(LoaderMode, LooksForLoaderInTheModelEndAndTheRevision) {
  const LoaderCase& c = GetParam();
  OneDrive drive(sim::BridgeKind::JM583, [&](sim::Disk& disk) {
    disk.controller.model = c.model;
    disk.controller.firmware = c.firmware;
    if (c.zeroAt) disk.controller.identifyController.push_back(sim::PatchLE(*c.zeroAt, 0, 1));
  });
  trace::Capture trace;
  EXPECT_EQ(VP_IsLoaderMode(drive.Target()), c.loader);
  EXPECT_EQ(trace.Text(), std::string("######### - [0]VP_IsLoaderMode is ") + (c.loader ? "true" : "false") + "\n");
}

// Identify holds the model number in bytes 24 to 63 and the revision in bytes 64 to 71, so the
// text searched is bytes 32 to 71. In "ZR SSD  Loader" the L is at model offset 8, byte 32, and
// just counts. 36 X and "Load" fill the 40 bytes of the model, so "er01" completes the word. A
// zero at byte 40 ends the text before the revision is reached.
INSTANTIATE_TEST_SUITE_P(
    Identify, LoaderMode,
    ::testing::Values(LoaderCase{"InTheFirmwareRevision", "ZR VELMAR SSD 512GB", "Loader01", std::nullopt, true},
                      LoaderCase{"InTheFirst8BytesOfTheModel", "Loader SSD 512GB", "VM10B204", std::nullopt, false},
                      LoaderCase{"InTheRestOfTheModel", "ZR SSD  Loader", "VM10B204", std::nullopt, true},
                      LoaderCase{"AcrossModelAndRevision", std::string(36, 'X') + "Load", "er01", std::nullopt, true},
                      LoaderCase{"AfterAZeroByte", "ZR VELMAR SSD 512GB", "Loader01", size_t{40}, false},
                      LoaderCase{"NoWhere", "ZR VELMAR SSD 512GB", "VM10B204", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderMode, IsFalseWhenIdentifyFails) {
  OneDrive drive(sim::BridgeKind::ASM2362, [](sim::Disk& disk) {
    disk.faults.requests.push_back(transporttest::FailKind(sim::CdbKind::AsmDataIn));
  });
  trace::Capture trace;
  EXPECT_FALSE(VP_IsLoaderMode(drive.Target()));
  // The same line twice shows that Identify was tried a second time before the check gave up.
  EXPECT_EQ(vendortest::VendorLines(trace.Text()),
            "######### - VC_Bridge_IdentifyCmd fail[1]!\n######### - VC_Bridge_IdentifyCmd fail[1]!\n"
            "######### - [0]Read Identify fail!\n");
  uint8_t buffer[4096];
  // The read itself must fail too, which ties the false above to the failed read and not to a text
  // without "Loader".
  EXPECT_FALSE(VP_ReadIdentify(drive.Target(), buffer, 1));
}

// The built-in machine: both system-firmware drives and the drive in loader
// firmware, as the scan meets them.
TEST(BuiltinDrives, EnableAndReportTheirFirmware) {
  testsupport::ScopedSimBackend sim(sim::BuiltinMachine());
  struct Case {
    const char* serial;
    uint8_t chipType;
    uint8_t mode;
    bool loader;
  };
  uint8_t instance = 0;
  // The mode comes from RAM and the loader answer from Identify, so the third drive must be a
  // loader by both.
  for (Case c : {Case{"DD564198838E3", CHIP_TYPE_JM583, kFirmwareModeSysFw, false},
                 Case{"ASM000000000003DF", CHIP_TYPE_ASM2362, kFirmwareModeSysFw, false},
                 Case{"DD564198838F7", CHIP_TYPE_JM583, kFirmwareModeLoader, true}}) {
    Drive drive(instance, *sim);
    // The chip type has to be set before the enable, because it selects the bridge commands.
    testsupport::TieDrive(drive, testsupport::DiskOf(sim->Machine(), c.serial).interfacePath, c.chipType);
    // The enable comes before the mode read, which the controller refuses outside vendor mode.
    EXPECT_TRUE(VP_EnableVendorCmd(drive)) << c.serial;
    EXPECT_EQ(VP_GetCurrentMode(drive), c.mode) << c.serial;
    EXPECT_EQ(VP_IsLoaderMode(drive), c.loader) << c.serial;
    ++instance;
  }
}

}  // namespace
