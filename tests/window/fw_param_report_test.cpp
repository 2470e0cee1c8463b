/*
 * Checks the firmware parameter report at two levels. The line builders are called directly with
 * 512-byte RAM images filled in by the test, which pins offsets, bit meanings and line order.
 * ShowFWParamInfo is then run against simulated drives, with the resulting memo compared to saved
 * text or, after injected read failures, searched for the lines that must remain.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/byteorder.h"
#include "tests/window/report_drive.h"
#include "window/fw_param_tab.h"
#include "window/main_form_layout.h"
#include "window/ssd_tab.h"

namespace {

using Lines = std::vector<std::string>;

// Returns the first match. A missing line comes back as "(none)", so the comparison fails with a
// readable text.
std::string LineStartingWith(const Lines& lines, const std::string& start) {
  for (const std::string& line : lines)
    if (line.rfind(start, 0) == 0) return line;
  return "(none)";
}

TEST(FwParamReport, HexDumpsEightBytesALineWithAFinalLineBreak) {
  uint8_t bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(i * 9);
  const std::string dump = fwparamreport::HexDump(bytes, 32);
  EXPECT_EQ(dump.substr(0, 27), "\r\n\t00 09 12 1b 24 2d 36 3f ");
  // Four lines of a 3-character break and tab plus 8 * 3 characters of hex, then a final break and
  // tab: 4 * 27 + 3 = 111. The 3-byte dump below stops in mid-line and gets no such ending.
  EXPECT_EQ(dump.size(), 4 * (3 + 24) + 3u);
  EXPECT_EQ(dump.substr(dump.size() - 3), "\r\n\t");
  EXPECT_EQ(fwparamreport::HexDump(bytes, 3), "\r\n\t00 09 12 ");
}

TEST(FwParamReport, SwitchesAndShapesFollowTheBits) {
  struct Case {
    uint32_t features;
    uint32_t security;
    const char* aspm;
    const char* type;
  };
  // Bit 12 (0x1000) stands for L0s and bit 11 (0x0800) for L1, so 0x1800 names both. The low two
  // bits of the security word choose the type, and all four values are covered.
  for (Case c : {Case{0x1800, 3, "  ASPM Support : L0s & L1", "  This Type Is Not Exsit"},
                 Case{0x1000, 0, "  ASPM Support : L0s", "  Disable Security Function"},
                 Case{0x0800, 1, "  ASPM Support : L1", "  ATA Security Enable"},
                 Case{0x0000, 2, "  ASPM Support : Disable", "  TCG OPAL Enable"}}) {
    uint8_t ram[512] = {};
    // The system block starts at byte 256 of the image, and the second offset counts from there.
    // The bits added here do not overlap those of the cases, so each line can be checked on its
    // own.
    PutLE32(ram + 256 + 152, c.features | 0x9);  // Pure SLC and Write Protect Abort on
    PutLE32(ram + 256 + 156, c.security | 0x4);  // AES on
    ram[256 + 4] = 16;
    ram[256 + 5] = 2;
    // The value is above 2147483647, so printing it as a signed 32-bit number would show a
    // negative one.
    PutLE32(ram + 256 + 140, 3000000000u);
    const Lines lines = fwparamreport::FlashTimingAndSystemLines(ram);
    EXPECT_EQ(LineStartingWith(lines, "  ASPM Support : "), c.aspm);
    EXPECT_EQ(LineStartingWith(lines, "  Pure SLC"), "  Pure SLC : Enable");
    EXPECT_EQ(LineStartingWith(lines, "  PLD"), "  PLD : Disable");
    EXPECT_EQ(LineStartingWith(lines, "  Write Protect Abort"), "  Write Protect Abort: Enable");
    EXPECT_EQ(LineStartingWith(lines, "  DieQnty"), "  DieQnty : 0x10  LunQnty : 0x2");
    EXPECT_EQ(LineStartingWith(lines, "  Capacity Sector High"), "  Capacity Sector High : 3000000000");
    auto security = std::find(lines.begin(), lines.end(), "Securty Setting");
    // Stops the test before the lines after the heading are read, which would lie past the end if
    // it were missing.
    ASSERT_NE(security, lines.end());
    EXPECT_EQ(*(security + 1), c.type);
    EXPECT_EQ(*(security + 2), "  AES : Enable");
    EXPECT_EQ(lines.back(), "  SM4 : Disable");
  }
}

TEST(FwParamReport, LinesComeInTheirOrder) {
  uint8_t ram[512] = {};
  const Lines lines = fwparamreport::FlashTimingAndSystemLines(ram);
  EXPECT_EQ(lines.front(), "g_flash_timing:");
  EXPECT_EQ(lines[8], "g_dpd_param_sys:");
  EXPECT_EQ(lines[11], "  Scan Block Unit : 0x0");  // printed before the fields at lower offsets
  EXPECT_EQ(LineStartingWith(lines, " Cur Thermal"), " Cur Thermal : 0x0");
  // timing header and 7, system header and 62, features header and 14, security header and 4
  EXPECT_EQ(lines.size(), 8u + 63 + 15 + 5);
}

TEST(FwParamReport, VersionTextEndsAtItsZeroOrAfter64Characters) {
  uint8_t ram[512] = {};
  PutLE32(ram + 96, 0x20000000);
  // Only the ten characters are copied; the zeros already in the image end the text.
  std::memcpy(ram + 448, "V1.02.0003", 10);
  EXPECT_EQ(fwparamreport::FactoryIdentifyLines(ram),
            (Lines{"g_factory_identify:", "  DramSize : 0x20000000", "  DramType : 0x0", "  Bin_File_Version : V1.02.0003"}));
  // 64 characters from offset 448 fill the image to its last byte, 511. No zero follows inside it,
  // so only the length limit ends the text.
  std::memset(ram + 448, 'v', 64);
  EXPECT_EQ(fwparamreport::FactoryIdentifyLines(ram)[3], "  Bin_File_Version : " + std::string(64, 'v'));
}

class FwParamOnDrives : public ::testing::TestWithParam<reporttest::BuiltinDrive> {};

// The section carries the whole memo: the flash ID lines come first.
TEST_P(FwParamOnDrives, AddsEveryBlockAfterTheFlashIdsAndSavesTheMemo) {
  const reporttest::BuiltinDrive& drive = GetParam();
  reporttest::DriveSession session(drive);
  ui::MainFormLayout form;
  form.ClearControls();
  // This must run first: it writes the flash ID lines into the memo that the parameter report adds
  // to and saves.
  ShowSSDInfo(form, session.Context(), RefreshContext{}, session.Buffer());
  reporttest::SaveSession save;
  EXPECT_EQ(ShowFWParamInfo(form, session.Target(), save.Refresh(), session.Buffer()), 1);
  reporttest::ExpectFixture(save.Written(), std::string("fw_param_") + drive.stem + ".txt");
}

INSTANTIATE_TEST_SUITE_P(BuiltinDrives, FwParamOnDrives, ::testing::Values(reporttest::kJm583, reporttest::kAsm2362),
                         [](const auto& info) { return std::string(info.param.stem); });

// The RAM reads the drive has answered since it started.
int RamReadsSoFar(reporttest::DriveSession& session) {
  int reads = 0;
  // A vendor exchange is recorded as several requests, so the match is on the one 512-byte block
  // with these leading bytes. Its third byte, 0x86, is the command that the faults below name.
  for (const sim::RecordedRequest& request : session.Sim().Drives().Requests())
    if (request.dataSent.size() == 512 && request.dataSent[0] == 0xFF && request.dataSent[1] == 0xE5 &&
        request.dataSent[2] == 0x86)
      ++reads;
  return reads;
}

TEST(FwParamReport, AFailedReadLeavesOutOnlyItsOwnLines) {
  struct Case {
    std::vector<int> failingRamReads;  // counted from the report's first; a failed read is tried again once
    const char* first;
    bool timing, tables;
  };
  // Two failures in a row use up a read and its retry. {1, 2} loses the factory lines, and {2, 3}
  // lets the first read pass and loses the timing lines. With all six, three reads fail and the
  // PCI lines still come.
  for (const Case& c : {Case{{1, 2}, "  PCI-VID : 0x5a52", true, true}, Case{{2, 3}, "g_factory_identify:", false, true},
                        Case{{1, 2, 3, 4, 5, 6}, "  PCI-VID : 0x5a52", false, false}}) {
    reporttest::DriveSession session(reporttest::kJm583);
    // Faults are numbered from the drive's start, so earlier reads are added: after 3 reads, n = 1
    // makes the 4th fail.
    const int before = RamReadsSoFar(session);
    for (int n : c.failingRamReads)
      session.Disk().controller.vendor.faults.push_back(sim::VendorFault{0x86, before + n, false, sim::FaultEffect::NoAnswer});
    ui::MainFormLayout form;
    form.ClearControls();
    // The result is 1 even when reads fail; the loss shows only in the missing lines.
    EXPECT_EQ(ShowFWParamInfo(form, session.Target(), RefreshContext{}, session.Buffer()), 1);
    const Lines& lines = form.FwInfoMemo.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.first);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "g_flash_timing:"), c.timing ? 1 : 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "param_tab:"), c.tables ? 1 : 0);
    EXPECT_EQ(LineStartingWith(lines, "  NVMe-SSVID"), "  NVMe-SSVID : 0x5a52");
  }
}

}  // namespace
