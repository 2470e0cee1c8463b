// The live device list in the Win32 window, in this process: which
// WM_DEVICECHANGE broadcasts count, and the form on a simulated machine
// scanning again once per burst, never during a refresh. Drives are pulled
// and plugged by moving the USB device out of its port and back.
#include <windows.h>
#include <commctrl.h>
// <initguid.h> first, so the interface class GUIDs are defined here.
#include <initguid.h>
#include <dbt.h>
#include <winioctl.h>
#include <ntddstor.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/trace.h"
#include "tests/window/main_form_fixture.h"
#include "tests/support/stepped_timer.h"
#include "tests/window_win32/remote_window.h"
#include "window_win32/win32_live_list.h"
#include "window_win32/win32_main_window.h"
#include "window_win32/win32_view.h"

namespace {

DEV_BROADCAST_DEVICEINTERFACE_W InterfaceBroadcast(const GUID& interfaceClass,
                                                   DWORD size = sizeof(DEV_BROADCAST_DEVICEINTERFACE_W),
                                                   DWORD deviceType = DBT_DEVTYP_DEVICEINTERFACE) {
  DEV_BROADCAST_DEVICEINTERFACE_W broadcast{};
  broadcast.dbcc_size = size;
  broadcast.dbcc_devicetype = deviceType;
  broadcast.dbcc_classguid = interfaceClass;
  return broadcast;
}

// Only a disk interface that arrived or has gone counts; a broadcast too short
// for what it says it is leaves a trace line and counts for nothing.
TEST(Win32DiskBroadcast, OnlyADiskInterfaceArrivingOrLeavingCounts) {
  constexpr DWORD kFull = sizeof(DEV_BROADCAST_DEVICEINTERFACE_W);
  constexpr DWORD kUpToClass = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  struct Case {
    const char* name;
    WPARAM event;
    DEV_BROADCAST_DEVICEINTERFACE_W broadcast;
    bool counts;
    bool traced;
  };
  const Case cases[] = {
      {"a disk arrives", DBT_DEVICEARRIVAL, InterfaceBroadcast(GUID_DEVINTERFACE_DISK), true, false},
      {"a disk has gone", DBT_DEVICEREMOVECOMPLETE, InterfaceBroadcast(GUID_DEVINTERFACE_DISK), true, false},
      {"a disk with its class and no name", DBT_DEVICEARRIVAL, InterfaceBroadcast(GUID_DEVINTERFACE_DISK, kUpToClass),
       true, false},
      {"a disk asked to go", DBT_DEVICEQUERYREMOVE, InterfaceBroadcast(GUID_DEVINTERFACE_DISK), false, false},
      {"a disk about to go", DBT_DEVICEREMOVEPENDING, InterfaceBroadcast(GUID_DEVINTERFACE_DISK), false, false},
      {"a volume interface", DBT_DEVICEARRIVAL, InterfaceBroadcast(GUID_DEVINTERFACE_VOLUME), false, false},
      {"a volume", DBT_DEVICEARRIVAL, InterfaceBroadcast(GUID_DEVINTERFACE_DISK, kFull, DBT_DEVTYP_VOLUME), false,
       false},
      {"size 0", DBT_DEVICEARRIVAL, InterfaceBroadcast(GUID_DEVINTERFACE_DISK, 0), false, true},
      {"shorter than the header", DBT_DEVICEARRIVAL,
       InterfaceBroadcast(GUID_DEVINTERFACE_DISK, sizeof(DEV_BROADCAST_HDR) - 1), false, true},
      {"the header alone", DBT_DEVICEARRIVAL, InterfaceBroadcast(GUID_DEVINTERFACE_DISK, sizeof(DEV_BROADCAST_HDR)),
       false, true},
      {"the class cut short", DBT_DEVICEREMOVECOMPLETE, InterfaceBroadcast(GUID_DEVINTERFACE_DISK, kUpToClass - 1),
       false, true},
  };
  std::string traced;
  const int sink = trace::AddSink([&](std::string_view text) { traced += text; });
  for (const Case& c : cases) {
    traced.clear();
    EXPECT_EQ(ui::IsDiskArrivalOrRemoval(c.event, reinterpret_cast<LPARAM>(&c.broadcast)), c.counts) << c.name;
    EXPECT_EQ(traced.find("ignored") != std::string::npos, c.traced) << c.name << ": " << traced;
  }
  traced.clear();
  EXPECT_FALSE(ui::IsDiskArrivalOrRemoval(DBT_DEVICEARRIVAL, 0));
  EXPECT_NE(traced.find("ignored"), std::string::npos);
  EXPECT_FALSE(ui::IsDiskArrivalOrRemoval(DBT_DEVNODES_CHANGED, 0));
  trace::RemoveSink(sink);
}

// Registering for the system's disk broadcasts on a window of this process,
// and letting go of them.
TEST(Win32DiskBroadcast, TheWindowRegistersForDiskBroadcastsUntilStopped) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
  ASSERT_NE(window, nullptr);
  {
    ui::Win32LiveList watching(window, [] { return false; }, [] {}, true);
    EXPECT_TRUE(watching.Watching());
    watching.Stop();
    EXPECT_FALSE(watching.Watching());
    ui::Win32LiveList quiet(window, [] { return false; }, [] {}, false);
    EXPECT_FALSE(quiet.Watching());
  }
  DestroyWindow(window);
}

