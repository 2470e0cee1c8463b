/*
 * Reads one drive from start to end and puts each answer, or the reason it is missing, into a
 * DriveReport. ReadRefresh runs the sections in a fixed order over one shared buffer and tells the
 * Listener after each; ReadWorkerPart follows only when it returned true. A section that fails
 * leaves its note and the read goes on, except that a drive in loader mode or without readable
 * parameters ends it. ReadDriveInto wraps both parts for callers without a window: its
 * OutcomeListener turns the same events into report files, kept messages and a gauge value.
 */
#include "reader/drive_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "reader/report_text.h"
#include "reports/bad_block_report.h"
#include "reports/device_info.h"
#include "reports/erase_count_report.h"
#include "reports/fw_param_report.h"
#include "reports/report_files.h"
#include "reports/smart_report.h"
#include "reports/ssd_report.h"
#include "reports/uart_log.h"
#include "transport/admin_dispatch.h"
#include "transport/scsi_pass_through.h"
#include "vendor_protocol/firmware_mode.h"
#include "vendor_protocol/vendor_commands.h"

namespace reader {

namespace {

constexpr size_t kIdentifyBytes = 4096;
constexpr size_t kReportBufferBytes = 262144;
constexpr uint8_t kStandardLog = 0x02;
constexpr uint8_t kVendorLog = 0xC0;
// Counted in dwords: 1024 * 4 = 4096 bytes of a log page, of which ReadSmart decodes the first
// kDecodedBytes.
constexpr uint16_t kLogDwords = 1024;
constexpr size_t kDecodedBytes = 512;

}  // namespace

void Listener::Sleep(const DriveContext& drive, uint32_t ms) { drive.drive.Backend().SleepMs(ms); }

// Goes through every channel and, within it, every bank: 2 channels and 4 banks give 8 entries,
// ordered (0,0), (0,1) up to (1,3). A failed ID still gets its entry, with read false and no
// bytes, but onFlashId is not called for it.
void ReadSsdInfo(const DriveContext& drive, uint8_t* buffer, records::DriveReport& report,
                 const std::function<void()>& onSettings,
                 const std::function<void(const records::FlashId&)>& onFlashId) {
  GeometryGuard guard(drive);
  const ssdreport::DriveTexts texts = ssdreport::ReadDriveTexts(drive, buffer);
  report.settings = ssdreport::SettingsRecord(texts, drive, guard);
  report.flash = ssdreport::FlashRecord(drive.flashSet);
  // These failures are listed before onSettings runs, so a listener already sees them at that
  // point.
  if (!texts.identifyNamespace.read) report.failedCommands.push_back("Identify Namespace");
  if (!texts.psid) report.failedCommands.push_back("VC_SYS_GetPSID");
  if (!texts.fullFirmwareNameRead) report.failedCommands.push_back("page 41 of the code block (full firmware name)");
  report.flashIdSection.Read();
  if (onSettings) onSettings();

  const int channels = guard.Channels();
  const int banks = guard.MapBanks();
  const size_t first = report.flashIds.size();
  for (int c = 0; c < channels; ++c) {
    for (int b = 0; b < banks; ++b) {
      // Zeroed afresh for each bank, so bytes of the bank before cannot pass for this one's.
      uint8_t reply[512] = {};
      const bool read =
          VC_SYS_GetFlashID(drive.drive, reply, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(b)) == 1;
      records::FlashId id{c, b, read, {}};
      // The ID ends at the first zero byte or at kMaxFlashIdBytes: a reply of 12 34 00 56 is kept
      // as 12 34.
      for (size_t i = 0; read && i < ssdreport::kMaxFlashIdBytes && reply[i] != 0; ++i) id.bytes.push_back(reply[i]);
      report.flashIds.push_back(std::move(id));
      if (!read) continue;
      TracePrint("####-%s\n", ssdreport::FlashIdLine(reply).c_str());
      if (onFlashId) onFlashId(report.flashIds.back());
    }
  }
  // Starts at first, so entries that were in the report before this call are not listed as failed
  // again. Failed IDs reach failedCommands only here, after the last onFlashId.
  for (size_t i = first; i < report.flashIds.size(); ++i) {
    const records::FlashId& id = report.flashIds[i];
    if (!id.read) report.failedCommands.push_back(StringPrintf("VC_SYS_GetFlashID CH %d bank %d", id.channel, id.bank));
  }
}

// Both decoders work on a local copy, so buffer still holds what the drive sent when
// ReadEraseCounts takes it over. If the first log fails, the second is not requested and its
// record says so.
void ReadSmart(Drive& drive, uint8_t* buffer, std::string_view customizeVersion, records::DriveReport& report) {
  if (GetLogPage(drive, buffer, kStandardLog, kLogDwords) != 1) {
    report.failedCommands.push_back("Get Log Page 02h");
    report.smart.Fail("the SMART / health log (02h) could not be read");
    report.vendorSmart.Fail("not read: the SMART / health log before it could not be read");
    return;
  }
  uint8_t copy[kDecodedBytes];
  std::memcpy(copy, buffer, sizeof copy);
  report.smart = smartreport::DecodeStandardLog(copy);
  // Set after the decode, because the assignment above replaces the whole record.
  report.smart.customizeVersion = std::string(customizeVersion);

  std::memset(buffer, 0, 4);
  if (GetLogPage(drive, buffer, kVendorLog, kLogDwords) != 1) {
    report.failedCommands.push_back("Get Log Page C0h");
    report.vendorSmart.Fail("the vendor SMART log (C0h) could not be read");
    return;
  }
  std::memcpy(copy, buffer, sizeof copy);
  report.vendorSmart = smartreport::DecodeVendorLog(copy, customizeVersion);
}

void ReadEraseCounts(const DriveContext& drive, uint8_t* buffer, records::DriveReport& report) {
  const uint32_t sectors = 2u * drive.flashSet.ucSectorsPerPage;
  // No command is sent for a size of 0, so the record carries the reason but failedCommands gets
  // no entry. Otherwise 16 sectors per page, for example, ask for 32.
  if (sectors == 0) {
    TracePrint("######### - VC_SYS_GetEraseCount of 0 sectors\n");
    report.eraseCounts.Fail("the erase counts were not read: the page size is 0");
    return;
  }
  if (VC_SYS_GetEraseCount(drive.drive, buffer, sectors, 0, 0) != 1) {
    report.failedCommands.push_back("VC_SYS_GetEraseCount");
    report.eraseCounts.Fail("the erase counts could not be read");
    return;
  }
  report.eraseCounts = DecodeEraseCounts(drive, buffer, sectors);
}

// The four blocks are independent: a failed one is listed and the next is still tried. Each
// decoder runs only when its own command returned 1, so after a failed read the leftovers in
// buffer are not decoded.
void ReadFirmware(Drive& drive, uint8_t* buffer, records::DriveReport& report) {
  using namespace fwparamreport;
  records::FirmwareParameters& record = report.firmware;
  // Starting from an empty record keeps an earlier read's four flags out of the check at the end.
  record = records::FirmwareParameters{};
  record.Read();
  const auto failed = [&report](const char* command) { report.failedCommands.push_back(command); };
  std::memset(buffer, 0, 4);
  if (VC_LDR_CmdReadRam(drive, buffer, 1, 0) == 1) DecodeFactoryIdentify(buffer, record);
  else failed("VC_LDR_CmdReadRam address 0");
  // Clears kWorkBufferSize bytes, so buffer must be at least that long, although each block read
  // is smaller.
  std::memset(buffer, 0, kWorkBufferSize);
  if (GetLogPage(drive, buffer, 0xC1, 1024) == 1) DecodeIdentifiers(buffer, record);
  else failed("Get Log Page C1h");
  if (VC_LDR_CmdReadRam(drive, buffer, 1, 512) == 1) DecodeFlashTimingAndSystem(buffer, record);
  else failed("VC_LDR_CmdReadRam address 512");
  if (VC_LDR_CmdReadRam(drive, buffer, 1, 1024) == 1) DecodeParamTables(buffer, record);
  else failed("VC_LDR_CmdReadRam address 1024");
  // The record counts as read from the start and turns into a failure only when all four flags are
  // false; one good block is enough.
  if (!record.factoryRead && !record.identifiersRead && !record.systemRead && !record.tablesRead)
    record.Fail("none of the firmware parameter blocks could be read");
}

// A refresh that gets to its end reports 60 of progress, six shares of 10; the second is left out
// when Identify fails, which gives 50.
bool ReadRefresh(DriveContext& context, Listener& listener, records::DriveReport& report) {
  Drive& drive = context.drive;
  TracePrint("UpdateInfo bInstance = %d\n", drive.Port());
  // A refresh tries the drive afresh, also one that stopped answering.
  TryDriveAgain(drive);
  // Must come before anything is written to report: OutcomeListener answers Started by emptying
  // the outcome that holds this very report.
  listener.Done(Step::Started);
  listener.Progress(10);
  listener.Done(Step::Cleared);
  drive.ResetTables();

  if (VP_IsLoaderMode(drive)) {
    listener.Message("FAIL!!! The SSD doesn't run on system mode now.");
    report.NotRead("not read: the drive does not run its system firmware");
    return false;
  }
  std::vector<uint8_t> identify(kIdentifyBytes, 0);
  if (VP_ReadIdentify(drive, identify.data(), 1)) {
    listener.Progress(10);
    report.identify = DecodeIdentifyController(identify.data());
  } else {
    // Not fatal: the later sections do not use the identify buffer, so the read goes on.
    report.failedCommands.push_back("Identify Controller");
    report.identify.Fail("Identify Controller could not be read");
  }
  listener.Done(Step::Identify);
  listener.Pending();

  std::vector<uint8_t> buffer(kReportBufferBytes, 0);
  // The sections below take the flash geometry and the customize version from context, so none of
  // them is tried without the parameters.
  if (!VP_GetSSDParameter(context, buffer.data())) {
    listener.Message("FAIL!!! Can't find code block.");
    report.NotRead("not read: the controller's parameters and code block could not be read");
    return false;
  }
  listener.Progress(10);
  listener.Pending();

  ReadSsdInfo(context, buffer.data(), report, [&] { listener.Done(Step::SsdInfo); },
              [&](const records::FlashId& id) {
                // The window runs its messages once per ID byte shown.
                for (size_t i = 0; i < id.bytes.size(); ++i) listener.Pending();
                listener.Done(Step::FlashId);
              });
  listener.Progress(10);
  listener.Pending();

  // Removes what the parameter and settings reads left, so the SMART pass starts from zeros.
  std::fill(buffer.begin(), buffer.end(), 0);
  ReadSmart(drive, buffer.data(), context.variable.SyS_FM_CUSTOMIZE_Ver, report);
  listener.Done(Step::Smart);
  listener.Pending();

  // The erase count report takes the buffer as the SMART report left it.
  ReadEraseCounts(context, buffer.data(), report);
  listener.Done(Step::EraseCounts);
  listener.Progress(10);
  listener.Pending();

  std::fill(buffer.begin(), buffer.end(), 0);
  ReadFirmware(drive, buffer.data(), report);
  listener.Done(Step::Firmware);
  listener.Progress(10);
  listener.Pending();

  // No thread is started here; returning true tells the caller to run the worker's part.
  TracePrint("Create Thread start\n");
  return true;
}

// Fills only the two records it is given. With wPageSize 16 and 2 planes the UART pass requests 2
// * 16 * 2 = 64 sectors; the 64-bit factor keeps the product from wrapping.
void ReadWorkerPart(const DriveContext& drive, Listener& listener, records::BadBlocks& badBlocks,
                    records::UartLog& uartLog) {
  {
    // The inner block frees this buffer before the UART pass, which does not need it.
    std::vector<uint8_t> buffer(kWorkBufferSize, 0);
    badblockreport::ReadBadBlocks(drive, buffer.data(), badBlocks);
  }
  listener.Done(Step::BadBlocks);
  // The request: two sectors per KiB of a page, for every plane.
  const uint64_t sectors = 2ull * drive.flashSet.wPageSize * drive.flashSet.ucPlanes;
  // The hooks hold references to drive and listener, which is sound because the channel is used
  // only within this call.
  uartlog::Channel channel;
  channel.readChunk = [&drive](uint8_t* reply, uint32_t count, uint16_t index) {
    return VC_SYS_GetUartLog(drive.drive, reply, count, index);
  };
  channel.stopRequested = [&listener] { return listener.StopRequested(); };
  channel.sleep = [&](uint32_t ms) { listener.Sleep(drive, ms); };
  channel.showMessage = [&listener](const std::string& text) { listener.Message(text); };
  channel.onChunk = [&listener](std::string_view chunk) { listener.UartChunk(chunk); };
  uartlog::ParseUartLog(channel, sectors, &uartLog);
  // Reported whatever ParseUartLog returned, so also after a requested stop.
  listener.Done(Step::UartLog);
}

bool ReadDrive(DriveContext& drive, Listener& listener, records::DriveReport& report) {
  // After a false refresh the bad block and UART records stay as the refresh left them.
  if (!ReadRefresh(drive, listener, report)) return false;
  ReadWorkerPart(drive, listener, report.badBlocks, report.uartLog);
  return true;
}

// Rounds up, so a positive size never becomes 0: size 10 over 3 listed drives gives 4, over 20
// gives 1. A listed count of 0 or less is taken as 1, which avoids the division by zero.
int ProgressStep(int size, bool saving, int32_t listed) {
  if (!saving) return size;
  return static_cast<int>(std::ceil(static_cast<double>(size) / std::max(1, listed)));
}

namespace {

// A drive read without a window: its sections and UART log chunks written to
// its files as they come, its message boxes kept, its progress passed on.
class OutcomeListener : public Listener {
public:
  // Keeps references to the folder, outcome and gauge, so they must outlive the listener.
  // StopRequested is not overridden, so the UART pass is not asked to stop.
  OutcomeListener(DriveContext& drive, const std::string& driveFolder, int32_t listed, DriveOutcome& outcome,
                  const std::function<void(int)>& gauge)
      : drive_(drive), driveFolder_(driveFolder), listed_(listed), outcome_(outcome), gauge_(gauge) {}

