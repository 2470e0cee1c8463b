/*
 * Compares two saved reports of a drive and tells what changed between them. Compare runs one
 * comparison per section into a shared Comparison, which gathers changed counters, new bad blocks,
 * erase count growth, differing settings and the signals of wear; a section missing from either
 * report is noted in notCompared instead. ComparisonLines prints that result, and GrowthOf recasts
 * it as ordinary report records. Both depend on Compare having run first, and GrowthOf also needs
 * the same two reports.
 */
#include "reports/drive_compare.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "controller/bad_unit.h"
#include "foundation/text.h"

namespace drivecompare {

namespace {

// The cast must come before the shift, as shifting a 64-bit value by 64 is undefined. High 1 and
// low 0 give 2 to the power of 64.
unsigned __int128 Wide(const records::Counter128& counter) {
  return static_cast<unsigned __int128>(counter.high) << 64 | counter.low;
}

// Strips spaces only, so that the padding of Identify fields does not count as a difference.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  // A text of spaces alone has no first character to keep, and substr would throw on npos.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Decimal numbers with a space between them: the bytes 0, 1 and 10 become "0 1 10".
std::string Bytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += std::to_string(b);
  }
  return text;
}
template <size_t N>
std::string Bytes(const std::array<uint8_t, N>& bytes) {
  return Bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Keeps a counter only when it changed, in either direction; a drop is listed too. perHour marks
// those for which a rate per power-on hour is worth showing.
void AddCounter(std::vector<Counter>& changed, const std::string& name, unsigned __int128 before,
                unsigned __int128 after, bool perHour = false) {
  if (before != after) changed.push_back({name, before, after, perHour});
}

void CompareSmart(const records::StandardSmart& a, const records::StandardSmart& b, Comparison& c) {
  // Names paired with member pointers, so that one loop reads the same field from both records.
  const std::pair<const char*, const records::Counter128 records::StandardSmart::*> wide[] = {
      {"Data Units Read", &records::StandardSmart::dataUnitsRead},
      {"Data Units Written", &records::StandardSmart::dataUnitsWritten},
      {"Host Read Commands", &records::StandardSmart::hostReadCommands},
      {"Host Write Commands", &records::StandardSmart::hostWriteCommands},
      {"Controller Busy Time", &records::StandardSmart::controllerBusyMinutes},
      {"Power Cycles", &records::StandardSmart::powerCycles},
      {"Power On Hours", &records::StandardSmart::powerOnHours},
      {"Unsafe Shutdowns", &records::StandardSmart::unsafeShutdowns},
      {"Media and Data Integrity Errors", &records::StandardSmart::mediaErrors},
      {"Number of Error Information Log Entries", &records::StandardSmart::errorLogEntries},
  };
  AddCounter(c.smart, "Critical Warning", a.criticalWarning, b.criticalWarning);
  AddCounter(c.smart, "Available Spare", a.availableSpare, b.availableSpare);
  AddCounter(c.smart, "Percentage Used", a.percentageUsed, b.percentageUsed);
  // Power On Hours is the divisor of every rate, so it gets none itself: it would always come out
  // as 1.
  for (const auto& [name, field] : wide)
    AddCounter(c.smart, name, Wide(a.*field), Wide(b.*field), field != &records::StandardSmart::powerOnHours);
  AddCounter(c.smart, "Warning Composite Temperature Time", a.warningTemperatureMinutes, b.warningTemperatureMinutes);
  AddCounter(c.smart, "Critical Composite Temperature Time", a.criticalTemperatureMinutes, b.criticalTemperatureMinutes);
  AddCounter(c.smart, "Thermal Management T1 Trans Count", a.thermal1Transitions, b.thermal1Transitions);
  AddCounter(c.smart, "Thermal Management T2 Trans Count", a.thermal2Transitions, b.thermal2Transitions);
  AddCounter(c.smart, "Thermal Management T1 Total Time", a.thermal1Seconds, b.thermal1Seconds);
  AddCounter(c.smart, "Thermal Management T2 Total Time", a.thermal2Seconds, b.thermal2Seconds);
  const unsigned __int128 hoursBefore = Wide(a.powerOnHours), hoursAfter = Wide(b.powerOnHours);
  constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(INT64_MAX);
  // The hours are 128 bits wide, and the signed difference is taken only when both fit in 64 bits.
  // Otherwise powerOnHoursKnown is not set and no rate is shown. The difference may be negative
  // here; PerHour turns that away.
  if (hoursBefore <= kLimit && hoursAfter <= kLimit) {
    c.powerOnHoursKnown = true;
    c.powerOnHoursDelta = static_cast<int64_t>(hoursAfter) - static_cast<int64_t>(hoursBefore);
  }
  // Only bits that were clear before and are set now: 0x01 before and 0x05 after raise 0x04. A
  // warning that was already there does not signal again.
  const uint8_t raised = static_cast<uint8_t>(b.criticalWarning & ~a.criticalWarning);
  if (raised != 0) c.signals.push_back(StringPrintf("critical warning 0x%02X raised", raised));
  // Judged on the newer report alone, so a spare that was already too low signals again. A spare
  // equal to its threshold does not signal.
  if (b.availableSpare < b.availableSpareThreshold)
    c.signals.push_back(StringPrintf("available spare %u%% below its threshold of %u%%", b.availableSpare,
                               b.availableSpareThreshold));
}

// Six bytes, lowest first, so the loop starts at the highest: 10 27 00 00 00 00 gives 0x2710,
// which is 10000.
uint64_t Raw(const records::VendorAttribute& attribute) {
  uint64_t raw = 0;
  for (int i = 5; i >= 0; --i) raw = raw << 8 | attribute.raw[static_cast<size_t>(i)];
  return raw;
}

void CompareVendorSmart(const records::VendorSmart& a, const records::VendorSmart& b, Comparison& c) {
  // Attributes of two layouts do not line up, so the layouts are reported as one difference and no
  // counter is compared. The letter is picked by the enum's value, which must stay within 0 to 2.
  if (a.layout != b.layout) {
    c.differences.push_back({"Vendor SMART layout", std::string(1, "ABC"[static_cast<int>(a.layout)]),
                             std::string(1, "ABC"[static_cast<int>(b.layout)])});
    return;
  }
  // Slots are paired by position and b is indexed up to a's size, so both must hold as many.
  for (size_t i = 0; i < a.attributes.size(); ++i) {
    const records::VendorAttribute &x = a.attributes[i], &y = b.attributes[i];
    // A slot that is unnamed on either side, or holds different IDs, says nothing about a change.
    if (!x.name || !y.name || x.id != y.id) continue;
    AddCounter(c.vendorSmart, StringPrintf("%s (ID %02Xh)", y.name, y.id), Raw(x), Raw(y));
  }
  // These fields are matched by label, not position. A label found in one report only is passed
  // over, and if a label repeats in the older report its last value counts.
  std::map<std::string, uint64_t> before;
  for (const records::VendorField& field : a.fields) before[field.label] = field.value;
  for (const records::VendorField& field : b.fields) {
    const auto it = before.find(field.label);
    if (it != before.end()) AddCounter(c.vendorSmart, field.label, it->second, field.value);
  }
}

void CompareBadBlocks(const records::BadBlocks& a, const records::BadBlocks& b, const Thresholds& thresholds,
                      Comparison& c) {
  // The error code is part of the key: a unit already marked with one code counts as new when it
  // turns up with another.
  std::set<std::tuple<int, int, uint16_t, uint8_t>> known;
  for (const BadUnitFindings::Hit& hit : a.findings.hits) known.insert({hit.channel, hit.ce, hit.unit, hit.code});
  for (const BadUnitFindings::Hit& hit : b.findings.hits)
    if (!known.count({hit.channel, hit.ce, hit.unit, hit.code}))
      c.newBadUnits.push_back({hit.channel, hit.ce, hit.unit, hit.code, BadUnitColumn(hit.code) != 0});
  // The plane is left out of the key, so the same block number on a channel and CE is known
  // whatever its plane.
  std::set<std::tuple<int, int, uint32_t>> blocks;
  for (const auto& run : a.findings.physical)
    for (const auto& block : run.blocks) blocks.insert({run.channel, run.ce, block.block});
  for (const auto& run : b.findings.physical)
    for (const auto& block : run.blocks)
      if (!blocks.count({run.channel, run.ce, block.block}))
        c.newPhysicalBlocks.push_back({run.channel, run.ce, block.block, block.plane});
  // Units and physical blocks go into one total, which is held against one limit.
  const size_t found = c.newBadUnits.size() + c.newPhysicalBlocks.size();
  // A negative limit counts as 0; cast to size_t as it stands it would become huge and silence the
  // signal. With a limit of 2, two new blocks pass and three signal.
  if (found > static_cast<size_t>(std::max(thresholds.newBadBlocks, 0)))
    c.signals.push_back(std::to_string(found) + " new bad block" + (found == 1 ? "" : "s") +
                        " (allowed: " + std::to_string(std::max(thresholds.newBadBlocks, 0)) + ")");
}

void CompareEraseCounts(const records::EraseCounts& a, const records::EraseCounts& b, Comparison& c) {
  if (a.units != b.units)
    c.differences.push_back({"Erase count block units", std::to_string(a.units), std::to_string(b.units)});
  // With different unit counts only the range both reports have is compared; the difference itself
  // is noted above.
  const int units = std::min(a.units, b.units);
  std::vector<UnitGrowth> grown;
  int64_t sum = 0;
  for (int u = 0; u < units; ++u) {
    const uint32_t x = a.counts[static_cast<size_t>(u)], y = b.counts[static_cast<size_t>(u)];
    // kNoCount marks a unit without a count. Treated as a number it would distort the minimum,
    // maximum and average.
    if (x == records::EraseCounts::kNoCount || y == records::EraseCounts::kNoCount) continue;
    const UnitGrowth growth{u, x, y};
    const int64_t delta = growth.Delta();
    // The first unit compared sets both extremes, so unitsCompared must be raised only after these
    // two tests.
    if (c.unitsCompared == 0 || delta < c.growthMin) c.growthMin = delta;
    if (c.unitsCompared == 0 || delta > c.growthMax) c.growthMax = delta;
    sum += delta;
    ++c.unitsCompared;
    // A unit that did not grow still counts in the average but goes into neither list.
    if (delta < 0) c.wentBackwards.push_back(growth);
    else if (delta > 0) grown.push_back(growth);
  }
  c.eraseCountsCompared = true;
  // With no unit compared the average is 0 rather than a division by zero.
  c.growthAverage = c.unitsCompared ? static_cast<double>(sum) / c.unitsCompared : 0;
  // Only the leading entries are wanted, so a partial sort is enough; the limit keeps its middle
  // within the list.
  const size_t most = std::min(grown.size(), Comparison::kGrewMost);
  // Largest growth first; among equals, the lower unit.
  std::partial_sort(grown.begin(), grown.begin() + static_cast<std::ptrdiff_t>(most), grown.end(),
                    [](const UnitGrowth& x, const UnitGrowth& y) {
                      // The unit number breaks ties, so equal growth gives the same list on every
                      // run.
                      return x.Delta() != y.Delta() ? x.Delta() > y.Delta() : x.unit < y.unit;
                    });
  grown.resize(most);
  c.grewMost = std::move(grown);
}

// Settings, texts and parameters by name, in the order the reports show them.
std::vector<std::pair<std::string, std::string>> Settings(const records::DriveReport& r) {
  // A section that was not read adds no names. When only one report has it, CompareSettings
  // therefore lists its settings as present on one side.
  std::vector<std::pair<std::string, std::string>> s;
  const auto put = [&](const std::string& name, const std::string& value) { s.emplace_back(name, value); };
  if (r.identify.read) {
    put("Model", Trimmed(r.identify.model));
    put("Firmware", Trimmed(r.identify.firmware));
  }
  if (r.settings.read) {
    const records::SsdSettings& t = r.settings;
    put("Firmware version", t.firmwareVersion);
    // A missing full name becomes an empty text, which the printed lines show as (none).
    put("Full firmware name", t.fullFirmwareName.value_or(""));
    put("Customer ID", t.customerId);
    put("Customer feature ID", t.customerFeatureId);
    put("Channels", std::to_string(t.channels));
    put("Banks", std::to_string(t.banks));
    put("Channel map", Bytes(t.channelMap));
    put("Bank map", Bytes(t.bankMap));
    put("LDPC mode", std::to_string(t.ldpcMode));
    // The ratios are held in tenths of a percent: 35 prints as 3.5%.
    put("Defect block ratio", StringPrintf("%.1f%%", t.defectRatio / 10.0));
    put("Reserved block ratio", StringPrintf("%.1f%%", t.reservedRatio / 10.0));
    if (t.identifyNamespace.read) put("Namespace size (sectors)", std::to_string(t.identifyNamespace.nsze));
  }
  if (r.flash.read) {
    const records::FlashGeometry& f = r.flash;
    put("Flash model", f.flashModel);
    put("Flash vendor", std::to_string(f.vendor));
    put("Flash type", std::to_string(f.type));
    put("Blocks per die", std::to_string(f.blocksPerDie));
    put("Pages per block", std::to_string(f.pagesPerBlock));
    put("Page size (KiB)", std::to_string(f.pageSizeKiB));
    put("Extend blocks", std::to_string(f.extendBlocks));
    put("Dies per CE", std::to_string(f.diesPerCe));
    put("CEs per package", std::to_string(f.cesPerPackage));
    put("Planes", std::to_string(f.planes));
  }
  const records::FirmwareParameters& p = r.firmware;
  if (p.read && p.factoryRead) {
    put("DRAM size", std::to_string(p.dramSize));
    put("DRAM type", std::to_string(p.dramType));
    put("Bin file version", p.binFileVersion);
  }
  // The group's prefix keeps equal keys of different groups apart, since CompareSettings looks
  // values up by name alone.
  if (p.read && p.identifiersRead)
    for (const records::NamedValue& v : p.identifiers) put(std::string("Identifier ") + v.key, std::to_string(v.value));
  if (p.read && p.systemRead) {
    for (const records::NamedValue& v : p.flashTiming) put(std::string("Flash timing ") + v.key, std::to_string(v.value));
    for (const records::NamedValue& v : p.systemParameters)
      put(std::string("System parameter ") + v.key, std::to_string(v.value));
    put("Bank remap", Bytes(p.bankRemap));
    put("Channel remap", Bytes(p.channelRemap));
    for (size_t i = 0; i < p.eraseCountThresholds.size(); ++i)
      put("Erase count threshold " + std::to_string(i), std::to_string(p.eraseCountThresholds[i]));
    for (const records::NamedSwitch& v : p.features) put(std::string("Feature ") + v.key, v.enabled ? "on" : "off");
    put("ASPM", p.aspm);
    put("Security type", std::to_string(p.securityType));
    for (const records::NamedSwitch& v : p.security) put(std::string("Security ") + v.key, v.enabled ? "on" : "off");
  }
  return s;
}

void CompareSettings(const records::DriveReport& a, const records::DriveReport& b, Comparison& c) {
  const auto before = Settings(a), after = Settings(b);
  // The map serves the lookup and the two vectors keep the report order. Changed and added names
  // come first in the newer report's order, then those that only the older one has.
  std::map<std::string, std::string> old(before.begin(), before.end());
  std::set<std::string> seen;
  for (const auto& [name, value] : after) {
    seen.insert(name);
    const auto it = old.find(name);
    // An empty text stands for the missing side, here and in the loop below.
    if (it == old.end()) c.differences.push_back({name, "", value});
    else if (it->second != value) c.differences.push_back({name, it->second, value});
  }
  for (const auto& [name, value] : before)
    if (!seen.count(name)) c.differences.push_back({name, value, ""});
}

// Also records why a section is skipped, so calling it has an effect beyond its answer. A section
// missing from the older report alone gives "Bad blocks: not read in the old save".
bool BothRead(const records::Section& a, const records::Section& b, const char* name, Comparison& c) {
  if (a.read && b.read) return true;
  c.notCompared.push_back(StringPrintf("%s: not read in the %s save", name, !a.read && !b.read ? "old or the new" : !a.read ? "old" : "new"));
  return false;
}

std::string Rate(const Counter& counter, const Comparison& c) {
  const std::optional<double> rate = PerHour(counter, c);
  return rate ? StringPrintf(", %.2f per power-on hour", *rate) : std::string();
}

std::string CeUnit(int channel, int ce, uint16_t unit) { return StringPrintf("CH %d CE %d unit 0x%04X", channel, ce, unit); }

}  // namespace

