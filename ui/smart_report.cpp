/*
 * Reads a drive's standard and vendor health logs, decodes each from a 512-byte copy, and fills a
 * grid, memo lines and a report section from it. ShowSMARTInfo drives this: the standard log comes
 * first and a failed read ends the function, so the vendor log is shown only after a good standard
 * one. The first four characters of the customize version choose the vendor layout and some
 * labels. The report text is taken from the grid cells, not from the log, so a grid must be filled
 * before GridSectionBody runs.
 */
#include "ui/smart_report.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/byteorder.h"
#include "foundation/text.h"
#include "transport/admin_dispatch.h"
#include "ui/report_files.h"

namespace smartreport {

namespace {

constexpr uint8_t kStandardLog = 0x02;
constexpr uint8_t kVendorLog = 0xC0;
// 1024 dwords are 4096 bytes, of which only the first kDecodedBytes are decoded.
constexpr uint16_t kLogDwords = 1024;
// Must cover the furthest decoder: standard fields end at byte 232, attribute entries at 230, and
// layout A at 314, where its last field takes 4 bytes from 310.
constexpr size_t kDecodedBytes = 512;
constexpr int kStandardRows = 23;  // header and 22 fields
constexpr int kVendorEntries = 19;

std::string Hex16(uint64_t value) { return StringPrintf("%16.16" PRIX64, value); }

// The log gives whole kelvins: 300 becomes 26.85, and a field of 0 shows as -273.15.
double Celsius(uint16_t kelvin) { return kelvin - 273.15; }

// The standard grid's rows 1 to 22: ID, label (and its "0031" variant), and
// how the memo line and column 2 are made from the log.
struct StandardRow {
  const char* id;
  const char* label;
  const char* label0031;
};

// Rows pair with StandardLines by position alone, so a row added, removed or moved here needs the
// same change there, and kStandardRows must follow the count.
constexpr StandardRow kStandardLabels[] = {
    {"01", "Critical Waring", nullptr},
    {"02", "Composite Temperature", nullptr},
    {"03", "Available Spare", nullptr},
    {"04", "Available Spare Threshould", nullptr},
    {"05", "Percentage Used", nullptr},
    {"06", "Data Units Read", nullptr},
    {"07", "Data Units Written", nullptr},
    {"08", "Host Read Commands ", nullptr},
    {"09", "Host Write Commands", nullptr},
    {"0A", "Controller Busy Time ", nullptr},
    {"0B", "Power Cycles", nullptr},
    {"0C", "Power On Hours ", nullptr},
    {"0D", "Unsafe Shutdowns", nullptr},
    {"0E", "Media And Data Intergrity Errors", nullptr},
    {"0F", "Number of Error Infomation Log Entries", nullptr},
    {"10", "Warning Composite Temperature Time", nullptr},
    {"11", "Critical Composite Temperature Time", nullptr},
    {"12", "Temperature Sensor", "Temperature Sensor 1"},
    {"1A", "Thermal Manage Temperature1 Transition Count", nullptr},
    {"1B", "Thermal Manage Temperature2 Transition Count", nullptr},
    {"1C", "Thermal Manage Temperature1 Total Time", "Total Time For Thermal Management Temperature1"},
    {"1D", "Thermal Manage Temperature2 Total Time", "Total Time For Thermal Management Temperature2"},
};

struct Line {
  std::string memo;
  std::string raw;
};

// Memo line and column 2 of each standard row, in row order.
std::vector<Line> StandardLines(const uint8_t* log) {
  const uint16_t composite = GetLE16(log + 1);
  const uint64_t busy = GetLE64(log + 96);
  const uint16_t sensor = GetLE16(log + 200);
  // The standard's counters are 16 bytes wide; this takes the low 8, little-endian, for both the
  // memo and the raw column.
  auto counter = [&](const char* label, size_t offset, const char* unit) {
    const uint64_t value = GetLE64(log + offset);
    return Line{StringPrintf("%s : %" PRIu64 "%s", label, value, unit), Hex16(value)};
  };
  auto word = [&](const char* label, size_t offset, const char* unit) {
    const uint32_t value = GetLE32(log + offset);
    return Line{StringPrintf("%s : %" PRIu32 "%s", label, value, unit), Hex16(value)};
  };
  auto byte = [&](const char* label, size_t offset, const char* unit) {
    return Line{StringPrintf("%s : %d%s", label, log[offset], unit), Hex16(log[offset])};
  };
  // The composite temperature joins its two bytes by hand into the usual 16 digits: bytes 2C 01
  // are 300 kelvin, shown as 26.85 and 000000000000012C.
  return {
      byte("Critical Waring", 0, ""),
      Line{StringPrintf("Composite Temperature : %2.2f", Celsius(composite)), StringPrintf("%14.14X%2.2X", log[2], log[1])},
      byte("Available Spare", 3, "%"),
      byte("Available Spare Threshould", 4, "%"),
      byte("Percentage Used", 5, "%"),
      counter("Data Units Read", 32, "(K)"),
      counter("Data Units Written", 48, "(K)"),
      counter("Host Read Commands", 64, ""),
      counter("Host Write Commands", 80, ""),
      Line{StringPrintf("Controller Busy Time : %2.2f Minute", static_cast<double>(busy) / 60.0), Hex16(busy)},
      counter("Power Cycles", 112, ""),
      counter("Power On Hours", 128, ""),
      counter("Unsafe Shutdowns", 144, ""),
      counter("Media And Data Intergrity Errors", 160, ""),
      counter("Number of Error Infomation Log Entries", 176, ""),
      word("Warning Composite Temperature Time", 192, " Minute"),
      word("Critical Composite Temperature Time", 196, " Minute"),
      Line{StringPrintf("Temperature Sensor 1 : %2.2f", Celsius(sensor)), Hex16(sensor)},
      word("Thermal Manage Temperature1 Transition Count", 216, ""),
      word("Thermal Manage Temperature2 Transition Count", 220, ""),
      word("Total Time For Thermal Management Temperature1", 224, "(s)"),
      word("Total Time For Thermal Management Temperature2", 228, "(s)"),
  };
}

// Layout A: fixed fields at fixed offsets.
struct FixedField {
  size_t offset;
  int width;  // bytes
  const char* label;
};

// These 18 fields plus the header make the 19 rows that ShowVendorLog sets, so a new field needs a
// larger row count there.
constexpr FixedField kLayoutA[] = {
    {0, 2, "Controller Model"},
    {2, 2, "SMART Version"},
    {4, 4, "P/E Cycle"},
    {8, 2, "Flash Type"},
    {256, 2, "SSD Protect Mode"},
    {258, 4, "Host Read UNC Count"},
    {262, 4, "PHY Error Count"},
    {266, 4, "CRC ErrorCount"},
    {270, 4, "Total Early Bad Block Count"},
    {274, 4, "Total Later Bad Block Count"},
    {278, 4, "Max Erase Count"},
    {282, 4, "Average Erase Count"},
    {286, 4, "Program Fail count"},
    {290, 4, "Erase Fail Count"},
    {294, 8, "Flash Write Sector"},
    {302, 4, "Total Spare Block"},
    {306, 4, "Current Spare Block"},
    {310, 4, "Read Retry Count"},
};

struct Attribute {
  uint8_t id;
  const char* name;
};

constexpr Attribute kLayoutB[] = {
    {0x01, "New bad block number"},   {0x09, "Max PECycle Count"},      {0x0A, "Min PECycle Count"},
    {0x0B, "Average PECycle Count"},  {0x0C, "Now Cpu Temperature"},    {0x0D, "Max Cpu Temperature"},
    {0x0E, "Min Cpu Temperature"},    {0x0F, "Now Nand Temperature"},   {0x10, "Max Nand Temperature"},
    {0x11, "Min Nand Temperature"},   {0x12, "Now Sensor Temperature"}, {0x13, "Max Sensor Temperature"},
    {0x14, "Min Sensor Temperature"}, {0x15, "Uncorrected Ecc Count"},  {0x16, "RRCorrected Ecc Count"},
    {0x17, "DRcorrected Ecc Count"},  {0x42, "PCIE Crc Error Count"},   {0x5C, "Clear Smart Count"},
};

constexpr Attribute kLayoutC[] = {
    {0x09, "Power on hours count"},        {0x0C, "Power cycle count"},         {0xA7, "SSD protect mode"},
    {0xA8, "Physical error count"},        {0xA9, "Bad block count"},           {0xAB, "Program fail count"},
    {0xAC, "Erase fail count"},            {0xAD, "Erase count"},               {0xAF, "Bad cluster table count"},
    {0xBB, "Reported uncorrect errors"},   {0xC0, "Unexpected power loss count"}, {0xC2, "Controller temperature"},
    {0xCE, "Minimum erase count"},         {0xCF, "Maximum erase count"},       {0xD0, "Average erase count"},
    {0xE7, "SSD life left"},               {0xF1, "Write sector count"},        {0xF2, "Read sector count"},
    {0xF3, "NAND temperature"},
};

// Returns null for an id the table lacks, and ShowVendorLog then skips the entry. Id 0 is in
// neither table, so zeroed entries leave no row.
template <size_t N>
const char* NameOf(const Attribute (&table)[N], uint8_t id) {
  for (const Attribute& attribute : table)
    if (attribute.id == id) return attribute.name;
  return nullptr;
}

// Attribute entry i of the vendor log: 12 bytes from byte 2 + 12 i.
const uint8_t* Entry(const uint8_t* log, int i) { return log + 2 + 12 * i; }

// Walks the entries in log order and adds memo lines for the ids in the switch; other ids add
// nothing. An id that occurs twice adds its lines twice.
void AddSummaryLines(ui::Memo& memo, const uint8_t* log) {
  for (int i = 0; i < kVendorEntries; ++i) {
    const uint8_t* entry = Entry(log, i);
    const uint8_t* raw = entry + 5;
    // Reads the raw bytes as little-endian 16-bit words at 0, 2 and 4: raw 05 00 20 00 03 00 under
    // 0xA9 gives 5, 32 and 3 on its three lines.
    auto rawWord = [raw](int k) { return static_cast<int>(GetLE16(raw + k)); };
    switch (entry[0]) {
      case 0x09: memo.Add(StringPrintf("Power-On Hours Count=%d", rawWord(0))); break;
      case 0x0C: memo.Add(StringPrintf("Power-On Cycle Count=%d", rawWord(0))); break;
      case 0xA7: memo.Add(StringPrintf("SSD Protect Mode=%d", raw[0])); break;
      case 0xA8: memo.Add(StringPrintf("NVME PHY Error Count=%d", rawWord(0))); break;
      case 0xA9:
        memo.Add(StringPrintf("Maximum Bad Block Number of Die=%d", rawWord(0)));
        memo.Add(StringPrintf("Total Bad Block Count=%d", rawWord(2)));
        memo.Add(StringPrintf("Later Bad Block Count=%d", rawWord(4)));
        break;
      case 0xC0: memo.Add(StringPrintf("Power Loss Count=%d", rawWord(0))); break;
      case 0xC2:
        memo.Add(StringPrintf("Controller Temperature: Current=%d  Min=%d  Max=%d", rawWord(0), rawWord(2), rawWord(4)));
        break;
      case 0xAD:
        memo.Add(StringPrintf("Average Erase Count=%d", rawWord(0)));
        memo.Add(StringPrintf("Maximum Erase Count=%d", rawWord(2)));
        memo.Add(StringPrintf("Minimum Erase Count=%d", rawWord(4)));
        break;
      case 0xF3: memo.Add(StringPrintf("Nand Temperature: Current=%d", rawWord(0))); break;
      default: break;
    }
  }
}

}  // namespace

// Only the first four characters count, so 0031 with a suffix still gives B. An empty or shorter
// text is no error: substr takes what there is and the result is C.
VendorLayout LayoutFor(std::string_view customizeVersion) {
  std::string_view four = customizeVersion.substr(0, 4);
  if (four == "0003") return VendorLayout::A;
  if (four == "0031") return VendorLayout::B;
  return VendorLayout::C;
}

// Fills the labels in one pass and the values in a second, with row set back to 1 so that both
// line up. The 0031 variant changes grid labels only; the memo wording is the same for each
// version.
void ShowStandardLog(ui::MainFormLayout& form, const uint8_t* log, std::string_view customizeVersion) {
  ui::StringGrid& grid = form.StandardSmartInfoStringGrid;
  ui::Memo& memo = form.SmartInfoMemo;
  const bool is0031 = customizeVersion.substr(0, 4) == "0031";
  grid.SetCell(0, 0, "ID");
  grid.SetCell(1, 0, "S.M.A.R.T.");
  grid.SetCell(2, 0, "Raw Value");
  int row = 1;
  for (const StandardRow& label : kStandardLabels) {
    grid.SetCell(0, row, label.id);
    grid.SetCell(1, row, is0031 && label.label0031 ? label.label0031 : label.label);
    ++row;
  }
  row = 1;
  for (Line& line : StandardLines(log)) {
    memo.Add(std::move(line.memo));
    grid.SetCell(2, row++, std::move(line.raw));
  }
  memo.Add("\r\n");
}

// Returns the number of rows in use, header included, for GridSectionBody. Layout A gives 19; the
// others give 1 plus the number of recognised entries, so a log without known ids returns 1.
int ShowVendorLog(ui::MainFormLayout& form, const uint8_t* log, std::string_view customizeVersion) {
  ui::StringGrid& grid = form.SmartStringGrid;
  const VendorLayout layout = LayoutFor(customizeVersion);
  int filled = 1;
  if (layout == VendorLayout::A) {
    grid.SetColCount(3);
    grid.SetRowCount(19);
    for (int c = 0; c < 3; ++c) grid.SetColWidth(c, std::array{64, 241, 160}[c]);
    grid.SetCell(0, 0, "ID");
    grid.SetCell(1, 0, "S.M.A.R.T. Attribute");
    grid.SetCell(2, 0, "Raw Value");
    for (const FixedField& field : kLayoutA) {
      std::string hex;
      // Goes from the last byte down because the field is little-endian: bytes 78 56 34 12 become
      // 12345678.
      for (int b = field.width - 1; b >= 0; --b) hex += StringPrintf("%02X", log[field.offset + static_cast<size_t>(b)]);
      // The ID is the decimal row number, 01 to 18, since layout A carries no ids.
      grid.SetCell(0, filled, StringPrintf("%02d", filled));
      grid.SetCell(1, filled, field.label);
      grid.SetCell(2, filled, hex);
      ++filled;
    }
  } else {
    grid.SetColCount(5);
    for (int c = 0; c < 5; ++c) grid.SetColWidth(c, std::array{64, 147, 40, 40, 336}[c]);
    grid.SetCell(0, 0, "ID");
    grid.SetCell(1, 0, "S.M.A.R.T. Attribute");
    grid.SetCell(2, 0, "Value");
    grid.SetCell(3, 0, "Worst");
    grid.SetCell(4, 0, "Raw Value");
    // Rows follow the log's order, and filled moves on only for a known id, so skipped entries
    // leave no gaps.
    for (int i = 0; i < kVendorEntries; ++i) {
      const uint8_t* entry = Entry(log, i);
      const char* name = layout == VendorLayout::B ? NameOf(kLayoutB, entry[0]) : NameOf(kLayoutC, entry[0]);
      if (!name) continue;
      // A table of known entries longer than the grid makes the grid grow.
      if (filled >= grid.RowCount()) grid.SetRowCount(filled + 1);
      // The raw data is six bytes, printed highest first. Bytes 1, 2 and 11 of the entry are not
      // shown.
      const uint8_t* raw = entry + 5;
      grid.SetCell(1, filled, name);
      grid.SetCell(0, filled, StringPrintf("%2.2X", entry[0]));
      grid.SetCell(2, filled, StringPrintf("%2.2X", entry[3]));
      grid.SetCell(3, filled, StringPrintf("%2.2X", entry[4]));
      grid.SetCell(4, filled, StringPrintf("%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X", raw[5], raw[4], raw[3], raw[2], raw[1], raw[0]));
      ++filled;
    }
  }
  AddSummaryLines(form.SmartInfoMemo, log);
  return filled;
}

// Turns the first rows of the grid into lines in which each cell, the last one too, is followed by
// a tab. The caller passes the count because the grid can have more rows than were filled.
std::string GridSectionBody(const ui::StringGrid& grid, int rows) {
  std::string body;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < grid.ColCount(); ++c) {
      std::string cell = grid.Cell(c, r);
      // Pads the name column to 28 characters so that the next column lines up: Power Cycles, 12
      // long, gets 16 spaces. A name of 28 or more keeps its length.
      if (c == 1 && cell.size() <= 27) cell.resize(28, ' ');
      body += cell;
      body += '\t';
    }
    body += "\r\n";
  }
  return body;
}

}  // namespace smartreport

