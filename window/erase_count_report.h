#pragma once
// The "Erase Count" tab: one row per block unit with its erase count in every
// channel/CE column, the counts of units the last bad block analysis marked
// as later bad in brackets.

#include <cstddef>
#include <cstdint>

#include "controller/drive_context.h"
#include "window/main_form_layout.h"
#include "reports/report_files.h"
#include "reports/report_records.h"

// Fills EraseCountMemo (in save mode also its section of the system
// information file). buffer: the refresh's 256 KiB work buffer. A failed
// read leaves the memo empty. report, when given, receives the counts.
void ShowEraseCount(ui::MainFormLayout& form, const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                    records::DriveReport* report = nullptr);

// More cells than any real drive has (65536 units x 8 channels x 8 CEs); a
// geometry that asks for more gets its first rows only rather than a table of
// gigabytes.
constexpr size_t kMaxEraseCountCells = size_t{1} << 22;

// The table of an erase count reply of sectors × 512 bytes, over the geometry
// of the drive's parameter readout and its bad unit marks; at most maxCells
// counts and column headings.
records::EraseCounts DecodeEraseCounts(const DriveContext& drive, const uint8_t* reply, uint32_t sectors,
                                       size_t maxCells = kMaxEraseCountCells);
// The memo's lines of the table: a header row, then one row per unit.
void FillEraseCountMemo(ui::Memo& memo, const records::EraseCounts& table);
inline void FillEraseCountMemo(ui::Memo& memo, const DriveContext& drive, const uint8_t* reply, uint32_t sectors,
                               size_t maxCells = kMaxEraseCountCells) {
  FillEraseCountMemo(memo, DecodeEraseCounts(drive, reply, sectors, maxCells));
}
