/*
 * Runs the report file functions against a temporary folder and a fixed clock, then looks at the
 * names and bytes on disk. A save pass goes through PrepareReportFiles, then appended sections and
 * log text, then FinishReportFiles, and the RefreshContext carries the two file names from step to
 * step. Failed writes collect in a list outside the context, which TakeWriteFailures hands over
 * and empties. The last part checks the golden-file helper itself, with environment variables set
 * for a limited scope.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "tests/support/save_folder.h"
#include "tests/support/test_files.h"
#include "reports/report_files.h"
#include "foundation/trace.h"
#include "tests/support/test_files.h"
#include "reports/report_files.h"

namespace {

namespace fs = std::filesystem;

// The members depend on their order: folder_ refers into root_, so root_ must be declared, and
// thus built, before it.
class ReportFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // Sections are written only while saving is set;
    // SectionsAreFramedAndWrittenAsTheTextStreamWrites turns it off to show that.
    refresh_.saving = true;
    // Empties the list of failed writes, so that a test which checks it sees only its own.
    reportfiles::TakeWriteFailures();
  }
  std::string Folder() const { return root_.str(); }

  testsupport::TempFolder root_{"velmar_reports"};
  const std::filesystem::path& folder_ = root_.path();
  testsupport::FixedClock clock_{{"2026/12/14", "8:05:09"}};
  RefreshContext refresh_;
};

// A name is taken by a folder or by anything else of that name (here a
// file): the folder made is the first name nothing holds.
TEST_F(ReportFiles, MakesTheNextFreeFolderAndBothFilesEmpty) {
  fs::create_directory(folder_ / "3_SN0001(0)");
  std::ofstream(folder_ / "3_SN0001(1)") << "a file";
  trace::Capture trace;
  // The blanks around the serial are dropped, which is why the folder is 3_SN0001 and matches the
  // two names already taken.
  ASSERT_TRUE(PrepareReportFiles(Folder(), 3, "  SN0001   ", refresh_));
  const fs::path made = folder_ / "3_SN0001(2)";
  EXPECT_EQ(refresh_.systemInfoFile, (made / "2026_12_14_8_05_09_SystemInfo.txt").string());
  EXPECT_EQ(refresh_.uartLogFile, (made / "2026_12_14_8_05_09_UARTLogInfo.txt").string());
  EXPECT_EQ(trace.Text(), "UARTlogfilepath = " + refresh_.uartLogFile);
  FinishReportFiles(refresh_);
  EXPECT_EQ(fs::file_size(refresh_.systemInfoFile), 0u);
  EXPECT_EQ(fs::file_size(refresh_.uartLogFile), 0u);
}

// While the pass writes, the files are their parts; the pass's end gives
// them their names with all that was written, also when it ended midway.
TEST_F(ReportFiles, FilesTakeTheirNamesOnlyWhenThePassEnds) {
  ASSERT_TRUE(PrepareReportFiles(Folder(), 1, "S", refresh_));
  const fs::path folder = fs::path(refresh_.systemInfoFile).parent_path();
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& file : fs::directory_iterator(folder)) found.push_back(file.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(found.begin(), found.end());
    return found;
  };
  ASSERT_TRUE(AppendReportSection(refresh_, "Device Info\n", "Model Name : M\n"));
  // Callers pass the final name throughout; the bytes go to the file with .part added until the
  // pass is finished.
  ASSERT_TRUE(reportfiles::AppendToReportFile(refresh_.uartLogFile, "boot\n"));
  EXPECT_EQ(names(), (std::vector<std::string>{"2026_12_14_8_05_09_SystemInfo.txt.part",
                                               "2026_12_14_8_05_09_UARTLogInfo.txt.part"}));
  EXPECT_FALSE(fs::exists(refresh_.systemInfoFile));
  EXPECT_FALSE(fs::exists(refresh_.uartLogFile));
  FinishReportFiles(refresh_);
  EXPECT_EQ(names(), (std::vector<std::string>{"2026_12_14_8_05_09_SystemInfo.txt", "2026_12_14_8_05_09_UARTLogInfo.txt"}));
  const std::string dashes(90, '-');
  EXPECT_EQ(testsupport::ReadFile(refresh_.systemInfoFile),
            "\r\r\n" + dashes + "\r\nDevice Info\r\n" + dashes + "\r\nModel Name : M\r\n");
  EXPECT_EQ(testsupport::ReadFile(refresh_.uartLogFile), "boot\r\n");
  EXPECT_TRUE(reportfiles::TakeWriteFailures().empty());
  // Outside a save pass there is nothing to finish.
  FinishReportFiles(RefreshContext{});
}

// A whole file is written under its part and renamed, replacing what held
// the name; one that cannot be written leaves nothing behind.
TEST_F(ReportFiles, AWholeFileAppearsOnlyComplete) {
  const fs::path file = folder_ / "x_Report.json";
  // The old text is longer than the new one, so writing over it without cutting it off would leave
  // a tail.
  std::ofstream(file) << "an older, longer document";
  // The length is given because the text ends in a zero byte, which a plain C string would lose: 7
  // characters, a newline and the zero make 9. The newline stays a single byte here, unlike in the
  // text reports.
  ASSERT_TRUE(reportfiles::WriteWholeFile(file.string(), std::string("{\"a\":1}\n\0", 9)));
  EXPECT_EQ(testsupport::ReadFile(file), std::string("{\"a\":1}\n\0", 9));
  EXPECT_FALSE(fs::exists(reportfiles::PartName(file.string())));
  const fs::path missing = folder_ / "no" / "such.json";
  EXPECT_FALSE(reportfiles::WriteWholeFile(missing.string(), "{}"));
  EXPECT_FALSE(fs::exists(missing));
  // One entry means that neither a part nor the folder "no" was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(ReportFiles, WritesAFailedDriveNumberAsUnsigned) {
  // -1 read as an unsigned 32-bit number is 2^32 - 1 = 4294967295.
  ASSERT_TRUE(PrepareReportFiles(Folder(), -1, "SN", refresh_));
  EXPECT_TRUE(fs::is_directory(folder_ / "4294967295_SN(0)"));
}

TEST_F(ReportFiles, HostileSerialNumbersStayInsideTheChosenFolder) {
  for (const char* serial : {"../x", "..\\..\\x", "a\\b", "CON:", "  ", "..", "a/../../b", "\x01\x1b[2Jz", "\xff\xfe"}) {
    ASSERT_TRUE(PrepareReportFiles(Folder(), 1, serial, refresh_)) << serial;
    const fs::path made = fs::path(refresh_.systemInfoFile).parent_path();
    // A separator left in the name would put the new folder a level deeper or elsewhere, and its
    // parent would no longer be folder_.
    EXPECT_EQ(made.parent_path(), folder_) << serial;
    FinishReportFiles(refresh_);
    EXPECT_TRUE(fs::exists(refresh_.systemInfoFile)) << serial;
  }
  EXPECT_EQ(reportfiles::FolderSafeSerial("../x"), ".._x");
  // Dots are kept inside a longer name, as in the line above, but a name that is nothing except
  // ".." is replaced whole.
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
  ASSERT_TRUE(PrepareReportFiles(Folder(), 0, "S", refresh_));
  // The percent signs must come out as they are, so the text is not used as a format. Each \n
  // becomes \r\n, also where a \r is already there, so \r\n turns into \r\r\n.
  ASSERT_TRUE(AppendReportSection(refresh_, "Device Info\n", "Model Name : %s%n 100%\r\nnext\n"));
  ASSERT_TRUE(AppendReportSection(refresh_, "SSD Info\n", ""));
  FinishReportFiles(refresh_);
  const std::string dashes(90, '-');
  EXPECT_EQ(testsupport::ReadFile(refresh_.systemInfoFile), "\r\r\n" + dashes + "\r\nDevice Info\r\n" + dashes +
                                              "\r\nModel Name : %s%n 100%\r\r\nnext\r\n" + "\r\r\n" + dashes +
                                              "\r\nSSD Info\r\n" + dashes + "\r\n");
  refresh_.saving = false;
  // Outside save mode the call still reports success, though it writes nothing: no part appears
  // and the finished file stays as it was.
  ASSERT_TRUE(AppendReportSection(refresh_, "EraseCount\n", "not in save mode"));
  EXPECT_FALSE(fs::exists(reportfiles::PartName(refresh_.systemInfoFile)));
  EXPECT_EQ(testsupport::ReadFile(refresh_.systemInfoFile).find("EraseCount"), std::string::npos);
}

TEST_F(ReportFiles, WritesThatFailAreRecordedForTheSavePass) {
  const std::string missing = (folder_ / "no" / "such" / "file.txt").string();
  EXPECT_FALSE(AppendReportSection(RefreshContext{true, missing, {}}, "Device Info\n", "x"));
  EXPECT_FALSE(reportfiles::AppendTextToFile(missing, "chunk"));
  // Two writes to the same path failed, yet the path is listed once. Taking the list empties it,
  // so the next call returns nothing.
  EXPECT_EQ(reportfiles::TakeWriteFailures(), std::vector<std::string>{missing});
  EXPECT_TRUE(reportfiles::TakeWriteFailures().empty());
  // A folder that cannot be made: both files are reported.
  fs::path blocker = folder_ / "file_not_folder";
  // A plain file where the parent folder should be makes creating a folder below it fail.
  std::ofstream(blocker).put('x');
  EXPECT_FALSE(PrepareReportFiles(blocker.string(), 2, "S", refresh_));
  EXPECT_EQ(reportfiles::TakeWriteFailures().size(), 2u);
}

}  // namespace

namespace {

// Sets (or with nullptr removes) an environment variable while it lives.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied because changing the environment can invalidate the pointer from
    // getenv. An empty optional means the variable was not set, which the destructor restores by
    // removing it.
    if (const char* old = std::getenv(name)) previous_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(previous_ ? previous_->c_str() : nullptr); }

private:
  void Set(const char* value) {
#ifdef _WIN32
    // On Windows an empty value removes the variable.
    _putenv_s(name_, value ? value : "");
#else
    if (value) setenv(name_, value, 1);
    else unsetenv(name_);
#endif
  }
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object; the tests pass literals.
  const char* name_;
  std::optional<std::string> previous_;
};

// A golden-file check with VELMAR_UPDATE_FIXTURES set still fails when it
// rewrote the file, and under CI it rewrites nothing.
TEST(GoldenFiles, ARewriteFailsTheTestAndCiNeverRewrites) {
  const fs::path golden = fs::path(::testing::TempDir()) / "velmar_golden_check.txt";
  std::ofstream(golden, std::ios::binary) << "old";
  ScopedVariable update("VELMAR_UPDATE_FIXTURES", "1");
  {
    // CI wins over the update variable, which is still set: the mismatch fails and the file keeps
    // "old".
    ScopedVariable ci("CI", "true");
    EXPECT_NONFATAL_FAILURE(testsupport::ExpectFixture("new", golden), "velmar_golden_check.txt");
    EXPECT_EQ(testsupport::ReadFile(golden), "old");
  }
  {
    // Removed explicitly, since the tests themselves may be running under CI.
    ScopedVariable ci("CI", nullptr);
    EXPECT_NONFATAL_FAILURE(testsupport::ExpectFixture("new", golden), "rewrote");
    EXPECT_EQ(testsupport::ReadFile(golden), "new");
    testsupport::ExpectFixture("new", golden);  // equal: nothing rewritten, no failure
  }
  fs::remove(golden);
}

}  // namespace
