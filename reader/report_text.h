#pragma once
// The texts of the system information file made from a drive's records: the
// sections a refresh and its worker write, and the whole file's text, as the
// bytes are before the text stream writes them (each LF then becomes CR LF).

#include <string>
#include <vector>

#include "reader/drive_reader.h"
#include "reports/report_records.h"

namespace reader {

struct ReportSection {
  std::string title;  // ends with "\n"
  std::string body;
};

// The sections a step of the read adds to the file, in order; none when the
// step wrote none (a report that could not be read).
std::vector<ReportSection> SectionsOf(Step step, const records::DriveReport& report);

// Every section of the report, in the order a refresh and its worker write them.
std::string SystemInfoText(const records::DriveReport& report);

// The lines of the firmware parameter blocks that were read, in block order.
std::vector<std::string> FirmwareLines(const records::FirmwareParameters& record);

// The UART log as the tab shows it.
std::string UartLogText(const records::UartLog& record);

}  // namespace reader
