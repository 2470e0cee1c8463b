/*
 * Fills the SMART tab's two grids and its memo from decoded log records, and passes both grids on
 * as report sections. ShowSMARTInfo reads the logs into a DriveReport and hands it to
 * RenderSMARTInfo, which does all the display work and can also run on a report read earlier. The
 * sections are built from the text in the grids, so each grid has to be filled before its section
 * is appended. ShowStandardLog and ShowVendorLog do the same rendering from raw log bytes, without
 * appending sections.
 */
#include "window/smart_tab.h"

#include <array>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "foundation/text.h"
#include "reader/drive_reader.h"

namespace smartreport {

namespace {

constexpr int kStandardRows = 23;  // header and 22 fields

void FillGrid(ui::StringGrid& grid, const GridRows& rows) {
  // Writes only the cells that rows has; whatever else the grid holds stays, so a caller reusing a
  // grid clears it first.
  for (size_t r = 0; r < rows.size(); ++r) {
    // A table of known entries longer than the grid makes the grid grow.
    if (static_cast<int>(r) >= grid.RowCount()) grid.SetRowCount(static_cast<int>(r) + 1);
    for (size_t c = 0; c < rows[r].size(); ++c) grid.SetCell(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
  }
}

}  // namespace

void RenderStandardLog(ui::MainFormLayout& form, const records::StandardSmart& record) {
  FillGrid(form.StandardSmartInfoStringGrid, StandardGridRows(record));
  for (StandardLine& line : StandardLines(record)) form.SmartInfoMemo.Add(std::move(line.memo));
  form.SmartInfoMemo.Add("\r\n");
}

int RenderVendorLog(ui::MainFormLayout& form, const records::VendorSmart& record) {
  ui::StringGrid& grid = form.SmartStringGrid;
  if (record.layout == VendorLayout::A) {
    grid.SetColCount(3);
    grid.SetRowCount(19);
    for (int c = 0; c < 3; ++c) grid.SetColWidth(c, std::array{64, 241, 160}[c]);
  } else {
    // No row count is set here: FillGrid adds rows when the table outgrows the grid.
    grid.SetColCount(5);
    for (int c = 0; c < 5; ++c) grid.SetColWidth(c, std::array{64, 147, 40, 40, 336}[c]);
  }
  const GridRows rows = VendorGridRows(record);
  FillGrid(grid, rows);
  for (std::string& line : VendorSummaryLines(record)) form.SmartInfoMemo.Add(std::move(line));
  // The count includes rows FillGrid had to add, so the section covers the whole table and no
  // blank rows after it.
  return static_cast<int>(rows.size());
}

void ShowStandardLog(ui::MainFormLayout& form, const uint8_t* log, std::string_view customizeVersion,
                     records::StandardSmart* record) {
  records::StandardSmart decoded = DecodeStandardLog(log);
  decoded.customizeVersion = std::string(customizeVersion);
  RenderStandardLog(form, decoded);
  // Moved out only after rendering, which still needs the decoded fields.
  if (record) *record = std::move(decoded);
}

int ShowVendorLog(ui::MainFormLayout& form, const uint8_t* log, std::string_view customizeVersion,
                  records::VendorSmart* record) {
  records::VendorSmart decoded = DecodeVendorLog(log, customizeVersion);
  const int filled = RenderVendorLog(form, decoded);
  if (record) *record = std::move(decoded);
  return filled;
}

std::string GridSectionBody(const ui::StringGrid& grid, int rows) {
  std::string body;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < grid.ColCount(); ++c) {
      std::string cell = grid.Cell(c, r);
      // A 5-character cell gets 23 blanks; one of 28 or more stays whole, so its tab lands further
      // right.
      if (c == 1 && cell.size() <= 27) cell.resize(28, ' ');
      body += cell;
      body += '\t';
    }
    body += "\r\n";
  }
  return body;
}

}  // namespace smartreport

void RenderSMARTInfo(ui::MainFormLayout& form, const RefreshContext& refresh, const records::DriveReport& report) {
  using namespace smartreport;
  form.SmartInfoMemo.Clear();
  // Clears rows 0 to 18, the 19 rows layout A uses, so an earlier drive's vendor values do not
  // remain when this log is missing.
  for (int row = 0; row <= 18; ++row) form.SmartStringGrid.ClearRow(row);
  // Without the standard log the vendor part is left out too, even if its record was read.
  if (!report.smart.read) return;
  RenderStandardLog(form, report.smart);
  AppendReportSection(refresh, "SMART / Health Information\n",
                      GridSectionBody(form.StandardSmartInfoStringGrid, kStandardRows));
  if (!report.vendorSmart.read) return;
  const int filled = RenderVendorLog(form, report.vendorSmart);
  AppendReportSection(refresh, "Vendor SMART Information\n", GridSectionBody(form.SmartStringGrid, filled));
}

void ShowSMARTInfo(ui::MainFormLayout& form, Drive& drive, const RefreshContext& refresh, uint8_t* buffer,
                   std::string_view customizeVersion, records::DriveReport* report) {
  records::DriveReport own;
  // Both paths fill a report, so rendering works the same whether or not the caller wants the
  // records.
  records::DriveReport& r = report ? *report : own;
  reader::ReadSmart(drive, buffer, customizeVersion, r);
  RenderSMARTInfo(form, refresh, r);
}
