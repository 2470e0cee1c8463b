#pragma once
// The main window's logic: the device scan that fills the list, the refresh
// of the selected drive's report tabs, the background workers and the save
// pass. It owns the window's components (Layout) and talks to a toolkit only
// through a View, so the Qt window and the headless front ends share it.
//
// Return convention of the window layer: a tab fills its components and returns
// nothing, or bool (true when it ran); the few that keep a routine's int say so
// where they are declared. Failures reach the user as message boxes through
// the View.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controller/drive_context.h"
#include "foundation/message.h"
#include "foundation/registry.h"
#include "reader/drive_reader.h"
#include "window/form_handlers.h"
#include "window/main_form_layout.h"
#include "window/my_thread.h"
#include "reader/port_registry.h"
#include "reader/scan.h"
#include "reports/report_files.h"
#include "reports/report_records.h"
#include "window/view.h"
#include "platform/platform.h"

// The window's caption; message boxes shown before the window exists carry it
// as their title too.
std::string MainWindowCaption();

class TMainForm : public ui::FormHandlers {
public:
  // What one drive's last refresh and its worker left behind.
  using DriveOutcome = reader::DriveOutcome;

  // Sizes and centres the window, sets its caption and makes a drive for
  // every port index, each talking to backend, which must outlive the form. Message boxes of the lower layers are shown through the view while
  // the form lives.
  explicit TMainForm(ui::View& view, platform::Backend& backend);
  // A form that reads drives beside the main form, on a thread of its own
  // (the tests and benchmarks read several drives at once so). It takes the
  // main form's scan (the serial numbers) and its drives, and leaves the
  // message box hook to the main form, which must outlive it.
  TMainForm(ui::View& view, const TMainForm& mainForm);
  // Frees the workers (waiting for each), then the drives.
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  ui::MainFormLayout& Layout() { return form_; }
  const ui::MainFormLayout& Layout() const { return form_; }
  ui::View& GetView() { return view_; }

