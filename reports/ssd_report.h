#pragma once
// The "SSD Info" report: the drive's settings and flash geometry from the
// parameter readout, its capacity, NGUID and EUI64 from Identify Namespace,
// its PSID and full firmware name, and the flash ID of every channel and bank:
// their records and the memo lines made from them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controller/drive_context.h"
#include "controller/geometry.h"
#include "reports/report_records.h"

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

// At most this many bytes of a flash ID reply are shown.
constexpr size_t kMaxFlashIdBytes = 8;

// Reads what the setting lines show besides the parameter readout, in the
// order the report asks for it (buffer: the refresh's work buffer).
DriveTexts ReadDriveTexts(const DriveContext& drive, uint8_t* buffer);
// A device text up to its first zero byte, never past its field.
std::string BoundedText(const uint8_t* text, size_t field);
// The capacity, NGUID and EUI64 texts of Identify Namespace data.
void DecodeNamespace(const uint8_t* identifyNamespace, DriveTexts& texts);
// The "Flash_ID : " line of a flash ID reply: its bytes up to the first zero, 8 at most.
std::string FlashIdLine(const uint8_t* reply);
// The same line of a flash ID record.
std::string FlashIdLine(const records::FlashId& id);
// The records of the "SSD Setting" and "Flash Info" lines, over the drive's
// parameter readout, and the lines made from them.
records::SsdSettings SettingsRecord(const DriveTexts& texts, const DriveContext& drive, GeometryGuard& guard);
records::FlashGeometry FlashRecord(const FlashSet& flash);
std::vector<std::string> SettingLines(const records::SsdSettings& settings);
std::vector<std::string> FlashLines(const records::FlashGeometry& flash);

}  // namespace ssdreport
