#pragma once
// The "SMART Info" tab: the standard SMART / Health Information log (02h) in
// its grid and as memo lines, the controller's vendor SMART log (C0h) in one
// of three layouts chosen by the firmware's customize version, and in save
// mode both grids as sections of the system information file.

#include <cstdint>
#include <string>
#include <string_view>

#include "reports/report_files.h"
#include "reports/report_records.h"
#include "reports/smart_report.h"
#include "window/main_form_layout.h"
#include "transport/drive.h"

namespace smartreport {

// The records' grids and memo lines.
void RenderStandardLog(ui::MainFormLayout& form, const records::StandardSmart& record);
int RenderVendorLog(ui::MainFormLayout& form, const records::VendorSmart& record);
// Fills the standard grid's rows 0 to 22 and adds the memo lines from the
// first 512 bytes of a 02h log page; record, when given, receives its fields.
void ShowStandardLog(ui::MainFormLayout& form, const uint8_t* log, std::string_view customizeVersion,
                     records::StandardSmart* record = nullptr);

// Fills the vendor grid from the first 512 bytes of a C0h log page and adds
// the vendor summary lines. Returns the number of grid rows filled, the
// header row included.
int ShowVendorLog(ui::MainFormLayout& form, const uint8_t* log, std::string_view customizeVersion,
                  records::VendorSmart* record = nullptr);

// The body of a grid section: rows 0 to rows - 1, each cell followed by a tab
// (column 1 padded with blanks to 28 characters), each row by "\r\n".
std::string GridSectionBody(const ui::StringGrid& grid, int rows);

}  // namespace smartreport

// Reads both logs of the drive into buffer (at least 4096 bytes) and fills
// the tab; a log that cannot be read leaves its part out. report, when
// given, receives both logs' records and the commands that failed.
// The tab filled from report's SMART records (in save mode also their sections).
void RenderSMARTInfo(ui::MainFormLayout& form, const RefreshContext& refresh, const records::DriveReport& report);
void ShowSMARTInfo(ui::MainFormLayout& form, Drive& drive, const RefreshContext& refresh, uint8_t* buffer,
                   std::string_view customizeVersion, records::DriveReport* report = nullptr);