  // Where the folder picker starts: the folder of the program's executable.
  void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }

  // The window's events.
  void FormShow() override;
  void DeviceListViewSelectItem(int row, bool selected) override;
  void Button1Click() override;
  void ScanDisk1Click() override;
  void SaveUartLogButtonClick() override;
  void Save1Click() override;
  bool CloseQuery() override;

  // The live list. True while a scan must wait: a refresh, a save pass or a
  // worker is running.
  bool ScanMustWait() const;
  // A disk arrived or left: scans again without ScanDisk's bus rescan and
  // message. The selected drive, when it is still listed (same port, path and
  // serial number), stays selected with its tabs as they are; otherwise the
  // tabs are cleared as ScanDisk clears them. A drive that stopped answering
  // is not tried again (each of its requests would hold the window for its
  // whole time-out on every burst of plugs elsewhere), unless it left and
  // came back: its port's interface path changed, or a scan did not see it.
  // Does nothing while ScanMustWait.
  void DevicesChanged();
  // The scan (reader::DriveScan) of the form's drives, its rows shown in the
  // device list: fills the registry (the discovery, each port's record, the
  // listed ports and g_ChipConnectedNum). With tryEveryDrive it tries also the
  // drives that stopped answering; without, only those that left and came back since.
  void GetZRDevice(bool tryEveryDrive = true);
  // The disk interfaces the last scan's discovery saw, USB or not.
  int DisksSeen() const { return scan_.Result().disksSeen; }
  // The refresh of the drive on port index instance; nothing when selected is
  // false. With a drive folder (made by MakeDriveFolder) it is a save pass's
  // refresh: every report and the worker append to the drive's files there.
  void UpdateInfo(bool selected, uint8_t instance, const std::string& driveFolder);
  // Reads the drive's parameter area and code block info page into its context.
  bool GetSSDInfo(DriveContext& drive, uint8_t* buffer);
  // What the last refresh of the drive on port index instance read of it.
  DriveContext& Context(uint8_t instance) { return drives_[instance < kPortRecordCount ? instance : 0]; }
  // The drive on port index instance (port 0's for a number past the table).
  ::Drive& PortDrive(uint8_t instance) { return scan_.PortDrive(instance); }
  const ::Drive& PortDrive(uint8_t instance) const { return scan_.PortDrive(instance); }

  // The table of drives by port index, shared with whoever reads drives
  // beside the form.
  const std::shared_ptr<PortDrives>& DriveTable() const { return scan_.DriveTable(); }

  // Waits until every worker has ended, without asking any to stop (the
  // front ends without a window wait for the last worker of a refresh).
  void WaitForWorkers();
  // Asks every worker to stop, waits for each and empties the list.
  void FreeWorkers();

  // The progress a step of the given size adds: the size itself, and in a
  // save pass (saving) its share for one of the listed drives.
  static int ProgressStep(int size, bool saving, int32_t listed);
  // Advances the gauge by one step of that size.
  void AdvanceGauge(int size);

  // Shows a message box on behalf of a drive (kNoInstance: none).
  void ShowDriveMessage(uint8_t instance, const std::string& text);
  // Called on the user-interface thread by a worker's last hand-off. The last
  // worker of a save pass ends the pass: the files that could not be written
  // are then listed in one message box.
  void WorkerHandedOver(const TMyThread& worker);

  // What the last scan found and listed (a form beside the main form has the
  // main form's).
  const PortRegistry& Registry() const { return scan_.Registry(); }
  // The last scan's result: the registry, each listed drive's serial number
  // and size, the list's rows.
  const reader::ScanResult& Scanned() const { return scan_.Result(); }
  // The form's drives with its last scan, as the drive jobs read them.
  const reader::DriveScan& Scanner() const { return scan_; }
  operator const reader::DriveScan&() const { return scan_; }
  // The port index of the drive selected in the list or saved last by the
  // save pass (the form's g_bInstance); kNoInstance when none.
  uint8_t SelectedPort() const { return g_bInstance_; }

  const DriveOutcome& Outcome(uint8_t instance) const { return outcomes_[instance < kPortRecordCount ? instance : 0]; }
  // The message that tells the user a drive stopped answering.
  std::string StoppedAnsweringMessage(uint8_t instance) const;

  // Files that the last save pass could not write.
  const std::vector<std::string>& SaveFailures() const { return saveFailures_; }

  // A drive the last save pass saved: the folder it made for it and the
  // drive's system information file there (empty when it could not be made).
  struct SavedDrive {
    uint8_t instance = kNoInstance;
    std::string folder;
    std::string systemInfoFile;
  };
  // The drives of the last save pass, in the order saved; none when the
  // user cancelled its folder picker or no drive was there to save.
  const std::vector<SavedDrive>& SavedDrives() const { return savedDrives_; }

  // The workers of the refreshes since the last selection, scan or save pass.
  std::vector<std::unique_ptr<TMyThread>> WorkerThreads;

private:
  class BusyGuard;
  class RefreshRenderer;

  void Scan(bool tryEveryDrive = true);
  void RunSavePass();
  void ReportSaveFailures();
  // At the end of a drive's refresh: when its last request timed out, says
  // the drive stopped answering (in a save pass at the end of the pass).
  void NoteStoppedDrive(uint8_t instance);

  ui::View& view_;
  platform::Backend& backend_;
  const bool mainForm_;  // holds the message box hook and made the drives
  ui::MainFormLayout form_;
  // The drive of each port index, made by the main form and shared with the
  // forms beside it (each reads other drives), and the last scan of them.
  reader::DriveScan scan_;
  // Each drive's context, at its port index.
  std::vector<DriveContext> drives_;
  // The save state of the refresh running, or of the last one.
  RefreshContext refresh_;
  std::string programFolder_;
  uint8_t g_bInstance_ = kNoInstance;
  std::thread::id uiThread_;
  MessageBoxHandler previousMessageHandler_;
  uint8_t refreshing_ = kNoInstance;  // the drive a refresh is running for
  bool busy_ = false;
  bool closeRequested_ = false;
  // A save pass has returned but its last worker has still to write.
  const TMyThread* savePassLastWorker_ = nullptr;
  // A save pass is running: drives that stop answering are told at its end.
  bool savePassRunning_ = false;
  std::vector<uint8_t> stoppedInSavePass_;
  std::array<DriveOutcome, kPortRecordCount> outcomes_;
  std::vector<std::string> saveFailures_;
  std::vector<SavedDrive> savedDrives_;
};
