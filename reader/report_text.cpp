/*
 * Turns the records of a drive read into the titled text sections of the system information file.
 * SectionsOf picks the formatters for one step and wraps their lines as sections, and
 * SystemInfoText runs it over six steps in a fixed order and strings the results together. Nothing
 * here talks to the drive: the read flags in the records decide which sections appear.
 */
#include "reader/report_text.h"

#include <utility>

#include "reports/bad_block_report.h"
#include "reports/device_info.h"
#include "reports/erase_count_report.h"
#include "reports/fw_param_report.h"
#include "reports/report_files.h"
#include "reports/smart_report.h"
#include "reports/ssd_report.h"

namespace reader {

namespace {

// A memo's text: each line followed by CR LF.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Takes more by value so that its strings can be moved out instead of copied; the callers hand in
// temporaries.
void Append(std::vector<std::string>& lines, std::vector<std::string> more) {
  for (std::string& line : more) lines.push_back(std::move(line));
}

}  // namespace

// The four blocks carry their own flags, so a partly failed read still shows the blocks that
// arrived. With none read the result is empty.
std::vector<std::string> FirmwareLines(const records::FirmwareParameters& record) {
  using namespace fwparamreport;
  std::vector<std::string> lines;
  if (record.factoryRead) Append(lines, FactoryIdentifyLines(record));
  if (record.identifiersRead) Append(lines, IdentifierLines(record));
  if (record.systemRead) Append(lines, FlashTimingAndSystemLines(record));
  if (record.tablesRead) Append(lines, ParamTableLines(record));
  return lines;
}

std::string UartLogText(const records::UartLog& record) {
  return record.text.empty() ? "NO UART LOG INFO!" : record.text;
}

std::vector<ReportSection> SectionsOf(Step step, const records::DriveReport& report) {
  std::vector<ReportSection> sections;
  switch (step) {
    case Step::Identify:
      if (report.identify.read) sections.push_back({"Device Info\n", Joined(DeviceInfoLines(report.identify))});
      break;
    // No read flag is tested here, so a direct caller gets both sections in any case;
    // SystemInfoText stops before this step when the settings were not read.
    case Step::SsdInfo:
      sections.push_back({"SSD Info\n", Joined(ssdreport::SettingLines(report.settings))});
      sections.push_back({"Flash Info\n", Joined(ssdreport::FlashLines(report.flash))});
      break;
    case Step::Smart:
      if (report.smart.read)
        sections.push_back({"SMART / Health Information\n",
                            smartreport::GridSectionText(smartreport::StandardGridRows(report.smart))});
      // The vendor section also needs the standard SMART page: a vendor page read without it adds
      // nothing.
      if (report.smart.read && report.vendorSmart.read)
        sections.push_back({"Vendor SMART Information\n",
                            smartreport::GridSectionText(smartreport::VendorGridRows(report.vendorSmart))});
      break;
    case Step::EraseCounts:
      if (report.eraseCounts.read) sections.push_back({"EraseCount\n", Joined(EraseCountLines(report.eraseCounts))});
      break;
    case Step::Firmware: {
      // The flash ID lines come first: the tab shows both in one memo.
      std::vector<std::string> lines;
      for (const records::FlashId& id : report.flashIds)
        if (id.read) lines.push_back(ssdreport::FlashIdLine(id));
      Append(lines, FirmwareLines(report.firmware));
      // Added even when no flash ID and no block was read; the body is then empty under its title.
      sections.push_back({"FW Param Info\n", Joined(lines)});
      break;
    }
    case Step::BadBlocks:
      if (report.badBlocks.read) sections.push_back({"Bad Block Info\n", badblockreport::SectionBody(report.badBlocks)});
      break;
    default:
      break;
  }
  return sections;
}

std::string SystemInfoText(const records::DriveReport& report) {
  // A refresh that could not read the parameters wrote no section after Device Info.
  const bool refreshed = report.settings.read;
  std::string text;
  for (Step step : {Step::Identify, Step::SsdInfo, Step::Smart, Step::EraseCounts, Step::Firmware, Step::BadBlocks}) {
    // Identify comes first in the list, so it still gets its section, while the break drops every
    // later step, even one whose record was read.
    if (!refreshed && step != Step::Identify) break;
    for (const ReportSection& section : SectionsOf(step, report)) text += ReportSectionText(section.title, section.body);
  }
  return text;
}

}  // namespace reader
