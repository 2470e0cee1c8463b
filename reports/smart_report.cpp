/*
 * Decodes two raw SMART log pages into records, then lays those records out as text lines, grid
 * rows and tab-separated text. The decoders alone touch log bytes; the renderers work from a
 * record, so the same record can feed several views. The first four characters of the firmware's
 * customize version choose the vendor layout and some standard grid labels. DecodeStandardLog
 * leaves that version empty, so it has to be filled in before StandardGridRows can pick the "0031"
 * labels. The only state shared between calls is constant tables.
 */
#include "reports/smart_report.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/byteorder.h"
#include "foundation/text.h"

namespace smartreport {

namespace {

// Must not exceed the size of VendorSmart's attributes array, which DecodeVendorLog fills by
// index. The last entry, number 18, starts at byte 218 and ends before byte 230.
constexpr int kVendorEntries = 19;

std::string Hex16(uint64_t value) { return StringPrintf("%16.16" PRIX64, value); }

// A reading of 300 K gives 26.85. A zero reading is not treated as absent and gives -273.15.
double Celsius(uint16_t kelvin) { return kelvin - 273.15; }

// Layout A: fixed fields at fixed offsets.
struct FixedField {
  // Counted from the start of the log. The furthest field starts at 310 and is 4 bytes wide, so
  // layout A needs 314 readable bytes.
  size_t offset;
  int width;  // bytes
  // The record keeps this pointer rather than a copy, so it has to point to text that outlives the
  // record, as a string literal does.
  const char* label;
};

// Table order is also grid order, and VendorGridRows numbers rows by position: inserting a field
// renumbers those after it. No width may exceed 8 bytes, since values are gathered in a uint64_t.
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

// IDs have a meaning only within their layout: 0x09 is an erase cycle maximum here but power on
// hours in kLayoutC, so the two tables cannot be merged.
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

template <size_t N>
const char* NameOf(const Attribute (&table)[N], uint8_t id) {
  for (const Attribute& attribute : table)
    if (attribute.id == id) return attribute.name;
  // Null marks an ID the layout does not know, and VendorGridRows drops such entries. Zero is in
  // neither table, so zero-filled entries vanish from the grid too.
  return nullptr;
}

// Attribute entry i of the vendor log: 12 bytes from byte 2 + 12 i.
const uint8_t* Entry(const uint8_t* log, int i) { return log + 2 + 12 * i; }

}  // namespace

// The order of these 22 lines must match kStandardLabels, because StandardGridRows pairs raw
// values with labels by position, not by ID.
std::vector<StandardLine> StandardLines(const records::StandardSmart& r) {
  // Shows the low 64 bits only; the high half of the counter does not reach either text.
  auto counter = [&](const char* label, const records::Counter128& field, const char* unit) {
    return StandardLine{StringPrintf("%s : %" PRIu64 "%s", label, field.low, unit), Hex16(field.low)};
  };
  auto word = [&](const char* label, uint32_t value, const char* unit) {
    return StandardLine{StringPrintf("%s : %" PRIu32 "%s", label, value, unit), Hex16(value)};
  };
  auto byte = [&](const char* label, uint8_t value, const char* unit) {
    return StandardLine{StringPrintf("%s : %d%s", label, value, unit), Hex16(value)};
  };
  const uint64_t busy = r.controllerBusyMinutes.low;
  // The composite temperature's raw text joins 14 digits of the high byte and 2 of the low byte,
  // which comes to the same 16 digits as Hex16: 300 K is 0x012C and gives 000000000000012C.
  return {
      byte("Critical Waring", r.criticalWarning, ""),
      StandardLine{StringPrintf("Composite Temperature : %2.2f", Celsius(r.compositeKelvin)),
           StringPrintf("%14.14X%2.2X", r.compositeKelvin >> 8, r.compositeKelvin & 0xFF)},
      byte("Available Spare", r.availableSpare, "%"),
      byte("Available Spare Threshould", r.availableSpareThreshold, "%"),
      byte("Percentage Used", r.percentageUsed, "%"),
      counter("Data Units Read", r.dataUnitsRead, "(K)"),
      counter("Data Units Written", r.dataUnitsWritten, "(K)"),
      counter("Host Read Commands", r.hostReadCommands, ""),
      counter("Host Write Commands", r.hostWriteCommands, ""),
      StandardLine{StringPrintf("Controller Busy Time : %2.2f Minute", static_cast<double>(busy) / 60.0), Hex16(busy)},
      counter("Power Cycles", r.powerCycles, ""),
      counter("Power On Hours", r.powerOnHours, ""),
      counter("Unsafe Shutdowns", r.unsafeShutdowns, ""),
      counter("Media And Data Intergrity Errors", r.mediaErrors, ""),
      counter("Number of Error Infomation Log Entries", r.errorLogEntries, ""),
      word("Warning Composite Temperature Time", r.warningTemperatureMinutes, " Minute"),
      word("Critical Composite Temperature Time", r.criticalTemperatureMinutes, " Minute"),
      StandardLine{StringPrintf("Temperature Sensor 1 : %2.2f", Celsius(r.sensor1Kelvin)), Hex16(r.sensor1Kelvin)},
      word("Thermal Manage Temperature1 Transition Count", r.thermal1Transitions, ""),
      word("Thermal Manage Temperature2 Transition Count", r.thermal2Transitions, ""),
      word("Total Time For Thermal Management Temperature1", r.thermal1Seconds, "(s)"),
      word("Total Time For Thermal Management Temperature2", r.thermal2Seconds, "(s)"),
  };
}

// Goes by attribute ID alone and does not consult the layout. Lines follow the order of the log's
// entries, and an ID that occurs twice yields its lines twice.
std::vector<std::string> VendorSummaryLines(const records::VendorSmart& r) {
  std::vector<std::string> lines;
  for (const records::VendorAttribute& entry : r.attributes) {
    const uint8_t* raw = entry.raw.data();
    // Reads two of the six raw bytes, low byte first, so k may be 4 at most. Bytes 2C 01 give 300.
    auto rawWord = [raw](int k) { return static_cast<int>(GetLE16(raw + k)); };
    switch (entry.id) {
      case 0x09: lines.push_back(StringPrintf("Power-On Hours Count=%d", rawWord(0))); break;
      case 0x0C: lines.push_back(StringPrintf("Power-On Cycle Count=%d", rawWord(0))); break;
      case 0xA7: lines.push_back(StringPrintf("SSD Protect Mode=%d", raw[0])); break;
      case 0xA8: lines.push_back(StringPrintf("NVME PHY Error Count=%d", rawWord(0))); break;
      // Three 16-bit counts share the raw bytes: 05 00 20 00 03 00 gives 5, 32 and 3.
      case 0xA9:
        lines.push_back(StringPrintf("Maximum Bad Block Number of Die=%d", rawWord(0)));
        lines.push_back(StringPrintf("Total Bad Block Count=%d", rawWord(2)));
        lines.push_back(StringPrintf("Later Bad Block Count=%d", rawWord(4)));
        break;
      case 0xC0: lines.push_back(StringPrintf("Power Loss Count=%d", rawWord(0))); break;
      case 0xC2:
        lines.push_back(StringPrintf("Controller Temperature: Current=%d  Min=%d  Max=%d", rawWord(0), rawWord(2), rawWord(4)));
        break;
      // The order here is average, maximum, minimum, unlike the temperature entry above, where the
      // minimum comes before the maximum.
      case 0xAD:
        lines.push_back(StringPrintf("Average Erase Count=%d", rawWord(0)));
        lines.push_back(StringPrintf("Maximum Erase Count=%d", rawWord(2)));
        lines.push_back(StringPrintf("Minimum Erase Count=%d", rawWord(4)));
        break;
      case 0xF3: lines.push_back(StringPrintf("Nand Temperature: Current=%d", rawWord(0))); break;
      default: break;
    }
  }
  return lines;
}

// "0031" followed by anything selects B. A version shorter than four characters, even an empty
// one, matches neither test and falls to C.
VendorLayout LayoutFor(std::string_view customizeVersion) {
  std::string_view four = customizeVersion.substr(0, 4);
  if (four == "0003") return VendorLayout::A;
  if (four == "0031") return VendorLayout::B;
  return VendorLayout::C;
}

// The caller must supply at least 232 readable bytes; the length is not checked here. The record
// is marked read at once, so a failed log command has to be handled before this call.
records::StandardSmart DecodeStandardLog(const uint8_t* log) {
  records::StandardSmart r;
  r.Read();
  auto counter = [log](size_t offset) { return records::Counter128{GetLE64(log + offset), GetLE64(log + offset + 8)}; };
  r.criticalWarning = log[0];
  r.compositeKelvin = GetLE16(log + 1);
  r.availableSpare = log[3];
  r.availableSpareThreshold = log[4];
  r.percentageUsed = log[5];
  r.dataUnitsRead = counter(32);
  r.dataUnitsWritten = counter(48);
  r.hostReadCommands = counter(64);
  r.hostWriteCommands = counter(80);
  r.controllerBusyMinutes = counter(96);
  r.powerCycles = counter(112);
  r.powerOnHours = counter(128);
  r.unsafeShutdowns = counter(144);
  r.mediaErrors = counter(160);
  r.errorLogEntries = counter(176);
  r.warningTemperatureMinutes = GetLE32(log + 192);
  r.criticalTemperatureMinutes = GetLE32(log + 196);
  // Bytes 202 to 215, the standard's places for sensors 2 to 8, are skipped.
  r.sensor1Kelvin = GetLE16(log + 200);
  r.thermal1Transitions = GetLE32(log + 216);
  r.thermal2Transitions = GetLE32(log + 220);
  r.thermal1Seconds = GetLE32(log + 224);
  r.thermal2Seconds = GetLE32(log + 228);
  return r;
}

// Needs 230 readable bytes for the attribute entries, and 314 when the version selects layout A.
// The entries are decoded in layout A as well, because VendorSummaryLines reads them; their names
// then stay null.
records::VendorSmart DecodeVendorLog(const uint8_t* log, std::string_view customizeVersion) {
  records::VendorSmart r;
  r.Read();
  r.layout = LayoutFor(customizeVersion);
  r.customizeVersion = std::string(customizeVersion);
  if (r.layout == VendorLayout::A) {
    for (const FixedField& field : kLayoutA) {
      uint64_t value = 0;
      // Starts at the highest byte so that each shift makes room for the next lower one: bytes 34
      // 12 00 00 become 0x1234.
      for (int b = field.width - 1; b >= 0; --b) value = value << 8 | log[field.offset + static_cast<size_t>(b)];
      r.fields.push_back({field.label, field.offset, field.width, value});
    }
  }
  for (int i = 0; i < kVendorEntries; ++i) {
    const uint8_t* entry = Entry(log, i);
    records::VendorAttribute& a = r.attributes[static_cast<size_t>(i)];
    a.id = entry[0];
    // Bytes 1, 2 and 11 of the 12-byte entry are not kept.
    a.value = entry[3];
    a.worst = entry[4];
    std::copy(entry + 5, entry + 11, a.raw.begin());
    if (r.layout == VendorLayout::B) a.name = NameOf(kLayoutB, a.id);
    if (r.layout == VendorLayout::C) a.name = NameOf(kLayoutC, a.id);
  }
  return r;
}

namespace {

// The standard grid's rows 1 to 22: ID and label (and its "0031" variant).
struct StandardRow {
  const char* id;
  const char* label;
  // Null when the "0031" firmware uses the ordinary label.
  const char* label0031;
};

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

}  // namespace

GridRows StandardGridRows(const records::StandardSmart& record) {
  const bool is0031 = std::string_view(record.customizeVersion).substr(0, 4) == "0031";
  GridRows rows;
  rows.push_back({"ID", "S.M.A.R.T.", "Raw Value"});
  for (const StandardRow& label : kStandardLabels)
    rows.push_back({label.id, is0031 && label.label0031 ? label.label0031 : label.label, std::string()});
  // Row 0 is the heading, so values start at row 1. The bound keeps a surplus line from writing
  // past the last row.
  size_t row = 1;
  for (StandardLine& line : StandardLines(record))
    if (row < rows.size()) rows[row++][2] = std::move(line.raw);
  return rows;
}

GridRows VendorGridRows(const records::VendorSmart& record) {
  GridRows rows;
  if (record.layout == VendorLayout::A) {
    rows.push_back({"ID", "S.M.A.R.T. Attribute", "Raw Value"});
    // The row count is taken before the row is added and includes the heading, so numbering starts
    // at 01, in decimal. Values get two hex digits per byte: 300 in a 4-byte field shows as
    // 0000012C.
    for (const records::VendorField& field : record.fields)
      rows.push_back({StringPrintf("%02d", static_cast<int>(rows.size())), field.label,
                      StringPrintf("%0*" PRIX64, 2 * field.width, field.value)});
    return rows;
  }
  rows.push_back({"ID", "S.M.A.R.T. Attribute", "Value", "Worst", "Raw Value"});
  for (const records::VendorAttribute& entry : record.attributes) {
    if (!entry.name) continue;
    // Raw bytes are stored lowest first and printed in reverse to read as one number: 2C 01 00 00
    // 00 00 shows as 00000000012C.
    const uint8_t* raw = entry.raw.data();
    rows.push_back({StringPrintf("%2.2X", entry.id), entry.name, StringPrintf("%2.2X", entry.value),
                    StringPrintf("%2.2X", entry.worst),
                    StringPrintf("%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X", raw[5], raw[4], raw[3], raw[2], raw[1], raw[0])});
  }
  return rows;
}

std::string GridSectionText(const GridRows& rows) {
  std::string body;
  for (const std::vector<std::string>& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      std::string cell = row[c];
      // Pads the label column to 28 characters so the tab after it lands evenly; longer labels are
      // kept whole, not cut.
      if (c == 1 && cell.size() <= 27) cell.resize(28, ' ');
      body += cell;
      body += '\t';
    }
    body += "\r\n";
  }
  return body;
}

}  // namespace smartreport
