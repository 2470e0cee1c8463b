// The save pass: a folder per qualified drive with its two report files.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/window/main_form_fixture.h"

namespace {

namespace fs = std::filesystem;
using mainformtest::DrivePort;
using mainformtest::FormOnMachine;
using mainformtest::SaveFolder;
using mainformtest::Scenario;

// In the order of the file. The tests compare whole vectors, so a section that is missing,
// repeated or out of place fails them.
const std::vector<std::string> kSectionTitles = {
    "Device Info",   "SSD Info", "Flash Info",    "SMART / Health Information", "Vendor SMART Information",
    "EraseCount",    "FW Param Info", "Bad Block Info"};

// The section titles of a system information file, in order.
std::vector<std::string> SectionTitles(const std::string& text) {
  // Each title stands between two such lines of 90 dashes, 92 characters with the line end.
  const std::string frame = std::string(90, '-') + "\r\n";
  std::vector<std::string> titles;
  for (size_t at = text.find(frame); at != std::string::npos; at = text.find(frame, at)) {
    at += frame.size();
    const size_t end = text.find("\r\n", at);
    titles.push_back(text.substr(at, end - at));
    // Skips the closing line too; otherwise it would be taken for the next opening line and the
    // first line of the section's body for a title. With "Device Info" at the start of the text,
    // the title runs from 92 to 103, the closing line starts at 105 and the search goes on at 197.
    at = text.find(frame, end) + frame.size();  // the dash line under the title
  }
  return titles;
}

// The contents of a drive folder's two reports. A text is empty both for an empty file and for one
// that is not there.
struct DriveFiles {
  std::string systemInfo, uartLog;
};

// The names carry the date and time fixed by SaveFolder, so the folder must have been filled while
// one was alive. A file with another name fails the test, and a missing folder throws.
DriveFiles FilesIn(const fs::path& folder) {
  DriveFiles files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "2026_12_16_9_30_00_SystemInfo.txt") files.systemInfo = testsupport::ReadFile(entry.path().string());
    else if (name == "2026_12_16_9_30_00_UARTLogInfo.txt") files.uartLog = testsupport::ReadFile(entry.path().string());
    else ADD_FAILURE() << "unexpected file " << name;
  }
  return files;
}

// The empty ports put the drives on ports 2 and 5, so the port numbers in the trace differ from
// the list positions 0 and 1 that begin the folder names.
TEST(MainFormSave, SavesEachQualifiedDriveWaitingForThePreviousWorker) {
  const std::string uart = R"("vendor":{"uartLog":{"chunks":["A","B\n","C"]}})";
  FormOnMachine m(Scenario({"null", "null", DrivePort("A", R"("serial":"SN2",)" + uart), "null", "null",
                            DrivePort("B", R"("serial":"SN5")", "ASM2362")}));
  m.form.FormShow();
  SaveFolder folder("velmar_save_ports");
  m.view.folderAnswers.push_back(folder.str());
  trace::Capture trace;
  m.form.SaveUartLogButtonClick();
  m.form.WaitForWorkers();

  const std::string text = trace.Text();
  const size_t first = text.find("######### - g_bInstance is 2\n");
  // The pass waits for the first drive's worker right before it turns to the second drive, and the
  // trace shows the three lines without anything between them.
  EXPECT_LT(first, text.find("thread(0) Wait start!\nthread(0) Wait End!\n######### - g_bInstance is 5\n"));
  // Two drives need one wait: nothing follows the last worker within the pass, and the test's own
  // WaitForWorkers does not trace this line.
  EXPECT_EQ(testsupport::CountOf(text, "Wait start!"), 1u);
  EXPECT_EQ(testsupport::CountOf(text, "Wait End!"), 1u);
  ASSERT_EQ(folder.Folders(), (std::vector<std::string>{"0_SN2(0)", "1_SN5(0)"}));
  const DriveFiles a = FilesIn(folder.path() / "0_SN2(0)");
  const DriveFiles b = FilesIn(folder.path() / "1_SN5(0)");
  EXPECT_EQ(SectionTitles(a.systemInfo), kSectionTitles);
  EXPECT_EQ(SectionTitles(b.systemInfo), kSectionTitles);
  EXPECT_EQ(a.uartLog, "AB\r\nC");  // the chunks as the text stream writes them
  EXPECT_EQ(b.uartLog, "");
  EXPECT_TRUE(m.view.messages.empty());
  EXPECT_EQ(m.layout().CGauge1.Progress(), 100);

  // The menu entry runs the same pass: new folders next to the first ones.
  m.view.folderAnswers.push_back(folder.str());
  m.form.Save1Click();
  m.form.WaitForWorkers();
  // The number in brackets goes up when the folder name is taken, so a second pass into the same
  // place leaves the first reports alone.
  EXPECT_EQ(folder.Folders(), (std::vector<std::string>{"0_SN2(0)", "0_SN2(1)", "1_SN5(0)", "1_SN5(1)"}));
  EXPECT_EQ(m.view.lastPickerCaption, "Please Select Save Path");
}

