// The whole window on the built-in simulated machine, driven through its
// real widgets: the scan at start, a row click, ScanDisk, Save; and on a
// machine whose timeline pulls and plugs drives.
#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/window_capture.h"
#include "platform/capture/capture_backends.h"
#include "sim/scenario.h"
#include "window/headless_view.h"
#include "tests/support/save_folder.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/stepped_timer.h"
#include "tests/support/test_files.h"
#include "tests/window_qt/qt_test_support.h"
#include "window/main_form.h"
#include "window_qt/qt_main_window.h"
#include "window_qt/qt_text.h"
#include "window_qt/qt_view.h"
#include "window_qt/qt_live_list.h"
#include "window_qt/qt_save_pictures.h"
#ifdef VELMAR_HISTORY
#include "app/history_window.h"
#include "history/history_store.h"
#include "window_qt/qt_keep_history.h"
#endif
#include "window_qt/qt_wear_map.h"
#include "window_qt/window_image.h"
#include "reports/report_files.h"

namespace {

// Answers every modal dialog while it lives: message boxes are recorded and
// closed, the folder picker gets the folder (or is cancelled without one).
class DialogAnswerer {
public:
  std::vector<std::string> messages;
  std::string folder;
  std::string pickerCaption;

  DialogAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }

private:
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      messages.push_back(box->text().toStdString());
      box->accept();
    } else if (auto* picker = qobject_cast<QFileDialog*>(modal)) {
      pickerCaption = picker->windowTitle().toStdString();
      if (folder.empty()) {
        picker->reject();
        return;
      }
      picker->setDirectory(QString::fromStdString(folder));
      picker->selectFile(QString::fromStdString(folder));
      QMetaObject::invokeMethod(picker, "accept");
    }
  }
  QTimer timer_;
};

// The Qt view, noting every text the worker's memos are given.
class RecordingView : public ui::QtView {
public:
  std::vector<std::string> summaryTexts, uartTexts;
  const ui::Component* summary = nullptr;
  const ui::Component* uart = nullptr;
  std::function<void(ui::Component&)> onChange;

  void ComponentChanged(ui::Component& component) override {
    if (onChange) onChange(component);
    if (&component == summary) summaryTexts.push_back(static_cast<ui::Memo&>(component).Text());
    if (&component == uart) uartTexts.push_back(static_cast<ui::Memo&>(component).Text());
    QtView::ComponentChanged(component);
  }
};

bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QTest::qWait(5);
  }
  return true;
}

