#pragma once
// The erase count report: one row per block unit with its erase count in
// every channel/CE column, the counts of units the last bad block analysis
// marked as later bad in brackets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/drive_context.h"
#include "reports/report_records.h"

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
std::vector<std::string> EraseCountLines(const records::EraseCounts& table);