TEST(MainFormSave, ACancelledPickerOrNoDriveWritesNothing) {
  {
    FormOnMachine m(Scenario({DrivePort("A")}));
    m.form.SetProgramFolder("/opt/velmar");
    m.form.FormShow();
    // Leaves a worker and a filled gauge behind, so that the checks below can tell that even a
    // cancelled pass frees the one and resets the other.
    m.form.DeviceListViewSelectItem(0, true);
    trace::Capture trace;
    m.form.SaveUartLogButtonClick();  // no answer queued: cancelled
    EXPECT_EQ(m.view.lastPickerStart, "/opt/velmar");
    EXPECT_EQ(trace.Text().find("UpdateInfo"), std::string::npos);
    EXPECT_TRUE(m.form.WorkerThreads.empty());  // freed all the same
    EXPECT_EQ(m.layout().CGauge1.Progress(), 0);
  }
  FormOnMachine m(Scenario({"null"}));
  m.form.FormShow();
  SaveFolder folder("velmar_save_none");
  // An answer is ready, so a picker opened by mistake would succeed and leave its caption behind.
  m.view.folderAnswers.push_back(folder.str());
  m.form.SaveUartLogButtonClick();
  EXPECT_EQ(m.view.lastPickerCaption, "");  // no picker without a drive
  EXPECT_TRUE(folder.Folders().empty());
  EXPECT_TRUE(m.layout().Button3.Enabled());
}

// What a save pass saved, for the window's steps after it: the folders of
// that pass alone, each with its system information file. A cancelled pass
// saved nothing; a drive pulled since an earlier pass is not in the next.
TEST(MainFormSave, SavedDrivesAreThoseOfTheLastPassAlone) {
  FormOnMachine m(Scenario({DrivePort("A", R"("serial":"SA")"), DrivePort("B", R"("serial":"SB")")}));
  m.form.FormShow();
  ASSERT_EQ(m.form.Registry().g_ListedDeviceCount(), 2);
  // Returns the folder names in the order of the pass and checks on the way that each report
  // exists and lies directly in its drive's folder.
  auto saved = [&] {
    std::vector<std::string> folders;
    for (const TMainForm::SavedDrive& drive : m.form.SavedDrives()) {
      EXPECT_EQ(fs::path(drive.systemInfoFile).parent_path(), fs::path(drive.folder));
      EXPECT_TRUE(fs::exists(drive.systemInfoFile)) << drive.systemInfoFile;
      folders.push_back(fs::path(drive.folder).filename().string());
    }
    return folders;
  };
  SaveFolder first("velmar_saved_first");
  m.view.folderAnswers.push_back(first.str());
  m.form.SaveUartLogButtonClick();
  m.form.WaitForWorkers();
  ASSERT_EQ(first.Folders().size(), 2u);
  // Folders() is sorted by name while the saved drives come in pass order. They agree because each
  // name begins with the list position, a single digit here.
  EXPECT_EQ(saved(), first.Folders());
  EXPECT_EQ(m.form.SavedDrives().front().folder, (first.path() / first.Folders().front()).string());

  m.form.Save1Click();  // no answer queued: cancelled
  // The list is emptied by the cancelled pass too, so it does not go on showing the drives of the
  // pass before.
  EXPECT_TRUE(m.form.SavedDrives().empty());

  // Moving the device out leaves the port empty, and the local pointer keeps the device alive
  // until the test ends.
  std::unique_ptr<sim::UsbDevice> pulled = std::move(m.sim->Machine().hostControllers[0].rootHub.ports[1].device);
  m.form.DevicesChanged();
  ASSERT_EQ(m.form.Registry().g_ListedDeviceCount(), 1);
  SaveFolder second("velmar_saved_second");
  m.view.folderAnswers.push_back(second.str());
  m.form.SaveUartLogButtonClick();
  m.form.WaitForWorkers();
  ASSERT_EQ(second.Folders().size(), 1u);
  EXPECT_EQ(saved(), second.Folders());
}

