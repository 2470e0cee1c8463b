/*
 * Checks the SMART tab's formatting on hand-built 512-byte logs, with no drive behind them. Each
 * test pokes bytes at fixed offsets, calls a smartreport function on a fresh form and compares the
 * grids and the memo. The version string picks the vendor layout: "0003" gives fixed fields, while
 * "0031" and "0101" give attribute tables with different columns or labels. Unset bytes stay zero,
 * so an unset entry has ID 0.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/byteorder.h"
#include "window/main_form_layout.h"
#include "window/smart_tab.h"

namespace {

using Lines = std::vector<std::string>;

struct Log {
  uint8_t bytes[512] = {};
};

// Matches a whole line, not a part of one, wherever it stands in the memo.
bool HasLine(const ui::Memo& memo, const std::string& line) {
  for (const std::string& entry : memo.Lines())
    if (entry == line) return true;
  return false;
}

TEST(StandardSmartLog, FormatsTemperaturesTimesAndWideCounters) {
  Log log;
  // 305 K less 273.15 gives the memo's 31.85, while the grid keeps the raw value in hex, 0x131.
  PutLE16(log.bytes + 1, 305);
  log.bytes[3] = 97;
  // The memo divides by 60, so 90 reads 1.50; the grid shows the undivided 0x5A.
  PutLE32(log.bytes + 96, 90);
  PutLE32(log.bytes + 36, 1);  // Data Units Read = 2^32
  PutLE16(log.bytes + 200, 300);
  PutLE32(log.bytes + 224, 0xFFFFFFFF);
  ui::MainFormLayout form;
  form.SmartInfoMemo.Clear();
  smartreport::ShowStandardLog(form, log.bytes, "0001");
  const ui::StringGrid& grid = form.StandardSmartInfoStringGrid;
  const ui::Memo& memo = form.SmartInfoMemo;
  EXPECT_EQ(memo.Lines().size(), 23u);
  EXPECT_EQ(memo.Lines().back(), "\r\n");
  EXPECT_EQ(memo.Lines()[1], "Composite Temperature : 31.85");
  EXPECT_EQ(grid.Cell(2, 2), "0000000000000131");
  EXPECT_EQ(memo.Lines()[2], "Available Spare : 97%");
  EXPECT_EQ(memo.Lines()[5], "Data Units Read : 4294967296(K)");
  EXPECT_EQ(grid.Cell(2, 6), "0000000100000000");
  EXPECT_EQ(memo.Lines()[9], "Controller Busy Time : 1.50 Minute");
  EXPECT_EQ(grid.Cell(2, 10), "000000000000005A");
  EXPECT_EQ(memo.Lines()[17], "Temperature Sensor 1 : 26.85");
  EXPECT_EQ(memo.Lines()[20], "Total Time For Thermal Management Temperature1 : 4294967295(s)");
  EXPECT_EQ(grid.Cell(0, 19), "1A");
  EXPECT_EQ(grid.Cell(1, 8), "Host Read Commands ");
}

TEST(StandardSmartLog, Version0031ChangesOnlyThreeLabels) {
  Log log;
  ui::MainFormLayout other, v0031;
  smartreport::ShowStandardLog(other, log.bytes, "0003");
  smartreport::ShowStandardLog(v0031, log.bytes, "0031");
  for (int row = 0; row < 23; ++row) {
    // Only the grid's label column depends on the version; the memo must come out identical, as
    // the last check shows.
    const bool changed = row == 18 || row == 21 || row == 22;
    EXPECT_EQ(other.StandardSmartInfoStringGrid.Cell(1, row) != v0031.StandardSmartInfoStringGrid.Cell(1, row), changed)
        << row;
  }
  EXPECT_EQ(v0031.StandardSmartInfoStringGrid.Cell(1, 18), "Temperature Sensor 1");
  EXPECT_EQ(other.StandardSmartInfoStringGrid.Cell(1, 21), "Thermal Manage Temperature1 Total Time");
  EXPECT_EQ(other.SmartInfoMemo.Lines(), v0031.SmartInfoMemo.Lines());
}

// Entries are 12 bytes long from offset 2: entry 1 starts at byte 14, with its raw bytes from 19.
// More than 7 raw bytes would run into the next entry, and an index above 41 would pass the end of
// the log.
void SetEntry(Log& log, int i, uint8_t id, uint8_t value, uint8_t worst, std::vector<uint8_t> raw) {
  uint8_t* entry = log.bytes + 2 + 12 * i;
  entry[0] = id;
  entry[3] = value;
  entry[4] = worst;
  for (size_t k = 0; k < raw.size(); ++k) entry[5 + k] = raw[k];
}

TEST(VendorSmartLog, LayoutBSkipsUnknownIdsWithoutGaps) {
  Log log;
  SetEntry(log, 1, 0x09, 0x64, 0x63, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
  SetEntry(log, 3, 0x5C, 0x01, 0x02, {});
  ui::MainFormLayout form;
  // Entries 0 and 2 have ID 0 and take no row, so the count is the heading plus two, and entry 3
  // lands in row 2.
  EXPECT_EQ(smartreport::ShowVendorLog(form, log.bytes, "0031"), 3);
  const ui::StringGrid& grid = form.SmartStringGrid;
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.ColWidth(2), 40);
  EXPECT_EQ(grid.ColWidth(4), 336);
  EXPECT_EQ(grid.Cell(1, 1), "Max PECycle Count");
  EXPECT_EQ(grid.Cell(0, 1), "09");
  EXPECT_EQ(grid.Cell(2, 1), "64");
  EXPECT_EQ(grid.Cell(3, 1), "63");
  // Raw bytes print last first, as one little-endian number.
  EXPECT_EQ(grid.Cell(4, 1), "060504030201");
  EXPECT_EQ(grid.Cell(1, 2), "Clear Smart Count");
  EXPECT_EQ(grid.Cell(1, 3), "");
}

TEST(VendorSmartLog, LayoutCListsEveryKnownEntryAndItsSummaryLines) {
  Log log;
  const uint8_t ids[] = {0x09, 0x0C, 0xA7, 0xA8, 0xA9, 0xAB, 0xAC, 0xAD, 0xAF, 0xBB,
                         0xC0, 0xC2, 0xCE, 0xCF, 0xD0, 0xE7, 0xF1, 0xF2, 0xF3};
  for (int i = 0; i < 19; ++i) SetEntry(log, i, ids[i], 100, 100, {});
  // Slots 11 and 4 already hold these IDs, so rewriting them only adds raw bytes. Each pair is a
  // little-endian 16-bit number: 0x28, 0x1E and 0x46 give 40, 30 and 70, and 03 01 gives 0x0103,
  // or 259.
  SetEntry(log, 11, 0xC2, 100, 100, {0x28, 0x00, 0x1E, 0x00, 0x46, 0x00});
  SetEntry(log, 4, 0xA9, 100, 100, {0x02, 0x00, 0x10, 0x00, 0x03, 0x01});
  ui::MainFormLayout form;
  EXPECT_EQ(smartreport::ShowVendorLog(form, log.bytes, "0101"), 20);
  EXPECT_GE(form.SmartStringGrid.RowCount(), 20);  // grown to hold every entry
  EXPECT_EQ(form.SmartStringGrid.Cell(1, 19), "NAND temperature");
  const ui::Memo& memo = form.SmartInfoMemo;
  EXPECT_TRUE(HasLine(memo, "Controller Temperature: Current=40  Min=30  Max=70"));
  EXPECT_TRUE(HasLine(memo, "Maximum Bad Block Number of Die=2"));
  EXPECT_TRUE(HasLine(memo, "Total Bad Block Count=16"));
  EXPECT_TRUE(HasLine(memo, "Later Bad Block Count=259"));
}

TEST(VendorSmartLog, LayoutAShowsFixedFieldsMostSignificantByteFirst) {
  Log log;
  log.bytes[2] = 0x09;  // also an attribute ID at entry 0
  // Byte 7 is entry 0's first raw byte (2 + 5); 0x2A gives the 42 hours in the memo.
  log.bytes[7] = 0x2A;  // entry 0 raw bytes 0..1
  PutLE32(log.bytes + 306, 0x00001234);
  PutLE32(log.bytes + 310, 7);
  log.bytes[294] = 0x01;
  log.bytes[301] = 0x80;
  ui::MainFormLayout form;
  EXPECT_EQ(smartreport::ShowVendorLog(form, log.bytes, "0003"), 19);
  const ui::StringGrid& grid = form.SmartStringGrid;
  EXPECT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(grid.RowCount(), 19);
  EXPECT_EQ(grid.Cell(0, 18), "18");
  EXPECT_EQ(grid.Cell(1, 17), "Current Spare Block");
  EXPECT_EQ(grid.Cell(2, 17), "00001234");
  EXPECT_EQ(grid.Cell(2, 18), "00000007");
  // Bytes 294 to 301 form one 8-byte field, so the byte at 301 leads.
  EXPECT_EQ(grid.Cell(2, 15), "8000000000000001");
  EXPECT_EQ(grid.Cell(2, 2), "0009");  // SMART Version, bytes 2-3
  EXPECT_TRUE(HasLine(form.SmartInfoMemo, "Power-On Hours Count=42"));
}

TEST(GridSection, PadsColumnOneTo28AndKeepsLongCellsWhole) {
  ui::MainFormLayout form;
  ui::StringGrid& grid = form.StandardSmartInfoStringGrid;
  grid.SetCell(0, 0, "ID");
  grid.SetCell(1, 0, "0123456789");
  grid.SetCell(2, 0, "x");
  grid.SetCell(1, 1, std::string(30, 'w'));
  // Ten characters get 18 spaces to reach 28, but the 30-character cell is neither padded nor cut.
  // Empty cells still write their tab.
  EXPECT_EQ(smartreport::GridSectionBody(grid, 2),
            "ID\t0123456789" + std::string(18, ' ') + "\tx\t\r\n\t" + std::string(30, 'w') + "\t\t\r\n");
}

}  // namespace
