#include "window/smart_tab.h"

#include <array>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "foundation/text.h"
#include "transport/admin_dispatch.h"

namespace smartreport {

namespace {

constexpr uint8_t kStandardLog = 0x02;
constexpr uint8_t kVendorLog = 0xC0;
constexpr uint16_t kLogDwords = 1024;
constexpr size_t kDecodedBytes = 512;
constexpr int kStandardRows = 23;  // header and 22 fields

// The standard grid's rows 1 to 22: ID and label (and its "0031" variant).
struct StandardRow {
  const char* id;
  const char* label;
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

void ShowStandardLog(ui::MainFormLayout& form, const uint8_t* log, std::string_view customizeVersion,
                     records::StandardSmart* record) {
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
  const records::StandardSmart decoded = DecodeStandardLog(log);
  row = 1;
  for (StandardLine& line : StandardLines(decoded)) {
    memo.Add(std::move(line.memo));
    grid.SetCell(2, row++, std::move(line.raw));
  }
  memo.Add("\r\n");
  if (record) *record = decoded;
}

int ShowVendorLog(ui::MainFormLayout& form, const uint8_t* log, std::string_view customizeVersion,
                  records::VendorSmart* record) {
  ui::StringGrid& grid = form.SmartStringGrid;
  const records::VendorSmart decoded = DecodeVendorLog(log, customizeVersion);
  int filled = 1;
  if (decoded.layout == VendorLayout::A) {
    grid.SetColCount(3);
    grid.SetRowCount(19);
    for (int c = 0; c < 3; ++c) grid.SetColWidth(c, std::array{64, 241, 160}[c]);
    grid.SetCell(0, 0, "ID");
    grid.SetCell(1, 0, "S.M.A.R.T. Attribute");
    grid.SetCell(2, 0, "Raw Value");
    for (const records::VendorField& field : decoded.fields) {
      grid.SetCell(0, filled, StringPrintf("%02d", filled));
      grid.SetCell(1, filled, field.label);
      grid.SetCell(2, filled, StringPrintf("%0*" PRIX64, 2 * field.width, field.value));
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
    for (const records::VendorAttribute& entry : decoded.attributes) {
      if (!entry.name) continue;
      // A table of known entries longer than the grid makes the grid grow.
      if (filled >= grid.RowCount()) grid.SetRowCount(filled + 1);
      const uint8_t* raw = entry.raw.data();
      grid.SetCell(1, filled, entry.name);
      grid.SetCell(0, filled, StringPrintf("%2.2X", entry.id));
      grid.SetCell(2, filled, StringPrintf("%2.2X", entry.value));
      grid.SetCell(3, filled, StringPrintf("%2.2X", entry.worst));
      grid.SetCell(4, filled, StringPrintf("%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X", raw[5], raw[4], raw[3], raw[2], raw[1], raw[0]));
      ++filled;
    }
  }
  for (std::string& line : VendorSummaryLines(decoded)) form.SmartInfoMemo.Add(std::move(line));
  if (record) *record = decoded;
  return filled;
}

std::string GridSectionBody(const ui::StringGrid& grid, int rows) {
  std::string body;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < grid.ColCount(); ++c) {
      std::string cell = grid.Cell(c, r);
      if (c == 1 && cell.size() <= 27) cell.resize(28, ' ');
      body += cell;
      body += '\t';
    }
    body += "\r\n";
  }
  return body;
}

}  // namespace smartreport

void ShowSMARTInfo(ui::MainFormLayout& form, Drive& drive, const RefreshContext& refresh, uint8_t* buffer,
                   std::string_view customizeVersion, records::DriveReport* report) {
  using namespace smartreport;
  form.SmartInfoMemo.Clear();
  for (int row = 0; row <= 18; ++row) form.SmartStringGrid.ClearRow(row);

  if (GetLogPage(drive, buffer, kStandardLog, kLogDwords) != 1) {
    if (report) {
      report->failedCommands.push_back("Get Log Page 02h");
      report->smart.Fail("the SMART / health log (02h) could not be read");
      report->vendorSmart.Fail("not read: the SMART / health log before it could not be read");
    }
    return;
  }
  uint8_t copy[kDecodedBytes];
  std::memcpy(copy, buffer, sizeof copy);
  ShowStandardLog(form, copy, customizeVersion, report ? &report->smart : nullptr);
  AppendReportSection(refresh, "SMART / Health Information\n",
                      GridSectionBody(form.StandardSmartInfoStringGrid, kStandardRows));

  std::memset(buffer, 0, 4);
  if (GetLogPage(drive, buffer, kVendorLog, kLogDwords) != 1) {
    if (report) {
      report->failedCommands.push_back("Get Log Page C0h");
      report->vendorSmart.Fail("the vendor SMART log (C0h) could not be read");
    }
    return;
  }
  std::memcpy(copy, buffer, sizeof copy);
  const int filled = ShowVendorLog(form, copy, customizeVersion, report ? &report->vendorSmart : nullptr);
  AppendReportSection(refresh, "Vendor SMART Information\n", GridSectionBody(form.SmartStringGrid, filled));
}