// Recasts a comparison in the shape of a read's own records. Erase counts become growth per unit,
// and the bad block findings hold just the new ones. A part that was not compared stays unread in
// the result.
GrowthRecords GrowthOf(const records::DriveReport& before, const records::DriveReport& after, const Comparison& c) {
  GrowthRecords g;
  const records::EraseCounts &a = before.eraseCounts, &b = after.eraseCounts;
  if (c.eraseCountsCompared && b.channels > 0) {
    records::EraseCounts& t = g.growth;
    t.Read();
    t.channels = b.channels;
    t.columns = b.columns;
    t.units = b.units;
    t.repliedUnits = b.repliedUnits;
    // Every unit starts without a count and gets one only below. Units past the older report's
    // range, without a count on either side, or with a lower count now stay that way.
    t.counts.assign(static_cast<size_t>(b.units), records::EraseCounts::kNoCount);
    t.marks.assign(static_cast<size_t>(b.units) * static_cast<size_t>(b.columns), 0);
    for (int u = 0; u < std::min(a.units, b.units); ++u) {
      const uint32_t x = a.counts[static_cast<size_t>(u)], y = b.counts[static_cast<size_t>(u)];
      // The last test guards the unsigned subtraction: a count that fell would wrap to a huge
      // growth.
      if (x != records::EraseCounts::kNoCount && y != records::EraseCounts::kNoCount && y >= x)
        t.counts[static_cast<size_t>(u)] = y - x;
    }
    for (const BadUnit& unit : c.newBadUnits) {
      // Columns run through the channels of CE 0, then those of CE 1: with 4 channels, CE 1
      // channel 2 is column 6.
      const int column = unit.ce * b.channels + unit.channel;
      // The channel needs its own test, as one past the end would land in the next CE's column.
      // The unit is checked before it indexes the counts. Early bad units and units without growth
      // get no mark.
      if (!unit.later || unit.channel >= b.channels || column >= b.columns || unit.unit >= b.units ||
          t.counts[unit.unit] == records::EraseCounts::kNoCount)
        continue;
      // Marks are stored row by row: unit 2, column 6 of 8 columns is entry 22.
      t.marks[static_cast<size_t>(unit.unit) * static_cast<size_t>(b.columns) + static_cast<size_t>(column)] = 1;
    }
  }
  if (before.badBlocks.read && after.badBlocks.read) {
    // Gets the drive's shape and the new findings; the counters, totals and analysis text are not
    // filled.
    records::BadBlocks& n = g.newBadBlocks;
    n.Read();
    n.channels = after.badBlocks.channels;
    n.ces = after.badBlocks.ces;
    n.findings.planes = after.badBlocks.findings.planes;
    for (const BadUnit& unit : c.newBadUnits) n.findings.hits.push_back({unit.channel, unit.ce, unit.unit, unit.code});
    for (const PhysicalBlock& block : c.newPhysicalBlocks) {
      // Opens a new run when the channel or CE changes from the block before. This relies on
      // CompareBadBlocks adding the blocks run by run; mixed input would still be kept, but split
      // into more runs.
      if (n.findings.physical.empty() || n.findings.physical.back().channel != block.channel ||
          n.findings.physical.back().ce != block.ce)
        n.findings.physical.push_back({block.channel, block.ce, false, {}});
      n.findings.physical.back().blocks.push_back({block.block, block.plane});
    }
  }
  return g;
}

