#pragma once
// The reader: one drive's reports read from the drive into its
// records::DriveReport, in the order of commands of the window's refresh and
// then of its worker, with what failed. It knows no form and no toolkit: the
// window's refresh and worker and velmar-cli call it, and each renders the
// records as they arrive (memos and grids, report files, standard output)
// through a Listener.
//
// Return convention of the reader: a read fills its records (a section that
// could not be read says so in its record and the failed command is listed in
// failedCommands) and returns bool, true when it got as far as it goes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/drive_context.h"
#include "reports/report_records.h"

namespace reader {

// The points of a read at which its listener hears of it, in the order they come.
enum class Step {
  Started,      // the refresh began: the drive was given its next try
  Cleared,      // its tables were reset; the earlier reports are void
  Identify,     // Identify Controller was read (or failed: identify.read)
  SsdInfo,      // the settings and the flash geometry
  FlashId,      // one flash ID was read (the last of flashIds)
  Smart,        // both SMART logs (or as far as they could be read)
  EraseCounts,  // the erase counts (or their failure)
  Firmware,     // the firmware parameter blocks
  BadBlocks,    // the bad block pass
  UartLog,      // the UART log pass
};

class Listener {
public:
  virtual ~Listener() = default;
  // A step of the read is done; its records are in the report being read.
  virtual void Done(Step /*step*/) {}
  // The read advanced by a share of size (of 100 for a whole drive).
  virtual void Progress(int /*size*/) {}
  // A point at which a window runs its pending messages.
  virtual void Pending() {}
  // A message box on behalf of the drive; returns when it is closed.
  virtual void Message(const std::string& /*text*/) {}
  // A chunk of the UART log, as it is read.
  virtual void UartChunk(std::string_view /*chunk*/) {}
  // Whether the UART pass is to stop.
  virtual bool StopRequested() { return false; }
  // The UART pass's pause between chunks; by default through the drive's backend.
  virtual void Sleep(const DriveContext& drive, uint32_t ms);
};

// The refresh's part: Identify, the parameter readout, the SSD and flash
// settings with the flash IDs, both SMART logs, the erase counts and the
// firmware parameters. True when it got to the end (the worker's part
// follows); false when the drive runs no system firmware or its parameters
// could not be read (the sections not read then say why).
bool ReadRefresh(DriveContext& drive, Listener& listener, records::DriveReport& report);

// The worker's part: the bad block pass, then the UART log pass.
void ReadWorkerPart(const DriveContext& drive, Listener& listener, records::BadBlocks& badBlocks,
                    records::UartLog& uartLog);

// Both parts, one after the other, as a refresh and its worker read a drive.
// True when the refresh got to its end.
bool ReadDrive(DriveContext& drive, Listener& listener, records::DriveReport& report);

// The refresh's reads one by one (each tab's), into report. buffer: the
// refresh's 256 KiB work buffer.
// The settings texts and the flash IDs; onSettings runs once the settings and
// flash records are in report, onFlashId after each flash ID read.
void ReadSsdInfo(const DriveContext& drive, uint8_t* buffer, records::DriveReport& report,
                 const std::function<void()>& onSettings = {},
                 const std::function<void(const records::FlashId&)>& onFlashId = {});
// The 02h and C0h logs (the C0h log only when the 02h log was read).
void ReadSmart(Drive& drive, uint8_t* buffer, std::string_view customizeVersion, records::DriveReport& report);
// The erase counts; takes the buffer as the SMART logs left it.
void ReadEraseCounts(const DriveContext& drive, uint8_t* buffer, records::DriveReport& report);
// The four firmware parameter blocks.
void ReadFirmware(Drive& drive, uint8_t* buffer, records::DriveReport& report);

// What one drive's read left behind.
struct DriveOutcome {
  bool refreshed = false;             // a refresh ran for it
  bool reportsRead = false;           // the refresh got as far as starting its worker
  std::vector<std::string> messages;  // message boxes shown for it
  uint64_t failedCommandsBefore = 0;  // FailedCommandCount of the drive when its refresh began
  std::string systemInfoFile;         // its files in a save pass
  std::string uartLogFile;
  bool stoppedAnswering = false;      // the refresh ended with the drive not answering
  records::DriveReport report;        // what the refresh and its worker read
};

// The gauge's step for a read step of the given size: the size itself, and
// in a save pass (saving) its share for one of the listed drives.
int ProgressStep(int size, bool saving, int32_t listed);

// Reads the drive as a refresh and then its worker read it, on the calling
// thread, into outcome. With a drive folder (made by MakeDriveFolder) the
// drive's report files are written there as the sections come, whole once the
// read has ended. gauge, when given, hears the drive's progress (0 to 100) as
// the window's gauge shows it, listed being the number of listed drives.
// A drive whose last request timed out gets the message that it stopped
// answering (serialNumber names it). refreshEnded, when given, runs where the
// window's refresh hands the drive to its worker (before the worker's part),
// or, when no worker follows, once the drive's files are complete.
void ReadDriveInto(DriveContext& drive, const std::string& driveFolder, int32_t listed,
                   std::string_view serialNumber, DriveOutcome& outcome,
                   const std::function<void(int progress)>& gauge = {},
                   const std::function<void()>& refreshEnded = {});

// The message that tells the user a drive stopped answering.
std::string StoppedAnsweringMessage(int32_t driveNumber, std::string_view serialNumber);

}  // namespace reader
