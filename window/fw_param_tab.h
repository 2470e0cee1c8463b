#pragma once
// The firmware parameter lines of the "SSD Info" tab's FwInfoMemo, read from
// the controller's parameter RAM and its vendor log C1h.

#include <cstdint>

#include "reports/fw_param_report.h"
#include "reports/report_files.h"
#include "reports/report_records.h"
#include "window/main_form_layout.h"
#include "transport/drive.h"

// Adds the report's lines to FwInfoMemo after the flash ID lines already
// there; a read that fails leaves out only its own lines. In save mode
// appends the whole memo as the "FW Param Info" section. buffer: 0x40000
// bytes, cleared here. report, when given, receives the named fields.
// Returns 1.
// The firmware lines of report added to FwInfoMemo after the flash ID lines,
// and in save mode the whole memo as the "FW Param Info" section.
void RenderFirmware(ui::MainFormLayout& form, const RefreshContext& refresh, const records::DriveReport& report);
int ShowFWParamInfo(ui::MainFormLayout& form, Drive& drive, const RefreshContext& refresh, uint8_t* buffer,
                    records::DriveReport* report = nullptr);
