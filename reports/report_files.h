#pragma once
// The report files of a save pass: per drive a folder holding the system
// information file, to which every report appends its section, and the UART
// log file. Files are written as the Windows text stream writes them on every
// platform: each LF reaches the file as CR LF (so "\r\n" becomes CR CR LF).

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// A refresh's save state, handed to each of its reports and its worker:
// whether the reports are appended to files, and the drive's two files.
struct RefreshContext {
  bool saving = false;
  std::string systemInfoFile;  // empty outside a save pass
  std::string uartLogFile;
};

namespace reportfiles {

// The date and time texts of the file names, as the user's short date and
// long time formats write them.
struct DateTimeTexts {
  std::string date;
  std::string time;
};
using Clock = std::function<DateTimeTexts()>;

// Installs the clock the file names are made from and returns the previous
// one; an empty clock restores the local one (the C library's %x and %X in
// the process's LC_TIME).
Clock SetClock(Clock clock);
DateTimeTexts CurrentDateTimeTexts();
DateTimeTexts LocalDateTimeTexts();

// The serial number as it may appear in a folder name: trimmed of blanks and
// control characters, with every character a file name cannot hold on Windows
// or Linux replaced by '_', and a name of dots only replaced by "_".
std::string FolderSafeSerial(std::string_view serial);

// A date or time text as it may appear in a file name: trimmed, '/' and ':'
// replaced by '_', and so is any other character a file name cannot hold.
std::string FileSafeStamp(std::string_view text);

// Files that could not be created or written since the last TakeWriteFailures,
// so a save pass can say what is missing. Safe from any thread.
void RecordWriteFailure(const std::string& path);
std::vector<std::string> TakeWriteFailures();

// Appends bytes as the text stream does ("a+"). False, and the path recorded
// as a failure, when the file cannot be opened or written.
bool AppendTextToFile(const std::string& path, std::string_view text);

// Every file velmar writes is written whole under its part name, "<name>.part"
// in the same folder, and then renamed to its name: whoever reads the folder
// never sees half a file under the name.
std::string PartName(const std::string& path);

// Renames the part of path to path, replacing what held the name. False when
// it could not.
bool CommitPart(const std::string& path);

// Writes bytes as they are to path through its part. False when the file
// could not be written (no part is left behind then).
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// Appends to a report file of a save pass, which is its part until the pass
// ends (see FinishReportFiles); failures are recorded under its name.
bool AppendToReportFile(const std::string& path, std::string_view text);

}  // namespace reportfiles

// Makes the drive's folder in the chosen folder:
// "<drive number as unsigned>_<serial>(n)" with the smallest n whose name it
// can create (so nothing else holds it). Returns its path; when no folder
// could be made, the last name tried (the files then say what failed).
std::string MakeDriveFolder(const std::string& chosenFolder, int32_t physicalDriveNo, std::string_view serialNumber);

// Creates both files of the refresh empty in the drive's folder,
// "<date>_<time>_SystemInfo.txt" and "..._UARTLogInfo.txt", and sets their
// paths in refresh. False when a file could not be made (the paths are set
// all the same). Until FinishReportFiles the files are their parts.
bool CreateReportFiles(const std::string& driveFolder, RefreshContext& refresh);

// The end of the refresh's save: both files take their names with whatever
// was written into them, also when the refresh failed midway. Call it once,
// after the last section and UART chunk (nothing outside a save pass).
void FinishReportFiles(const RefreshContext& refresh);

// MakeDriveFolder, then CreateReportFiles.
bool PrepareReportFiles(const std::string& chosenFolder, int32_t physicalDriveNo, std::string_view serialNumber,
                        RefreshContext& refresh);

// Appends one section to the refresh's system information file: "\r\n", 90
// dashes and "\n", the title, the dashes again, then the body; texts are
// written as they are, never used as a format. Nothing is written outside
// save mode. False when a write failed.
bool AppendReportSection(const RefreshContext& refresh, std::string_view title, std::string_view body);
// The bytes of one such section, as they are before the text stream writes them.
std::string ReportSectionText(std::string_view title, std::string_view body);
