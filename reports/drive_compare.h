#pragma once
// What changed on a drive between two saves: the counters of both SMART logs
// with their growth, the bad block units and physical bad blocks found since,
// the erase counts' growth unit by unit, and the firmware and settings that
// differ. Whether the change signals wear or damage is decided against
// thresholds the user may set.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reports/report_records.h"

namespace drivecompare {

// Beyond these, a change signals wear or damage.
struct Thresholds {
  int newBadBlocks = 0;  // new bad block units and physical bad blocks allowed
};

// A counter that changed; values of the standard log are 128 bits.
struct Counter {
  std::string name;
  unsigned __int128 before = 0, after = 0;
  bool perHour = false;  // a running total, whose growth per power-on hour is told
  bool Grew() const { return after > before; }
};

struct BadUnit {
  int channel = 0, ce = 0;
  uint16_t unit = 0;
  uint8_t code = 0;
  bool later = false;  // found in use, not at the factory
};

struct PhysicalBlock {
  int channel = 0, ce = 0;
  uint32_t block = 0;
  int plane = 0;
};

struct UnitGrowth {
  int unit = 0;
  uint32_t before = 0, after = 0;
  int64_t Delta() const { return static_cast<int64_t>(after) - static_cast<int64_t>(before); }
};

// A setting, firmware text or parameter that differs ("" when one save lacks it).
struct Difference {
  std::string what, before, after;
};

struct Comparison {
  std::string serialBefore, serialAfter;

  // Sections compared only when both saves read them; else why not.
  std::vector<std::string> notCompared;

  std::vector<Counter> smart;        // the standard log's counters that changed
  std::vector<Counter> vendorSmart;  // the vendor log's attributes and fields that changed
  bool powerOnHoursKnown = false;
  int64_t powerOnHoursDelta = 0;     // for the rates per power-on hour

  std::vector<BadUnit> newBadUnits;
  std::vector<PhysicalBlock> newPhysicalBlocks;

  bool eraseCountsCompared = false;
  int unitsCompared = 0;             // units with a count in both saves
  int64_t growthMin = 0, growthMax = 0;
  double growthAverage = 0;
  std::vector<UnitGrowth> grewMost;        // at most kGrewMost, largest first
  std::vector<UnitGrowth> wentBackwards;   // every unit whose count fell
  static constexpr size_t kGrewMost = 10;

  std::vector<Difference> differences;

  // What signals wear or damage beyond the thresholds; empty: nothing.
  std::vector<std::string> signals;
};

Comparison Compare(const records::DriveReport& before, const records::DriveReport& after,
                   const Thresholds& thresholds);

// What compare's pictures draw, as the records a drive's pictures are drawn
// from: each unit's erase count growth as its count (none where a save has no
// count or the count fell), marked where a new later bad unit lies; and only
// the bad blocks that are new.
struct GrowthRecords {
  records::EraseCounts growth;
  records::BadBlocks newBadBlocks;
};
GrowthRecords GrowthOf(const records::DriveReport& before, const records::DriveReport& after,
                       const Comparison& comparison);

// A running total's growth per power-on hour, when the hours grew.
std::optional<double> PerHour(const Counter& counter, const Comparison& comparison);

// The serial number a report names its drive by (blanks trimmed).
std::string SerialOf(const records::DriveReport& report);

// The comparison as text lines, section by section.
std::vector<std::string> ComparisonLines(const Comparison& comparison);

// A 128-bit value in decimal, and a signed difference with its sign.
std::string Decimal(unsigned __int128 value);
std::string SignedDelta(unsigned __int128 before, unsigned __int128 after);

}  // namespace drivecompare
