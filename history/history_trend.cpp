/*
 * Reduces a full drive report to the few numbers a trend needs. SaveOf fills each group of trend
 * values only if that part of the report was read, so a missing reading stays none instead of
 * becoming zero.
 */
#include "history/history_trend.h"

#include <cstdint>
#include <limits>

#include "controller/bad_unit.h"
#include "reports/drive_compare.h"

namespace history {

namespace {

// A counter above 2^63 - 1 becomes none instead of wrapping, since Trend holds signed 64-bit
// integers.
std::optional<int64_t> Column(const records::Counter128& value) {
  if (value.high != 0 || value.low > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(value.low);
}

// A temperature the log gives in kelvin; 0 is "not reported".
std::optional<double> Celsius(uint16_t kelvin) {
  if (kelvin == 0) return std::nullopt;
  return kelvin - 273.15;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

Save SaveOf(const records::DriveReport& report, const std::string& savedAt) {
  Save save;
  save.serial = drivecompare::SerialOf(report);
  save.model = report.identify.read ? Trimmed(report.identify.model) : std::string();
  save.savedAt = savedAt;
  Trend& t = save.trend;
  if (report.smart.read) {
    t.powerOnHours = Column(report.smart.powerOnHours);
    t.dataUnitsWritten = Column(report.smart.dataUnitsWritten);
    t.temperatureC = Celsius(report.smart.compositeKelvin);
    t.sensor1C = Celsius(report.smart.sensor1Kelvin);
  }
  if (report.eraseCounts.read) {
    uint64_t sum = 0, counted = 0;
    uint32_t maximum = 0;
    for (uint32_t count : report.eraseCounts.counts) {
      // Entries without a count stay out of both figures: 10, none, 20 gives average 15 and
      // maximum 20. If nothing was counted, both stay none.
      if (count == records::EraseCounts::kNoCount) continue;
      sum += count;
      ++counted;
      if (count > maximum) maximum = count;
    }
    if (counted > 0) {
      t.eraseAverage = static_cast<double>(sum) / static_cast<double>(counted);
      t.eraseMaximum = maximum;
    }
  }
  // A list that was read but has no hits gives 0 and 0, which is a reading and not a gap.
  if (report.badBlocks.read) {
    int64_t early = 0, later = 0;
    for (const BadUnitFindings::Hit& hit : report.badBlocks.findings.hits) (BadUnitColumn(hit.code) != 0 ? later : early)++;
    t.badEarly = early;
    t.badLater = later;
  }
  return save;
}

}  // namespace history