// The form on a machine with two drives on one root hub, shown in the Win32
// window, its list following the disks on a clock the test steps.
class Win32LiveListTest : public testing::Test {
protected:
  static constexpr int64_t kQuietMs = ui::LiveListScheduler::kQuietMs;
  static constexpr int64_t kBusyPollMs = ui::LiveListScheduler::kBusyPollMs;

  struct View : ui::Win32View {
    std::function<void(ui::Component&)> onChange;
    void ComponentChanged(ui::Component& component) override {
      Win32View::ComponentChanged(component);
      if (onChange) onChange(component);
    }
  };

  Win32LiveListTest()
      : sim(sim::ParseScenario(mainformtest::Scenario({mainformtest::DrivePort("USB0001", R"("serial":"SNAAAA0001")"),
                                                       mainformtest::DrivePort("USB0002", R"("serial":"SNBBBB0002")")}))),
        form(view, *sim) {}

  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    window = std::make_unique<ui::Win32MainWindow>(form.Layout(), form);
    ASSERT_NE(window->Handle(), nullptr);
    view.Attach(window.get());
    window->FollowDisks([this] { return form.ScanMustWait(); },
                        [this] {
                          rescansBusy.push_back(form.ScanMustWait());
                          eraseCountsBeforeRescan = form.Layout().EraseCountMemo.Text();
                          form.DevicesChanged();
                        },
                        false, {kQuietMs, kBusyPollMs, clock});
  }
  void TearDown() override {
    view.onChange = nullptr;
    form.WaitForWorkers();
    view.Attach(nullptr);
    window.reset();
  }

  // Shows the window and waits for the form's first scan to list rows.
  void Start(int rows) {
    window->Show();
    ASSERT_TRUE(Pump([&] { return Rows() == rows; }, 5000)) << Rows();
  }
  bool Pump(const std::function<bool()>& done, int ms) {
    return remote::WaitUntil(
        [&] {
          view.ProcessPendingMessages();
          return done();
        },
        ms);
  }
  // The rows the window's list shows, once it has handled what was posted.
  int Rows() {
    view.ProcessPendingMessages();
    return ListView_GetItemCount(window->WindowOf(form.Layout().DeviceListView));
  }
  sim::Port& Port(int n) { return sim->Machine().hostControllers[0].rootHub.ports[n]; }
  void Pull(int n) { pulled[n] = std::move(Port(n).device); }
  void Plug(int n) { Port(n).device = std::move(pulled[n]); }
  void Broadcast(WPARAM event, const void* data) {
    SendMessageW(window->Handle(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(data));
  }
  void DiskBroadcast(WPARAM event) {
    const DEV_BROADCAST_DEVICEINTERFACE_W disk = InterfaceBroadcast(GUID_DEVINTERFACE_DISK);
    Broadcast(event, &disk);
  }

  testsupport::ScopedSimBackend sim;
  View view;
  TMainForm form;
  std::shared_ptr<testsupport::SteppedTimer> clock = std::make_shared<testsupport::SteppedTimer>();
  std::unique_ptr<ui::Win32MainWindow> window;
  std::unique_ptr<sim::UsbDevice> pulled[2];
  // For each rescan, whether the form was busy when it ran.
  std::vector<bool> rescansBusy;
  std::string eraseCountsBeforeRescan;
};

TEST_F(Win32LiveListTest, ARemovalAndAnArrivalEachRescanOnceAfterTheQuietTime) {
  Start(2);
  Pull(1);
  DiskBroadcast(DBT_DEVICEREMOVECOMPLETE);
  clock->Advance(kQuietMs - 1);
  EXPECT_TRUE(rescansBusy.empty());
  EXPECT_EQ(Rows(), 2);
  clock->Advance(1);
  ASSERT_EQ(rescansBusy.size(), 1u);
  EXPECT_EQ(Rows(), 1);

  Plug(1);
  DiskBroadcast(DBT_DEVICEARRIVAL);
  clock->Advance(kQuietMs);
  ASSERT_EQ(rescansBusy.size(), 2u);
  EXPECT_EQ(Rows(), 2);
  clock->Advance(10 * kQuietMs);
  EXPECT_FALSE(clock->Armed());
  EXPECT_EQ(rescansBusy, (std::vector<bool>{false, false}));
}

