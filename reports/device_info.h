#pragma once
// The "Device Info" tab: the drive's NVMe Identify Controller data, one line
// per item; and the cells of the drive's row in the device list.

#include <cstdint>
#include <string>
#include <vector>

#include "reports/report_records.h"

// The fields of a 4096-byte Identify Controller buffer.
records::IdentifyController DecodeIdentifyController(const uint8_t* identify);

// The 24 Device Info lines. The last three end in "\n" inside their line.
std::vector<std::string> DeviceInfoLines(const records::IdentifyController& id);
inline std::vector<std::string> DeviceInfoLines(const uint8_t* identify) {
  return DeviceInfoLines(DecodeIdentifyController(identify));
}

// The cells of a drive's device list row taken from its Identify Controller
// data: the model name trimmed of blanks and control characters, the serial
// number as read (what the save folder's name is made from) and trimmed for
// its cell, the firmware revision as read. Each text ends at its first zero
// byte and never runs past its field.
struct DeviceListCells {
  std::string model;
  std::string serialNumber;
  std::string serialCell;
  std::string firmware;
};
DeviceListCells DeviceListRowCells(const uint8_t* identifyController);

// A size in 512-byte sectors as GiB, the one formula of every output: the
// text "%.2f" (the Capacity(GB) cell, the SSD report's "Capacity"), and the
// number that text shows (JSON).
std::string CapacityText(uint64_t sectors);
double CapacityGiB(uint64_t sectors);

// The Capacity(GB) cell from Identify Namespace data: CapacityText of its size.
std::string CapacityCell(const uint8_t* identifyNamespace);
