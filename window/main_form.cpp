/*
 * Runs the main window: it scans for drives, reads the selected one and makes the save pass over
 * the qualified ones. The handlers that scan, refresh or save return at once while busy_ is set
 * and otherwise hold a BusyGuard, because a read lets the view process its messages midway.
 * UpdateInfo has the reader's steps rendered into the tabs and then starts a worker, whose bad
 * block and UART records come back through WorkerHandedOver. Results are kept per port in
 * outcomes_. A save pass outlives its handler when its last worker has not handed over yet, and
 * ReportSaveFailures ends it.
 */
#include "window/main_form.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "discovery/disk_enum.h"
#include "discovery/usb_walk.h"
#include "foundation/byteorder.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "transport/bridge_identify.h"
#include "transport/bridge_tunnel.h"
#include "transport/drive_number.h"
#include "transport/scsi_pass_through.h"
#include "reader/drive_reader.h"
#include "reports/device_info.h"
#include "window/erase_count_tab.h"
#include "window/fw_param_tab.h"
#include "reports/report_files.h"
#include "window/smart_tab.h"
#include "window/ssd_tab.h"
#include "vendor_protocol/firmware_mode.h"
#include "vendor_protocol/vendor_enable.h"

namespace {

constexpr const char* kProgramVersion = "0.05b";

}  // namespace

std::string MainWindowCaption() { return StringPrintf("ZR Velmar Utility Tool V%s", kProgramVersion); }

