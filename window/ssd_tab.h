#pragma once
// The "SSD Info" tab: the settings, flash geometry and flash ID lines of the
// drive's SSD report in their memos, and in save mode their sections of the
// system information file.

#include <cstdint>
#include <functional>

#include "controller/drive_context.h"
#include "controller/geometry.h"
#include "reports/report_files.h"
#include "reports/report_records.h"
#include "reports/ssd_report.h"
#include "window/main_form_layout.h"

// Fills SSDSettingMemo and FlashInfoMemo (in save mode also their sections of
// the system information file) and puts the flash ID lines into a cleared
// FwInfoMemo. buffer: the refresh's 256 KiB work buffer. processMessages, when
// given, lets the window run its pending messages after each flash ID byte.
// report, when given, receives the settings, geometry and flash ID records.
void ShowSSDInfo(ui::MainFormLayout& form, const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                 const std::function<void()>& processMessages = {}, records::DriveReport* report = nullptr);

// The settings and flash geometry of report in their memos (in save mode also
// their sections), and FwInfoMemo cleared for the flash ID lines.
void RenderSsdInfo(ui::MainFormLayout& form, const RefreshContext& refresh, const records::DriveReport& report);
// A flash ID's line added to FwInfoMemo.
void RenderFlashId(ui::MainFormLayout& form, const records::FlashId& id);

namespace ssdreport {

// The setting and flash lines added to a memo.
void AddSettingLines(ui::Memo& memo, const records::SsdSettings& settings);
void AddFlashLines(ui::Memo& memo, const records::FlashGeometry& flash);
// The same over the drive's parameter readout.
void AddSettingLines(ui::Memo& memo, const DriveTexts& texts, const DriveContext& drive, GeometryGuard& guard);
void AddFlashLines(ui::Memo& memo, const FlashSet& flash);

}  // namespace ssdreport