class VelmarWindow : public testing::Test {
protected:
  explicit VelmarWindow(sim::Machine machine = sim::BuiltinMachine())
      : sim(std::move(machine)),
        form(view, *sim),
        window(form.Layout(), form) {
    view.Attach(&window);
    view.summary = &form.Layout().BadBlockSummaryMemo;
    view.uart = &form.Layout().UartLogMemo;
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  template <class W>
  W& Widget(const ui::Component& component) {
    W* widget = qobject_cast<W*>(window.WidgetOf(component));
    if (widget == nullptr) throw std::logic_error("no widget of that kind for " + component.Name());
    return *widget;
  }
  ui::MainFormLayout& layout() { return form.Layout(); }
  QTreeWidget& List() { return Widget<QTreeWidget>(layout().DeviceListView); }
  QString MemoText(const ui::Memo& memo) {
    window.ShowPendingMemos();
    return Widget<QPlainTextEdit>(memo).toPlainText();
  }
  void ClickRow(int row) {
    QTreeWidget& list = List();
    const QRect rect = list.visualItemRect(list.topLevelItem(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(list.currentItem(), list.topLevelItem(row)) << rect.x() << "," << rect.y();
  }
  // The worker of the last refresh has handed over its UART log.
  bool WorkerDone() {
    return WaitUntil([&] {
      return !form.WorkerThreads.empty() && form.WorkerThreads.back()->Finished() &&
             form.WorkerThreads.back()->handedOver;
    });
  }

  testsupport::ScopedSimBackend sim;
  DialogAnswerer dialogs;
  RecordingView view;
  TMainForm form;
  ui::QtMainWindow window;
  testsupport::FixedClock clock;
};

// At start the window scans: one row per drive in system firmware.
TEST_F(VelmarWindow, TheListFillsAtStart) {
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  EXPECT_EQ(window.windowTitle(), "ZR Velmar Utility Tool V0.05b");
  QTreeWidgetItem& first = *List().topLevelItem(0);
  EXPECT_EQ(first.text(0), "1");
  EXPECT_EQ(first.text(1), "ZR VELMAR SSD 512GB");
  EXPECT_EQ(first.text(2), "ZR22110A00013A42");
  EXPECT_EQ(first.text(5), " USB ");
  EXPECT_TRUE(dialogs.messages.empty());
}

// A row click refreshes every tab; the worker's memos say "Loading......"
// until it hands over, and the gauge ends lime and hidden.
TEST_F(VelmarWindow, ARowClickFillsEveryTab) {
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  view.summaryTexts.clear();
  view.uartTexts.clear();
  ClickRow(0);
  ASSERT_TRUE(WorkerDone());
  // Cleared, "Loading......" while the worker runs, then the worker's text.
  ASSERT_GE(view.summaryTexts.size(), 2u);
  EXPECT_EQ(view.summaryTexts[view.summaryTexts.size() - 2], "Loading......\r\n");
  ASSERT_GE(view.uartTexts.size(), 2u);
  EXPECT_EQ(view.uartTexts[view.uartTexts.size() - 2], "Loading......\r\n");
  EXPECT_TRUE(MemoText(layout().DeviceInfoMemo).contains("ZR VELMAR SSD 512GB"));
  EXPECT_FALSE(MemoText(layout().SSDSettingMemo).isEmpty());
  EXPECT_FALSE(MemoText(layout().FlashInfoMemo).isEmpty());
  EXPECT_FALSE(MemoText(layout().FwInfoMemo).isEmpty());
  EXPECT_FALSE(MemoText(layout().EraseCountMemo).isEmpty());
  EXPECT_FALSE(MemoText(layout().SmartInfoMemo).isEmpty());
  EXPECT_TRUE(WaitUntil([&] { return MemoText(layout().BadBlockSummaryMemo).contains("SUM"); }));
  EXPECT_TRUE(MemoText(layout().DetailedBadBlockInfoMemo).contains("Physical Bad Block"));
  EXPECT_TRUE(MemoText(layout().UartLogMemo).contains("NVMe ready"));
  EXPECT_FALSE(Widget<QTableWidget>(layout().StandardSmartInfoStringGrid).item(0, 1) == nullptr);

  auto& gauge = Widget<QProgressBar>(layout().CGauge1);
  ASSERT_TRUE(WaitUntil([&] { return !gauge.isVisible(); }));
  EXPECT_EQ(gauge.palette().color(QPalette::Highlight), QColor(0, 255, 0));
  EXPECT_TRUE(dialogs.messages.empty());

  // Pictures of the window with the drive selected, one per tab (artefacts
  // of the test run).
  auto& tabs = Widget<QTabWidget>(layout().PageControl1);
  for (int tab = 0; tab < tabs.count(); ++tab) {
    tabs.setCurrentIndex(tab);
    QCoreApplication::processEvents();
    const QString path =
        QStringLiteral(VELMAR_TEST_IMAGE_DIR "/velmar_%1_tab%2.png").arg(QGuiApplication::platformName()).arg(tab + 1);
    EXPECT_TRUE(ui::SaveWindowImage(window, path)) << path.toStdString();
  }
}

// The "Wear Map" tab of each built-in drive: the map holds the erase count
// report's cells and the bad block report's marks, a hover names the cell,
// and the pictures land in the build folder (velmar_<platform>_wear_map_drive*.png).
TEST_F(VelmarWindow, WearMapTabShowsEachDrivesReports) {
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  auto& tabs = Widget<QTabWidget>(layout().PageControl1);
  ASSERT_EQ(tabs.count(), 7);
  EXPECT_EQ(tabs.tabText(6), "Wear Map");
  ui::QtWearMap& map = *window.WearMap();
  for (int row = 0; row < 2; ++row) {
    const QString modelName = List().topLevelItem(row)->text(1);
    ClickRow(row);
    // The selection is delivered from the event loop: this row's refresh has
    // run once its model is in the Device Info memo.
    ASSERT_TRUE(WaitUntil([&] { return MemoText(layout().DeviceInfoMemo).contains(modelName); }));
    ASSERT_TRUE(WorkerDone());
    ASSERT_TRUE(WaitUntil([&] { return MemoText(layout().BadBlockSummaryMemo).contains("SUM"); }));
    tabs.setCurrentIndex(6);
    QCoreApplication::processEvents();
    map.repaint();
    const wearmap::WearMap& model = map.Map();
    EXPECT_EQ(model.Rows() + 1, static_cast<int>(layout().EraseCountMemo.Lines().size()));
    EXPECT_GT(model.Columns(), 0);
    size_t marks = 0;
    for (const auto& lane : model.Lanes()) marks += lane.marks.size();
    EXPECT_GT(marks, 0u) << "row " << row;
    // The form's page stays the one it knew; the seventh is the window's own.
    EXPECT_LT(layout().PageControl1.ActivePage(), 6);
    // A hover over the top left cell names unit 0 of CH 0 / CE 0.
    bool found = false;
    for (int y = 0; y < map.height() && !found; y += 2)
      for (int x = 0; x < map.width() && !found; x += 2)
        found = map.HoverText(QPoint(x, y)).startsWith("Unit 0000  CH 0 / CE 0  ");
    EXPECT_TRUE(found);
    EXPECT_TRUE(map.HoverText(QPoint(0, 0)).isEmpty());
    const QString path = QStringLiteral(VELMAR_TEST_IMAGE_DIR "/velmar_%1_wear_map_drive%2.png")
                             .arg(QGuiApplication::platformName())
                             .arg(row + 1);
    EXPECT_TRUE(ui::SaveWindowImage(window, path)) << path.toStdString();
    tabs.setCurrentIndex(0);
  }
}

// A grid column the user dragged wider keeps its width when the next drive's
// refresh fills the grid again; a picture of the SMART tab after the drag
// (velmar_<platform>_smart_dragged.png).
TEST_F(VelmarWindow, AGridColumnDraggedWiderStaysSoForTheNextDrive) {
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  ClickRow(0);
  ASSERT_TRUE(WorkerDone());
  Widget<QTabWidget>(layout().PageControl1).setCurrentIndex(3);
  QCoreApplication::processEvents();
  auto& table = Widget<QTableWidget>(layout().StandardSmartInfoStringGrid);
  QWidget* viewport = table.viewport();
  const int fitted = table.columnWidth(1);
  ASSERT_GE(fitted, 241);
  // The line after column 1, where the table itself puts that column's end.
  const QHeaderView& columns = *table.horizontalHeader();
  const int line = columns.sectionPosition(1) + columns.sectionSize(1) - columns.offset();
  table.clearSelection();
  QTest::mousePress(viewport, Qt::LeftButton, {}, {line, 40});
  // The press caught the line: it holds it with the resize cursor and
  // selects no cell.
  EXPECT_TRUE(viewport->testAttribute(Qt::WA_SetCursor));
  EXPECT_EQ(viewport->cursor().shape(), Qt::SizeHorCursor);
  EXPECT_TRUE(table.selectedItems().isEmpty());
  QTest::mouseMove(viewport, {line + 30, 44});
  QTest::mouseMove(viewport, {line + 60, 48});
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, {line + 60, 48});
  EXPECT_EQ(table.columnWidth(1), fitted + 60);
  const QString path =
      QStringLiteral(VELMAR_TEST_IMAGE_DIR "/velmar_%1_smart_dragged.png").arg(QGuiApplication::platformName());
  EXPECT_TRUE(ui::SaveWindowImage(window, path)) << path.toStdString();

  const QString modelName = List().topLevelItem(1)->text(1);
  ClickRow(1);
  ASSERT_TRUE(WaitUntil([&] { return MemoText(layout().DeviceInfoMemo).contains(modelName); }));
  ASSERT_TRUE(WorkerDone());
  ASSERT_NE(table.item(0, 1), nullptr);
  EXPECT_FALSE(table.item(0, 1)->text().isEmpty());
  EXPECT_EQ(table.columnWidth(1), fitted + 60);
  EXPECT_TRUE(dialogs.messages.empty());
}

// The live list in the window, on a clock the test steps: the ASM2362 drive
// pulled and plugged back as the system would announce it, a burst at a
// time. One rescan per burst, once the announcements have been quiet for the
// quiet time, none while a refresh runs, and the selected drive keeps its
// tabs.
TEST_F(VelmarWindow, LiveListRescansOncePerBurstAndNeverDuringARefresh) {
  constexpr int64_t kQuietMs = ui::LiveListScheduler::kQuietMs;
  constexpr int64_t kBusyPollMs = ui::LiveListScheduler::kBusyPollMs;
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  sim::Port* asmPort = nullptr;
  for (sim::HostController& controller : sim->Machine().hostControllers)
    sim::ForEachHub(controller.rootHub, 0, [&](sim::Hub& hub, int) {
      for (sim::Port& port : hub.ports)
        if (port.device && port.device->serial == "ASM000000000003DF") asmPort = &port;
    });
  ASSERT_NE(asmPort, nullptr);
  auto clock = std::make_shared<testsupport::SteppedTimer>();
  ui::QtLiveList live([&] { return form.ScanMustWait(); }, [&] { form.DevicesChanged(); },
                      {kQuietMs, kBusyPollMs, clock});
  ClickRow(0);
  ASSERT_TRUE(WorkerDone());
  const QString eraseCounts = MemoText(layout().EraseCountMemo);

  // Removal: a burst of announcements (the disk and its partitions), each
  // before the quiet time since the last has passed.
  std::unique_ptr<sim::UsbDevice> pulled = std::move(asmPort->device);
  for (int i = 0; i < 5; ++i) {
    live.Notify();
    clock->Advance(kQuietMs - 1);
  }
  EXPECT_EQ(live.Rescans(), 0);
  EXPECT_EQ(List().topLevelItemCount(), 2);
  clock->Advance(1);
  EXPECT_EQ(live.Rescans(), 1);
  EXPECT_EQ(List().topLevelItemCount(), 1);
  EXPECT_FALSE(clock->Armed());
  clock->Advance(10 * kQuietMs);
  EXPECT_EQ(live.Rescans(), 1);
  EXPECT_EQ(List().currentItem(), List().topLevelItem(0));
  EXPECT_EQ(MemoText(layout().EraseCountMemo), eraseCounts);

  // Arrival announced just before a refresh; the quiet time passes while the
  // refresh runs: the rescan is refused then and looked at again every busy
  // poll until the refresh and its worker have ended.
  asmPort->device = std::move(pulled);
  live.Notify();
  form.DeviceListViewSelectItem(0, false);
  bool quietDuringRefresh = false;
  view.onChange = [&](ui::Component& component) {
    if (quietDuringRefresh || &component != &layout().EraseCountMemo) return;
    quietDuringRefresh = true;
    EXPECT_TRUE(form.ScanMustWait());
    clock->Advance(kQuietMs);
    EXPECT_EQ(live.Rescans(), 1);
    EXPECT_EQ(clock->Left(), kBusyPollMs);
  };
  form.DeviceListViewSelectItem(0, true);
  view.onChange = nullptr;
  ASSERT_TRUE(quietDuringRefresh);
  EXPECT_EQ(live.Rescans(), 1);
  EXPECT_EQ(List().topLevelItemCount(), 1);
  ASSERT_TRUE(WorkerDone());
  EXPECT_EQ(live.Rescans(), 1);
  // This refresh shows the later bad marks of the last one's analysis.
  const QString refreshed = MemoText(layout().EraseCountMemo);
  clock->Advance(kBusyPollMs);
  EXPECT_EQ(live.Rescans(), 2);
  EXPECT_EQ(List().topLevelItemCount(), 2);
  EXPECT_FALSE(clock->Armed());
  EXPECT_EQ(List().currentItem(), List().topLevelItem(0));
  EXPECT_EQ(MemoText(layout().EraseCountMemo), refreshed);
  EXPECT_TRUE(dialogs.messages.empty());
}

// Three drives; the timeline pulls the second and the third 10 ms apart (a
// burst, as a hub's disks leave) and plugs them back 10 ms apart later.
class VelmarWindowTimeline : public VelmarWindow {
protected:
  VelmarWindowTimeline()
      : VelmarWindow(sim::ParseScenario(R"({"hostControllers":[{"ports":[
          {"device":{"serial":"TLA","disk":{"bridge":"JM583","controller":{"serial":"TIMELINE0000A"}}}},
          {"device":{"serial":"TLB","disk":{"bridge":"JM583","controller":{"serial":"TIMELINE0000B"}}}},
          {"device":{"vid":"174C","pid":"2362","serial":"TLC","disk":{"bridge":"ASM2362","controller":{"serial":"TIMELINE0000C"}}}}]}],
        "timeline":[{"atMs":100,"pull":"hostControllers[0].ports[1]"},{"atMs":110,"pull":"hostControllers[0].ports[2]"},
                    {"atMs":1600,"plug":"hostControllers[0].ports[1]"},{"atMs":1610,"plug":"hostControllers[0].ports[2]"}]})")) {}
};

