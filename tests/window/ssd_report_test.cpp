// The SSD and flash report built from the built-in drives.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/ssd_parameter.h"
#include "foundation/trace.h"
#include "tests/window/report_drive.h"
#include "window/main_form_layout.h"
#include "window/ssd_tab.h"

namespace {

using reporttest::DriveSession;

// The drive under test is the parameter, so one body runs for the JMicron-named and the
// ASMedia-named constant listed at the instantiation below, and the drive's stem names both the
// test and its expected file.
class SsdReportOnDrives : public ::testing::TestWithParam<reporttest::BuiltinDrive> {};

TEST_P(SsdReportOnDrives, WritesBothSectionsAndTheFlashIdOfEveryChannelAndBank) {
  const reporttest::BuiltinDrive& drive = GetParam();
  DriveSession session(drive);
  reporttest::SaveSession save;
  ui::MainFormLayout form;
  form.ClearControls();
  // A stale line put in on purpose. If the report appended to the memo instead of replacing its
  // content, the count below would be one too high and the lines would not all be equal.
  form.FwInfoMemo.Add("left from before");
  int messages = 0;
  ShowSSDInfo(form, session.Context(), save.Refresh(), session.Buffer(), [&] { ++messages; });

  reporttest::ExpectFixture(save.Written(), std::string("ssd_") + drive.stem + ".txt");
  const std::vector<std::string>& ids = form.FwInfoMemo.Lines();
  // The braces widen the channel count to size_t before the multiplication. Stopping here on a
  // mismatch keeps the loop and the message count from reporting follow-up errors.
  ASSERT_EQ(ids.size(), size_t{session.Context().flashSet.ucChannel} * session.Context().flashSet.ucBankNum);
  for (const std::string& id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(messages, 6 * static_cast<int>(ids.size()));  // once after each ID byte
}

INSTANTIATE_TEST_SUITE_P(BuiltinDrives, SsdReportOnDrives, ::testing::Values(reporttest::kJm583, reporttest::kAsm2362),
                         [](const auto& info) { return std::string(info.param.stem); });

// Blocks per CE are blocks times dies, and blocks per flash multiply that by the CEs. The size is
// blocks times pages times page size in KiB, divided by 1024 twice. In the first case 1000 * 2 =
// 2000 blocks, and 2000 * 1024 * 16 KiB = 32768000 KiB = 31.25G; four CEs give 8000 blocks and
// 125.00G.
TEST(SsdReport, FlashLinesFollowTheGeometryWithoutOverflow) {
  struct Case {
    uint16_t blocks, pages, pageSize;
    uint8_t dies, ces;
    const char* perCe;
    const char* perFlash;
  };
  DriveSession session(reporttest::kJm583);
  // The last case takes the largest value of every field. 65535 * 255 * 255 = 4261413375 blocks is
  // above the signed 32-bit range, and the size of about 1.83e19 KiB still fits in 64 unsigned
  // bits but not in 64 signed ones.
  for (Case c : {Case{1000, 1024, 16, 2, 4, "Blocks/CE : 2000(31.25G)", "Blocks/Flash : 8000(125.00G)"},
                 Case{8000, 3000, 32, 4, 1, "Blocks/CE : 32000(2929.69G)", "Blocks/Flash : 32000(2929.69G)"},
                 Case{65535, 65535, 65535, 255, 255, "Blocks/CE : 16711425(68447907887.81G)",
                      "Blocks/Flash : 4261413375(17454216511391.94G)"}}) {
    session.Context().flashSet.wBlocks = c.blocks;
    session.Context().flashSet.wPages = c.pages;
    session.Context().flashSet.wPageSize = c.pageSize;
    session.Context().flashSet.ucDiePerCE = c.dies;
    session.Context().flashSet.ucCE = c.ces;
    ui::MainFormLayout form;
    form.ClearControls();
    ShowSSDInfo(form, session.Context(), RefreshContext{}, session.Buffer());
    ASSERT_GE(form.FlashInfoMemo.Lines().size(), 4u);
    EXPECT_EQ(form.FlashInfoMemo.Lines()[2], c.perCe);
    EXPECT_EQ(form.FlashInfoMemo.Lines()[3], c.perFlash);
  }
}

// The three codes are overwritten in the session's context, after the drive was opened. The report
// must then print the bare number and leave the rest of the line, such as the model text, as it
// was.
TEST(SsdReport, CodesWithoutANameShowTheirNumber) {
  DriveSession session(reporttest::kJm583);
  session.Context().flashSet.ucFlashVendor = 9;
  session.Context().flashSet.ucFlashType = 3;
  session.Context().flashSet.ucLdpcMode = 7;
  ui::MainFormLayout form;
  form.ClearControls();
  ShowSSDInfo(form, session.Context(), RefreshContext{}, session.Buffer());
  EXPECT_EQ(form.FlashInfoMemo.Lines()[0], "Flash model : TLC 512Gbit 16KiB 2P B5 (Unknown(9))");
  EXPECT_EQ(form.FlashInfoMemo.Lines()[1], "Flash type : Unknown(3)");
  EXPECT_EQ(form.SSDSettingMemo.Lines()[3], "LDPC mode : Unknown(7)");
}

TEST(SsdReport, DeviceTextsStopAtTheirFieldsAndIdsAtEightBytes) {
  sim::Machine machine = sim::BuiltinMachine();
  sim::VendorDescription& vendor = reporttest::DiskOf(machine, reporttest::kJm583.serial).controller.vendor;
  // Longer than the field: the signature's 5 characters leave room for 59 of these 80 in the 64
  // bytes.
  vendor.ram.firmwareVersion = std::string(80, 'F');
  vendor.psid = std::string(40, 'P');
  vendor.codeBlock.fullFirmwareName = "VM10B204_ZR_0031";  // 16 characters, no terminator
  vendor.flash.idExceptions[{1, 0}] = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x11, 0x22, 0x33};
  vendor.ram.bankMap = {7, 6, 5, 4, 3, 2};
  vendor.flash.banks = 6;
  sim::ControllerDescription& controller = reporttest::DiskOf(machine, reporttest::kJm583.serial).controller;
  // 2^22 sectors of 512 bytes are 2^31 bytes, which the report shows as 2.00 GBytes.
  controller.namespaceSectors = uint64_t{1} << 22;
  std::vector<uint8_t> ids(24);
  // Steps of 9 from 0x10 to 0xDF make all 24 bytes different, so a swapped or shifted byte shows.
  // The first 16 are the NGUID and the last 8 the EUI64.
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint8_t>(0x10 + 9 * i);
  controller.identifyNamespace.push_back(sim::BytePatch{104, ids});
  // The machine is moved into the session here, so every change to its description has to come
  // before this line.
  DriveSession session(reporttest::kJm583, std::move(machine));
  ui::MainFormLayout form;
  form.ClearControls();
  ShowSSDInfo(form, session.Context(), RefreshContext{}, session.Buffer());
  const std::vector<std::string>& lines = form.SSDSettingMemo.Lines();
  EXPECT_EQ(lines[2], "Capacity : 2.00 GBytes");
  EXPECT_EQ(lines[4], "Defect block percentage :  2.5%");
  EXPECT_EQ(lines[6], "Channel map : 00 01 02 03 ");
  EXPECT_EQ(lines[7], "Bank map : 07 06 05 04 03 02 ");
  // The signature "ZRSSD" comes first, then the version: 64 bytes in all.
  EXPECT_EQ(lines[8], "F/W version : ZRSSD" + std::string(59, 'F'));
  EXPECT_EQ(lines[11], "PSID : " + std::string(32, 'P'));
  EXPECT_EQ(lines[12], "NGUID : 1019222B343D464F58616A737C858E97");
  EXPECT_EQ(lines[13], "EUI64 : A0A9B2BBC4CDD6DF");
  EXPECT_EQ(lines[14], "FullFWName : VM10B204_ZR_0031");
  EXPECT_EQ(form.FwInfoMemo.Lines()[0], "Flash_ID : 0x2c 0xa4 0x64 0x32 0xaa 0x4 ");
  EXPECT_EQ(form.FwInfoMemo.Lines()[6], "Flash_ID : 0x2c 0xa4 0x64 0x32 0xaa 0x4 0x11 0x22 ");
}

TEST(SsdReport, WhatCannotBeReadIsLeftOutOrEmpty) {
  DriveSession session(reporttest::kJm583);
  sim::Disk& disk = session.Disk();
  // The fault goes in after the session is set up, so values already in the context, such as the
  // maps and the firmware version, still appear below.
  disk.faults.requests.push_back(sim::RequestFault{0, sim::CdbKind::JmPayload, 0, 31});
  ui::MainFormLayout form;
  form.ClearControls();
  trace::Capture trace;
  ShowSSDInfo(form, session.Context(), RefreshContext{}, session.Buffer());
  // The failed reads leave the capacity without a number and the firmware name without text. Two
  // blank lines stand where the full report has PSID, NGUID and EUI64, so FullFWName moves from
  // index 14 to 13.
  const std::vector<std::string> expected = {"Channel number : 4", "Total bank : 2",  "Capacity :  GBytes",
                                             "LDPC mode : LDPC Rate 2", "Defect block percentage :  2.5%",
                                             "Reserved block percentage :  7.0%", "Channel map : 00 01 02 03 ",
                                             "Bank map : 00 01 ", "F/W version : ZRSSD_VM10B204_221103",
                                             "Customer ID : 0031", "Customer Feature ID : 0102", "", "",
                                             "FullFWName : "};
  EXPECT_EQ(form.SSDSettingMemo.Lines(), expected);
  EXPECT_TRUE(form.FwInfoMemo.Lines().empty());
  EXPECT_NE(trace.Text().find("FAIL!!! Can't get PSID."), std::string::npos);
  EXPECT_NE(trace.Text().find("FAIL!!! Can't get FullFWName."), std::string::npos);
}

}  // namespace
