#include "app/form_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "app/drive_jobs.h"
#include "foundation/file_path.h"
#include "foundation/registry.h"
#include "pictures/wear_pictures.h"
#include "reader/report_text.h"
#include "transport/scsi_pass_through.h"
#include "window/headless_view.h"
#include "window/main_form.h"
#include "reports/report_files.h"

namespace {

namespace fs = std::filesystem;

// The progress bar on standard error: the sum of the gauges of the forms that
// read drives (one form, or one per drive read at once), drawn when it moves.
class ProgressBar {
public:
  explicit ProgressBar(bool drawn) : enabled_(drawn) {}
  ~ProgressBar() {
    if (drawn_) std::fputc('\n', stderr);
  }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The gauge of form number slot shows progress.
  void Set(size_t slot, int progress) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (slot >= gauges_.size()) gauges_.resize(slot + 1, 0);
    gauges_[slot] = progress;
    int total = 0;
    for (int gauge : gauges_) total += gauge;
    total = std::clamp(total, 0, 100);
    if (drawn_ && total == shown_) return;
    const int filled = total * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(kWidth - filled, '-').c_str(),
                 total);
    std::fflush(stderr);
    drawn_ = true;
    shown_ = total;
  }

private:
  static constexpr int kWidth = 40;
  const bool enabled_;
  std::mutex mutex_;
  std::vector<int> gauges_;
  bool drawn_ = false;
  int shown_ = 0;
};

// The headless view of the commands: message boxes on standard error, the
// gauge on the progress bar.
class CliView : public ui::HeadlessView {
public:
  explicit CliView(ProgressBar& bar) : bar_(bar) {
    onMessage = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
  }

  void ComponentChanged(ui::Component& component) override {
    HeadlessView::ComponentChanged(component);
    if (component.Kind() == ui::ComponentKind::Gauge) bar_.Set(0, static_cast<ui::Gauge&>(component).Progress());
  }

private:
  ProgressBar& bar_;
};

bool InFolder(const std::string& path, const std::string& file) {
  return !file.empty() && PathFromUtf8(path).parent_path() == PathFromUtf8(file).parent_path();
}

// A listed drive failed when a message box was shown for it, its refresh
// stopped before its worker, a command of its refresh or worker failed (a
// report may then be incomplete; a retry that recovered counts too), or one
// of its files could not be written.
bool DriveFailed(const TMainForm& form, uint8_t port, const TMainForm::DriveOutcome& outcome,
                 const std::vector<std::string>& failures) {
  if (!outcome.reportsRead || !outcome.messages.empty()) return true;
  const Drive& drive = form.PortDrive(port);
  if (const uint64_t failed = FailedCommandCount(drive) - outcome.failedCommandsBefore; failed > 0) {
    std::fprintf(stderr, "velmar-cli: %llu command(s) to drive %d failed during its reports (the trace names them)\n",
                 static_cast<unsigned long long>(failed), static_cast<int>(drive.dwPhysicalDriveNo));
    return true;
  }
  for (const std::string& path : failures)
    if (InFolder(path, outcome.systemInfoFile)) return true;
  return false;
}

void PrintFailures(const std::vector<std::string>& failures) {
  for (const std::string& path : failures) std::fprintf(stderr, "velmar-cli: could not write %s\n", path.c_str());
}

// Prints a drive's reports as its save would write them: its system
// information file, then its UART log, made from its records.
void PrintReports(std::FILE* out, const DriveJob& job) {
  std::fprintf(out, "%s", reader::SystemInfoText(job.outcome.report).c_str());
  std::fprintf(out, "\r\n%s\nUART Log\n%s\n%s", std::string(90, '-').c_str(), std::string(90, '-').c_str(),
               job.outcome.report.uartLog.text.c_str());
  std::fprintf(out, "\n");
}

void SayMessages(const std::vector<DriveJob>& jobs) {
  for (const DriveJob& job : jobs)
    for (const std::string& text : job.messages) std::fprintf(stderr, "%s\n", text.c_str());
}

// The list's row of a listed drive.
reportjson::ListedDrive ListedDriveOf(const TMainForm& form, uint8_t port) {
  reportjson::ListedDrive drive;
  drive.port = port;
  drive.driveNumber = form.PortDrive(port).dwPhysicalDriveNo;
  drive.chipType = form.PortDrive(port).ucChipType;
  const std::vector<ui::ListItem>& items = form.Layout().DeviceListView.Items();
  const std::vector<int32_t>& listed = form.Registry().g_ListedPortIndex;
  for (size_t row = 0; row < listed.size() && row < items.size(); ++row) {
    if (listed[row] != port) continue;
    const std::vector<std::string>& cells = items[static_cast<size_t>(row)].subItems;
    const auto cell = [&](size_t i) { return i < cells.size() ? cells[i] : std::string(); };
    drive.model = cell(0);
    drive.serial = cell(1);
    drive.firmware = cell(2);
    drive.sectors = form.Scanned().PortSectors[port];
    drive.interface = cell(4);
  }
  return drive;
}

