#pragma once
// The reports as JSON documents for scripts: the device list, and every
// report of every drive, laid out as docs/velmar-report.schema.json says.
// Drive texts keep every byte: a text that is not valid UTF-8 comes out
// cleaned (each bad byte U+FFFD) with its bytes in hex beside it.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/drive_compare.h"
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

// A report document read back: each drive as the document has it, with its
// records. The records' names (vendor SMART attributes, firmware keys) point
// into the document's own names, so it moves but is never copied.
struct ReadDrive {
  ListedDrive entry;  // no size or interface: the report document has neither
  bool failed = false;
  bool stoppedAnswering = false;
  std::vector<std::string> messages;
  uint64_t failedRequests = 0;
  records::DriveReport report;
};
struct ReadDocument {
  Origin origin;
  std::vector<ReadDrive> drives;
  std::deque<std::string> names;

  ReadDocument() = default;
  ReadDocument(ReadDocument&&) = default;
  ReadDocument& operator=(ReadDocument&&) = default;
  ReadDocument(const ReadDocument&) = delete;
  ReadDocument& operator=(const ReadDocument&) = delete;

  // The drives as ReportDocument takes them; they point into this document.
  std::vector<DriveEntry> Entries() const;
};

// Reads a document ReportDocument wrote. A document that is not one (bad
// JSON, a key missing or of the wrong kind, a number out of range, a table
// larger than a drive has) gives none, and problem names the first place.
std::optional<ReadDocument> ReadReportDocument(std::string_view text, std::string& problem);

// One of the two saves compare read: its file and when its pass started.
struct ComparedSave {
  std::string file;  // as the user named it, UTF-8
  std::string startedAt;
};

// What compare found, as docs/velmar-compare.schema.json lays it out.
std::string CompareDocument(const Origin& origin, const ComparedSave& oldSave, const ComparedSave& newSave,
                            const drivecompare::Comparison& comparison, const drivecompare::Thresholds& thresholds);

// A 128-bit unsigned value in decimal.
std::string Decimal128(uint64_t low, uint64_t high);

}  // namespace reportjson
