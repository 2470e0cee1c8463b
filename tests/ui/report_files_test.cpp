/*
 * Checks how a save pass makes its folder and two files, how serial numbers and clock texts become
 * names, and how sections are appended. Each test works in its own folder with a fixed clock, so
 * the expected names are constants. The clock, the save flag, the two file paths and the list of
 * failed writes are shared by the whole process: the fixture sets or drains what it needs first,
 * and puts back the clock, the flag and the paths afterwards.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/trace.h"
#include "tests/support/test_files.h"
#include "ui/report_files.h"

namespace {

namespace fs = std::filesystem;

class ReportFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The steady-clock count and the test name keep the folders of different runs and tests apart.
    folder_ = fs::path(::testing::TempDir()) / ("velmar_reports_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The hour has one digit on purpose: the expected names hold 8_05_09, so separators are
    // replaced but nothing is padded.
    previousClock_ = reportfiles::SetClock([] { return reportfiles::DateTimeTexts{"2026/12/14", "8:05:09"}; });
    g_bSaveMode = 1;
    // Failures left by an earlier test would spoil the exact lists compared below.
    reportfiles::TakeWriteFailures();
  }
  void TearDown() override {
    reportfiles::SetClock(previousClock_);
    g_bSaveMode = 0;
    SystemInfoFilePath.clear();
    UARTlogfilepath.clear();
    fs::remove_all(folder_);
  }
  std::string Folder() const { return folder_.string(); }

  fs::path folder_;
  reportfiles::Clock previousClock_;
};

TEST_F(ReportFiles, MakesTheNextFreeFolderAndBothFilesEmpty) {
  // Numbers 0 and 1 are taken, so the new folder gets 2. The blanks round the serial are trimmed
  // before the name is compared with these.
  fs::create_directory(folder_ / "3_SN0001(0)");
  fs::create_directory(folder_ / "3_SN0001(1)");
  trace::Capture trace;
  ASSERT_TRUE(PrepareReportFiles(Folder(), 3, "  SN0001   "));
  const fs::path made = folder_ / "3_SN0001(2)";
  EXPECT_EQ(SystemInfoFilePath, (made / "2026_12_14_8_05_09_SystemInfo.txt").string());
  EXPECT_EQ(UARTlogfilepath, (made / "2026_12_14_8_05_09_UARTLogInfo.txt").string());
  EXPECT_EQ(fs::file_size(SystemInfoFilePath), 0u);
  EXPECT_EQ(fs::file_size(UARTlogfilepath), 0u);
  EXPECT_EQ(trace.Text(), "UARTlogfilepath = " + UARTlogfilepath);
}

TEST_F(ReportFiles, WritesAFailedDriveNumberAsUnsigned) {
  // As a 32-bit unsigned number -1 is 4294967295, that is 2^32 - 1.
  ASSERT_TRUE(PrepareReportFiles(Folder(), -1, "SN"));
  EXPECT_TRUE(fs::is_directory(folder_ / "4294967295_SN(0)"));
}

TEST_F(ReportFiles, HostileSerialNumbersStayInsideTheChosenFolder) {
  // The list mixes separators of both platforms, blanks, dots, control bytes and bytes that are
  // not UTF-8. A separator that survived would change the parent folder compared below.
  for (const char* serial : {"../x", "..\\..\\x", "a\\b", "CON:", "  ", "..", "a/../../b", "\x01\x1b[2Jz", "\xff\xfe"}) {
    ASSERT_TRUE(PrepareReportFiles(Folder(), 1, serial)) << serial;
    const fs::path made = fs::path(SystemInfoFilePath).parent_path();
    EXPECT_EQ(made.parent_path(), folder_) << serial;
    EXPECT_TRUE(fs::exists(SystemInfoFilePath)) << serial;
  }
  EXPECT_EQ(reportfiles::FolderSafeSerial("../x"), ".._x");
  // A serial of just ".." is replaced whole, while "../x" keeps its dots and loses only the slash.
  EXPECT_EQ(reportfiles::FolderSafeSerial(".."), "_");
  EXPECT_EQ(reportfiles::FolderSafeSerial("CON:"), "CON_");
  EXPECT_EQ(reportfiles::FolderSafeSerial(" S123-456 \t"), "S123-456");
}

TEST_F(ReportFiles, StampsKeepLongLocaleTextsWholeAndSafe) {
  EXPECT_EQ(reportfiles::FileSafeStamp("2026/12/14"), "2026_12_14");
  EXPECT_EQ(reportfiles::FileSafeStamp(" 08:05:09 PM "), "08_05_09 PM");
  EXPECT_EQ(reportfiles::FileSafeStamp("Mittwoch, 16. Dezember 2026"), "Mittwoch, 16. Dezember 2026");
  EXPECT_EQ(reportfiles::FileSafeStamp("a*b?c\"d<e>f|g\\h"), "a_b_c_d_e_f_g_h");
}

TEST_F(ReportFiles, SectionsAreFramedAndWrittenAsTheTextStreamWrites) {
  ASSERT_TRUE(PrepareReportFiles(Folder(), 0, "S"));
  ASSERT_TRUE(AppendReportSection(SystemInfoFilePath, "Device Info\n", "Model Name : %s%n 100%\r\nnext\n"));
  ASSERT_TRUE(AppendReportSection(SystemInfoFilePath, "SSD Info\n", ""));
  const std::string dashes(90, '-');
  // Each \n is written as \r\n and a \r already there stays, so \r\n in the text comes out as
  // \r\r\n. The percent signs come through unchanged, so the text is not taken as a format.
  EXPECT_EQ(testsupport::ReadFile(SystemInfoFilePath), "\r\r\n" + dashes + "\r\nDevice Info\r\n" + dashes +
                                              "\r\nModel Name : %s%n 100%\r\r\nnext\r\n" + "\r\r\n" + dashes +
                                              "\r\nSSD Info\r\n" + dashes + "\r\n");
  // With the flag off the call still returns true but writes nothing.
  g_bSaveMode = 0;
  ASSERT_TRUE(AppendReportSection(SystemInfoFilePath, "EraseCount\n", "not in save mode"));
  EXPECT_EQ(testsupport::ReadFile(SystemInfoFilePath).find("EraseCount"), std::string::npos);
}

TEST_F(ReportFiles, WritesThatFailAreRecordedForTheSavePass) {
  const std::string missing = (folder_ / "no" / "such" / "file.txt").string();
  EXPECT_FALSE(AppendReportSection(missing, "Device Info\n", "x"));
  EXPECT_FALSE(reportfiles::AppendTextToFile(missing, "chunk"));
  // Two writes failed on the same path, yet it is listed once; taking the list also empties it.
  EXPECT_EQ(reportfiles::TakeWriteFailures(), std::vector<std::string>{missing});
  EXPECT_TRUE(reportfiles::TakeWriteFailures().empty());
  // A folder that cannot be made: both files are reported.
  fs::path blocker = folder_ / "file_not_folder";
  // A regular file stands where the parent folder should be, so no folder can be made below it.
  std::ofstream(blocker).put('x');
  EXPECT_FALSE(PrepareReportFiles(blocker.string(), 2, "S"));
  EXPECT_EQ(reportfiles::TakeWriteFailures().size(), 2u);
}

}  // namespace
