// The bad block pass's texts built from simulated drives.
#include <string>

#include <gtest/gtest.h>

#include "tests/window/report_drive.h"
#include "reports/bad_block_report.h"
#include "reports/report_files.h"

namespace {

using reporttest::DriveSession;

class BadBlockOnDrives : public ::testing::TestWithParam<reporttest::BuiltinDrive> {};

TEST_P(BadBlockOnDrives, BuildsTheSummaryAndDetailAndSavesBoth) {
  const reporttest::BuiltinDrive& drive = GetParam();
  DriveSession session(drive);
  reporttest::SaveSession save;
  // The stale detail must be replaced, not appended to: the check below wants the first error
  // heading at position 0.
  std::string summary, detail = "stale";
  ASSERT_TRUE(badblockreport::BuildBadBlockTexts(session.Context(), save.Refresh(), session.Buffer(), summary, detail));
  EXPECT_EQ(detail.rfind("ErrType 1 (Early Bad)\r\n", 0), 0u);
  reporttest::ExpectFixture(save.Written(), std::string("bad_block_") + drive.stem + ".txt");
}

// The stem becomes the test name's suffix, so it must be unique and hold only characters that
// GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(BuiltinDrives, BadBlockOnDrives, ::testing::Values(reporttest::kJm583, reporttest::kAsm2362),
                         [](const auto& info) { return std::string(info.param.stem); });

// Both tests below compare with this text in full, so a changed space or dash in the report's
// heading fails them.
const std::string kHeading = std::string(70, '-') + "\n" +
                             "    [Physical](Block)|             [System](Block)\n"
                             "CH/CE   Early Later  | Early Later EccOver ProgFail EraseFail EccFail\n" +
                             std::string(70, '-') + "\n";

TEST(BadBlockReport, OnePlaneCountsBlocksAndHasNoNote) {
  sim::Machine machine = sim::BuiltinMachine();
  // The plane count is changed before the session takes over the machine, so the session starts
  // with the one-plane drive.
  reporttest::DiskOf(machine, reporttest::kAsm2362.serial).controller.vendor.flash.planes = 1;
  DriveSession session(reporttest::kAsm2362, std::move(machine));
  std::string summary = "earlier\n", detail;  // the worker's text is appended to
  ASSERT_TRUE(
      badblockreport::BuildBadBlockTexts(session.Context(), RefreshContext{}, session.Buffer(), summary, detail));
  EXPECT_EQ(summary.substr(0, 8 + kHeading.size()), "earlier\n" + kHeading);
  // The search starts before the final line break and so finds the one that ends the line before.
  // In "a\nSUM \n" it finds index 1, and the last line starts at 2. A note after the totals would
  // make this line something other than SUM.
  const size_t lastLine = summary.rfind('\n', summary.size() - 2) + 1;
  EXPECT_EQ(summary.substr(lastLine, 4), "SUM ");
}

TEST(BadBlockReport, AFailedAnalysisLeavesTheHeadingOnlyAndSavesNothing) {
  sim::Machine machine = sim::BuiltinMachine();
  reporttest::DiskOf(machine, reporttest::kAsm2362.serial).controller.vendor.flash.planes = 1;
  DriveSession session(reporttest::kAsm2362, std::move(machine));
  // The fault is added once the session exists, so it can only affect requests made from here on,
  // such as those of the analysis.
  session.Disk().controller.vendor.faults.push_back(sim::VendorFault{0x00, 0, false, sim::FaultEffect::NoAnswer});
  reporttest::SaveSession save;
  std::string summary, detail = "stale";
  EXPECT_FALSE(
      badblockreport::BuildBadBlockTexts(session.Context(), save.Refresh(), session.Buffer(), summary, detail));
  // The heading is written before the analysis can fail and stays, while the old detail is emptied
  // and no file text is saved.
  EXPECT_EQ(summary, kHeading);
  EXPECT_EQ(detail, "");
  EXPECT_EQ(save.Written(), "");
}

}  // namespace
