/*
 * Turns a drive's raw erase count reply into a table, and that table into text lines.
 * DecodeEraseCounts sizes the table from the drive's geometry, trims it to a cell limit, then
 * stores one count per unit and one mark per unit and column. EraseCountLines works from that
 * table alone, so the text can be made without the drive. Both number the columns alike: the
 * channel is column % channels, the CE is column / channels.
 */
#include "reports/erase_count_report.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "foundation/byteorder.h"
#include "foundation/text.h"
#include "foundation/trace.h"

namespace {

// The block units of the drive: blocks per die / dies per CE / planes.
int UnitCount(const FlashSet& flash) {
  if (flash.ucDiePerCE == 0) {
    TracePrint("######### - ucDiePerCE is 0\n");
    return 0;
  }
  if (flash.ucPlanes == 0) {
    TracePrint("######### - ucPlanes is 0\n");
    return 0;
  }
  // Integer division from left to right: 4096 blocks, 2 dies and 2 planes give 1024 units. The 0
  // returned above for a zero divisor leads to a table without rows.
  return flash.wBlocks / flash.ucDiePerCE / flash.ucPlanes;
}

// A count as "%lu" of a 32-bit value prints it: unsigned, whatever the width
// of long.
std::string Decimal(uint32_t value) {
  // A 32-bit value has at most 10 digits, so to_chars has room enough; it writes no terminator,
  // hence the end pointer.
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

// The column headings "[channel]/[CE]", CE by CE, each CE's channels in turn.
std::string HeaderLine(int channels, int columns) {
  std::string header = "CH/CE\t";
  // With 4 channels, column 5 reads [1]/[1]. In a decoded table zero channels mean zero columns,
  // so the modulo isn't reached.
  for (int m = 0; m < columns; ++m) {
    char cell[32] = "[";
    char* end = std::to_chars(cell + 1, cell + sizeof cell, m % channels).ptr;
    end = std::copy_n("]/[", 3, end);
    end = std::to_chars(end, cell + sizeof cell, m / channels).ptr;
    end = std::copy_n("]\t", 2, end);
    header.append(cell, end);
  }
  return header;
}

}  // namespace

records::EraseCounts DecodeEraseCounts(const DriveContext& drive, const uint8_t* reply, uint32_t sectors,
                                       size_t maxCells) {
  const Drive& target = drive.drive;
  const FlashSet& flash = drive.flashSet;
  records::EraseCounts table;
  table.Read();
  const int channels = flash.ucChannel;
  int columns = GeometryGuard(flash).CeCount() * channels;
  const int units = UnitCount(flash);
  const int replied = static_cast<int>(sectors * 512 / 4);
  if (units > replied) TracePrint("######### - erase count reply holds %d of %d units\n", replied, units);
  // Columns are cut before rows: the row limit below then divides by at most maxCells and comes to
  // one row or more.
  if (static_cast<size_t>(columns) > maxCells) {
    TracePrint("######### - erase count table limited to %d of %d columns\n", static_cast<int>(maxCells), columns);
    columns = static_cast<int>(maxCells);
  }
  int rows = units;
  if (columns > 0 && static_cast<size_t>(rows) * columns > maxCells) {
    rows = static_cast<int>(maxCells / columns);
    TracePrint("######### - erase count table limited to %d of %d units\n", rows, units);
  }
  table.channels = channels;
  table.columns = columns;
  table.units = rows;
  table.repliedUnits = std::min(replied, rows);
  table.counts.resize(static_cast<size_t>(rows));
  table.marks.assign(static_cast<size_t>(rows) * columns, 0);
  for (int u = 0; u < rows; ++u) {
    // Units past the end of the reply get kNoCount instead of a read beyond the buffer, and their
    // marks stay 0.
    const uint32_t count = u < replied ? GetLE32(reply + 4 * static_cast<size_t>(u)) : records::EraseCounts::kNoCount;
    table.counts[static_cast<size_t>(u)] = count;
    if (count == records::EraseCounts::kNoCount) continue;
    uint8_t* marks = table.marks.data() + static_cast<size_t>(u) * columns;
    for (int m = 0; m < columns; ++m) marks[m] = IsBadUnitMarked(target, m % channels, m / channels, u) ? 1 : 0;
  }
  return table;
}

std::vector<std::string> EraseCountLines(const records::EraseCounts& table) {
  const int columns = table.columns;
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(table.units) + 1);
  lines.push_back(HeaderLine(table.channels, columns));
  for (int u = 0; u < table.units; ++u) {
    std::string row = StringPrintf("%04d\t", u);
    const uint32_t count = table.counts[static_cast<size_t>(u)];
    if (count == records::EraseCounts::kNoCount) {
      row.reserve(row.size() + 2 * static_cast<size_t>(columns));
      for (int m = 0; m < columns; ++m) row += "X\t";
    } else {
      // A unit has one count for all its columns, so both forms are built once per row; the
      // bracketed one is longer and sizes the row.
      const std::string plain = Decimal(count) + "\t";
      const std::string marked = "[" + Decimal(count) + "]\t";
      row.reserve(row.size() + marked.size() * static_cast<size_t>(columns));
      for (int m = 0; m < columns; ++m) row += table.Marked(u, m) ? marked : plain;
    }
    lines.push_back(std::move(row));
  }
  return lines;
}
