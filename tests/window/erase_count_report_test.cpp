// The erase count report built from simulated drives.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/bad_unit.h"
#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "foundation/trace.h"
#include "tests/window/report_drive.h"
#include "window/erase_count_tab.h"
#include "window/main_form_layout.h"

namespace {

using reporttest::DriveSession;

// Runs the report once for each built-in drive; the drive's stem picks the expected text file.
class EraseCountOnDrives : public ::testing::TestWithParam<reporttest::BuiltinDrive> {};

// The brackets show what the analysis of an earlier refresh marked.
TEST_P(EraseCountOnDrives, MarksTheLaterBadUnitsOfAnEarlierAnalysis) {
  const reporttest::BuiltinDrive& drive = GetParam();
  DriveSession session(drive);
  BadUnitCounters counters;
  int32_t totals[7] = {};
  std::string text;
  // This analysis has to come before ShowEraseCount, because the report only shows marks that are
  // already on the target and does not look for bad units itself.
  ASSERT_TRUE(VP_SysGetBadUnit(session.Context(), session.Buffer(), counters, totals, text));
  reporttest::SaveSession save;
  ui::MainFormLayout form;
  form.ClearControls();
  ShowEraseCount(form, session.Context(), save.Refresh(), session.Buffer());
  reporttest::ExpectFixture(save.Written(), std::string("erase_count_") + drive.stem + ".txt");
  // One header line and 512 units. Units are numbered from 0 in four digits, so the last row is
  // 0511.
  ASSERT_EQ(form.EraseCountMemo.Lines().size(), 513u);
  EXPECT_EQ(form.EraseCountMemo.Lines().back().substr(0, 5), "0511\t");
}

INSTANTIATE_TEST_SUITE_P(BuiltinDrives, EraseCountOnDrives,
                         ::testing::Values(reporttest::kJm583, reporttest::kAsm2362),
                         [](const auto& info) { return std::string(info.param.stem); });

// The JM583 drive with another flash geometry (1 die per CE, 2 planes).
sim::Machine DriveWithFlash(int channels, int banks, int blocksPerDie) {
  // The built-in drive's channel and bank maps are emptied, so they do not carry over to a drive
  // with other channel and bank counts.
  sim::Machine machine = sim::BuiltinMachine();
  sim::VendorDescription& vendor = reporttest::DiskOf(machine, reporttest::kJm583.serial).controller.vendor;
  vendor.flash.channels = channels;
  vendor.flash.banks = banks;
  vendor.flash.diesPerCe = 1;
  vendor.flash.blocksPerDie = blocksPerDie;
  vendor.ram.channelMap.clear();
  vendor.ram.bankMap.clear();
  return machine;
}

// A drive of 2 channels, 2 banks, 1 die per CE, 2 planes and 20 blocks: 10 units.
sim::Machine SmallDrive() {
  sim::Machine machine = DriveWithFlash(2, 2, 20);
  sim::VendorDescription& vendor = reporttest::DiskOf(machine, reporttest::kJm583.serial).controller.vendor;
  // Everything that could make a block bad is removed, so the brackets in the expected table come
  // from the test's own MarkBadUnit calls. With a base of 10 and no spread, each unit counts 10
  // except the two named below.
  vendor.codeBlock.locations = {{0, 0}};
  vendor.defects.clear();
  vendor.early.clear();
  vendor.remaps.clear();
  vendor.virtualRemaps.clear();
  vendor.badUnits.clear();
  vendor.eraseCounts.base = 10;
  vendor.eraseCounts.spread = 0;
  // The counts are read as unsigned 32-bit numbers. -1 has all bits set and is shown as X, for no
  // count; -2 is an ordinary value and is printed as 4294967294.
  vendor.eraseCounts.exceptions = {{3, -1}, {7, -2}};
  return machine;
}

TEST(EraseCountReport, RowsColumnsAndMarksOfASmallDrive) {
  DriveSession session(reporttest::kJm583, SmallDrive());
  // The arguments after the target are channel, CE and unit. Channels run fastest across the
  // columns, so channel 1 of CE 0 is the second column and channel 0 of CE 1 the third.
  MarkBadUnit(session.Target(), 1, 0, 5);
  MarkBadUnit(session.Target(), 0, 1, 3);  // a unit without a count stays X
  MarkBadUnit(session.Target(), 0, 1, 7);
  ui::MainFormLayout form;
  form.ClearControls();
  ShowEraseCount(form, session.Context(), RefreshContext{}, session.Buffer());
  EXPECT_EQ(form.EraseCountMemo.Lines(), (std::vector<std::string>{
                                             "CH/CE\t[0]/[0]\t[1]/[0]\t[0]/[1]\t[1]/[1]\t",
                                             "0000\t10\t10\t10\t10\t",
                                             "0001\t10\t10\t10\t10\t",
                                             "0002\t10\t10\t10\t10\t",
                                             "0003\tX\tX\tX\tX\t",
                                             "0004\t10\t10\t10\t10\t",
                                             "0005\t10\t[10]\t10\t10\t",
                                             "0006\t10\t10\t10\t10\t",
                                             "0007\t4294967294\t4294967294\t[4294967294]\t4294967294\t",
                                             "0008\t10\t10\t10\t10\t",
                                             "0009\t10\t10\t10\t10\t",
                                         }));
}

TEST(EraseCountReport, RowCountFollowsBlocksDiesAndPlanes) {
  DriveSession session(reporttest::kJm583);
  // On this drive a row stands for four blocks, so 1000 blocks give 250 rows, numbered 0000 to
  // 0249, and the header makes 251 lines.
  session.Context().flashSet.wBlocks = 1000;
  ui::MainFormLayout form;
  form.ClearControls();
  ShowEraseCount(form, session.Context(), RefreshContext{}, session.Buffer());
  ASSERT_EQ(form.EraseCountMemo.Lines().size(), 251u);
  EXPECT_EQ(form.EraseCountMemo.Lines()[1].substr(0, 5), "0000\t");
  EXPECT_EQ(form.EraseCountMemo.Lines()[250].substr(0, 5), "0249\t");
}

TEST(EraseCountReport, UnitsBeyondTheReplyShowXAndNoDiesShowOnlyTheHeader) {
  DriveSession session(reporttest::kJm583);
  session.Context().flashSet.ucSectorsPerPage = 1;  // a reply of 2 sectors: 256 counts for 512 units
  ui::MainFormLayout form;
  form.ClearControls();
  trace::Capture trace;
  ShowEraseCount(form, session.Context(), RefreshContext{}, session.Buffer());
  ASSERT_EQ(form.EraseCountMemo.Lines().size(), 513u);
  EXPECT_EQ(form.EraseCountMemo.Lines()[256].find('X'), std::string::npos);
  EXPECT_EQ(form.EraseCountMemo.Lines()[257].substr(0, 9), "0256\tX\tX\t");
  // The shortfall is traced once for the whole report, not for each of the 256 units it touches.
  EXPECT_EQ(testsupport::CountOf(trace.Text(), "erase count reply holds 256 of 512 units"), 1u);

  // Without dies there are no columns. The second run must also replace the 513 lines of the
  // first, and the trace is emptied so that only its own message is searched.
  session.Context().flashSet.ucDiePerCE = 0;
  trace.Clear();
  ShowEraseCount(form, session.Context(), RefreshContext{}, session.Buffer());
  EXPECT_EQ(form.EraseCountMemo.Lines(), std::vector<std::string>{"CH/CE\t"});
  EXPECT_NE(trace.Text().find("######### - ucDiePerCE is 0\n"), std::string::npos);
}

TEST(EraseCountReport, AHostileGeometryStaysBounded) {
  DriveSession session(reporttest::kJm583);
  MarkBadUnit(session.Target(), 7, 7, 2);
  // Only the context's flash settings are changed; the simulated drive keeps its own geometry. The
  // report has to bound its work by these numbers alone.
  session.Context().flashSet.ucChannel = 255;
  session.Context().flashSet.ucBankNum = 15;
  session.Context().flashSet.ucDiePerCE = 17;  // 255 CEs
  session.Context().flashSet.ucPlanes = 1;
  session.Context().flashSet.wBlocks = 65535;
  ui::MainFormLayout form;
  form.ClearControls();
  ShowEraseCount(form, session.Context(), RefreshContext{}, session.Buffer());
  const std::vector<std::string>& lines = form.EraseCountMemo.Lines();
  // The table is limited to 1 << 22 cells, which is 4194304. Divided by 255 * 255 = 65025 columns
  // this leaves 64 whole rows, so there are 65 lines with the header.
  ASSERT_EQ(lines.size(), 1u + (1u << 22) / (255 * 255));
  // One tab follows CH/CE and one follows each column's title.
  EXPECT_EQ(testsupport::CountOf(lines[0], "\t"), 1u + 255 * 255);
  // Only channel 7 of CE 7 lies inside the map; every other lookup reads unmarked.
  EXPECT_EQ(testsupport::CountOf(lines[3], "["), 1u);
}

// A lower limit cuts the columns first, then the rows; 2 channels x 2 CEs,
// 10 units with counts.
TEST(EraseCountReport, ALowerLimitCutsColumnsThenRows) {
  DriveSession session(reporttest::kJm583, SmallDrive());
  std::vector<uint8_t> reply(1024, 0);
  // Counts are four bytes, low byte first, so setting the byte at 4 * u makes unit u count 20 + u:
  // unit 0 shows 20 and unit 1 shows 21.
  for (size_t u = 0; u < 10; ++u) reply[4 * u] = static_cast<uint8_t>(20 + u);
  struct Case {
    size_t maxCells;
    std::vector<std::string> lines;
    const char* trace;
  };
  // The header is not counted as cells. A limit of 3 cuts 4 columns to 3 and leaves 3 / 3 = 1 row;
  // a limit of 9 keeps all 4 columns and leaves 9 / 4 = 2 rows. A limit of 1 still gives one
  // column and one row. A cut in either direction has its own trace line.
  const Case cases[] = {
      {3, {"CH/CE\t[0]/[0]\t[1]/[0]\t[0]/[1]\t", "0000\t20\t20\t20\t"},
       "######### - erase count table limited to 3 of 4 columns\n"
       "######### - erase count table limited to 1 of 10 units\n"},
      {9, {"CH/CE\t[0]/[0]\t[1]/[0]\t[0]/[1]\t[1]/[1]\t", "0000\t20\t20\t20\t20\t", "0001\t21\t21\t21\t21\t"},
       "######### - erase count table limited to 2 of 10 units\n"},
      {1, {"CH/CE\t[0]/[0]\t", "0000\t20\t"},
       "######### - erase count table limited to 1 of 4 columns\n"
       "######### - erase count table limited to 1 of 10 units\n"},
  };
  ui::MainFormLayout form;
  ui::Memo& memo = form.EraseCountMemo;
  for (const Case& c : cases) {
    memo.Clear();
    // A new capture for each case keeps the messages of one limit out of the comparison for the
    // next.
    trace::Capture trace;
    FillEraseCountMemo(memo, session.Context(), reply.data(), 2, c.maxCells);
    EXPECT_EQ(memo.Lines(), c.lines) << c.maxCells;
    EXPECT_EQ(trace.Text(), c.trace) << c.maxCells;
  }
}

TEST(EraseCountReport, FourThousandRowsOfThirtyTwoColumns) {
  // 8 channels by 4 CEs make 32 columns, and 8192 blocks over 2 planes make 4096 units. These
  // 131072 cells are well under the limit, so nothing is cut.
  DriveSession session(reporttest::kJm583, DriveWithFlash(8, 4, 8192));
  // Every seventh unit gets one mark, at a channel and CE that follow from its number, so units 7
  // and 8 can be checked as a marked and an unmarked neighbour.
  for (int u = 0; u < 4096; u += 7) MarkBadUnit(session.Target(), u % 8, u % 4, u);
  ui::MainFormLayout form;
  form.ClearControls();
  ShowEraseCount(form, session.Context(), RefreshContext{}, session.Buffer());
  ASSERT_EQ(form.EraseCountMemo.Lines().size(), 4097u);
  EXPECT_EQ(testsupport::CountOf(form.EraseCountMemo.Lines()[4096], "\t"), 33u);
  // Unit 7 is marked on channel 7 of CE 3: the last column.
  const std::string& unit7 = form.EraseCountMemo.Lines()[8];
  EXPECT_EQ(testsupport::CountOf(unit7, "["), 1u);
  // Rows end in a tab. Searching from before it finds the tab in front of the last cell, and the
  // next character must be that cell's opening bracket.
  EXPECT_EQ(unit7.substr(unit7.rfind('\t', unit7.size() - 2) + 1, 1), "[");
  EXPECT_EQ(testsupport::CountOf(form.EraseCountMemo.Lines()[9], "["), 0u);
}

}  // namespace