// The timeline played as the window plays it with --simulate: the player's
// announcements reach the live list from its own thread; the list loses both
// drives in one rescan and gets them back in one more, and the selected
// drive, which stayed, keeps its row and its tabs.
TEST_F(VelmarWindowTimeline, TheListFollowsTheTimelineOneRescanPerBurst) {
  constexpr int64_t kQuietMs = ui::LiveListScheduler::kQuietMs;
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 3; }));
  // The live list's quiet time passes when the test says: each burst has
  // reached the list whole before it does.
  auto clock = std::make_shared<testsupport::SteppedTimer>();
  ui::QtLiveList live([&] { return form.ScanMustWait(); }, [&] { form.DevicesChanged(); },
                      {kQuietMs, ui::LiveListScheduler::kBusyPollMs, clock});
  ClickRow(0);
  ASSERT_TRUE(WorkerDone());
  const QString eraseCounts = MemoText(layout().EraseCountMemo);
  ASSERT_FALSE(eraseCounts.isEmpty());
  sim->PlayPlugTimeline([&] { live.NotifyFromAnyThread(); });

  ASSERT_TRUE(WaitUntil([&] { return live.Notifications() == 2; }));
  EXPECT_EQ(live.Rescans(), 0);
  clock->Advance(kQuietMs);
  EXPECT_EQ(live.Rescans(), 1);
  ASSERT_EQ(List().topLevelItemCount(), 1);
  EXPECT_EQ(List().topLevelItem(0)->text(2), "TIMELINE0000A");
  EXPECT_EQ(List().currentItem(), List().topLevelItem(0));
  EXPECT_EQ(MemoText(layout().EraseCountMemo), eraseCounts);

  ASSERT_TRUE(WaitUntil([&] { return live.Notifications() == 4; }));
  EXPECT_EQ(live.Rescans(), 1);
  clock->Advance(kQuietMs);
  EXPECT_EQ(List().topLevelItemCount(), 3);
  clock->Advance(10 * kQuietMs);  // a second rescan of the same burst would have come by now
  EXPECT_EQ(live.Rescans(), 2);
  EXPECT_EQ(sim->PlugEventsLeft(), 0u);
  EXPECT_EQ(List().currentItem(), List().topLevelItem(0));
  EXPECT_EQ(MemoText(layout().EraseCountMemo), eraseCounts);
  EXPECT_TRUE(dialogs.messages.empty());
  sim->StopPlugTimeline();  // before the list it announces to goes
}

