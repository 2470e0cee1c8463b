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
#include "foundation/trace.h"
#include "pictures/wear_pictures.h"
#include "reader/report_text.h"
#include "reader/scan.h"
#include "transport/scsi_pass_through.h"
#include "reports/report_files.h"

namespace {

namespace fs = std::filesystem;

// The progress bar on standard error: the sum of the gauges of the drives
// read (one after another, or at once), drawn when it moves.
class ProgressBar {
public:
  explicit ProgressBar(bool drawn) : enabled_(drawn) {}
  ~ProgressBar() {
    if (drawn_) std::fputc('\n', stderr);
  }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The gauge of drive number slot shows progress.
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

bool InFolder(const std::string& path, const std::string& file) {
  return !file.empty() && PathFromUtf8(path).parent_path() == PathFromUtf8(file).parent_path();
}

// A listed drive failed when a message box was shown for it, its refresh
// stopped before its worker, a command of its refresh or worker failed (a
// report may then be incomplete; a retry that recovered counts too), or one
// of its files could not be written.
bool DriveFailed(const reader::DriveScan& scan, uint8_t port, const reader::DriveOutcome& outcome,
                 const std::vector<std::string>& failures) {
  if (!outcome.reportsRead || !outcome.messages.empty()) return true;
  const Drive& drive = scan.PortDrive(port);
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
reportjson::ListedDrive ListedDriveOf(const reader::DriveScan& scan, uint8_t port) {
  reportjson::ListedDrive drive;
  drive.port = port;
  drive.driveNumber = scan.PortDrive(port).dwPhysicalDriveNo;
  drive.chipType = scan.PortDrive(port).ucChipType;
  const std::vector<reader::DeviceListRow>& rows = scan.Result().rows;
  const std::vector<int32_t>& listed = scan.Registry().g_ListedPortIndex;
  for (size_t row = 0; row < listed.size() && row < rows.size(); ++row) {
    if (listed[row] != port) continue;
    const std::vector<std::string>& cells = rows[row].cells;
    const auto cell = [&](size_t i) { return i < cells.size() ? cells[i] : std::string(); };
    drive.model = cell(0);
    drive.serial = cell(1);
    drive.firmware = cell(2);
    drive.sectors = scan.Result().PortSectors[port];
    drive.interface = cell(4);
  }
  return drive;
}

// A drive's entry in a report document. A drive the list does not show
// (one in loader firmware) is named by its refresh's Identify texts, when it
// read them.
// outcome: the drive's, from its read; the entry points into it.
reportjson::DriveEntry EntryOf(const reader::DriveScan& scan, uint8_t port, const reader::DriveOutcome& outcome,
                               bool failed) {
  reportjson::DriveEntry entry;
  entry.drive = ListedDriveOf(scan, port);
  const records::IdentifyController& identify = outcome.report.identify;
  if (identify.read && entry.drive.serial.empty() && entry.drive.model.empty()) {
    entry.drive.model = identify.model;
    entry.drive.serial = identify.serial;
    entry.drive.firmware = identify.firmware;
  }
  entry.failed = failed;
  entry.stoppedAnswering = outcome.stoppedAnswering;
  entry.messages = outcome.messages;
  entry.failedRequests = FailedCommandCount(scan.PortDrive(port)) - outcome.failedCommandsBefore;
  entry.report = &outcome.report;
  return entry;
}

// Writes a JSON document as its bytes are; false when it could not.
// Whole under its part name, then renamed.
bool WriteJsonFile(const std::string& path, const std::string& document) {
  return reportfiles::WriteWholeFile(path, document);
}

// What the scan saw when it listed nothing, and where to look next.
void SayNoDriveListed(const reader::DriveScan& scan) {
  std::fprintf(stderr,
               "velmar-cli: no drive listed: %d USB ports, %d disks seen. The trace (--trace FILE, or --trace - "
               "for standard error) shows what the scan found on each port.\n",
               static_cast<int>(scan.Registry().TotalUSBPortCount()), scan.Result().disksSeen);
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
  reader::DriveScan scan(backend);
  scan.Run();
  const std::vector<reader::DeviceListRow>& rows = scan.Result().rows;
  if (json) {
    std::vector<reportjson::ListedDrive> drives;
    for (int32_t port : scan.Registry().g_ListedPortIndex)
      drives.push_back(ListedDriveOf(scan, static_cast<uint8_t>(port)));
    std::fputs(reportjson::ScanDocument(*json, drives).c_str(), out);
    if (drives.empty()) SayNoDriveListed(scan);
    return drives.empty() ? 1 : 0;
  }
  std::string header;
  for (const std::string& caption : reader::DeviceListColumns()) header += (header.empty() ? "" : "\t") + caption;
  std::fprintf(out, "%s\n", header.c_str());
  for (const reader::DeviceListRow& row : rows) {
    std::string line = row.caption;
    for (const std::string& cell : row.cells) line += "\t" + cell;
    std::fprintf(out, "%s\n", line.c_str());
  }
  if (!rows.empty()) return 0;
  SayNoDriveListed(scan);
  return 1;
}

int RunReportCommand(platform::Backend& backend, std::FILE* out, std::optional<long> drive, size_t jobs, const reportjson::Origin* json) {
  // The reports are made from what the reader read: no file is written.
  reader::DriveScan scan(backend);
  scan.Run();
  const std::string caption = drive ? std::to_string(*drive) : std::string();
  std::vector<DriveJob> reads = ListedJobs(scan, std::string(), drive ? &caption : nullptr);
  int status = 0;
  std::vector<reportjson::DriveEntry> entries;
  // A drive's reports are printed, or become its entry of the JSON document.
  const auto take = [&](const DriveJob& job) {
    const bool failed = DriveFailed(scan, job.port, job.outcome, {});
    if (failed) status = 1;
    if (json) entries.push_back(EntryOf(scan, job.port, job.outcome, failed));
    else PrintReports(out, job);
  };
  if (jobs == 1) {
    // One drive after another, each printed as soon as it is read.
    for (DriveJob& job : reads) {
      ReadDriveJob(scan, job);
      SayMessages({job});
      take(job);
    }
  } else {
    // All at once, printed in list order when all are read.
    ReadDrivesAtOnce(scan, reads, jobs);
    SayMessages(reads);
    for (const DriveJob& job : reads) take(job);
  }
  if (json && !reads.empty()) std::fputs(reportjson::ReportDocument(*json, entries).c_str(), out);
  if (reads.empty()) {
    if (drive && scan.Registry().g_ListedDeviceCount() > 0) std::fprintf(stderr, "velmar-cli: no listed drive has PhyN %ld\n", *drive);
    else SayNoDriveListed(scan);
    return 1;
  }
  return status;
}

namespace {

// The window's save pass, its drives read at once: the same drives in the
// same folders, numbered in port order before any is read.
std::vector<DriveJob> SaveAtOnce(const reader::DriveScan& scan, const std::string& folder, size_t jobs,
                                 ProgressBar& bar) {
  if (scan.Registry().g_ChipConnectedNum <= 0) return {};
  reportfiles::TakeWriteFailures();
  std::vector<DriveJob> saves = SaveJobs(scan, folder);
  // Each drive's gauge goes to the bar as its share of the pass.
  ReadDrivesAtOnce(scan, saves, jobs, [&bar](size_t job, int progress) { bar.Set(job + 1, progress); });
  SayMessages(saves);
  return saves;
}

// The window's save pass as it runs, one drive after another: each drive's
// folder made when its turn comes, its trace lines and message boxes as the
// window's pass gives them; the drives that stopped answering are told at the
// end of the pass.
std::vector<DriveJob> SaveOneAfterAnother(const reader::DriveScan& scan, const std::string& folder, ProgressBar& bar) {
  TracePrint("count = %d\n", scan.Registry().g_ListedDeviceCount());
  if (scan.Registry().g_ChipConnectedNum <= 0) return {};
  reportfiles::TakeWriteFailures();  // what earlier passes missed was said then
  std::vector<DriveJob> saves = SaveJobs(scan, std::string());
  std::vector<std::string> stopped;
  for (size_t j = 0; j < saves.size(); ++j) {
    DriveJob& job = saves[j];
    const bool more = j + 1 < saves.size();
    TracePrint("######### - g_bInstance is %d\n", job.port);
    job.driveFolder = MakeDriveFolder(folder, scan.PortDrive(job.port).dwPhysicalDriveNo,
                                      scan.Result().PortSerialNumber[job.port]);
    // The next drive waits for this one's worker, which starts where its refresh ends.
    ReadDriveJob(scan, job, [&bar](size_t index, int progress) { bar.Set(index + 1, progress); }, j, [more, j] {
      if (more) TracePrint("thread(%d) Wait start!\n", static_cast<int>(j));
    });
    if (more) TracePrint("thread(%d) Wait End!\n", static_cast<int>(j));
    // The message that the drive stopped answering is the last of its messages.
    const size_t said = job.messages.size() - (job.outcome.stoppedAnswering && !job.messages.empty() ? 1 : 0);
    for (size_t m = 0; m < said; ++m) std::fprintf(stderr, "%s\n", job.messages[m].c_str());
    if (said < job.messages.size()) stopped.push_back(job.messages.back());
  }
  for (const std::string& text : stopped) std::fprintf(stderr, "%s\n", text.c_str());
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
  reader::DriveScan scan(backend);
  scan.Run();
  const PortRegistry& registry = scan.Registry();
  if (registry.g_ListedDeviceCount() == 0) SayNoDriveListed(scan);
  std::vector<DriveJob> saves = jobs == 1 ? SaveOneAfterAnother(scan, folder, bar) : SaveAtOnce(scan, folder, jobs, bar);
  std::vector<std::string> failures = reportfiles::TakeWriteFailures();
  if (!failures.empty()) {
    std::string text = "These files of the save pass could not be written:";
    for (const std::string& path : failures) text += "\n" + path;
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  int status = registry.g_ListedDeviceCount() > 0 ? 0 : 1;
  if (!failures.empty()) status = 1;
  for (int k = 0; k < registry.RecordedPorts(); ++k) {
    const auto saved = std::find_if(saves.begin(), saves.end(), [k](const DriveJob& job) { return job.port == k; });
    if (saved == saves.end()) continue;
    const reader::DriveOutcome& outcome = saved->outcome;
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
    const bool failed = listed && DriveFailed(scan, static_cast<uint8_t>(k), outcome, failures);
    if (failed) status = 1;
    if ((!json && !keep) || outcome.systemInfoFile.empty()) continue;
    // Beside the system information file, under the same date and time.
    std::string path = outcome.systemInfoFile;
    const std::string suffix = "_SystemInfo.txt";
    if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
      path.replace(path.size() - suffix.size(), suffix.size(), "_Report.json");
    else
      path += ".json";
    const reportjson::DriveEntry entry = EntryOf(scan, static_cast<uint8_t>(k), outcome, failed || !outcome.reportsRead);
    const std::string document = reportjson::ReportDocument(json ? *json : keep->origin, {entry});
    if (keep) keep->keep(entry, document);
    if (json && !WriteJsonFile(path, document)) {
      std::fprintf(stderr, "velmar-cli: could not write %s\n", path.c_str());
      status = 1;
    }
  }
  return status;
}
