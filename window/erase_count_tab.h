#pragma once
// The "Erase Count" tab: the erase count report's lines in EraseCountMemo.

#include <cstddef>
#include <cstdint>

#include "controller/drive_context.h"
#include "reports/erase_count_report.h"
#include "reports/report_files.h"
#include "reports/report_records.h"
#include "window/main_form_layout.h"

// Fills EraseCountMemo (in save mode also its section of the system
// information file). buffer: the refresh's 256 KiB work buffer. A failed
// read leaves the memo empty. report, when given, receives the counts.
void ShowEraseCount(ui::MainFormLayout& form, const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                    records::DriveReport* report = nullptr);

// Fills EraseCountMemo from the report's erase counts (in save mode also
// their section); a failed read leaves the memo empty.
void RenderEraseCount(ui::MainFormLayout& form, const RefreshContext& refresh, const records::DriveReport& report);
// The memo's lines of the table: a header row, then one row per unit.
void FillEraseCountMemo(ui::Memo& memo, const records::EraseCounts& table);
inline void FillEraseCountMemo(ui::Memo& memo, const DriveContext& drive, const uint8_t* reply, uint32_t sectors,
                               size_t maxCells = kMaxEraseCountCells) {
  FillEraseCountMemo(memo, DecodeEraseCounts(drive, reply, sectors, maxCells));
}