// ScanDisk, from the button and from the File menu: "Device scan is
// finished", then the list is made again.
TEST_F(VelmarWindow, ScanDiskRescansAfterItsMessage) {
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  QTest::mouseClick(&Widget<QPushButton>(layout().Button2), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return dialogs.messages.size() == 1 && List().topLevelItemCount() == 2; }));
  EXPECT_EQ(dialogs.messages[0], "Device scan is finished");

  window.ActionOf(layout().ScanDisk1)->trigger();
  ASSERT_TRUE(WaitUntil([&] { return dialogs.messages.size() == 2 && List().topLevelItemCount() == 2; }));
  EXPECT_EQ(dialogs.messages[1], "Device scan is finished");
}

// Save: the picker answered with a folder gives one folder per qualified
// drive; the loader drive's message box is shown on the way.
TEST_F(VelmarWindow, SaveWritesTheFolders) {
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "velmar_window_save";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  dialogs.folder = folder.string();
  QTest::mouseClick(&Widget<QPushButton>(layout().Button3), Qt::LeftButton);
  ASSERT_TRUE(WorkerDone());
  EXPECT_EQ(dialogs.pickerCaption, "Please Select Save Path");
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{"FAIL!!! The SSD doesn't run on system mode now."});
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) folders.push_back(entry.path().filename());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"1_ZR22110A00013A42(0)", "2_ZR22090B00007C15(0)", "3_(0)"}));
  std::filesystem::remove_all(folder);
}