void ShowSMARTInfo(ui::MainFormLayout& form, uint8_t instance, const RefreshContext& refresh, uint8_t* buffer,
                   std::string_view customizeVersion) {
  using namespace smartreport;
  form.SmartInfoMemo.Clear();
  // Cleared before the first read, so a failed read leaves these rows blank rather than showing an
  // earlier result.
  for (int row = 0; row <= 18; ++row) form.SmartStringGrid.ClearRow(row);

  // A result other than 1 counts as failure and ends the function, with no section written and the
  // vendor log not requested.
  if (GetLogPage(instance, buffer, kStandardLog, kLogDwords) != 1) return;
  uint8_t copy[kDecodedBytes];
  std::memcpy(copy, buffer, sizeof copy);
  ShowStandardLog(form, copy, customizeVersion);
  AppendReportSection(refresh, "SMART / Health Information\n",
                      GridSectionBody(form.StandardSmartInfoStringGrid, kStandardRows));

  std::memset(buffer, 0, 4);
  if (GetLogPage(instance, buffer, kVendorLog, kLogDwords) != 1) return;
  std::memcpy(copy, buffer, sizeof copy);
  const int filled = ShowVendorLog(form, copy, customizeVersion);
  AppendReportSection(refresh, "Vendor SMART Information\n", GridSectionBody(form.SmartStringGrid, filled));
}
