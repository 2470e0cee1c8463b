#pragma once
// The reports as JSON documents for scripts: the device list, and every
// report of every drive, laid out as docs/velmar-report.schema.json says.
// Drive texts keep every byte: a text that is not valid UTF-8 comes out
// cleaned (each bad byte U+FFFD) with its bytes in hex beside it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reports/report_records.h"

namespace reportjson {

// Who wrote a document, and when (UTC, ISO 8601).
struct Origin {
  std::string program;  // "velmar-cli"
  std::string version;
  std::string startedAt;
};
// The current time as "YYYY-MM-DDTHH:MM:SSZ".
std::string UtcNow();

// One row of the device list.
struct ListedDrive {
  int port = 0;
  int32_t driveNumber = -1;
  uint8_t chipType = 0;
  std::string model, serial, firmware;  // the cells as the list shows them
  std::optional<uint64_t> sectors;      // the size in 512-byte sectors, when read
  std::string interface;
};

std::string ScanDocument(const Origin& origin, const std::vector<ListedDrive>& drives);

// One drive's refresh: who it is, whether it failed, and its records.
struct DriveEntry {
  ListedDrive drive;
  bool failed = false;
  bool stoppedAnswering = false;
  std::vector<std::string> messages;  // message boxes shown for it
  uint64_t failedRequests = 0;        // commands the transport saw fail
  const records::DriveReport* report = nullptr;
};

// The document of one or more drives' reports; a save pass writes one per
// drive folder, velmar-cli report one for all drives.
std::string ReportDocument(const Origin& origin, const std::vector<DriveEntry>& drives);

// A 128-bit unsigned value in decimal.
std::string Decimal128(uint64_t low, uint64_t high);

}  // namespace reportjson