// A drive pulled and pushed back in, its partitions and volumes announced
// too: one rescan, the quiet time after the last broadcast.
TEST_F(Win32LiveListTest, ABurstOfBroadcastsGivesOneRescan) {
  Start(2);
  Pull(0);
  const WPARAM events[] = {DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL,
                           DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEREMOVECOMPLETE};
  for (WPARAM event : events) {
    DiskBroadcast(event);
    clock->Advance(kQuietMs - 1);
  }
  EXPECT_TRUE(rescansBusy.empty());
  clock->Advance(1);
  clock->Advance(10 * kQuietMs);
  EXPECT_EQ(rescansBusy, std::vector<bool>{false});
  EXPECT_EQ(Rows(), 1);
}

TEST_F(Win32LiveListTest, MalformedAndForeignBroadcastsRescanNothing) {
  Start(2);
  Pull(0);
  const DEV_BROADCAST_DEVICEINTERFACE_W broadcasts[] = {
      InterfaceBroadcast(GUID_DEVINTERFACE_DISK, sizeof(DEV_BROADCAST_HDR)),
      InterfaceBroadcast(GUID_DEVINTERFACE_DISK, 0),
      InterfaceBroadcast(GUID_DEVINTERFACE_VOLUME),
      InterfaceBroadcast(GUID_DEVINTERFACE_DISK, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W), DBT_DEVTYP_VOLUME),
  };
  for (const auto& broadcast : broadcasts) Broadcast(DBT_DEVICEARRIVAL, &broadcast);
  Broadcast(DBT_DEVICEARRIVAL, nullptr);
  DiskBroadcast(DBT_DEVICEQUERYREMOVE);
  Broadcast(DBT_DEVNODES_CHANGED, nullptr);
  EXPECT_FALSE(clock->Armed());
  clock->Advance(10 * kQuietMs);
  EXPECT_TRUE(rescansBusy.empty());
  EXPECT_EQ(Rows(), 2);
}

// Other threads (the simulated machine's, say) announce through the window.
TEST_F(Win32LiveListTest, DisksChangedFromOtherThreadsGivesOneRescan) {
  Start(2);
  Pull(1);
  std::thread announcer([&] {
    for (int i = 0; i < 3; ++i) window->DisksChanged();
  });
  announcer.join();
  view.ProcessPendingMessages();  // the three announcements, posted already
  EXPECT_TRUE(clock->Armed());
  clock->Advance(kQuietMs);
  clock->Advance(10 * kQuietMs);
  EXPECT_EQ(rescansBusy, std::vector<bool>{false});
  EXPECT_EQ(Rows(), 1);
}

// A drive plugged while a refresh runs, announced then and quiet long enough:
// no rescan until the refresh and its worker have ended, then one that lists
// it and keeps the refreshed drive's tabs.
TEST_F(Win32LiveListTest, AnArrivalDuringARefreshWaitsForItsEnd) {
  Pull(1);
  Start(1);
  bool announcedDuringRefresh = false;
  view.onChange = [&](ui::Component& component) {
    if (&component != &form.Layout().EraseCountMemo || announcedDuringRefresh) return;
    announcedDuringRefresh = true;
    EXPECT_TRUE(form.ScanMustWait());
    Plug(1);
    DiskBroadcast(DBT_DEVICEARRIVAL);
    clock->Advance(kQuietMs + kBusyPollMs);  // the quiet time passes while the refresh still runs
    EXPECT_TRUE(rescansBusy.empty());
    EXPECT_EQ(clock->Left(), kBusyPollMs);
  };
  ui::ListView& list = form.Layout().DeviceListView;
  list.SetSelected(0);
  form.DeviceListViewSelectItem(0, true);
  view.onChange = nullptr;
  ASSERT_TRUE(announcedDuringRefresh);
  form.WaitForWorkers();
  ASSERT_TRUE(Pump([&] { return !form.ScanMustWait(); }, 5000));
  EXPECT_TRUE(rescansBusy.empty());
  clock->Advance(kBusyPollMs);
  clock->Advance(10 * kQuietMs);
  EXPECT_EQ(rescansBusy, std::vector<bool>{false});
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_FALSE(eraseCountsBeforeRescan.empty());
  EXPECT_TRUE(form.Layout().EraseCountMemo.Text() == eraseCountsBeforeRescan) << "the rescan changed the erase counts";
}

}  // namespace
