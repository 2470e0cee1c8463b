#include "window/my_thread.h"

#include <vector>

#include "reader/drive_reader.h"
#include "reader/report_text.h"
#include "foundation/trace.h"
#include "reports/bad_block_report.h"
#include "window/main_form.h"
#include "reports/report_files.h"

TMyThread::TMyThread(TMainForm* form, const DriveContext& drive, RefreshContext refresh)
    : Worker(form->GetView(), &drive.drive.Backend()), pForm(form), Drive(drive), ucInstance(drive.drive.Port()), Refresh(std::move(refresh)) {
  Start();
}

// The worker's renderer: the bad block texts handed to their memos and the
// section and the UART log chunks appended to the drive's files.
class TMyThread::PassRenderer : public reader::Listener {
public:
  explicit PassRenderer(TMyThread& worker) : worker_(worker) {}
  void Done(reader::Step step) override {
    if (step == reader::Step::BadBlocks) worker_.GetBadBlockInfo();
    else if (step == reader::Step::UartLog) worker_.UartLogText = reader::UartLogText(worker_.UartLogRecord);
  }
  void Message(const std::string& text) override {
    worker_.Synchronize([&] { worker_.pForm->ShowDriveMessage(worker_.ucInstance, text); });
  }
  void UartChunk(std::string_view chunk) override {
    if (worker_.Refresh.saving) reportfiles::AppendToReportFile(worker_.Refresh.uartLogFile, chunk);
  }
  bool StopRequested() override { return worker_.Terminated(); }
  void Sleep(const DriveContext& /*drive*/, uint32_t ms) override { worker_.Sleep(ms); }

private:
  TMyThread& worker_;
};

void TMyThread::Execute() {
  {
    // The worker writes the last of a save pass's files: they take their
    // names when it is done with them, also when it stopped early, and before
    // the window hears of the end.
    struct FinishFiles {
      const RefreshContext& refresh;
      ~FinishFiles() { FinishReportFiles(refresh); }
    } finishFiles{Refresh};
    PassRenderer renderer(*this);
    reader::ReadWorkerPart(Drive, renderer, BadBlockRecord, UartLogRecord);
  }
  Synchronize([this] { ShowUartLog(); });
}

void TMyThread::GetBadBlockInfo() {
  BadBlockSummaryText = badblockreport::SummaryText(BadBlockRecord);
  BadBlockDetailText = BadBlockRecord.analysis;
  if (BadBlockRecord.read) AppendReportSection(Refresh, "Bad Block Info\n", badblockreport::SectionBody(BadBlockRecord));
  Synchronize([this] { ShowBadBlockSummary(); });
  Synchronize([this] { ShowBadBlockDetail(); });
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