  const RefreshContext& Refresh() const { return refresh_; }

  void Done(Step step) override {
    if (step == Step::Started) {
      // Empties the report in place, so ReadRefresh's reference to it stays valid. Whatever the
      // outcome held before, messages included, is lost.
      outcome_ = DriveOutcome{};
      outcome_.refreshed = true;
      // Taken before this read's first commands, so that its own failures can be told from earlier
      // ones.
      outcome_.failedCommandsBefore = FailedCommandCount(drive_.drive);
      if (!driveFolder_.empty()) {
        refresh_.saving = true;
        CreateReportFiles(driveFolder_, refresh_);
        outcome_.systemInfoFile = refresh_.systemInfoFile;
        outcome_.uartLogFile = refresh_.uartLogFile;
      }
      return;
    }
    // Each later step writes what the report holds by then, which is why Done follows the filling
    // of the records.
    for (const ReportSection& section : SectionsOf(step, outcome_.report))
      AppendReportSection(refresh_, section.title, section.body);
  }
  void Progress(int size) override {
    // Relies on Started having set saving, as ReadRefresh ensures. With 3 listed drives two steps
    // of 10 move the gauge to 4 and 8 in a save pass, otherwise to 10 and 20.
    progress_ = std::clamp(progress_ + ProgressStep(size, refresh_.saving, listed_), 0, 100);
    if (gauge_) gauge_(progress_);
  }
  void Message(const std::string& text) override { outcome_.messages.push_back(text); }
  void UartChunk(std::string_view chunk) override {
    if (refresh_.saving) reportfiles::AppendToReportFile(refresh_.uartLogFile, chunk);
  }

private:
  DriveContext& drive_;
  const std::string& driveFolder_;
  const int32_t listed_;
  DriveOutcome& outcome_;
  const std::function<void(int)>& gauge_;
  RefreshContext refresh_;
  int progress_ = 0;
};

}  // namespace

// refreshEnded is called once on either path, but the files are finished by then only when no
// worker part follows.
void ReadDriveInto(DriveContext& drive, const std::string& driveFolder, int32_t listed,
                   std::string_view serialNumber, DriveOutcome& outcome, const std::function<void(int)>& gauge,
                   const std::function<void()>& refreshEnded) {
  // The gauge shows from the start of the refresh.
  if (gauge) gauge(0);
  OutcomeListener listener(drive, driveFolder, listed, outcome, gauge);
  // reportsRead gets its value after the refresh returns; set earlier, it would be wiped by the
  // reset at Started.
  outcome.reportsRead = ReadRefresh(drive, listener, outcome.report);
  if (outcome.reportsRead) {
    if (refreshEnded) refreshEnded();
    ReadWorkerPart(drive, listener, outcome.report.badBlocks, outcome.report.uartLog);
  }
  // Its files are complete, also when the read stopped midway.
  FinishReportFiles(listener.Refresh());
  if (!outcome.reportsRead && refreshEnded) refreshEnded();
  // Checked last, so it covers the worker's part as well: an outcome can have both reportsRead and
  // stoppedAnswering set.
  if (LastRequestTimedOut(drive.drive)) {
    outcome.stoppedAnswering = true;
    outcome.messages.push_back(StoppedAnsweringMessage(drive.drive.dwPhysicalDriveNo, serialNumber));
  }
}

// The serial and its brackets appear together or not at all: drive 2 with AB12 reads "PhyN 2
// (serial number AB12) stopped answering", and with an empty serial "PhyN 2 stopped answering".
std::string StoppedAnsweringMessage(int32_t driveNumber, std::string_view serialNumber) {
  const std::string serial = reportfiles::FolderSafeSerial(serialNumber);
  return StringPrintf("The drive PhyN %d%s%s%s stopped answering, so its reports are incomplete. Scan again, or "
                      "select the drive, to try it again.",
                      static_cast<int>(driveNumber), serial.empty() ? "" : " (serial number ", serial.c_str(),
                      serial.empty() ? "" : ")");
}

}  // namespace reader
