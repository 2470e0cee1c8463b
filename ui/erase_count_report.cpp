/*
 * Reads the erase counts of the drive's block units and lays them out as a table, one row per unit
 * and one column per channel and CE. ShowEraseCount fetches the reply and hands it to
 * FillEraseCountMemo, which takes the table's shape from the shared AP_FlashSet and marks bad
 * units with brackets. AP_FlashSet must therefore describe this drive before either is called.
 */
#include "erase_count_report.h"

#include <charconv>
#include <string>

#include "byteorder.h"
#include "geometry.h"
#include "report_files.h"
#include "ssd_parameter.h"
#include "text.h"
#include "trace.h"
#include "vendor_commands.h"

namespace {

// More cells than any real drive has; a geometry that asks for more gets its
// first rows only rather than a table of gigabytes.
constexpr size_t kMaxCells = size_t{1} << 22;
// FFFFFFFFh in the reply reads as this value, and units beyond the reply get it too; both print as
// X.
constexpr int32_t kNoCount = -1;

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
  // Integer division drops remainders: 4096 blocks, 2 dies per CE and 2 planes give 1024 units.
  return flash.wBlocks / flash.ucDiePerCE / flash.ucPlanes;
}

std::string HeaderLine(int channels, int ces) {
  std::string header = "CH/CE\t";
  for (int ce = 0; ce < ces; ++ce)
    for (int channel = 0; channel < channels; ++channel) header += StringPrintf("[%d]/[%d]\t", channel, ce);
  return header;
}

// A count as "%lu" of a 32-bit value prints it: unsigned, whatever the width
// of long.
std::string Decimal(uint32_t value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

}  // namespace

void ShowEraseCount(ui::MainFormLayout& form, uint8_t instance, uint8_t* buffer) {
  ui::Memo& memo = form.EraseCountMemo;
  memo.Clear();
  const FlashSet& flash = AP_FlashSet;
  const uint32_t sectors = 2u * flash.ucSectorsPerPage;
  if (sectors == 0) {
    TracePrint("######### - VC_SYS_GetEraseCount of 0 sectors\n");
    return;
  }
  // The memo was cleared above, so a failed read leaves it empty and adds nothing to the report.
  if (VC_SYS_GetEraseCount(instance, buffer, sectors, 0, 0) != 1) return;
  FillEraseCountMemo(memo, instance, buffer, sectors);
  if (g_bSaveMode == 1) AppendReportSection(SystemInfoFilePath, "EraseCount\n", memo.Text());
}

void FillEraseCountMemo(ui::Memo& memo, uint8_t instance, const uint8_t* reply, uint32_t sectors) {
  const FlashSet& flash = AP_FlashSet;
  const int channels = flash.ucChannel;
  const int columns = GeometryGuard(flash).CeCount() * channels;
  const int units = UnitCount(flash);
  // Four bytes a unit: 64 sectors hold 64 x 512 / 4 = 8192 counts. Rows past that are still
  // printed, but never read from the reply.
  const int replied = static_cast<int>(sectors * 512 / 4);
  if (units > replied) TracePrint("######### - erase count reply holds %d of %d units\n", replied, units);
  int rows = units;
  // With 32 columns the limit is 4194304 / 32 = 131072 rows; the test for columns comes first
  // because the division needs it.
  if (columns > 0 && static_cast<size_t>(rows) * columns > kMaxCells) {
    rows = static_cast<int>(kMaxCells / columns);
    TracePrint("######### - erase count table limited to %d of %d units\n", rows, units);
  }

  memo.BeginUpdate();
  memo.Add(HeaderLine(channels, GeometryGuard(flash).CeCount()));
  for (int u = 0; u < rows; ++u) {
    std::string row = StringPrintf("%04d\t", u);
    const int32_t count = u < replied ? static_cast<int32_t>(GetLE32(reply + 4 * static_cast<size_t>(u))) : kNoCount;
    if (count == kNoCount) {
      row.reserve(row.size() + 2 * static_cast<size_t>(columns));
      for (int m = 0; m < columns; ++m) row += "X\t";
    } else {
      const std::string plain = Decimal(static_cast<uint32_t>(count)) + "\t";
      const std::string marked = "[" + Decimal(static_cast<uint32_t>(count)) + "]\t";
      row.reserve(row.size() + marked.size() * static_cast<size_t>(columns));
      // Columns run in HeaderLine's order, channels fastest: with 4 channels, m = 5 is channel 1
      // of CE 1.
      for (int m = 0; m < columns; ++m)
        row += IsBadUnitMarked(instance, m % channels, m / channels, u) ? marked : plain;
    }
    memo.Add(std::move(row));
  }
  memo.EndUpdate();
}
