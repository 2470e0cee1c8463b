#pragma once
// The SMART logs: the standard SMART / Health Information log (02h) and the
// controller's vendor SMART log (C0h) in one of three layouts chosen by the
// firmware's customize version, decoded into their records, and the memo
// lines made from them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reports/report_records.h"

namespace smartreport {

// The vendor log layout a customize version selects ("0003", "0031", others).
using records::VendorLayout;
VendorLayout LayoutFor(std::string_view customizeVersion);

// The fields of the first 512 bytes of a 02h log page.
records::StandardSmart DecodeStandardLog(const uint8_t* log);
// The fields of the first 512 bytes of a C0h log page, in the layout the
// customize version selects.
records::VendorSmart DecodeVendorLog(const uint8_t* log, std::string_view customizeVersion);

// The memo line and the grid's raw value of each standard row (rows 1 to 22),
// in row order. Both show the low 64 bits of each 128-bit counter.
struct StandardLine {
  std::string memo;
  std::string raw;
};
std::vector<StandardLine> StandardLines(const records::StandardSmart& record);

// The summary lines of the vendor log's known attributes, in entry order.
std::vector<std::string> VendorSummaryLines(const records::VendorSmart& record);

// The cells of the SMART tab's grids, row by row: the standard grid's header
// and 22 rows (IDs, labels as the record's customize version names them, raw
// values), and the vendor grid's header and the rows its layout fills.
using GridRows = std::vector<std::vector<std::string>>;
GridRows StandardGridRows(const records::StandardSmart& record);
GridRows VendorGridRows(const records::VendorSmart& record);

// A grid as a section of the system information file: each cell followed by
// a tab (column 1 padded with blanks to 28 characters), each row by "\r\n".
std::string GridSectionText(const GridRows& rows);

}  // namespace smartreport
