#include "app/form_commands.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>

#include "foundation/registry.h"
#include "pictures/wear_pictures.h"
#include "transport/scsi_pass_through.h"
#include "ui/headless_view.h"
#include "ui/main_form.h"
#include "ui/report_files.h"

namespace {

namespace fs = std::filesystem;

// The headless view of the commands: message boxes on standard error, and
// the gauge drawn there as a bar when asked.
class CliView : public ui::HeadlessView {
public:
  explicit CliView(bool progressBar) : progressBar_(progressBar) {
    onMessage = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
  }
  ~CliView() override {
    if (drawn_) std::fputc('\n', stderr);
  }

  void ComponentChanged(ui::Component& component) override {
    HeadlessView::ComponentChanged(component);
    if (!progressBar_ || component.Kind() != ui::ComponentKind::Gauge) return;
    const int progress = static_cast<ui::Gauge&>(component).Progress();
    if (drawn_ && progress == shown_) return;
    const int filled = progress * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(kWidth - filled, '-').c_str(),
                 progress);
    std::fflush(stderr);
    drawn_ = true;
    shown_ = progress;
  }

private:
  static constexpr int kWidth = 40;
  bool progressBar_;
  bool drawn_ = false;
  int shown_ = 0;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The bytes the program wrote to a report file: the text stream turned each
// LF into CR LF.
std::string AsWritten(const std::string& fileText) {
  std::string text;
  text.reserve(fileText.size());
  for (size_t i = 0; i < fileText.size(); ++i) {
    if (fileText[i] == '\r' && i + 1 < fileText.size() && fileText[i + 1] == '\n') continue;
    text += fileText[i];
  }
  return text;
}

bool InFolder(const std::string& path, const std::string& file) {
  return !file.empty() && fs::path(path).parent_path() == fs::path(file).parent_path();
}

// A listed drive failed when a message box was shown for it, its refresh
// stopped before its worker, a command of its refresh or worker failed (a
// report may then be incomplete; a retry that recovered counts too), or one
// of its files could not be written.
bool DriveFailed(uint8_t port, const TMainForm::DriveOutcome& outcome, const std::vector<std::string>& failures) {
  if (!outcome.reportsRead || !outcome.messages.empty()) return true;
  if (const uint64_t failed = FailedCommandCount(port) - outcome.failedCommandsBefore; failed > 0) {
    std::fprintf(stderr, "velmar-cli: %llu command(s) to drive %d failed during its reports (the trace names them)\n",
                 static_cast<unsigned long long>(failed), static_cast<int>(AP_Instance[port].dwPhysicalDriveNo));
    return true;
  }
  for (const std::string& path : failures)
    if (InFolder(path, outcome.systemInfoFile)) return true;
  return false;
}

void PrintFailures(const std::vector<std::string>& failures) {
  for (const std::string& path : failures) std::fprintf(stderr, "velmar-cli: could not write %s\n", path.c_str());
}

// What the scan saw when it listed nothing, and where to look next.
void SayNoDriveListed(const TMainForm& form) {
  std::fprintf(stderr,
               "velmar-cli: no drive listed: %d USB ports, %d disks seen. The trace (--trace FILE, or --trace - "
               "for standard error) shows what the scan found on each port.\n",
               static_cast<int>(TotalUSBPortCount), form.DisksSeen());
}

// Why the save pass cannot write into folder; empty when it can. A file is
// made and removed again: only writing shows that writing works.
std::string SaveFolderProblem(const std::string& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) return "the folder " + folder + " does not exist";
  if (!fs::is_directory(status)) return folder + " is not a folder";
  const fs::path probe = fs::path(folder) / (".velmar-cli-write-test-" + std::to_string(getpid()));
  std::FILE* file = std::fopen(probe.string().c_str(), "wb");
  if (!file) return "the folder " + folder + " cannot be written: " + std::strerror(errno);
  std::fclose(file);
  fs::remove(probe, error);
  return {};
}

}  // namespace

