#pragma once
// The background worker of a refresh: the slow bad block pass and the reading
// of the controller's UART log, for one drive. It hands its texts to the three
// memos and moves the gauge on the user-interface thread, and in a save pass
// appends the bad block section and the UART log to the drive's files.

#include <cstdint>
#include <string>

#include "ui/report_records.h"
#include "ui/worker.h"

class TMainForm;

class TMyThread final : public ui::Worker {
public:
  // Copies the two file paths (empty outside a save pass) and starts at once.
  TMyThread(TMainForm* form, std::string uartLogFile, std::string systemInfoFile, uint8_t instance);
  ~TMyThread() override { Free(); }

  TMainForm* pForm;
  uint8_t ucInstance;
  std::string BadBlockSummaryText;
  std::string BadBlockDetailText;
  std::string UartLogText;
  std::string SystemInfoFile;
  std::string UartLogFile;
  // What the two passes read, as records.
  records::BadBlocks BadBlockRecord;
  records::UartLog UartLogRecord;

  // Set on the user-interface thread once the last hand-off has run: the
  // worker has then written everything it writes.
  bool handedOver = false;

protected:
  void Execute() override;

private:
  void GetBadBlockInfo();
  void ParseUartLogInfo();
  // Hand-offs, run on the user-interface thread.
  void ShowBadBlockSummary();
  void ShowBadBlockDetail();
  void ShowUartLog();
};
