/*
 * Runs two slow reads for one drive in sequence on a worker thread and passes each finished text
 * to the form through Synchronize. The bad block texts go out before the UART log is started, so
 * they can show while the log is still being read. The worker writes each text before its hand-off
 * and leaves it alone afterwards, so the two threads share these members without a lock.
 */
#include "ui/my_thread.h"

#include <vector>

#include "controller/ssd_parameter.h"
#include "foundation/trace.h"
#include "ui/bad_block_report.h"
#include "ui/main_form.h"
#include "ui/report_files.h"
#include "ui/uart_log.h"
#include "vendor_protocol/vendor_commands.h"

TMyThread::TMyThread(TMainForm* form, std::string uartLogFile, std::string systemInfoFile, uint8_t instance)
    : Worker(form->GetView()),
      pForm(form),
      ucInstance(instance),
      SystemInfoFile(std::move(systemInfoFile)),
      UartLogFile(std::move(uartLogFile)) {
  // Started in the body, after the members are initialised, because Execute may run at once and
  // reads them.
  Start();
}

void TMyThread::Execute() {
  GetBadBlockInfo();
  Synchronize([this] { ShowBadBlockSummary(); });
  Synchronize([this] { ShowBadBlockDetail(); });
  ParseUartLogInfo();
  Synchronize([this] { ShowUartLog(); });
}

void TMyThread::GetBadBlockInfo() {
  std::vector<uint8_t> buffer(kWorkBufferSize, 0);
  badblockreport::BuildBadBlockTexts(ucInstance, buffer.data(), SystemInfoFile, BadBlockSummaryText,
                                     BadBlockDetailText, &BadBlockRecord);
}

void TMyThread::ParseUartLogInfo() {
  // The request: two sectors per KiB of a page, for every plane.
  const uint64_t sectors = 2ull * AP_FlashSet.wPageSize * AP_FlashSet.ucPlanes;
  // Read once, so a change of save mode cannot leave one log half saved.
  const bool saving = g_bSaveMode == 1;
  uartlog::Channel channel;
  channel.readChunk = [this](uint8_t* reply, uint32_t count, uint16_t index) {
    return VC_SYS_GetUartLog(ucInstance, reply, count, index);
  };
  channel.stopRequested = [this] { return Terminated(); };
  channel.sleep = [this](uint32_t ms) { Sleep(ms); };
  // The inner lambda takes the text by reference, so Synchronize must have run it before it
  // returns.
  channel.showMessage = [this](const std::string& text) {
    Synchronize([&] { pForm->ShowDriveMessage(ucInstance, text); });
  };
  channel.onChunk = [this, saving](std::string_view chunk) {
    if (saving) reportfiles::AppendTextToFile(UartLogFile, chunk);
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
  // With the two steps of 10 before it, the worker adds 40 to the gauge.
  pForm->AdvanceGauge(20);
  ui::Gauge& gauge = form.CGauge1;
  if (g_bSaveMode != 1 || gauge.Progress() == 100) gauge.SetForeColour(ui::kLime);
  if (gauge.Progress() >= 100) {
    gauge.SetForeColour(ui::kLime);
    gauge.SetVisible(false);
  }
  handedOver = true;
  pForm->WorkerHandedOver(*this);
}