// A drive's entry in a report document. A drive the list does not show
// (one in loader firmware) is named by its refresh's Identify texts, when it
// read them.
// outcome: the drive's, from the main form or the form that read it at once
// with others; the entry points into it.
reportjson::DriveEntry EntryOf(const TMainForm& form, uint8_t port, const TMainForm::DriveOutcome& outcome,
                               bool failed) {
  reportjson::DriveEntry entry;
  entry.drive = ListedDriveOf(form, port);
  const records::IdentifyController& identify = outcome.report.identify;
  if (identify.read && entry.drive.serial.empty() && entry.drive.model.empty()) {
    entry.drive.model = identify.model;
    entry.drive.serial = identify.serial;
    entry.drive.firmware = identify.firmware;
  }
  entry.failed = failed;
  entry.stoppedAnswering = outcome.stoppedAnswering;
  entry.messages = outcome.messages;
  entry.failedRequests = FailedCommandCount(form.PortDrive(port)) - outcome.failedCommandsBefore;
  entry.report = &outcome.report;
  return entry;
}

// Writes a JSON document as its bytes are; false when it could not.
// Whole under its part name, then renamed.
bool WriteJsonFile(const std::string& path, const std::string& document) {
  return reportfiles::WriteWholeFile(path, document);
}

// What the scan saw when it listed nothing, and where to look next.
void SayNoDriveListed(const TMainForm& form) {
  std::fprintf(stderr,
               "velmar-cli: no drive listed: %d USB ports, %d disks seen. The trace (--trace FILE, or --trace - "
               "for standard error) shows what the scan found on each port.\n",
               static_cast<int>(form.Registry().TotalUSBPortCount()), form.DisksSeen());
}

// Why the save pass cannot write into folder; empty when it can. A file is
// made and removed again: only writing shows that writing works.
std::string SaveFolderProblem(const std::string& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(PathFromUtf8(folder), error);
  if (!fs::exists(status)) return "the folder " + folder + " does not exist";
  if (!fs::is_directory(status)) return folder + " is not a folder";
  const fs::path probe = PathFromUtf8(folder) / (".velmar-cli-write-test-" + std::to_string(getpid()));
  errno = 0;
  std::ofstream file(probe, std::ios::binary);
  if (!file.is_open()) return "the folder " + folder + " cannot be written: " + std::strerror(errno);
  file.close();
  fs::remove(probe, error);
  return {};
}

}  // namespace

int RunScanCommand(platform::Backend& backend, std::FILE* out, const reportjson::Origin* json) {
  ProgressBar bar(false);
  CliView view(bar);
  TMainForm form(view, backend);
  form.FormShow();
  const ui::ListView& list = form.Layout().DeviceListView;
  if (json) {
    std::vector<reportjson::ListedDrive> drives;
    for (int32_t port : form.Registry().g_ListedPortIndex)
      drives.push_back(ListedDriveOf(form, static_cast<uint8_t>(port)));
    std::fputs(reportjson::ScanDocument(*json, drives).c_str(), out);
    if (drives.empty()) SayNoDriveListed(form);
    return drives.empty() ? 1 : 0;
  }
  std::string header;
  for (const ui::ListColumn& column : list.Columns()) header += (header.empty() ? "" : "\t") + column.caption;
  std::fprintf(out, "%s\n", header.c_str());
  for (const ui::ListItem& item : list.Items()) {
    std::string line = item.caption;
    for (const std::string& cell : item.subItems) line += "\t" + cell;
    std::fprintf(out, "%s\n", line.c_str());
  }
  if (!list.Items().empty()) return 0;
  SayNoDriveListed(form);
  return 1;
}

int RunReportCommand(platform::Backend& backend, std::FILE* out, std::optional<long> drive, size_t jobs, const reportjson::Origin* json) {
  // The reports are made from what the reader read: no file is written.
  ProgressBar bar(false);
  CliView view(bar);
  TMainForm form(view, backend);
  form.FormShow();
  const std::string caption = drive ? std::to_string(*drive) : std::string();
  std::vector<DriveJob> reads = ListedJobs(form, std::string(), drive ? &caption : nullptr);
  int status = 0;
  std::vector<reportjson::DriveEntry> entries;
  // A drive's reports are printed, or become its entry of the JSON document.
  const auto take = [&](const DriveJob& job) {
    const bool failed = DriveFailed(form, job.port, job.outcome, {});
    if (failed) status = 1;
    if (json) entries.push_back(EntryOf(form, job.port, job.outcome, failed));
    else PrintReports(out, job);
  };
  if (jobs == 1) {
    // One drive after another, each printed as soon as it is read.
    for (DriveJob& job : reads) {
      ReadDriveJob(form, job);
      SayMessages({job});
      take(job);
    }
  } else {
    // All at once, printed in list order when all are read.
    ReadDrivesAtOnce(form, reads, jobs);
    SayMessages(reads);
    for (const DriveJob& job : reads) take(job);
  }
  if (json && !reads.empty()) std::fputs(reportjson::ReportDocument(*json, entries).c_str(), out);
  if (reads.empty()) {
    if (drive && form.Registry().g_ListedDeviceCount() > 0) std::fprintf(stderr, "velmar-cli: no listed drive has PhyN %ld\n", *drive);
    else SayNoDriveListed(form);
    return 1;
  }
  return status;
}