// While a scan, refresh or save pass runs, the list, both buttons and both
// File menu entries take no new request, and a close waits for the end: the
// refresh lets the window process its messages, and a request handled then
// would nest a second refresh inside the first.
class TMainForm::BusyGuard {
public:
  explicit BusyGuard(TMainForm& form) : form_(form) {
    form_.busy_ = true;
    SetEnabled(false);
  }
  ~BusyGuard() {
    SetEnabled(true);
    form_.busy_ = false;
    // busy_ is already false here, so a CloseQuery raised by the closing is answered with true.
    // The request is cleared first, so it closes the window once.
    if (form_.closeRequested_) {
      form_.closeRequested_ = false;
      form_.view_.CloseWindow();
    }
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

private:
  void SetEnabled(bool enabled) {
    // The handlers test busy_ themselves, so refusing a nested request does not rest on the view
    // honouring these flags.
    for (ui::Component* control :
         {static_cast<ui::Component*>(&form_.form_.DeviceListView), static_cast<ui::Component*>(&form_.form_.Button2),
          static_cast<ui::Component*>(&form_.form_.Button3), static_cast<ui::Component*>(&form_.form_.ScanDisk1),
          static_cast<ui::Component*>(&form_.form_.Save1)})
      control->SetEnabled(enabled);
  }
  TMainForm& form_;
};

namespace {

// Keeps the table's order, which UpdateInfo relies on when it picks drives_[p] by port.
std::vector<DriveContext> DriveContexts(PortDrives& table) {
  std::vector<DriveContext> drives;
  drives.reserve(static_cast<size_t>(table.Count()));
  for (int i = 0; i < table.Count(); ++i) drives.emplace_back(table[i]);
  return drives;
}

}  // namespace

// Starts from the other form's backend and scan. It installs no message box handler, and mainForm_
// being false keeps the destructor from restoring one. drives_ is built from scan_, so scan_ has
// to be declared before it in the class.
TMainForm::TMainForm(ui::View& view, const TMainForm& mainForm)
    : view_(view),
      backend_(mainForm.backend_),
      mainForm_(false),
      scan_(mainForm.scan_),
      drives_(DriveContexts(*scan_.DriveTable())),
      uiThread_(std::this_thread::get_id()) {
  form_.SetListener(&view_);
  form_.caption = MainWindowCaption();
}

TMainForm::TMainForm(ui::View& view, platform::Backend& backend)
    : view_(view),
      backend_(backend),
      mainForm_(true),
      scan_(backend),
      drives_(DriveContexts(*scan_.DriveTable())),
      uiThread_(std::this_thread::get_id()) {
  form_.SetListener(&view_);
  form_.left = (view_.ScreenWidth() - ui::MainFormLayout::kClientWidth) / 2;
  form_.top = (view_.ScreenHeight() - ui::MainFormLayout::kWindowHeight) / 2;
  form_.caption = MainWindowCaption();
  // Message boxes of the lower layers: at once on the user-interface thread,
  // through a hand-off from any other.
  previousMessageHandler_ = SetMessageBoxHandler([this](const std::string& text) {
    // Posting and waiting here would deadlock, as the thread that has to run the hand-off would be
    // the one waiting. refreshing_ files the text under the drive being read.
    if (std::this_thread::get_id() == uiThread_) {
      ShowDriveMessage(refreshing_, text);
      return;
    }
    // These three live on the calling thread's stack and the hand-off uses them by reference, so
    // this function must not return before the hand-off has set done.
    std::mutex mutex;
    std::condition_variable shown;
    bool done = false;
    view_.PostToUiThread([&] {
      ShowDriveMessage(kNoInstance, text);
      std::lock_guard lock(mutex);
      done = true;
      // Notifying with the lock held keeps the waiter from returning, and so from destroying
      // shown, during this call.
      shown.notify_all();
    });
    std::unique_lock lock(mutex);
    shown.wait(lock, [&] { return done; });
  });
}

TMainForm::~TMainForm() {
  // Workers were given a pointer to this form, so they go first, while the handler and the
  // components are still in place. The handler captures this as well and has to be replaced before
  // the form is gone.
  FreeWorkers();
  if (mainForm_) {
    SetMessageBoxHandler(std::move(previousMessageHandler_));
  }
  form_.SetListener(nullptr);
}

// ---------------------------------------------------------------- workers

void TMainForm::FreeWorkers() {
  // The vector keeps its size while the workers are destroyed one by one, so code that runs
  // meanwhile finds null entries; WaitForWorkers and ScanMustWait skip those.
  for (std::unique_ptr<TMyThread>& worker : WorkerThreads) worker.reset();
  WorkerThreads.clear();
  // A worker that ended without its last hand-off still ends its save pass.
  if (savePassLastWorker_) {
    savePassLastWorker_ = nullptr;
    ReportSaveFailures();
  }
}

void TMainForm::WaitForWorkers() {
  for (std::unique_ptr<TMyThread>& worker : WorkerThreads)
    if (worker) worker->WaitFor();
}

int TMainForm::ProgressStep(int size, bool saving, int32_t listed) { return reader::ProgressStep(size, saving, listed); }

void TMainForm::AdvanceGauge(int size) {
  // SetProgress stops at 100, so steps that add up to more leave the gauge full.
  form_.CGauge1.SetProgress(form_.CGauge1.Progress() + ProgressStep(size, refresh_.saving, scan_.Registry().g_ListedDeviceCount()));
}

void TMainForm::ShowDriveMessage(uint8_t instance, const std::string& text) {
  // A text whose instance is outside the port records is shown but kept with no drive.
  if (instance < kPortRecordCount) outcomes_[instance].messages.push_back(text);
  view_.ShowMessage(text);
}

// ---------------------------------------------------------------- scan

void TMainForm::FormShow() {
  if (busy_) return;
  BusyGuard guard(*this);
  Scan();
}

void TMainForm::Scan(bool tryEveryDrive) {
  // Drops the last refresh's context, so the save mode and file names of an earlier pass do not
  // carry over.
  refresh_ = RefreshContext{};
  GetZRDevice(tryEveryDrive);
  form_.VendorSMARTInfo.SetVisible(true);
}

void TMainForm::Button1Click() {
  if (busy_) return;
  BusyGuard guard(*this);
  // Workers go before the controls are cleared and the bus is scanned, since each was given this
  // form and a drive.
  FreeWorkers();
  form_.ClearControls();
  BusRescan(backend_);
  ShowDriveMessage(kNoInstance, "Device scan is finished");
  Scan();
}

void TMainForm::ScanDisk1Click() { Button1Click(); }

bool TMainForm::ScanMustWait() const {
  // busy_ alone is not enough: a worker goes on after the handler that started it has returned,
  // and the last one of a save pass may still be writing its files.
  if (busy_ || savePassRunning_ || savePassLastWorker_ != nullptr) return true;
  return std::any_of(WorkerThreads.begin(), WorkerThreads.end(),
                     [](const std::unique_ptr<TMyThread>& worker) { return worker && !worker->Finished(); });
}

void TMainForm::DevicesChanged() {
  // Nothing is remembered here, so a caller turned away has to ask again.
  if (ScanMustWait()) return;
  ui::ListView& list = form_.DeviceListView;
  const int row = list.Selected();
  int port = -1;
  std::string path, serial;
  // The selected drive is noted before the scan, which renews the registry and may move rows: when
  // the drive in row 0 leaves, the one in row 2 comes back in row 1. An index that names no port
  // record is treated as no selection.
  if (row >= 0 && row < scan_.Registry().g_ListedDeviceCount()) {
    port = scan_.Registry().g_ListedPortIndex[static_cast<size_t>(row)];
    if (port >= 0 && port < kPortRecordCount) {
      path = scan_.Registry().g_PortDevInfo[port].devicePath;
      serial = scan_.Result().PortSerialNumber[port];
    } else {
      port = -1;
    }
  }
  BusyGuard guard(*this);
  TracePrint("######### - a disk arrived or left: scanning again\n");
  Scan(false);
  for (int r = 0; port >= 0 && r < scan_.Registry().g_ListedDeviceCount(); ++r) {
    // The port alone would also match a different drive now found there, so path and serial number
    // have to agree too.
    if (scan_.Registry().g_ListedPortIndex[static_cast<size_t>(r)] == port && scan_.Registry().g_PortDevInfo[port].devicePath == path &&
        scan_.Result().PortSerialNumber[port] == serial) {
      // Only marks the row: no refresh starts and the tabs keep their reports. Should the view
      // answer with a select event during this call, busy_ turns it away.
      list.SetSelected(r);
      return;
    }
  }
  if (port >= 0) {
    // The drive whose reports the tabs show has gone.
    FreeWorkers();
    form_.ClearControls();
  }
}

void TMainForm::GetZRDevice(bool tryEveryDrive) {
  scan_.Run(tryEveryDrive);
  ui::ListView& list = form_.DeviceListView;
  // This also drops the selection, which is why DevicesChanged has to set it again after a scan.
  list.Clear();
  for (const reader::DeviceListRow& row : scan_.Result().rows) {
    const int item = list.AddItem(row.caption);
    for (const std::string& cell : row.cells) list.AddSubItem(item, cell);
  }
}

// ---------------------------------------------------------------- refresh

void TMainForm::DeviceListViewSelectItem(int row, bool selected) {
  if (busy_) return;
  BusyGuard guard(*this);
  // Runs for a lost selection too. When the selection moves, the first event frees the workers and
  // resets the gauge, and UpdateInfo reads the drive only on the second, where selected is true.
  FreeWorkers();
  form_.CGauge1.SetProgress(0);
  form_.CGauge1.SetForeColour(ui::kYellow);
  // A row that names no listed drive (the form's three placeholder rows) selects none.
  g_bInstance_ = row >= 0 && row < scan_.Registry().g_ListedDeviceCount()
                     ? static_cast<uint8_t>(scan_.Registry().g_ListedPortIndex[static_cast<size_t>(row)])
                     : kNoInstance;
  TracePrint("######### - g_bInstance is %d\n", g_bInstance_);
  if (g_bInstance_ != kNoInstance) UpdateInfo(selected, g_bInstance_, std::string());
}

bool TMainForm::GetSSDInfo(DriveContext& drive, uint8_t* buffer) { return VP_GetSSDParameter(drive, buffer); }

// The refresh's renderer: each step of the reader's read of the drive shown
// in the tabs (and in a save pass written to the drive's files) as it comes.
class TMainForm::RefreshRenderer : public reader::Listener {
public:
  RefreshRenderer(TMainForm& form, uint8_t instance, const std::string& driveFolder)
      : form_(form), instance_(instance), driveFolder_(driveFolder) {}