// "Save Pictures" checked in the File menu: once the save pass has ended,
// both listed drives' folders hold the two pictures; the loader drive's none.
TEST_F(VelmarWindow, SaveWithPicturesDrawsEachSavedDrive) {
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "velmar_window_save_pictures";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  dialogs.folder = folder.string();
  window.SetAfterSave([&] { ui::DrawPicturesAfterSave(window, form); });
  QAction* pictures = window.findChild<QAction*>("SavePicturesAction");
  ASSERT_NE(pictures, nullptr);
  EXPECT_FALSE(pictures->isChecked());
  pictures->setChecked(true);
  QTest::mouseClick(&Widget<QPushButton>(layout().Button3), Qt::LeftButton);
  ASSERT_TRUE(WorkerDone());
  for (const char* drive : {"1_ZR22110A00013A42(0)", "2_ZR22090B00007C15(0)"})
    EXPECT_TRUE(WaitUntil([&] {
      return std::filesystem::exists(folder / drive / "Wear Map.png") &&
             std::filesystem::exists(folder / drive / "Bad Block Map.png");
    })) << drive;
  EXPECT_FALSE(std::filesystem::exists(folder / "3_(0)" / "Wear Map.png"));
  std::filesystem::remove_all(folder);
}

#ifdef VELMAR_HISTORY
// File > "Keep history", checked, keeps each listed drive of the pass just
// saved in the history; unchecked, or with the picker cancelled, nothing.
TEST_F(VelmarWindow, KeepHistoryKeepsEachDriveOfThePassJustSaved) {
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  const testsupport::TempFolder folder("velmar_window_history");
  const std::string url = (folder.path() / "history.sqlite").string();
  window.ShowKeepHistory();
  window.SetAfterSave([&] {
    ui::KeepHistoryAfterSave(window, form, [&](const TMainForm& saved) {
      return KeepSavedDrives(saved, url, "velmar", "0");
    });
  });
  auto afterSaveDone = [&] {
    return WaitUntil([&] { return !form.ScanMustWait() && window.findChild<QTimer*>("KeepHistoryWait") == nullptr; });
  };
  QAction* keep = window.findChild<QAction*>("KeepHistoryAction");
  ASSERT_NE(keep, nullptr);
  EXPECT_TRUE(keep->isCheckable());
  EXPECT_FALSE(keep->isChecked());
  dialogs.folder = folder.str();
  QTest::mouseClick(&Widget<QPushButton>(layout().Button3), Qt::LeftButton);
  ASSERT_TRUE(WorkerDone());
  ASSERT_TRUE(afterSaveDone());
  EXPECT_FALSE(std::filesystem::exists(url));

  keep->setChecked(true);
  dialogs.folder.clear();
  window.ActionOf(layout().Save1)->trigger();  // the picker cancelled
  ASSERT_TRUE(afterSaveDone());
  EXPECT_FALSE(std::filesystem::exists(url));

  dialogs.folder = folder.str();
  QTest::mouseClick(&Widget<QPushButton>(layout().Button3), Qt::LeftButton);
  ASSERT_TRUE(WorkerDone());
  ASSERT_TRUE(afterSaveDone());
  std::string error;
  history::Failure failure;
  std::unique_ptr<history::Store> store = history::Open(url, error, failure);
  ASSERT_TRUE(store) << error;
  std::vector<history::DriveSummary> drives;
  ASSERT_TRUE(store->Drives(drives));
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].serial, "ZR22090B00007C15");
  EXPECT_EQ(drives[1].serial, "ZR22110A00013A42");
  for (const history::DriveSummary& drive : drives) EXPECT_EQ(drive.saves, 1) << drive.serial;
}
#endif