int RunScanCommand(std::FILE* out) {
  CliView view(false);
  TMainForm form(view);
  form.FormShow();
  const ui::ListView& list = form.Layout().DeviceListView;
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

int RunReportCommand(std::FILE* out, std::optional<long> drive) {
  CliView view(false);
  TMainForm form(view);
  form.FormShow();
  const ui::ListView& list = form.Layout().DeviceListView;
  // The reports are the sections a save pass writes, made in a folder of our
  // own and removed again.
  const fs::path folder = fs::temp_directory_path() /
                          ("velmar-report-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::error_code error;
  fs::create_directories(folder, error);
  int status = 0;
  int reported = 0;
  for (int row = 0; row < g_ListedDeviceCount; ++row) {
    if (drive && list.Items()[row].caption != std::to_string(*drive)) continue;
    ++reported;
    const uint8_t port = static_cast<uint8_t>(g_ListedPortIndex[row]);
    g_bSaveMode = 1;
    g_bInstance = port;
    form.UpdateInfo(true, folder.string());
    form.WaitForWorkers();
    const std::vector<std::string> failures = reportfiles::TakeWriteFailures();
    PrintFailures(failures);
    const TMainForm::DriveOutcome& outcome = form.Outcome(port);
    if (DriveFailed(port, outcome, failures)) status = 1;
    std::fprintf(out, "%s", AsWritten(ReadWhole(outcome.systemInfoFile)).c_str());
    std::fprintf(out, "\r\n%s\nUART Log\n%s\n%s", std::string(90, '-').c_str(), std::string(90, '-').c_str(),
                 AsWritten(ReadWhole(outcome.uartLogFile)).c_str());
    std::fprintf(out, "\n");
  }
  g_bSaveMode = 0;
  fs::remove_all(folder, error);
  if (reported == 0) {
    if (drive && g_ListedDeviceCount > 0) std::fprintf(stderr, "velmar-cli: no listed drive has PhyN %ld\n", *drive);
    else SayNoDriveListed(form);
    return 1;
  }
  return status;
}

int RunSaveCommand(std::FILE* out, const std::string& folder, bool pictures) {
  // Before any drive is read: on real drives that takes minutes.
  if (pictures && !pictures::Available()) {
    std::fprintf(stderr, "velmar-cli: save: --pictures: this build of velmar-cli cannot draw pictures\n");
    return 2;
  }
  if (const std::string problem = SaveFolderProblem(folder); !problem.empty()) {
    std::fprintf(stderr, "velmar-cli: save: %s\n", problem.c_str());
    return 2;
  }
  CliView view(isatty(fileno(stderr)) != 0);
  TMainForm form(view);
  form.FormShow();
  if (g_ListedDeviceCount == 0) SayNoDriveListed(form);
  view.folderAnswers.push_back(folder);
  form.SaveUartLogButtonClick();
  form.WaitForWorkers();
  int status = g_ListedDeviceCount > 0 ? 0 : 1;
  const std::vector<std::string>& failures = form.SaveFailures();
  if (!failures.empty()) status = 1;
  for (int k = 0; k < RecordedPortCount(TotalUSBPortCount); ++k) {
    const TMainForm::DriveOutcome& outcome = form.Outcome(static_cast<uint8_t>(k));
    if (!g_PortDevInfo[k].qualified || !outcome.refreshed) continue;
    std::fprintf(out, "%s\n", fs::path(outcome.systemInfoFile).parent_path().string().c_str());
    for (const std::string& problem : pictures ? pictures::WriteSavedDrivePictures(outcome.systemInfoFile)
                                               : std::vector<std::string>()) {
      std::fprintf(stderr, "velmar-cli: save: %s\n", problem.c_str());
      status = 1;
    }
    bool listed = false;
    for (int row = 0; row < g_ListedDeviceCount; ++row) listed = listed || g_ListedPortIndex[row] == k;
    if (listed && DriveFailed(static_cast<uint8_t>(k), outcome, failures)) status = 1;
  }
  return status;
}