  void Done(reader::Step step) override {
    ui::MainFormLayout& layout = form_.form_;
    DriveOutcome& outcome = form_.outcomes_[instance_];
    const records::DriveReport& report = outcome.report;
    switch (step) {
      case reader::Step::Started:
        // Assigned in place, so the report reference above and the one UpdateInfo gave the reader
        // stay valid while the last refresh's results are wiped.
        outcome = DriveOutcome{};
        outcome.refreshed = true;
        outcome.failedCommandsBefore = FailedCommandCount(form_.PortDrive(instance_));
        form_.refresh_ = RefreshContext{};
        // An empty folder means a plain refresh, which only shows the reports and creates no
        // files.
        if (!driveFolder_.empty()) {
          form_.refresh_.saving = true;
          CreateReportFiles(driveFolder_, form_.refresh_);
          outcome.systemInfoFile = form_.refresh_.systemInfoFile;
          outcome.uartLogFile = form_.refresh_.uartLogFile;
        }
        break;
      case reader::Step::Cleared:
        layout.PageControl1.SetActivePage(0);
        layout.ClearControls();
        break;
      case reader::Step::Identify:
        // A failed read adds neither lines nor a section.
        if (!report.identify.read) break;
        layout.DeviceInfoMemo.BeginUpdate();
        for (std::string& line : DeviceInfoLines(report.identify)) layout.DeviceInfoMemo.Add(std::move(line));
        layout.DeviceInfoMemo.EndUpdate();
        AppendReportSection(form_.refresh_, "Device Info\n", layout.DeviceInfoMemo.Text());
        break;
      case reader::Step::SsdInfo: RenderSsdInfo(layout, form_.refresh_, report); break;
      // Shows only the entry added last, so the reader has to have stored one before it reports
      // this step.
      case reader::Step::FlashId: RenderFlashId(layout, report.flashIds.back()); break;
      case reader::Step::Smart: RenderSMARTInfo(layout, form_.refresh_, report); break;
      case reader::Step::EraseCounts: RenderEraseCount(layout, form_.refresh_, report); break;
      case reader::Step::Firmware: RenderFirmware(layout, form_.refresh_, report); break;
      default: break;
    }
  }
  void Progress(int size) override { form_.AdvanceGauge(size); }
  // Window events can come in here, in the middle of a read; busy_ keeps them from starting
  // another.
  void Pending() override { form_.view_.ProcessPendingMessages(); }
  void Message(const std::string& text) override { form_.ShowDriveMessage(instance_, text); }

private:
  TMainForm& form_;
  const uint8_t instance_;
  // Held by reference, so the string has to outlive the renderer. It does in UpdateInfo, where the
  // renderer is a local and the string a parameter.
  const std::string& driveFolder_;
};

void TMainForm::UpdateInfo(bool selected, uint8_t instance, const std::string& driveFolder) {
  if (!selected) return;
  form_.CGauge1.SetVisible(true);
  const uint8_t p = instance;
  // Checked before p indexes drives_ and outcomes_.
  if (p >= kPortRecordCount) {
    TracePrint("UpdateInfo bInstance = %d\n", p);
    return;
  }
  refreshing_ = p;
  DriveContext& drive = drives_[p];
  // A refresh that starts no worker ends here; one that does ends when its
  // worker hands over.
  struct EndOfRefresh {
    TMainForm& form;
    uint8_t instance;
    // Runs on every way out from here on. reportsRead tells the two endings apart: false means the
    // read failed and no worker exists, so the drive is checked and its files are finished now;
    // true leaves the drive check to WorkerHandedOver.
    ~EndOfRefresh() {
      form.refreshing_ = kNoInstance;
      if (!form.outcomes_[instance].reportsRead) {
        form.NoteStoppedDrive(instance);
        // No worker writes on: the save pass's files are complete.
        FinishReportFiles(form.refresh_);
      }
    }
  } endOfRefresh{*this, p};
  RefreshRenderer renderer(*this, p, driveFolder);
  if (!reader::ReadRefresh(drive, renderer, outcomes_[p].report)) return;

  for (ui::Memo* memo : {&form_.UartLogMemo, &form_.BadBlockSummaryMemo, &form_.DetailedBadBlockInfoMemo})
    memo->SetText("Loading......");
  outcomes_[p].reportsRead = true;
  WorkerThreads.push_back(std::make_unique<TMyThread>(this, drive, refresh_));
  view_.ProcessPendingMessages();
}

// ---------------------------------------------------------------- save pass

void TMainForm::SaveUartLogButtonClick() {
  if (busy_) return;
  BusyGuard guard(*this);
  RunSavePass();
}

void TMainForm::Save1Click() { SaveUartLogButtonClick(); }

void TMainForm::RunSavePass() {
  savedDrives_.clear();
  // This also ends an earlier pass whose last worker is still pending, so its failures are
  // reported before the lists are reset below.
  FreeWorkers();
  form_.CGauge1.SetProgress(0);
  form_.CGauge1.SetForeColour(ui::kYellow);
  const std::string startFolder = programFolder_;
  TracePrint("count = %d\n", scan_.Registry().g_ListedDeviceCount());
  if (scan_.Registry().g_ChipConnectedNum <= 0) return;
  const std::optional<std::string> folder = view_.SelectFolder("Please Select Save Path", startFolder);
  // A cancelled picker leaves before the pass is marked as running, so there is nothing to undo.
  if (!folder) return;

  reportfiles::TakeWriteFailures();  // what earlier passes missed was said then
  saveFailures_.clear();
  // From here NoteStoppedDrive collects drives instead of showing a box for each, until
  // ReportSaveFailures ends the pass.
  savePassRunning_ = true;
  stoppedInSavePass_.clear();
  TMyThread* previousWorker = nullptr;
  int j = 0;
  const int ports = scan_.Registry().RecordedPorts();
  for (int k = 0; k < ports; ++k) {
    // k is a port and j counts qualified drives. With ports 0 and 2 qualified, j is 1 when k
    // reaches 2, and the trace names thread(0).
    if (!scan_.Registry().g_PortDevInfo[k].qualified) continue;
    if (j > 0) {
      TracePrint("thread(%d) Wait start!\n", j - 1);
      // The next refresh reuses the same memos and refresh_, so the previous drive's worker has to
      // be done first.
      if (previousWorker) previousWorker->WaitFor();
      TracePrint("thread(%d) Wait End!\n", j - 1);
    }
    ++j;
    g_bInstance_ = static_cast<uint8_t>(k);
    TracePrint("######### - g_bInstance is %d\n", k);
    // A larger count afterwards shows that UpdateInfo started a worker. A drive whose read failed
    // adds none, and the next one then has nothing to wait for. The raw pointer survives growth of
    // the vector, because the worker itself does not move.
    const size_t workersBefore = WorkerThreads.size();
    const std::string driveFolder = MakeDriveFolder(*folder, PortDrive(static_cast<uint8_t>(k)).dwPhysicalDriveNo,
                                                     scan_.Result().PortSerialNumber[k]);
    UpdateInfo(true, g_bInstance_, driveFolder);
    savedDrives_.push_back(SavedDrive{static_cast<uint8_t>(k), driveFolder, outcomes_[k].systemInfoFile});
    previousWorker = WorkerThreads.size() > workersBefore ? WorkerThreads.back().get() : nullptr;
  }
  // The last worker goes on writing after the pass returns; the pass ends
  // when it has handed over its last text.
  if (previousWorker && !previousWorker->handedOver) savePassLastWorker_ = previousWorker;
  else ReportSaveFailures();
}

void TMainForm::WorkerHandedOver(const TMyThread& worker) {
  if (worker.ucInstance < kPortRecordCount) {
    records::DriveReport& report = outcomes_[worker.ucInstance].report;
    report.badBlocks = worker.BadBlockRecord;
    report.uartLog = worker.UartLogRecord;
  }
  // Comes before ReportSaveFailures, which shows the collected drives and ends the collecting; a
  // drive noted later would miss the pass's report.
  NoteStoppedDrive(worker.ucInstance);
  if (&worker != savePassLastWorker_) return;
  savePassLastWorker_ = nullptr;
  ReportSaveFailures();
}

std::string TMainForm::StoppedAnsweringMessage(uint8_t instance) const {
  // An instance outside the port records is described with drive number -1 and an empty serial
  // number, so neither table is indexed with it.
  return reader::StoppedAnsweringMessage(instance < kPortRecordCount ? PortDrive(instance).dwPhysicalDriveNo : -1,
                                         instance < kPortRecordCount ? scan_.Result().PortSerialNumber[instance] : std::string());
}

void TMainForm::NoteStoppedDrive(uint8_t instance) {
  // A refresh may end after fewer time-outs than it takes to stop sending
  // (a failed read ends the UART pass): a drive whose last request timed out
  // has stopped answering all the same.
  if (instance >= kPortRecordCount || !LastRequestTimedOut(PortDrive(instance))) return;
  DriveOutcome& outcome = outcomes_[instance];
  // Each refresh tells of a drive at most once; the flag goes back to false when the Started step
  // replaces the outcome.
  if (outcome.stoppedAnswering) return;
  outcome.stoppedAnswering = true;
  if (savePassRunning_) stoppedInSavePass_.push_back(instance);
  else ShowDriveMessage(instance, StoppedAnsweringMessage(instance));
}

void TMainForm::ReportSaveFailures() {
  // The end of a save pass: which drives stopped answering, then what could
  // not be written.
  savePassRunning_ = false;
  // The list is taken out of the member before the first box is shown, so calls made while a box
  // is open cannot alter what the loop walks over.
  for (uint8_t instance : std::exchange(stoppedInSavePass_, {}))
    ShowDriveMessage(instance, StoppedAnsweringMessage(instance));
  saveFailures_ = reportfiles::TakeWriteFailures();
  if (saveFailures_.empty()) return;
  std::string text = "These files of the save pass could not be written:";
  for (const std::string& path : saveFailures_) text += "\n" + path;
  ShowDriveMessage(kNoInstance, text);
}

bool TMainForm::CloseQuery() {
  // Only a running handler holds up the close. A worker still at work after its handler does not,
  // and the destructor frees it.
  if (!busy_) return true;
  closeRequested_ = true;
  return false;
}
