// The live device list: when a scan follows the system's announcements, and
// what the scan keeps of the selected drive.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/window/main_form_fixture.h"
#include "transport/scsi_pass_through.h"
#include "window/live_list.h"

namespace {

using ui::LiveListScheduler;

// Announcements at the given times and checks (time, busy) in order: how
// many scans ran, and when.
TEST(LiveListScheduler, OneScanPerBurstAndNoneWhileBusy) {
  struct Event {
    int64_t at;
    bool notify;  // else a check
    bool busy;
    bool scans;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
  } cases[] = {
      {"an arrival scans once the quiet time has passed",
       {{0, true, false, false}, {499, false, false, false}, {500, false, false, true}, {900, false, false, false}}},
      {"a burst of ten announcements gives one scan, after the last",
       {{0, true, false, false}, {100, true, false, false}, {200, true, false, false}, {300, true, false, false},
        {400, true, false, false}, {500, true, false, false}, {600, true, false, false}, {700, true, false, false},
        {800, true, false, false}, {900, true, false, false}, {1000, false, false, false}, {1400, false, false, true},
        {2000, false, false, false}}},
      {"an arrival and a removal apart give two scans",
       {{0, true, false, false}, {600, false, false, true}, {1000, true, false, false}, {1600, false, false, true}}},
      {"an arrival during a refresh waits until the refresh has ended",
       {{0, true, true, false}, {600, false, true, false}, {5000, false, true, false}, {5100, false, false, true},
        {5200, false, false, false}}},
      {"nothing announced, nothing scanned", {{0, false, false, false}, {10000, false, false, false}}},
  };
  for (const Case& c : cases) {
    LiveListScheduler scheduler;
    for (const Event& e : c.events) {
      if (e.notify) {
        scheduler.Notify(e.at);
        EXPECT_TRUE(scheduler.Pending()) << c.name;
      } else {
        EXPECT_EQ(scheduler.TakeDue(e.at, e.busy), e.scans) << c.name << " at " << e.at;
      }
    }
  }
}

TEST(LiveListScheduler, WaitsTheQuietTimeThenPollsWhileBusy) {
  LiveListScheduler scheduler(500);
  EXPECT_EQ(scheduler.WaitMs(0), -1);
  scheduler.Notify(1000);
  EXPECT_EQ(scheduler.WaitMs(1000), 500);
  EXPECT_EQ(scheduler.WaitMs(1300), 200);
  EXPECT_EQ(scheduler.WaitMs(4000), 100);  // quiet long since, the window busy: look again soon
  EXPECT_TRUE(scheduler.TakeDue(4000, false));
  EXPECT_EQ(scheduler.WaitMs(4000), -1);
}

// The form on a machine with two drives on one root hub; drives are pulled
// and plugged by moving the USB device out of its port and back.
class DevicesChangedTest : public ::testing::Test {
protected:
  struct View : ui::HeadlessView {
    std::function<void(ui::Component&)> onChange;
    void ComponentChanged(ui::Component& component) override {
      HeadlessView::ComponentChanged(component);
      if (onChange) onChange(component);
    }
  };

  DevicesChangedTest()
      : sim(sim::ParseScenario(mainformtest::Scenario({mainformtest::DrivePort("USB0001", R"("serial":"SNAAAA0001")"),
                                                       mainformtest::DrivePort("USB0002", R"("serial":"SNBBBB0002")")}))),
        form(view, *sim) {}

  sim::Port& Port(int n) { return sim->Machine().hostControllers[0].rootHub.ports[n]; }
  void Pull(int n) { pulled[n] = std::move(Port(n).device); }
  void Plug(int n) { Port(n).device = std::move(pulled[n]); }
  ui::ListView& List() { return form.Layout().DeviceListView; }
  void Select(int row) {
    List().SetSelected(row);
    form.DeviceListViewSelectItem(row, true);
    form.WaitForWorkers();
    view.ProcessPendingMessages();
  }
  // The selected row's serial number, without the blanks Identify pads it with.
  std::string SelectedSerial() {
    if (List().Selected() < 0) return "";
    std::string serial = List().Items()[List().Selected()].subItems.at(1);
    serial.erase(0, serial.find_first_not_of(' '));
    serial.erase(serial.find_last_not_of(' ') + 1);
    return serial;
  }

