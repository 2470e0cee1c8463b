// The refresh of a selected drive, its worker and the busy guard.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/window/main_form_fixture.h"

namespace {

using mainformtest::DrivePort;
using mainformtest::FormOnMachine;
using mainformtest::Scenario;

// Looks at the text memos only: the cast yields null for other kinds of component, which are
// skipped. One line in one memo is enough for false, so a readout that stopped halfway is noticed
// whichever memo it had reached.
bool AllMemosEmpty(ui::MainFormLayout& layout) {
  for (ui::Component* component : layout.Components())
    if (auto* memo = dynamic_cast<ui::Memo*>(component); memo && !memo->Lines().empty()) return false;
  return true;
}

// A null entry in WorkerThreads counts as no worker. The refreshes that stop early are checked
// with this rather than with empty(), so a slot left without a thread passes too.
bool NoWorker(const TMainForm& form) {
  for (const auto& worker : form.WorkerThreads)
    if (worker) return false;
  return true;
}

TEST(MainFormRefresh, MovingTheSelectionFreesTheWorkerThenRefreshesTheNewRow) {
  FormOnMachine m(sim::BuiltinScenarioText());
  m.form.FormShow();
  m.form.DeviceListViewSelectItem(0, true);
  ASSERT_EQ(m.form.WorkerThreads.size(), 1u);
  m.form.WaitForWorkers();

  // Starts after the first refresh has ended, so that refresh's own UpdateInfo line is not in the
  // text. The same capture then serves the deselection, which must add none, and the selection of
  // row 1.
  trace::Capture trace;
  m.form.DeviceListViewSelectItem(0, false);
  EXPECT_TRUE(m.form.WorkerThreads.empty());
  EXPECT_EQ(m.layout().CGauge1.Progress(), 0);
  EXPECT_EQ(m.layout().CGauge1.ForeColour(), ui::kYellow);
  EXPECT_EQ(trace.Text().find("UpdateInfo"), std::string::npos);

  m.form.DeviceListViewSelectItem(1, true);
  // The trace names the port, not the row: row 1 of the list is the drive on port 2.
  EXPECT_NE(trace.Text().find("######### - g_bInstance is 2\nUpdateInfo bInstance = 2\n"), std::string::npos);
  EXPECT_EQ(m.layout().DeviceInfoMemo.Lines().at(2), "Model Name : ZR VELMAR SSD 256GB                     ");
  m.form.WaitForWorkers();
  // The worker took the gauge from 60 to 100 and finished it.
  EXPECT_EQ(m.layout().CGauge1.Progress(), 100);
  // A gauge that reaches 100 turns lime and is hidden. One that stops short stays visible, as the
  // test with the failing Identify reads shows at 90.
  EXPECT_EQ(m.layout().CGauge1.ForeColour(), ui::kLime);
  EXPECT_FALSE(m.layout().CGauge1.Visible());
  // The summary holds the loading text until the worker replaces it, so this is checked only after
  // WaitForWorkers.
  EXPECT_NE(m.layout().BadBlockSummaryMemo.Lines().at(0), "Loading......");
  EXPECT_TRUE(m.view.messages.empty());
}

TEST(MainFormRefresh, ShowsTheIdentifyFieldsOfTheDrive) {
  // The first two fields count from zero, so a stored 3 is shown as 4, once in hex and once in
  // decimal. The capacity is a 16-byte number of bytes, set here as two halves: 0x10000000000 is
  // 2^40, and divided by 2^30 that gives 1024.00 GB.
  FormOnMachine m(Scenario({DrivePort("A", R"("identifyController":[{"at":258,"u8":3},{"at":259,"u8":3},
      {"at":280,"u64":"0x10000000000"},{"at":288,"u64":0}])")}));
  m.form.FormShow();
  m.form.DeviceListViewSelectItem(0, true);
  // Device Info is written inside the select call, before the worker matters, so the lines can be
  // read without waiting.
  const std::vector<std::string>& lines = m.layout().DeviceInfoMemo.Lines();
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[16], "Abort Command Limit: 0x4");
  EXPECT_EQ(lines[17], "Asynchronous Event Request Limit: 4");
  EXPECT_EQ(lines[20], "Total NVM Capacity: 1024.00 GB");
}

TEST(MainFormRefresh, ADriveThatSaysItIsALoaderGetsTheMessageAndNoWorker) {
  // The firmware signature in RAM lists it; its Identify data says loader.
  FormOnMachine m(Scenario({DrivePort("A", R"("firmware":"Loader01")")}));
  m.form.FormShow();
  ASSERT_EQ(m.form.Registry().g_ListedDeviceCount(), 1);
  m.form.DeviceListViewSelectItem(0, true);
  EXPECT_EQ(m.view.messages, std::vector<std::string>{"FAIL!!! The SSD doesn't run on system mode now."});
  EXPECT_TRUE(NoWorker(m.form));
  EXPECT_TRUE(AllMemosEmpty(m.layout()));
  // The gauge stays where the refresh stopped: 10 at the loader check, against 20 when the code
  // block is missing, which is noticed one step later.
  EXPECT_EQ(m.layout().CGauge1.Progress(), 10);
}

// With zero planes the search for the code block fails. What was shown before it, the 24 lines of
// Device Info, stays; the memos after it stay empty and no worker is created.
TEST(MainFormRefresh, ACodeBlockThatCannotBeFoundStopsAfterDeviceInfo) {
  FormOnMachine m(Scenario({DrivePort("A", R"("vendor":{"flash":{"planes":0}})")}));
  m.form.FormShow();
  m.form.DeviceListViewSelectItem(0, true);
  EXPECT_EQ(m.view.messages, std::vector<std::string>{"FAIL!!! Can't find code block."});
  EXPECT_EQ(m.layout().DeviceInfoMemo.Lines().size(), 24u);
  EXPECT_TRUE(m.layout().SSDSettingMemo.Lines().empty());
  EXPECT_TRUE(NoWorker(m.form));
  EXPECT_EQ(m.layout().CGauge1.Progress(), 20);
}

TEST(MainFormRefresh, IdentifyFailingLeavesDeviceInfoEmptyAndTheRestRuns) {
  FormOnMachine m(Scenario({DrivePort("A")}));
  m.form.FormShow();
  // The refresh's first two Identify reads (the loader check, then Device
  // Info) are each tried twice; every data phase of them fails.
  const int before = static_cast<int>(m.sim->Drives().Requests().size());
  // The scan in FormShow has already sent requests, so the faults are numbered from the count
  // taken after it. Each try is two requests with the data phase second: two reads of two tries
  // fail at before + 2, 4, 6 and 8.
  auto& faults = m.sim->Machine().hostControllers[0].rootHub.ports[0].device->disk->faults.requests;
  for (int n : {2, 4, 6, 8}) faults.push_back(sim::RequestFault{before + n, sim::CdbKind::JmDataIn, 0, 31});
  m.form.DeviceListViewSelectItem(0, true);
  m.form.WaitForWorkers();
  EXPECT_TRUE(m.layout().DeviceInfoMemo.Lines().empty());
  EXPECT_FALSE(m.layout().SSDSettingMemo.Lines().empty());
  EXPECT_EQ(m.form.WorkerThreads.size(), 1u);
  EXPECT_EQ(m.layout().CGauge1.Progress(), 90);  // one step short, so it stays shown
  EXPECT_TRUE(m.layout().CGauge1.Visible());
}

// One log as the simulated controller hands it out, with the memo lines and message boxes expected
// once the worker has ended.
struct UartCase {
  const char* uartLog;  // the controller's "uartLog" object
  std::vector<std::string> memo;
  std::vector<std::string> messages;
};

class MainFormUart : public ::testing::TestWithParam<UartCase> {};

TEST_P(MainFormUart, TheWorkerShowsTheJoinedLog) {
  const UartCase& c = GetParam();
  // The first piece is made a std::string because two plain character arrays cannot be joined with
  // +.
  FormOnMachine m(Scenario({DrivePort("A", std::string(R"("vendor":{"uartLog":)") + c.uartLog + "}")}));
  m.form.FormShow();
  m.form.DeviceListViewSelectItem(0, true);
  m.form.WaitForWorkers();
  EXPECT_EQ(m.layout().UartLogMemo.Lines(), c.memo);
  EXPECT_EQ(m.view.messages, c.messages);
  // The gauge gets to the end in each case, also when the log is empty or its size is refused.
  EXPECT_EQ(m.layout().CGauge1.Progress(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, MainFormUart,
    ::testing::Values(UartCase{R"({"chunks":[]})", {"NO UART LOG INFO!"}, {}},
                      UartCase{R"({"chunks":[{"text":"A","notReady":3},"B"],"endNotReady":2})", {"AB"}, {}},
                      UartCase{R"({"chunks":["A","B","C"]})", {"ABC"}, {}},
                      UartCase{R"({"chunks":["abc\u0000efghij"]})", {"abc"}, {}},
                      UartCase{R"({"chunks":["A",{"text":"B","size":65537}]})", {"A"}, {"UART log size is incorrect!"}}));

TEST(MainFormProgress, ASavePassStepIsTheShareOfOneListedDrive) {
  struct Case {
    int saveMode, listed, size, step;
  };
  // In a save pass the step is divided by the listed drives and rounded up: 10 / 3 gives 4 and 20
  // / 3 gives 7, so three shares add up to no less than the whole step. Outside a save pass the
  // count is ignored, and with no drive listed the step stays whole instead of being divided by
  // zero.
  for (Case c : {Case{0, 3, 10, 10}, Case{1, 3, 10, 4}, Case{1, 3, 20, 7}, Case{1, 1, 20, 20}, Case{1, 0, 10, 10},
                 Case{1, 0, 20, 20}}) {
    EXPECT_EQ(TMainForm::ProgressStep(c.size, c.saveMode == 1, c.listed), c.step)
        << c.saveMode << " " << c.listed << " " << c.size;
  }
}

// Makes requests of its own while the form processes messages in a refresh.
class InterruptingView : public ui::HeadlessView {
public:
  // Null until the test sets it, so messages processed during FormShow pass through without the
  // extra requests.
  TMainForm* form = nullptr;
  // Both results start at the value the test does not expect, so it fails if the override never
  // got to its requests.
  bool closeAllowed = true;
  bool controlsDisabled = false;
  void ProcessPendingMessages() override {
    HeadlessView::ProcessPendingMessages();
    if (!form || interrupted_) return;
    // Set before the requests below, since one of them may process messages again and come back
    // here.
    interrupted_ = true;
    ui::MainFormLayout& layout = form->Layout();
    controlsDisabled = !layout.DeviceListView.Enabled() && !layout.Button2.Enabled() && !layout.Button3.Enabled() &&
                       !layout.ScanDisk1.Enabled() && !layout.Save1.Enabled();
    form->DeviceListViewSelectItem(1, true);
    form->Button1Click();
    form->SaveUartLogButtonClick();
    closeAllowed = form->CloseQuery();
  }

private:
  bool interrupted_ = false;
};

TEST(MainFormRefresh, RequestsDuringARefreshAreIgnoredAndACloseWaitsForItsEnd) {
  testsupport::ScopedSimBackend sim(sim::BuiltinMachine());
  InterruptingView view;
  TMainForm form(view, *sim);
  form.FormShow();
  // Queued so that a save pass would find an answer and take it. The answer still being there at
  // the end shows that no picker was opened.
  view.folderAnswers.push_back("/nonexistent");
  trace::Capture trace;
  view.form = &form;
  form.DeviceListViewSelectItem(0, true);
  EXPECT_TRUE(view.controlsDisabled);
  EXPECT_FALSE(view.closeAllowed);
  // The one line belongs to row 0; the selection of row 1 made meanwhile would have added a
  // second.
  EXPECT_EQ(testsupport::CountOf(trace.Text(), "UpdateInfo"), 1u);
  EXPECT_TRUE(view.messages.empty());       // no scan ran
  EXPECT_EQ(view.folderAnswers.size(), 1u);  // no save pass asked for a folder
  // The close that was refused during the refresh has been carried out by the time the select call
  // returns.
  EXPECT_TRUE(view.closed);
  EXPECT_TRUE(form.Layout().Button2.Enabled());
  EXPECT_TRUE(form.Layout().DeviceListView.Enabled());
  EXPECT_TRUE(form.CloseQuery());
}

}  // namespace

namespace {

// A drive that stops answering during the refresh the user started: its
// worker sends nothing, the end of the refresh names the drive once, and
// selecting it again sends to it again.
TEST(MainFormRefresh, ADriveThatStopsAnsweringIsNamedAtTheEndAndTriedAgainWhenSelected) {
  FormOnMachine m(Scenario({DrivePort("A", R"("serial":"SA")")}));
  m.form.FormShow();
  ASSERT_EQ(m.form.Registry().g_ListedDeviceCount(), 1);
  const uint8_t port = static_cast<uint8_t>(m.form.Registry().g_ListedPortIndex[0]);
  const std::string path = m.form.PortDrive(static_cast<uint8_t>(port)).DevicePath();
  sim::DiskFaults& faults = m.sim->Drives().Find(path)->Description().faults;
  auto sentToDrive = [&] {
    size_t sent = 0;
    for (const sim::RecordedRequest& request : m.sim->Drives().Requests()) sent += request.path == path;
    return sent;
  };
  const size_t before = sentToDrive();
  // Requests are counted from one, so the nine after before are still answered and the tenth is
  // the first to stall.
  faults.stallFromRequest = static_cast<int>(before) + 10;  // into the parameter readout
  m.form.DeviceListViewSelectItem(0, true);
  m.form.WaitForWorkers();
  // Nine answered requests and three that got no answer; after those the drive counts as stopped
  // and neither the readout nor the worker sends more.
  EXPECT_EQ(sentToDrive(), before + 9 + 3);
  const std::string stopped =
      "The drive PhyN 0 (serial number SA) stopped answering, so its reports are incomplete. Scan again, or select "
      "the drive, to try it again.";
  ASSERT_FALSE(m.view.messages.empty());
  EXPECT_EQ(m.view.messages.back(), stopped);
  EXPECT_EQ(std::count(m.view.messages.begin(), m.view.messages.end(), stopped), 1);
  EXPECT_TRUE(m.form.Outcome(port).stoppedAnswering);

  // Zero turns the stall off, so the drive answers again from here on.
  faults.stallFromRequest = 0;
  m.view.messages.clear();
  // Deselecting frees the old worker, as when the user moves the selection; the new selection then
  // starts afresh.
  m.form.DeviceListViewSelectItem(0, false);
  m.form.DeviceListViewSelectItem(0, true);
  m.form.WaitForWorkers();
  // The streamed text is evaluated only when the check fails, and then there is a first message,
  // so front() is not called on an empty list.
  EXPECT_TRUE(m.view.messages.empty()) << m.view.messages.front();
  EXPECT_FALSE(m.form.Outcome(port).stoppedAnswering);
  EXPECT_FALSE(m.layout().EraseCountMemo.Lines().empty());
}

}  // namespace

namespace {

// A drive claiming 12 channels: the refresh's readout and its worker's
// analysis each trace the limit once, however many reads and reports touch
// the channels.
TEST(MainFormRefresh, TracesEachGeometryLimitOncePerReadoutAndAnalysis) {
  // The patch puts 12 in the byte the channel count is read from, above the 8 the program works
  // with.
  FormOnMachine m(Scenario({DrivePort("A", R"("vendor":{"ram":{"patches":[{"at":"0x4CD","u8":12}]}})")}));
  m.form.FormShow();
  ASSERT_EQ(m.form.Registry().g_ListedDeviceCount(), 1);
  trace::Capture trace;
  m.form.DeviceListViewSelectItem(0, true);
  m.form.WaitForWorkers();
  // The readout ends where the worker is created.
  const std::string text = trace.Text();
  const size_t workerStarts = text.find("Create Thread start\n");
  // Must stop the test here, because substr with npos as its start would throw.
  ASSERT_NE(workerStarts, std::string::npos);
  const std::string limit = "######### - ucChannel 12 out of range, limited to 8\n";
  EXPECT_EQ(testsupport::CountOf(text.substr(0, workerStarts), limit), 1u);
  EXPECT_EQ(testsupport::CountOf(text.substr(workerStarts), limit), 1u);
  // Without this, the single limit line after the split could come from an analysis that broke off
  // early.
  EXPECT_EQ(testsupport::CountOf(trace.Text(), "VP_SysGetBadUnit End\n"), 1u);  // the analysis ran
}

}  // namespace