// "Save Pictures" draws into the folders of the pass just saved alone: not
// after a save whose picker was cancelled, and never into an earlier pass's
// folder of a drive pulled since.
TEST_F(VelmarWindow, SavePicturesDrawsOnlyThePassJustSaved) {
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  window.SetAfterSave([&] { ui::DrawPicturesAfterSave(window, form); });
  auto afterSaveDone = [&] {
    return WaitUntil([&] { return !form.ScanMustWait() && window.findChild<QTimer*>("SavePicturesWait") == nullptr; });
  };
  auto pictures = [](const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.path().extension() == ".png") found.push_back(entry.path().string());
    return found;
  };
  // A pass without pictures: a folder for every drive, the listed two and
  // the loader drive.
  const testsupport::TempFolder first("velmar_window_pictures_first");
  dialogs.folder = first.str();
  QTest::mouseClick(&Widget<QPushButton>(layout().Button3), Qt::LeftButton);
  ASSERT_TRUE(WorkerDone());
  ASSERT_TRUE(afterSaveDone());
  std::vector<std::string> firstFolders;
  for (const auto& entry : std::filesystem::directory_iterator(first.path()))
    firstFolders.push_back(entry.path().filename().string());
  ASSERT_EQ(firstFolders.size(), 3u);
  EXPECT_TRUE(pictures(first.path()).empty());

  // Pictures checked, the picker cancelled: nothing drawn.
  window.findChild<QAction*>("SavePicturesAction")->setChecked(true);
  dialogs.folder.clear();
  dialogs.pickerCaption.clear();
  window.ActionOf(layout().Save1)->trigger();
  ASSERT_FALSE(dialogs.pickerCaption.empty());
  ASSERT_TRUE(afterSaveDone());
  EXPECT_EQ(pictures(first.path()), std::vector<std::string>{});

  // One listed drive pulled; the next pass draws its drive's pictures in its
  // own folder and none in the pulled drive's old one.
  sim::Port* pulledPort = nullptr;
  for (sim::HostController& controller : sim->Machine().hostControllers)
    sim::ForEachHub(controller.rootHub, 0, [&](sim::Hub& hub, int) {
      for (sim::Port& port : hub.ports)
        if (port.device && port.device->serial == "ASM000000000003DF") pulledPort = &port;
    });
  ASSERT_NE(pulledPort, nullptr);
  std::unique_ptr<sim::UsbDevice> pulled = std::move(pulledPort->device);
  form.DevicesChanged();
  ASSERT_EQ(List().topLevelItemCount(), 1);
  const testsupport::TempFolder second("velmar_window_pictures_second");
  dialogs.folder = second.str();
  QTest::mouseClick(&Widget<QPushButton>(layout().Button3), Qt::LeftButton);
  ASSERT_TRUE(WorkerDone());
  ASSERT_TRUE(afterSaveDone());
  EXPECT_EQ(pictures(second.path()).size(), 2u);
  EXPECT_EQ(pictures(first.path()), std::vector<std::string>{});
  pulledPort->device = std::move(pulled);
}