namespace {

// The window's save pass, each drive read in a form of its own, all at once:
// the same drives in the same folders, numbered in port order before any is
// read. What could not be written is said once at the end, as the window's
// pass says it.
std::vector<DriveJob> SaveAtOnce(TMainForm& form, const std::string& folder, size_t jobs, ProgressBar& bar) {
  if (form.Registry().g_ChipConnectedNum <= 0) return {};
  reportfiles::TakeWriteFailures();
  std::vector<DriveJob> saves = SaveJobs(form, folder);
  // Each drive's gauge goes to the bar as its share of the pass.
  ReadDrivesAtOnce(form, saves, jobs, [&bar](size_t job, int progress) { bar.Set(job + 1, progress); });
  SayMessages(saves);
  return saves;
}

}  // namespace

int RunSaveCommand(platform::Backend& backend, std::FILE* out, const std::string& folder, size_t jobs,
                   const reportjson::Origin* json, bool pictures, const ReportKeeper* keep) {
  // Before any drive is read: on real drives that takes minutes.
  if (pictures && !pictures::Available()) {
    std::fprintf(stderr, "velmar-cli: save: --pictures: this build of velmar-cli cannot draw pictures\n");
    return 2;
  }
  if (const std::string problem = SaveFolderProblem(folder); !problem.empty()) {
    std::fprintf(stderr, "velmar-cli: save: %s\n", problem.c_str());
    return 2;
  }
  ProgressBar bar(isatty(fileno(stderr)) != 0);
  CliView view(bar);
  TMainForm form(view, backend);
  form.FormShow();
  const PortRegistry& registry = form.Registry();
  if (registry.g_ListedDeviceCount() == 0) SayNoDriveListed(form);
  std::vector<std::string> failures;
  std::vector<DriveJob> saves;
  if (jobs == 1) {
    view.folderAnswers.push_back(folder);
    form.SaveUartLogButtonClick();
    form.WaitForWorkers();
    failures = form.SaveFailures();
  } else {
    saves = SaveAtOnce(form, folder, jobs, bar);
    failures = reportfiles::TakeWriteFailures();
    if (!failures.empty()) {
      std::string text = "These files of the save pass could not be written:";
      for (const std::string& path : failures) text += "\n" + path;
      std::fprintf(stderr, "%s\n", text.c_str());
    }
  }
  int status = registry.g_ListedDeviceCount() > 0 ? 0 : 1;
  if (!failures.empty()) status = 1;
  for (int k = 0; k < registry.RecordedPorts(); ++k) {
    const auto saved = std::find_if(saves.begin(), saves.end(), [k](const DriveJob& job) { return job.port == k; });
    const TMainForm::DriveOutcome& outcome =
        saved != saves.end() ? saved->outcome : form.Outcome(static_cast<uint8_t>(k));
    if (!registry.g_PortDevInfo[k].qualified || !outcome.refreshed) continue;
    std::fprintf(out, "%s\n", Utf8FromPath(PathFromUtf8(outcome.systemInfoFile).parent_path()).c_str());
    // Drawn from the records the pass read, into the folder of its files.
    const std::string pictureFolder = Utf8FromPath(PathFromUtf8(outcome.systemInfoFile).parent_path());
    for (const std::string& problem : pictures ? pictures::WriteDrivePictures(outcome.report, pictureFolder)
                                               : std::vector<std::string>()) {
      std::fprintf(stderr, "velmar-cli: save: %s\n", problem.c_str());
      status = 1;
    }
    const bool listed = registry.Listed(k);
    const bool failed = listed && DriveFailed(form, static_cast<uint8_t>(k), outcome, failures);
    if (failed) status = 1;
    if ((!json && !keep) || outcome.systemInfoFile.empty()) continue;
    // Beside the system information file, under the same date and time.
    std::string path = outcome.systemInfoFile;
    const std::string suffix = "_SystemInfo.txt";
    if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
      path.replace(path.size() - suffix.size(), suffix.size(), "_Report.json");
    else
      path += ".json";
    const reportjson::DriveEntry entry = EntryOf(form, static_cast<uint8_t>(k), outcome, failed || !outcome.reportsRead);
    const std::string document = reportjson::ReportDocument(json ? *json : keep->origin, {entry});
    if (keep) keep->keep(entry, document);
    if (json && !WriteJsonFile(path, document)) {
      std::fprintf(stderr, "velmar-cli: could not write %s\n", path.c_str());
      status = 1;
    }
  }
  return status;
}
