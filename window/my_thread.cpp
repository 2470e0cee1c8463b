#include "window/my_thread.h"

#include <vector>

#include "controller/ssd_parameter.h"
#include "foundation/trace.h"
#include "reports/bad_block_report.h"
#include "window/main_form.h"
#include "reports/report_files.h"
#include "reports/uart_log.h"
#include "vendor_protocol/vendor_commands.h"

TMyThread::TMyThread(TMainForm* form, const DriveContext& drive, RefreshContext refresh)
    : Worker(form->GetView(), &drive.drive.Backend()), pForm(form), Drive(drive), ucInstance(drive.drive.Port()), Refresh(std::move(refresh)) {
  Start();
}

void TMyThread::Execute() {
  {
    // The worker writes the last of a save pass's files: they take their
    // names when it is done with them, also when it stopped early, and before
    // the window hears of the end.
    struct FinishFiles {
      const RefreshContext& refresh;
      ~FinishFiles() { FinishReportFiles(refresh); }
    } finishFiles{Refresh};
    GetBadBlockInfo();
    Synchronize([this] { ShowBadBlockSummary(); });
    Synchronize([this] { ShowBadBlockDetail(); });
    ParseUartLogInfo();
  }
  Synchronize([this] { ShowUartLog(); });
}

void TMyThread::GetBadBlockInfo() {
  std::vector<uint8_t> buffer(kWorkBufferSize, 0);
  badblockreport::BuildBadBlockTexts(Drive, Refresh, buffer.data(), BadBlockSummaryText, BadBlockDetailText,
                                     &BadBlockRecord);
}

void TMyThread::ParseUartLogInfo() {
  // The request: two sectors per KiB of a page, for every plane.
  const uint64_t sectors = 2ull * Drive.flashSet.wPageSize * Drive.flashSet.ucPlanes;
  const bool saving = Refresh.saving;
  uartlog::Channel channel;
  channel.readChunk = [this](uint8_t* reply, uint32_t count, uint16_t index) {
    return VC_SYS_GetUartLog(Drive.drive, reply, count, index);
  };
  channel.stopRequested = [this] { return Terminated(); };
  channel.sleep = [this](uint32_t ms) { Sleep(ms); };
  channel.showMessage = [this](const std::string& text) {
    Synchronize([&] { pForm->ShowDriveMessage(ucInstance, text); });
  };
  channel.onChunk = [this, saving](std::string_view chunk) {
    if (saving) reportfiles::AppendToReportFile(Refresh.uartLogFile, chunk);
  };
  UartLogText = uartlog::ParseUartLog(channel, sectors, &UartLogRecord);
}

void TMyThread::ShowBadBlockSummary() {
  pForm->Layout().BadBlockSummaryMemo.SetText(BadBlockSummaryText);
  pForm->AdvanceGauge(10);
}

void TMyThread::ShowBadBlockDetail() {
  pForm->Layout().DetailedBadBlockInfoMemo.SetText(BadBlockDetailText);
  pForm->AdvanceGauge(10);
}

void TMyThread::ShowUartLog() {
  ui::MainFormLayout& form = pForm->Layout();
  form.UartLogMemo.SetText(UartLogText);
  pForm->AdvanceGauge(20);
  ui::Gauge& gauge = form.CGauge1;
  if (!Refresh.saving || gauge.Progress() == 100) gauge.SetForeColour(ui::kLime);
  if (gauge.Progress() >= 100) {
    gauge.SetForeColour(ui::kLime);
    gauge.SetVisible(false);
  }
  handedOver = true;
  pForm->WorkerHandedOver(*this);
}