// Numbers are '.'-decimal whatever the locale; only the dates and times in
// the file names follow the user's LC_TIME. In the process's locale (ctest
// runs this under de_DE.UTF-8 too) the window's saved files equal those it
// saves in the C locale, but for the date and time in their names.
TEST_F(VelmarWindow, SavedFilesFollowTheLocaleOnlyInTheirNames) {
  if (const char* expected = std::getenv("VELMAR_EXPECT_LC_TIME")) {
    ASSERT_STREQ(std::setlocale(LC_TIME, nullptr), expected)
        << "the locale is missing: localedef -i de_DE -f UTF-8 de_DE.UTF-8";
  }
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  EXPECT_EQ(List().topLevelItem(0)->text(4), "476.94");
  reportfiles::SetClock({});  // the local date and time, as the locale writes them
  // Every file saved, by folder and the end of its name (after the date and
  // time), and the beginning of the system information file's name.
  auto save = [&](const std::string& name, std::string& stamp) {
    const testsupport::TempFolder saveFolder("velmar_window_locale_" + name);
    const std::filesystem::path& folder = saveFolder.path();
    dialogs.folder = folder.string();
    form.WorkerThreads.clear();
    QTest::mouseClick(&Widget<QPushButton>(layout().Button3), Qt::LeftButton);
    EXPECT_TRUE(WorkerDone());
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string file = entry.path().filename().string();
      const size_t kind = file.rfind('_');
      if (file.substr(kind) == "_SystemInfo.txt") stamp = file.substr(0, kind);
      files[entry.path().parent_path().filename().string() + "/" + file.substr(kind)] =
          testsupport::ReadFile(entry.path());
    }
    return files;
  };
  std::string userStamp, cStamp;
  // The erase counts show the bad unit marks of an earlier pass: one first,
  // so that both passes compared find the same marks.
  save("earlier", cStamp);
  const std::map<std::string, std::string> user = save("user", userStamp);
  const std::string userLocale = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  const std::map<std::string, std::string> c = save("c", cStamp);
  std::setlocale(LC_ALL, userLocale.c_str());
  EXPECT_EQ(user.size(), 6u);
  EXPECT_TRUE(user == c);
  for (const auto& [name, bytes] : c) EXPECT_EQ(user.count(name) ? user.at(name) : "(missing)", bytes) << name;
  EXPECT_EQ(userStamp.rfind(reportfiles::FileSafeStamp(reportfiles::LocalDateTimeTexts().date) + "_", 0), 0u)
      << userStamp;
}