  testsupport::ScopedSimBackend sim;
  View view;
  TMainForm form;
  std::unique_ptr<sim::UsbDevice> pulled[2];
};

TEST_F(DevicesChangedTest, RemovalOfAnotherDriveKeepsTheSelectedDrivesTabs) {
  form.FormShow();
  ASSERT_EQ(List().Items().size(), 2u);
  Select(1);
  ASSERT_EQ(SelectedSerial(), "SNBBBB0002");
  const std::string eraseCounts = form.Layout().EraseCountMemo.Text();
  ASSERT_FALSE(eraseCounts.empty());
  const std::string summary = form.Layout().BadBlockSummaryMemo.Text();
  ASSERT_FALSE(form.ScanMustWait());
  Pull(0);
  form.DevicesChanged();
  ASSERT_EQ(List().Items().size(), 1u);
  EXPECT_EQ(SelectedSerial(), "SNBBBB0002");
  EXPECT_EQ(form.Layout().EraseCountMemo.Text(), eraseCounts);
  EXPECT_EQ(form.Layout().BadBlockSummaryMemo.Text(), summary);
  EXPECT_TRUE(view.messages.empty());  // no "Device scan is finished"
  // It comes back: listed again, the selection still on the same drive.
  Plug(0);
  form.DevicesChanged();
  ASSERT_EQ(List().Items().size(), 2u);
  EXPECT_EQ(SelectedSerial(), "SNBBBB0002");
  EXPECT_EQ(form.Layout().EraseCountMemo.Text(), eraseCounts);
}

TEST_F(DevicesChangedTest, RemovalOfTheSelectedDriveEmptiesTheTabs) {
  form.FormShow();
  Select(0);
  ASSERT_FALSE(form.Layout().EraseCountMemo.Text().empty());
  Pull(0);
  form.DevicesChanged();
  ASSERT_EQ(List().Items().size(), 1u);
  EXPECT_EQ(List().Selected(), -1);
  EXPECT_TRUE(form.Layout().EraseCountMemo.Text().empty());
  EXPECT_TRUE(form.Layout().BadBlockSummaryMemo.Text().empty());
}

// A drive plugged while a refresh runs is not scanned for then; once the
// refresh and its worker have ended, the scan lists it and the refreshed
// drive keeps its tabs.
TEST_F(DevicesChangedTest, AnArrivalDuringARefreshWaitsForItsEnd) {
  Pull(1);
  form.FormShow();
  ASSERT_EQ(List().Items().size(), 1u);
  bool triedDuringRefresh = false;
  view.onChange = [&](ui::Component& component) {
    if (&component != &form.Layout().EraseCountMemo || triedDuringRefresh) return;
    triedDuringRefresh = true;
    Plug(1);
    EXPECT_TRUE(form.ScanMustWait());
    form.DevicesChanged();  // refused: the refresh is running
    EXPECT_EQ(List().Items().size(), 1u);
  };
  Select(0);
  view.onChange = nullptr;
  ASSERT_TRUE(triedDuringRefresh);
  EXPECT_EQ(List().Items().size(), 1u);
  ASSERT_FALSE(form.ScanMustWait());
  const std::string eraseCounts = form.Layout().EraseCountMemo.Text();
  form.DevicesChanged();
  ASSERT_EQ(List().Items().size(), 2u);
  EXPECT_EQ(SelectedSerial(), "SNAAAA0001");
  EXPECT_EQ(form.Layout().EraseCountMemo.Text(), eraseCounts);
}

// A drive that stopped answering: the live list's rescans send it nothing
// more, however many other drives come and go (each request would hold the
// window for its whole time-out), until it leaves and comes back itself; the
// user's ScanDisk tries it afresh.
TEST_F(DevicesChangedTest, ADriveThatStoppedAnsweringIsTriedAgainOnlyWhenItCameBackOrByScanDisk) {
  form.FormShow();
  ASSERT_EQ(List().Items().size(), 2u);
  const uint8_t port = static_cast<uint8_t>(form.Registry().g_ListedPortIndex[0]);
  const std::string path = form.PortDrive(port).DevicePath();
  sim::DiskFaults& faults = sim->Drives().Find(path)->Description().faults;
  auto sentToDrive = [&] {
    size_t sent = 0;
    for (const sim::RecordedRequest& request : sim->Drives().Requests()) sent += request.path == path;
    return sent;
  };
  faults.stallFromRequest = static_cast<int>(sentToDrive()) + 1;
  Select(0);
  ASSERT_TRUE(DriveStoppedAnswering(form.PortDrive(port)));
  const size_t stopped = sentToDrive();

  // The other drive leaves and comes back, announced by the system.
  Pull(1);
  form.DevicesChanged();
  Plug(1);
  form.DevicesChanged();
  EXPECT_EQ(sentToDrive(), stopped);
  ASSERT_FALSE(List().Items().empty());
  EXPECT_NE(List().Items().back().subItems.at(1).find("SNBBBB0002"), std::string::npos);

  // The drive itself leaves and comes back: tried afresh.
  Pull(0);
  form.DevicesChanged();
  EXPECT_EQ(sentToDrive(), stopped);
  Plug(0);
  form.DevicesChanged();
  EXPECT_GT(sentToDrive(), stopped);
  // It still does not answer: tried until it has stopped answering again,
  // then no more.
  for (int i = 0; i < kTimeOutsInARow && !DriveStoppedAnswering(form.PortDrive(port)); ++i) form.DevicesChanged();
  ASSERT_TRUE(DriveStoppedAnswering(form.PortDrive(port)));
  const size_t stoppedAgain = sentToDrive();
  form.DevicesChanged();
  EXPECT_EQ(sentToDrive(), stoppedAgain);

  // The user's ScanDisk tries every drive.
  form.Button1Click();
  EXPECT_GT(sentToDrive(), stoppedAgain);
}

}  // namespace
