#pragma once
// The background worker of a refresh: the slow bad block pass and the reading
// of the controller's UART log, for one drive. It hands its texts to the three
// memos and moves the gauge on the user-interface thread, and in a save pass
// appends the bad block section and the UART log to the drive's files.

#include <cstdint>
#include <string>

#include "controller/drive_context.h"
#include "reports/report_files.h"
#include "reports/report_records.h"
#include "window/worker.h"

class TMainForm;

class TMyThread final : public ui::Worker {
public:
  // Copies the refresh's save state and starts at once. The drive's context
  // must stay as it is until the worker has ended.
  TMyThread(TMainForm* form, const DriveContext& drive, RefreshContext refresh);
  ~TMyThread() override { Free(); }

  TMainForm* pForm;
  const DriveContext& Drive;
  uint8_t ucInstance;
  std::string BadBlockSummaryText;
  std::string BadBlockDetailText;
  std::string UartLogText;
  const RefreshContext Refresh;
  // What the two passes read, as records.
  records::BadBlocks BadBlockRecord;
  records::UartLog UartLogRecord;

  // Set on the user-interface thread once the last hand-off has run: the
  // worker has then written everything it writes.
  bool handedOver = false;

protected:
  void Execute() override;

private:
  class PassRenderer;
  // The bad block pass's texts, section and hand-offs, once it has run.
  void GetBadBlockInfo();
  // Hand-offs, run on the user-interface thread.
  void ShowBadBlockSummary();
  void ShowBadBlockDetail();
  void ShowUartLog();
};
