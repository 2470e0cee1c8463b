/*
 * Puts the erase count table into its memo: ShowEraseCount reads the drive into a report and
 * renders it, while RenderEraseCount shows a report already read.
 */
#include "window/erase_count_tab.h"

#include <string>
#include <utility>

#include "reader/drive_reader.h"

void RenderEraseCount(ui::MainFormLayout& form, const RefreshContext& refresh, const records::DriveReport& report) {
  ui::Memo& memo = form.EraseCountMemo;
  memo.Clear();
  // The memo is cleared first, so a failed read leaves no earlier counts on show.
  if (!report.eraseCounts.read) return;
  FillEraseCountMemo(memo, report.eraseCounts);
  AppendReportSection(refresh, "EraseCount\n", memo.Text());
}

void ShowEraseCount(ui::MainFormLayout& form, const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                    records::DriveReport* report) {
  records::DriveReport own;
  records::DriveReport& r = report ? *report : own;
  reader::ReadEraseCounts(drive, buffer, r);
  RenderEraseCount(form, refresh, r);
}

void FillEraseCountMemo(ui::Memo& memo, const records::EraseCounts& table) {
  // The view gets one change for the table, not one per line.
  memo.BeginUpdate();
  for (std::string& line : EraseCountLines(table)) memo.Add(std::move(line));
  memo.EndUpdate();
}