// A cancelled picker writes nothing.
TEST_F(VelmarWindow, ACancelledPickerWritesNothing) {
  ASSERT_TRUE(WaitUntil([&] { return List().topLevelItemCount() == 2; }));
  window.ActionOf(layout().Save1)->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !dialogs.pickerCaption.empty(); }));
  QTest::qWait(50);
  EXPECT_TRUE(form.WorkerThreads.empty());
  EXPECT_TRUE(dialogs.messages.empty());
}

// The window as velmar makes it: its form over a recording backend that
// notes calls only while File > "Capture..." reads the drives.
class VelmarWindowCapture : public testing::Test {
protected:
  VelmarWindowCapture() : sim(sim::BuiltinMachine()), recorder(*sim), form(view, recorder),
                          window(form.Layout(), form) {
    view.Attach(&window);
    recorder.SetRecording(false);
    window.SetCapture([this] { CaptureListedDrives(form, view, recorder, "", "velmar test"); });
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  testsupport::ScopedSimBackend sim;
  capture::RecordingBackend recorder;
  DialogAnswerer dialogs;
  ui::QtView view;
  TMainForm form;
  ui::QtMainWindow window;
  testsupport::FixedClock clock;
};

// File > "Capture..." asks for a folder and writes there a capture of the
// listed drives read as the save pass reads them: a save pass over its
// replay finds every call answered and lists the same drives.
TEST_F(VelmarWindowCapture, CaptureWritesTheDrivesOfTheListForAReplay) {
  auto& list = *qobject_cast<QTreeWidget*>(window.WidgetOf(form.Layout().DeviceListView));
  ASSERT_TRUE(WaitUntil([&] { return list.topLevelItemCount() == 2 && !form.ScanMustWait(); }));
  const testsupport::TempFolder folder("velmar_window_capture");
  QAction* action = window.findChild<QAction*>("CaptureAction");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), "Capture...");
  // Cancelled: nothing is read or written.
  action->trigger();
  EXPECT_EQ(dialogs.pickerCaption, "Please Select Capture Path");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  EXPECT_TRUE(recorder.Document().calls.empty());
  dialogs.folder = folder.str();
  action->trigger();
  const std::string file = (folder.path() / "Capture.capture").string();
  EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"FAIL!!! The SSD doesn't run on system mode now.",
                                                         "The capture was written to " + file}));
  capture::CaptureDocument document;
  std::string error;
  ASSERT_TRUE(capture::LoadCaptureFile(file, document, error)) << error;
  EXPECT_EQ(document.program, "velmar test");
  EXPECT_TRUE(recorder.Document().calls.empty());  // nothing noted after the capture

  const std::vector<ui::ListItem> shown = form.Layout().DeviceListView.Items();
  capture::ReplayBackend replay(document);
  ui::HeadlessView headless;
  TMainForm replayed(headless, replay);
  replayed.FormShow();
  ASSERT_EQ(replayed.Layout().DeviceListView.Items().size(), shown.size());
  for (size_t row = 0; row < shown.size(); ++row)
    EXPECT_EQ(replayed.Layout().DeviceListView.Items()[row].subItems, shown[row].subItems);
  const testsupport::TempFolder saved("velmar_window_capture_replayed");
  headless.folderAnswers.push_back(saved.str());
  replayed.SaveUartLogButtonClick();
  replayed.WaitForWorkers();
  EXPECT_EQ(replay.Unanswered(), 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved.path()), std::filesystem::directory_iterator()), 3);
}

}  // namespace