// The first drive's failure does not end the pass: its file stops after Device Info, the message
// comes once, and the second drive gets its full set of sections.
TEST(MainFormSave, ADriveWithoutCodeBlockKeepsOnlyDeviceInfo) {
  FormOnMachine m(Scenario({DrivePort("A", R"("serial":"S0","vendor":{"flash":{"planes":0}})"),
                            DrivePort("B", R"("serial":"S1")")}));
  m.form.FormShow();
  SaveFolder folder("velmar_save_codeblock");
  m.view.folderAnswers.push_back(folder.str());
  m.form.SaveUartLogButtonClick();
  m.form.WaitForWorkers();
  EXPECT_EQ(m.view.messages, std::vector<std::string>{"FAIL!!! Can't find code block."});
  const DriveFiles a = FilesIn(folder.path() / "0_S0(0)");
  EXPECT_EQ(SectionTitles(a.systemInfo), std::vector<std::string>{"Device Info"});
  EXPECT_EQ(a.uartLog, "");
  EXPECT_EQ(SectionTitles(FilesIn(folder.path() / "1_S1(0)").systemInfo), kSectionTitles);
}

TEST(MainFormSave, SavesMoreThanSixteenDrivesOneWorkerAtATime) {
  std::vector<std::string> ports;
  for (int i = 0; i < 20; ++i) ports.push_back(DrivePort("D" + std::to_string(i), R"("serial":"S)" + std::to_string(i) + "\""));
  FormOnMachine m(Scenario(ports));
  m.form.FormShow();
  SaveFolder folder("velmar_save_many");
  m.view.folderAnswers.push_back(folder.str());
  m.form.SaveUartLogButtonClick();
  ASSERT_EQ(m.form.WorkerThreads.size(), 20u);
  // Each worker is waited for before the next drive starts, so the first 19 are done when the call
  // returns. Only the last may still be running, which is why it is left out and waited for below.
  for (int i = 0; i < 19; ++i) EXPECT_TRUE(m.form.WorkerThreads[i]->Finished()) << i;
  m.form.WaitForWorkers();
  ASSERT_EQ(folder.Folders().size(), 20u);
  for (int i = 0; i < 20; ++i) {
    // Looked up by name rather than compared with the sorted list, where "10_S10(0)" would come
    // before "2_S2(0)".
    const std::string name = std::to_string(i) + "_S" + std::to_string(i) + "(0)";
    EXPECT_EQ(SectionTitles(FilesIn(folder.path() / name).systemInfo), kSectionTitles) << name;
  }
}

TEST(MainFormSave, FilesThatCannotBeWrittenAreListedOnceAtTheEnd) {
  FormOnMachine m(Scenario({DrivePort("A", R"("serial":"S0")")}));
  m.form.FormShow();
  SaveFolder folder("velmar_save_unwritable");
  const fs::path blocker = folder.path() / "a file";
  // The temporary stream is closed at the end of the statement, so an ordinary file now stands
  // where the chosen path needs a folder and nothing can be created below it.
  std::ofstream(blocker) << "x";
  m.view.folderAnswers.push_back((blocker / "reports").string());
  m.form.SaveUartLogButtonClick();
  m.form.WaitForWorkers();
  // Both files fail, yet there is one box: the failures are gathered during the pass and shown
  // together.
  ASSERT_EQ(m.view.messages.size(), 1u);
  const std::string& message = m.view.messages[0];
  // rfind from position 0 can match only at the very start, so this checks how the message begins.
  EXPECT_EQ(message.rfind("These files of the save pass could not be written:\n", 0), 0u);
  EXPECT_NE(message.find("2026_12_16_9_30_00_SystemInfo.txt"), std::string::npos);
  EXPECT_NE(message.find("2026_12_16_9_30_00_UARTLogInfo.txt"), std::string::npos);
  EXPECT_EQ(m.form.SaveFailures().size(), 2u);
}

}  // namespace
