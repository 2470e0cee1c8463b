#pragma once
// The "SSD Info" tab: the drive's settings and flash geometry from the
// parameter readout, its capacity, NGUID and EUI64 from Identify Namespace,
// its PSID and full firmware name, and the flash ID of every channel and bank.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "controller/drive_context.h"
#include "controller/geometry.h"
#include "window/main_form_layout.h"
#include "reports/report_files.h"
#include "reports/report_records.h"

// Fills SSDSettingMemo and FlashInfoMemo (in save mode also their sections of
// the system information file) and puts the flash ID lines into a cleared
// FwInfoMemo. buffer: the refresh's 256 KiB work buffer. processMessages, when
// given, lets the window run its pending messages after each flash ID byte.
// report, when given, receives the settings, geometry and flash ID records.
void ShowSSDInfo(ui::MainFormLayout& form, const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                 const std::function<void()>& processMessages = {}, records::DriveReport* report = nullptr);

// Reads page 41 of the first signed code block copy that can be read; true
// when one could, the name then being the 16 bytes at 0x380 of buffer.
bool VP_GetFullFWName(const DriveContext& drive, uint8_t* buffer);

// The report's decoders over the bytes a drive returned, and its lines over
// the drive's parameter readout (its flash, firmware and customize records).
namespace ssdreport {

// What the setting lines show besides the parameter readout.
struct DriveTexts {
  std::string capacity, nguid, eui64;  // from Identify Namespace; empty when it failed
  records::IdentifyNamespace identifyNamespace;
  std::optional<std::string> psid;     // none when the PSID could not be read
  std::string fullFirmwareName;        // empty when page 41 could not be read
  bool fullFirmwareNameRead = false;
};

// A device text up to its first zero byte, never past its field.
std::string BoundedText(const uint8_t* text, size_t field);
// The capacity, NGUID and EUI64 texts of Identify Namespace data.
void DecodeNamespace(const uint8_t* identifyNamespace, DriveTexts& texts);
// The "Flash_ID : " line of a flash ID reply: its bytes up to the first zero, 8 at most.
std::string FlashIdLine(const uint8_t* reply);
// The records of the "SSD Setting" and "Flash Info" lines, over the drive's
// parameter readout, and the lines made from them.
records::SsdSettings SettingsRecord(const DriveTexts& texts, const DriveContext& drive, GeometryGuard& guard);
records::FlashGeometry FlashRecord(const FlashSet& flash);
void AddSettingLines(ui::Memo& memo, const records::SsdSettings& settings);
void AddFlashLines(ui::Memo& memo, const records::FlashGeometry& flash);
// The same over the drive's parameter readout.
void AddSettingLines(ui::Memo& memo, const DriveTexts& texts, const DriveContext& drive, GeometryGuard& guard);
void AddFlashLines(ui::Memo& memo, const FlashSet& flash);

}  // namespace ssdreport