// Gives nothing for a counter without the perHour mark, for hours that are unknown or did not
// advance, or for one that did not grow. From 1000 to 1600 over 24 hours gives 25.
std::optional<double> PerHour(const Counter& counter, const Comparison& c) {
  if (!counter.perHour || !c.powerOnHoursKnown || c.powerOnHoursDelta <= 0 || !counter.Grew()) return std::nullopt;
  return static_cast<double>(counter.after - counter.before) / static_cast<double>(c.powerOnHoursDelta);
}

// printf has no format for 128-bit values, so the digits are made by hand from the last to the
// first. The largest value has 39 digits, which fits the buffer, and the do loop writes a "0" for
// zero.
std::string Decimal(unsigned __int128 value) {
  char digits[40];
  size_t n = sizeof digits;
  do {
    digits[--n] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(digits + n, sizeof digits - n);
}

// Subtracts the smaller from the larger, as the type is unsigned: 10 to 7 gives "-3", and equal
// values give "+0".
std::string SignedDelta(unsigned __int128 before, unsigned __int128 after) {
  std::string text(1, after >= before ? '+' : '-');
  text += Decimal(after >= before ? after - before : before - after);
  return text;
}

std::string SerialOf(const records::DriveReport& report) {
  return report.identify.read ? Trimmed(report.identify.serial) : std::string();
}

// Both serial numbers are kept for the caller, but different ones do not stop the comparison.
// CompareSettings runs without a BothRead test because Settings checks the read flags itself.
Comparison Compare(const records::DriveReport& before, const records::DriveReport& after,
                   const Thresholds& thresholds) {
  Comparison c;
  c.serialBefore = SerialOf(before);
  c.serialAfter = SerialOf(after);
  if (BothRead(before.smart, after.smart, "SMART / Health Information", c)) CompareSmart(before.smart, after.smart, c);
  if (BothRead(before.vendorSmart, after.vendorSmart, "Vendor SMART", c))
    CompareVendorSmart(before.vendorSmart, after.vendorSmart, c);
  if (BothRead(before.badBlocks, after.badBlocks, "Bad blocks", c))
    CompareBadBlocks(before.badBlocks, after.badBlocks, thresholds, c);
  if (BothRead(before.eraseCounts, after.eraseCounts, "Erase counts", c))
    CompareEraseCounts(before.eraseCounts, after.eraseCounts, c);
  CompareSettings(before, after, c);
  return c;
}

std::vector<std::string> ComparisonLines(const Comparison& c) {
  std::vector<std::string> lines;
  // A section that was not compared also has an empty list and prints the same line as an
  // unchanged one; the "Not compared" part tells them apart. The bad block lines below work the
  // same way.
  const auto counters = [&](const char* heading, const std::vector<Counter>& changed) {
    lines.push_back(heading);
    if (changed.empty()) lines.push_back("  No counter changed.");
    // For example 10 -> 12 (+2, 0.50 per power-on hour) after 4 more hours; the rate is left out
    // when PerHour has none.
    for (const Counter& counter : changed)
      lines.push_back(StringPrintf("  %-40s %s -> %s (%s%s)", counter.name.c_str(), Decimal(counter.before).c_str(),
                             Decimal(counter.after).c_str(), SignedDelta(counter.before, counter.after).c_str(),
                             Rate(counter, c).c_str()));
  };
  counters("SMART / Health Information", c.smart);
  counters("Vendor SMART", c.vendorSmart);

  lines.push_back("Bad blocks");
  if (c.newBadUnits.empty() && c.newPhysicalBlocks.empty()) lines.push_back("  No new bad block unit or physical bad block.");
  for (const BadUnit& unit : c.newBadUnits)
    lines.push_back(StringPrintf("  New %s bad unit: %s (error type %u)", unit.later ? "later" : "early",
                           CeUnit(unit.channel, unit.ce, unit.unit).c_str(), unit.code));
  for (const PhysicalBlock& block : c.newPhysicalBlocks)
    lines.push_back(StringPrintf("  New physical bad block: CH %d CE %d block 0x%X plane %d", block.channel, block.ce,
                           block.block, block.plane));

  lines.push_back("Erase counts");
  // Without a comparison the heading stands alone.
  if (c.eraseCountsCompared) {
    lines.push_back(StringPrintf("  %d block units compared: growth min %+lld, average %+.2f, max %+lld", c.unitsCompared,
                           static_cast<long long>(c.growthMin), c.growthAverage, static_cast<long long>(c.growthMax)));
    for (const UnitGrowth& g : c.grewMost)
      lines.push_back(StringPrintf("  Grew most: unit 0x%04X %u -> %u (%+lld)", g.unit, g.before, g.after,
                             static_cast<long long>(g.Delta())));
    for (const UnitGrowth& g : c.wentBackwards)
      lines.push_back(StringPrintf("  ! Went backwards: unit 0x%04X %u -> %u (%+lld): a replaced drive or a bad read?", g.unit,
                             g.before, g.after, static_cast<long long>(g.Delta())));
  }

  lines.push_back("Firmware and settings");
  if (c.differences.empty()) lines.push_back("  Nothing differs.");
  // An empty value prints as (none), whether the setting was absent or its text was empty.
  for (const Difference& d : c.differences)
    lines.push_back("  " + d.what + ": " + (d.before.empty() ? "(none)" : d.before) + " -> " +
                    (d.after.empty() ? "(none)" : d.after));

  if (!c.notCompared.empty()) {
    lines.push_back("Not compared");
    for (const std::string& why : c.notCompared) lines.push_back("  " + why);
  }
  lines.push_back("Verdict");
  // The verdict rests on the signals alone, which come from the standard SMART and bad block
  // comparisons. Erase counts that went backwards, changed settings and skipped sections do not
  // alter it.
  if (c.signals.empty()) lines.push_back("  Nothing signals wear or damage beyond the thresholds.");
  for (const std::string& signal : c.signals) lines.push_back("  Wear or damage: " + signal);
  return lines;
}

}  // namespace drivecompare
