/*
 * Adds the firmware lines to the memo, from a report already filled or after reading the drive.
 */
#include "window/fw_param_tab.h"

#include <cstring>
#include <string>
#include <vector>

#include "reader/drive_reader.h"
#include "reader/report_text.h"

void RenderFirmware(ui::MainFormLayout& form, const RefreshContext& refresh, const records::DriveReport& report) {
  ui::Memo& memo = form.FwInfoMemo;
  // The memo is not cleared first, so the section below also carries the entries already there.
  for (std::string& line : reader::FirmwareLines(report.firmware)) memo.Add(std::move(line));
  AppendReportSection(refresh, "FW Param Info\n", memo.Text());
}

int ShowFWParamInfo(ui::MainFormLayout& form, Drive& drive, const RefreshContext& refresh, uint8_t* buffer,
                    records::DriveReport* report) {
  // Used when the caller wants no report, since the renderer needs one.
  records::DriveReport own;
  records::DriveReport& r = report ? *report : own;
  reader::ReadFirmware(drive, buffer, r);
  RenderFirmware(form, refresh, r);
  return 1;
}
