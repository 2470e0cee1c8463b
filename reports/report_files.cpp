#include "reports/report_files.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "foundation/file_path.h"
#include "foundation/trace.h"

namespace reportfiles {

namespace {

std::mutex g_failureMutex;
std::vector<std::string> g_failures;
Clock g_clock;

bool IsBlankOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool NotAllowedInFileName(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Writes what the text stream would: every LF as CR LF.
bool WriteTextMode(std::ofstream& file, std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    if (end > start) file.write(text.data() + start, static_cast<std::streamsize>(end - start));
    if (lf == std::string_view::npos) break;
    file.write("\r\n", 2);
    start = lf + 1;
  }
  return file.good();
}

// Opened through the path made from the UTF-8 text: on Windows by its wide
// name, whatever the code page.
bool Open(std::ofstream& file, const std::string& path, std::ios::openmode mode) {
  file.open(PathFromUtf8(path), std::ios::binary | mode);
  return file.is_open();
}

// Closes file; false when what it held could not all be written.
bool Close(std::ofstream& file) {
  file.close();
  return !file.fail();
}

// An empty part of path; a failure is recorded under path.
bool CreateEmptyPart(const std::string& path) {
  std::ofstream file;
  if (!Open(file, PartName(path), std::ios::trunc) || !Close(file)) {
    RecordWriteFailure(path);
    return false;
  }
  return true;
}

// Appends to file at path, recording a failure under name.
bool AppendText(const std::string& path, const std::string& name, std::string_view text) {
  std::ofstream file;
  if (!Open(file, path, std::ios::app)) {
    RecordWriteFailure(name);
    return false;
  }
  bool ok = WriteTextMode(file, text);
  ok = Close(file) && ok;
  if (!ok) RecordWriteFailure(name);
  return ok;
}

}  // namespace

Clock SetClock(Clock clock) {
  Clock previous = std::move(g_clock);
  g_clock = std::move(clock);
  return previous;
}

DateTimeTexts CurrentDateTimeTexts() { return g_clock ? g_clock() : LocalDateTimeTexts(); }

DateTimeTexts LocalDateTimeTexts() {
  static std::mutex localTimeMutex;  // std::localtime shares one result area
  std::time_t now = std::time(nullptr);
  std::tm local{};
  {
    std::lock_guard lock(localTimeMutex);
    if (const std::tm* converted = std::localtime(&now)) local = *converted;
  }
  char date[128] = {}, time[128] = {};
  // The user's short date, whatever digits of the year it shows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
  std::strftime(date, sizeof date, "%x", &local);
#pragma GCC diagnostic pop
  std::strftime(time, sizeof time, "%X", &local);
  return {date, time};
}

std::string FolderSafeSerial(std::string_view serial) {
  std::string safe(Trimmed(serial));
  for (char& c : safe)
    if (NotAllowedInFileName(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) > 0x7E) c = '_';
  if (!safe.empty() && safe.find_first_not_of('.') == std::string::npos) safe = "_";
  return safe;
}

std::string FileSafeStamp(std::string_view text) {
  std::string safe(Trimmed(text));
  for (char& c : safe)
    if (NotAllowedInFileName(static_cast<unsigned char>(c))) c = '_';
  return safe;
}

void RecordWriteFailure(const std::string& path) {
  std::lock_guard lock(g_failureMutex);
  if (std::find(g_failures.begin(), g_failures.end(), path) == g_failures.end()) g_failures.push_back(path);
}

std::vector<std::string> TakeWriteFailures() {
  std::lock_guard lock(g_failureMutex);
  return std::exchange(g_failures, {});
}

bool AppendTextToFile(const std::string& path, std::string_view text) { return AppendText(path, path, text); }

std::string PartName(const std::string& path) { return path + ".part"; }

bool CommitPart(const std::string& path) {
  std::error_code error;
  // Replaces an existing file (on Windows as MoveFileExW with
  // MOVEFILE_REPLACE_EXISTING does). On Windows a reader that holds the part
  // open without sharing its deletion (a virus scanner, an indexer, a program
  // watching the folder) makes the rename fail while it reads: it is tried
  // again for about a second.
  for (int attempt = 0;; ++attempt) {
    std::filesystem::rename(PathFromUtf8(PartName(path)), PathFromUtf8(path), error);
    if (!error) return true;
    if (attempt == 40 || (error != std::errc::permission_denied && error != std::errc::device_or_resource_busy)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  TracePrint("cannot rename %s: %s\n", PartName(path).c_str(), error.message().c_str());
  return false;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  const std::string part = PartName(path);
  std::ofstream file;
  if (!Open(file, part, std::ios::trunc)) return false;
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bool ok = Close(file);
  ok = ok && CommitPart(path);
  std::error_code error;
  if (!ok) std::filesystem::remove(PathFromUtf8(part), error);
  return ok;
}

bool AppendToReportFile(const std::string& path, std::string_view text) {
  return AppendText(PartName(path), path, text);
}

}  // namespace reportfiles

namespace {
// Past this many folders of one drive the last name is tried (and fails).
constexpr unsigned kMaxFolderNumber = 100000;
}  // namespace

std::string MakeDriveFolder(const std::string& chosenFolder, int32_t physicalDriveNo, std::string_view serialNumber) {
  namespace fs = std::filesystem;
  char number[16];
  std::snprintf(number, sizeof number, "%" PRIu32, static_cast<uint32_t>(physicalDriveNo));
  const std::string stem = std::string(number) + "_" + reportfiles::FolderSafeSerial(serialNumber);
  // A folder is ours once we have made it: checking first and making it then
  // would let another pass (or program) take the same name in between.
  fs::path folder;
  for (unsigned n = 0; n < kMaxFolderNumber; ++n) {
    folder = PathFromUtf8(chosenFolder) / PathFromUtf8(stem + "(" + std::to_string(n) + ")");
    std::error_code error;
    if (fs::create_directory(folder, error)) break;
    if (error && error != std::errc::file_exists) break;  // the files will say what failed
  }
  return Utf8FromPath(folder);
}

bool CreateReportFiles(const std::string& driveFolder, RefreshContext& refresh) {
  const std::filesystem::path folder = PathFromUtf8(driveFolder);
  const reportfiles::DateTimeTexts now = reportfiles::CurrentDateTimeTexts();
  const std::string fileStem = reportfiles::FileSafeStamp(now.date) + "_" + reportfiles::FileSafeStamp(now.time);
  // The user's date and time formats may hold any character.
  refresh.systemInfoFile = Utf8FromPath(folder / PathFromUtf8(fileStem + "_SystemInfo.txt"));
  refresh.uartLogFile = Utf8FromPath(folder / PathFromUtf8(fileStem + "_UARTLogInfo.txt"));
  TracePrint("UARTlogfilepath = %s", refresh.uartLogFile.c_str());
  bool systemInfo = reportfiles::CreateEmptyPart(refresh.systemInfoFile);
  bool uartLog = reportfiles::CreateEmptyPart(refresh.uartLogFile);
  return systemInfo && uartLog;
}

void FinishReportFiles(const RefreshContext& refresh) {
  if (!refresh.saving) return;
  for (const std::string* path : {&refresh.systemInfoFile, &refresh.uartLogFile}) {
    // A part that could not be made was recorded as a failure then.
    std::error_code error;
    if (!path->empty() && std::filesystem::exists(PathFromUtf8(reportfiles::PartName(*path)), error))
      if (!reportfiles::CommitPart(*path)) reportfiles::RecordWriteFailure(*path);
  }
}

bool PrepareReportFiles(const std::string& chosenFolder, int32_t physicalDriveNo, std::string_view serialNumber,
                        RefreshContext& refresh) {
  return CreateReportFiles(MakeDriveFolder(chosenFolder, physicalDriveNo, serialNumber), refresh);
}

bool AppendReportSection(const RefreshContext& refresh, std::string_view title, std::string_view body) {
  const std::string& path = refresh.systemInfoFile;
  if (!refresh.saving || path.empty()) return true;
  return reportfiles::AppendToReportFile(path, ReportSectionText(title, body));
}

std::string ReportSectionText(std::string_view title, std::string_view body) {
  const std::string dashes(90, '-');
  std::string section = "\r\n" + dashes + "\n";
  section.append(title);
  section += dashes + "\n";
  section.append(body);
  return section;
}
