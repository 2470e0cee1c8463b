/*
 * Turns listed drives and their decoded report records into two JSON documents, each a single line
 * ended by a newline. ReportDocument hands each record of a drive to its own builder, and most
 * builders end in SectionOf, which swaps the fields for an error when the section was not read.
 * Counters that may be too wide for a JSON number go out as decimal strings, and many absent
 * values become null so that their keys stay. Drive texts pass through PutText, since dump throws
 * on invalid UTF-8.
 */
#include "reports/json/report_json.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>

#include "reports/code_names.h"
#include "reports/device_info.h"
#include "reports/json/json_text.h"

namespace reportjson {

namespace {

// Chip types other than 1 and 2 give "none", so the bridge key has a text for each drive.
const char* BridgeName(uint8_t chipType) {
  switch (chipType) {
    case 1: return "JM583";
    case 2: return "ASM2362";
    default: return "none";
  }
}

// A temperature in kelvin and in degrees Celsius (two decimals, as shown).
json Temperature(uint16_t kelvin) {
  // Scaling by 100 before rounding keeps two decimals: 300 K gives 26.85. A reading of 0 is not
  // singled out and gives -273.15.
  return {{"kelvin", kelvin}, {"celsius", std::round((kelvin - 273.15) * 100) / 100}};
}

// A string, because a 128-bit count does not fit the integers or doubles that JSON readers use.
json Counter(const records::Counter128& counter) { return Decimal128(counter.low, counter.high); }

// A section: its fields when it was read, else only its error.
json SectionOf(const records::Section& section, json fields) {
  // The caller has already built fields by now, even for an unread section, so the builders must
  // cope with a record that was not filled; their result is dropped here.
  if (!section.read) return {{"error", section.error}};
  // A section can be read and still carry an error; then both are kept, with the error as the last
  // key.
  if (!section.error.empty()) fields["error"] = section.error;
  return fields;
}

json IdentifyJson(const records::IdentifyController& id) {
  // The OUI is stored low byte first and turned round for display: 01 02 03 gives "030201". The
  // limits acl and aerl are zero-based, so a stored 3 means 4; the sum is wider than a byte, so
  // 255 gives 256.
  json j = {{"pciVendorId", id.vid},
            {"pciSubsystemVendorId", id.ssvid},
            {"recommendedArbitrationBurst", id.rab},
            {"ieeeOui", Hex(std::array<uint8_t, 3>{id.ieeeOui[2], id.ieeeOui[1], id.ieeeOui[0]})},
            {"cmic", id.cmic},
            {"maximumDataTransferSize", id.mdts},
            {"controllerId", id.cntlid},
            {"version", id.ver},
            {"rtd3ResumeLatency", id.rtd3r},
            {"rtd3EntryLatency", id.rtd3e},
            {"optionalAsynchronousEvents", id.oaes},
            {"fguid", Hex(id.fguid)},
            {"controllerAttributes", id.ctratt},
            {"abortCommandLimit", id.acl + 1},
            {"asynchronousEventRequestLimit", id.aerl + 1},
            {"errorLogPageEntries", id.elpe},
            {"maximumTimeForFirmwareActivation", id.mtfa},
            {"totalNvmCapacityBytes", Counter(id.tnvmcap)},
            {"namespaceAttributeNotices", id.namespaceAttributeNotices},
            {"firmwareSlot1ReadOnly", id.firmwareSlot1ReadOnly},
            {"securitySendReceive", id.securitySendReceive}};
  PutText(j, "model", id.model);
  PutText(j, "serial", id.serial);
  PutText(j, "firmware", id.firmware);
  return SectionOf(id, std::move(j));
}

// A code without a name gives null; the callers put the number itself under a key of its own, so
// it is not lost.
template <size_t N>
json NameOf(const std::array<const char*, N>& names, uint8_t code) {
  const char* name = codenames::Find(names, code);
  return name ? json(name) : json(nullptr);
}

json SettingsJson(const records::SsdSettings& s) {
  const records::IdentifyNamespace& ns = s.identifyNamespace;
  // The namespace has its own read flag, so its failure shows only inside identifyNamespace and
  // leaves the other settings in place. The sector count is a string because a 64-bit value can
  // exceed what a double holds exactly.
  json nsJson = ns.read ? json{{"sizeSectors", std::to_string(ns.nsze)},
                               {"capacityGiB", CapacityGiB(ns.nsze)},
                               {"nguid", Hex(ns.nguid)},
                               {"eui64", Hex(ns.eui64)}}
                        : json{{"error", ns.error}};
  // The two ratios are in tenths of a percent; dividing by 10.0 keeps the fraction, so 25 gives
  // 2.5.
  json j = {{"channels", s.channels},
            {"banks", s.banks},
            {"ldpcMode", s.ldpcMode},
            {"ldpcModeName", NameOf(codenames::kLdpcModes, s.ldpcMode)},
            {"defectBlockPercent", s.defectRatio / 10.0},
            {"reservedBlockPercent", s.reservedRatio / 10.0},
            {"channelMap", s.channelMap},
            {"bankMap", s.bankMap},
            {"identifyNamespace", std::move(nsJson)}};
  PutText(j, "firmwareVersion", s.firmwareVersion);
  PutText(j, "customerId", s.customerId);
  PutText(j, "customerFeatureId", s.customerFeatureId);
  // An absent optional becomes null, which a reader can tell from a text that was read but is
  // empty.
  if (s.psid) PutText(j, "psid", *s.psid);
  else j["psid"] = nullptr;
  if (s.fullFirmwareName) PutText(j, "fullFirmwareName", *s.fullFirmwareName);
  else j["fullFirmwareName"] = nullptr;
  return SectionOf(s, std::move(j));
}

json FlashJson(const records::FlashGeometry& f) {
  // The cast comes before the multiplication, so blocksPerPackage is computed in 64 bits and
  // cannot wrap at 32.
  json j = {{"vendor", f.vendor},
            {"vendorName", NameOf(codenames::kFlashVendors, f.vendor)},
            {"type", f.type},
            {"typeName", NameOf(codenames::kFlashTypes, f.type)},
            {"blocksPerDie", f.blocksPerDie},
            {"pagesPerBlock", f.pagesPerBlock},
            {"pageSizeKiB", f.pageSizeKiB},
            {"extendBlocks", f.extendBlocks},
            {"diesPerCe", f.diesPerCe},
            {"cesPerPackage", f.cesPerPackage},
            {"planes", f.planes},
            {"sectorsPerPage", f.sectorsPerPage},
            {"blocksPerCe", f.blocksPerCe},
            {"ceMiB", f.ceMiB},
            {"blocksPerPackage", static_cast<uint64_t>(f.blocksPerCe) * f.cesPerPackage},
            {"packageMiB", f.ceMiB * f.cesPerPackage}};
  PutText(j, "flashModel", f.flashModel);
  return SectionOf(f, std::move(j));
}

// The section's state and its list come separately. One failed id stays in the list with its
// channel and bank and an error, while the section itself still counts as read.
json FlashIdsJson(const records::Section& section, const std::vector<records::FlashId>& ids) {
  json list = json::array();
  for (const records::FlashId& id : ids) {
    if (id.read) list.push_back({{"channel", id.channel}, {"bank", id.bank}, {"id", Hex(id.bytes.data(), id.bytes.size())}});
    else list.push_back({{"channel", id.channel}, {"bank", id.bank}, {"error", "VC_SYS_GetFlashID failed"}});
  }
  return SectionOf(section, {{"ids", std::move(list)}});
}

// The values passed through Counter are strings and the others numbers, so a reader must treat the
// two kinds differently. Nothing is scaled: data units, minutes and seconds go out as the record
// holds them.
json SmartJson(const records::StandardSmart& r) {
  return SectionOf(r, {{"criticalWarning", r.criticalWarning},
                       {"compositeTemperature", Temperature(r.compositeKelvin)},
                       {"availableSparePercent", r.availableSpare},
                       {"availableSpareThresholdPercent", r.availableSpareThreshold},
                       {"percentageUsed", r.percentageUsed},
                       {"dataUnitsRead", Counter(r.dataUnitsRead)},
                       {"dataUnitsWritten", Counter(r.dataUnitsWritten)},
                       {"hostReadCommands", Counter(r.hostReadCommands)},
                       {"hostWriteCommands", Counter(r.hostWriteCommands)},
                       {"controllerBusyMinutes", Counter(r.controllerBusyMinutes)},
                       {"powerCycles", Counter(r.powerCycles)},
                       {"powerOnHours", Counter(r.powerOnHours)},
                       {"unsafeShutdowns", Counter(r.unsafeShutdowns)},
                       {"mediaAndDataIntegrityErrors", Counter(r.mediaErrors)},
                       {"errorLogEntries", Counter(r.errorLogEntries)},
                       {"warningTemperatureMinutes", r.warningTemperatureMinutes},
                       {"criticalTemperatureMinutes", r.criticalTemperatureMinutes},
                       {"temperatureSensor1", Temperature(r.sensor1Kelvin)},
                       {"thermal1Transitions", r.thermal1Transitions},
                       {"thermal2Transitions", r.thermal2Transitions},
                       {"thermal1Seconds", r.thermal1Seconds},
                       {"thermal2Seconds", r.thermal2Seconds}});
}

json VendorSmartJson(const records::VendorSmart& r) {
  static const char* const kLayouts[] = {"A", "B", "C"};
  // The enum's value is the index, so a new layout needs its letter added at the matching place in
  // kLayouts.
  json j = {{"layout", kLayouts[static_cast<int>(r.layout)]}};
  PutText(j, "customizeVersion", r.customizeVersion);
  // The fields key exists for layout A only; a reader of the others must not expect it.
  if (r.layout == records::VendorLayout::A) {
    json fields = json::array();
    // An 8-byte value goes out as a string to keep all its digits; narrower ones are plain
    // numbers.
    for (const records::VendorField& field : r.fields)
      fields.push_back({{"label", field.label}, {"offset", field.offset}, {"bytes", field.width},
                        {"value", field.width == 8 ? json(std::to_string(field.value)) : json(field.value)}});
    j["fields"] = std::move(fields);
  }
  json attributes = json::array();
  for (size_t i = 0; i < r.attributes.size(); ++i) {
    const records::VendorAttribute& a = r.attributes[i];
    // A null name cannot become a JSON string, so the entry is skipped. The entry key keeps the
    // original index: with entry 1 unnamed, the list goes from 0 to 2.
    if (!a.name) continue;
    uint64_t raw = 0;
    // The six raw bytes are little-endian, so the loop starts at the highest. 10 27 00 00 00 00
    // gives 10000, with rawHex "000000002710". At 48 bits the number still fits a double exactly.
    for (int b = 5; b >= 0; --b) raw = raw << 8 | a.raw[static_cast<size_t>(b)];
    attributes.push_back({{"entry", i}, {"id", a.id}, {"name", a.name}, {"value", a.value}, {"worst", a.worst},
                          {"raw", raw}, {"rawHex", Hex(std::array<uint8_t, 6>{a.raw[5], a.raw[4], a.raw[3], a.raw[2], a.raw[1], a.raw[0]})}});
  }
  j["attributes"] = std::move(attributes);
  return SectionOf(r, std::move(j));
}

json EraseCountJson(const records::EraseCounts& t) {
  // Leaves before the sizes and counts are used, as they have no meaning for an unread table.
  if (!t.read) return {{"error", t.error}};
  json columns = json::array();
  // Columns run through the channels first, then the CEs: with 8 channels, column 10 is channel 2
  // of CE 1. The channel count must not be zero when there are columns.
  for (int m = 0; m < t.columns; ++m) columns.push_back({{"channel", m % t.channels}, {"ce", m / t.channels}});
  json counts = json::array();
  // Reaches the underlying vector to reserve space for the rows; get_ref throws unless counts is
  // already an array.
  counts.get_ref<json::array_t&>().reserve(static_cast<size_t>(t.units));
  json marked = json::array();
  for (int u = 0; u < t.units; ++u) {
    const uint32_t count = t.counts[static_cast<size_t>(u)];
    json::array_t row;
    row.reserve(static_cast<size_t>(t.columns));
    // A unit without a count gets a row of nulls, which keeps row u at unit u, and its marks are
    // not looked up.
    if (count == records::EraseCounts::kNoCount) {
      row.assign(static_cast<size_t>(t.columns), nullptr);
    } else {
      // There is one count for each unit, not for each column, so it is repeated across the row.
      row.assign(static_cast<size_t>(t.columns), count);
      // A mark is the pair [unit, column], where column indexes the columns list: with 8 channels,
      // [5, 10] is unit 5 on channel 2, CE 1.
      for (int m = 0; m < t.columns; ++m)
        if (t.Marked(u, m)) marked.push_back({u, m});
    }
    counts.get_ref<json::array_t&>().emplace_back(std::move(row));
  }
  return {{"channels", t.channels}, {"columns", std::move(columns)}, {"units", t.units},
          {"repliedUnits", t.repliedUnits}, {"counts", std::move(counts)}, {"marked", std::move(marked)}};
}

// Keys should be unique: a repeated key keeps its first place but takes the last value.
json Named(const std::vector<records::NamedValue>& values) {
  json j = json::object();
  for (const records::NamedValue& v : values) j[v.key] = v.value;
  return j;
}
json Switches(const std::vector<records::NamedSwitch>& values) {
  json j = json::object();
  for (const records::NamedSwitch& v : values) j[v.key] = v.enabled;
  return j;
}

// Each block of parameters has its own read flag, so one failed read puts an error under its own
// keys and leaves the rest usable.
json FirmwareJson(const records::FirmwareParameters& r) {
  json j = json::object();
  if (r.factoryRead) {
    json factory = {{"dramSize", r.dramSize}, {"dramType", r.dramType}};
    PutText(factory, "binFileVersion", r.binFileVersion);
    j["factoryIdentify"] = std::move(factory);
  } else {
    j["factoryIdentify"] = {{"error", "VC_LDR_CmdReadRam address 0 failed"}};
  }
  j["identifiers"] = r.identifiersRead ? Named(r.identifiers) : json{{"error", "Get Log Page C1h failed"}};
  if (r.systemRead) {
    j["flashTiming"] = Named(r.flashTiming);
    json system = Named(r.systemParameters);
    // These are added after the named values, so a named value with one of these keys would be
    // overwritten.
    system["bankRemap"] = r.bankRemap;
    system["channelRemap"] = r.channelRemap;
    system["ldrBlock"] = Hex(r.ldrBlock);
    system["eraseCountThresholds"] = r.eraseCountThresholds;
    j["systemParameters"] = std::move(system);
    json features = Switches(r.features);
    features["aspm"] = r.aspm;
    j["features"] = std::move(features);
    json security = Switches(r.security);
    security["type"] = r.securityType;
    // The mask keeps the index within 0 to 3, while type shows the whole code: 5 is reported as
    // type 5 with the name of entry 1.
    security["typeName"] = codenames::kSecurityTypes[r.securityType & 3];
    j["security"] = std::move(security);
  } else {
    // Four objects come from this one read, so each of them gets the error and no key goes
    // missing.
    for (const char* key : {"flashTiming", "systemParameters", "features", "security"})
      j[key] = {{"error", "VC_LDR_CmdReadRam address 512 failed"}};
  }
  j["paramTables"] = r.tablesRead ? json{{"die2CeCh", Hex(r.die2CeCh)},
                                          {"ceCh2Die", Hex(r.ceCh2Die)},
                                          {"dpdParamCom", Hex(r.dpdParamCom)}}
                                  : json{{"error", "VC_LDR_CmdReadRam address 1024 failed"}};
  return SectionOf(r, std::move(j));
}

// Maps the seven count columns to names, through a callback so that one CE's counts and the totals
// share the mapping. laterSystem is the sum of columns 1 to 4: counts 1, 2, 3 and 4 give 10. The
// first operand is widened, so the whole sum runs in 64 bits.
json CountRow(const std::function<int32_t(int)>& at) {
  return {{"earlyPhysical", at(5)},
          {"laterPhysical", at(6)},
          {"earlySystem", at(0)},
          {"laterSystem", static_cast<int64_t>(at(1)) + at(2) + at(3) + at(4)},
          {"eccOver", at(4)},
          {"programFail", at(2)},
          {"eraseFail", at(1)},
          {"eccFail", at(3)}};
}

json BadBlocksJson(const records::BadBlocks& b) {
  if (!b.read) return {{"error", b.error}};
  json rows = json::array();
  // Rows go CE by CE with the channels inside, and each row carries both numbers, so a reader need
  // not rely on the order.
  for (int ce = 0; ce < b.ces; ++ce) {
    for (int channel = 0; channel < b.channels; ++channel) {
      json row = CountRow([&](int column) { return b.At(channel, ce, column); });
      row["channel"] = channel;
      row["ce"] = ce;
      rows.push_back(std::move(row));
    }
  }
  const BadUnitFindings& f = b.findings;
  json reported = json::array();
  // A hit is early when its code belongs to column 0, the column that CountRow names earlySystem.
  for (const BadUnitFindings::Hit& hit : f.hits)
    reported.push_back({{"channel", hit.channel}, {"ce", hit.ce}, {"unit", hit.unit}, {"errorType", hit.code},
                        {"kind", BadUnitColumn(hit.code) == 0 ? "early" : "later"}});
  json physical = json::array();
  for (const BadUnitFindings::PhysicalCe& run : f.physical) {
    // Only 2 or 4 planes get separate counters; any other number gets a single one.
    std::vector<int> planeCounts(f.planes == 2 || f.planes == 4 ? f.planes : 1, 0);
    json blocks = json::array();
    for (const BadUnitFindings::Block& block : run.blocks) {
      // The cast turns a negative plane into a huge number, so one comparison rejects both ends of
      // the range. Such a block is not counted but is still listed.
      if (static_cast<size_t>(block.plane) < planeCounts.size()) ++planeCounts[static_cast<size_t>(block.plane)];
      blocks.push_back({{"block", block.block}, {"plane", block.plane}});
    }
    physical.push_back({{"channel", run.channel}, {"ce", run.ce}, {"planeCounts", planeCounts}, {"blocks", std::move(blocks)}});
  }
  // With one plane the counts are in blocks, otherwise in block units; countUnit tells the reader
  // which.
  return {{"planes", f.planes},
          {"countUnit", f.planes == 1 ? "block" : "blockUnit"},
          {"rows", std::move(rows)},
          {"sum", CountRow([&](int column) { return b.totals[static_cast<size_t>(column)]; })},
          {"reported", std::move(reported)},
          {"physical", std::move(physical)}};
}

json UartJson(const records::UartLog& u) {
  json j = {{"chunks", u.chunks}};
  PutText(j, "text", u.text);
  return SectionOf(u, std::move(j));
}

// Both documents start a drive with these keys, so a scan row and a report can be matched by them.
json DriveHead(const ListedDrive& d) {
  json j = {{"port", d.port}, {"driveNumber", d.driveNumber}, {"bridge", BridgeName(d.chipType)}};
  PutText(j, "model", d.model);
  PutText(j, "serial", d.serial);
  PutText(j, "firmware", d.firmware);
  return j;
}

json OriginJson(const Origin& origin) {
  return {{"program", origin.program}, {"version", origin.version}, {"startedAt", origin.startedAt}};
}

}  // namespace

std::string Decimal128(uint64_t low, uint64_t high) {
  unsigned __int128 value = (static_cast<unsigned __int128>(high) << 64) | low;
  // Without this, zero would skip the loop and give an empty string.
  if (value == 0) return "0";
  // The largest 128-bit value has 39 digits, so 40 places are enough without a terminator.
  char digits[40];
  size_t n = 0;
  while (value != 0) {
    // Digits come out lowest first and are reversed at the end: 120 is stored as 0, 2, 1. A high
    // of 1 with a low of 0 gives 18446744073709551616.
    digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  return std::string(std::make_reverse_iterator(digits + n), std::make_reverse_iterator(digits));
}

std::string UtcNow() {
  using namespace std::chrono;
  // Rounded down to whole seconds first, so that the time of day below has no fraction. 90061
  // seconds after the epoch gives 1970-01-02T01:01:01Z.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string ScanDocument(const Origin& origin, const std::vector<ListedDrive>& drives) {
  json j = OriginJson(origin);
  json list = json::array();
  for (const ListedDrive& d : drives) {
    json row = DriveHead(d);
    row["capacityGiB"] = d.sectors ? json(CapacityGiB(*d.sectors)) : json(nullptr);
    // The cell pads the interface with blanks for the eye.
    const size_t first = d.interface.find_first_not_of(' '), last = d.interface.find_last_not_of(' ');
    // A cell that is empty or all blanks has no first character, and substr would throw on npos,
    // so it gives an empty text. "  NVMe " has first 2 and last 5, hence 4 characters.
    PutText(row, "interface", first == std::string::npos ? std::string() : d.interface.substr(first, last - first + 1));
    list.push_back(std::move(row));
  }
  j["devices"] = std::move(list);
  return j.dump() + "\n";
}

std::string ReportDocument(const Origin& origin, const std::vector<DriveEntry>& drives) {
  json j = OriginJson(origin);
  json list = json::array();
  // Used for drives without a report, so that their sections go through the same builders. It is
  // built once, on the first call, and only read after that.
  static const records::DriveReport kNothing = [] {
    records::DriveReport report;
    report.NotRead("not read");
    return report;
  }();
  for (const DriveEntry& entry : drives) {
    const records::DriveReport& r = entry.report ? *entry.report : kNothing;
    json drive = DriveHead(entry.drive);
    drive["status"] = entry.failed ? "failed" : "ok";
    drive["stoppedAnswering"] = entry.stoppedAnswering;
    json messages = json::array();
    for (const std::string& message : entry.messages) {
      // Each message is an object rather than a bare string, which leaves room for textHex when
      // its bytes are not valid UTF-8.
      json m = json::object();
      PutText(m, "text", message);
      messages.push_back(std::move(m));
    }
    drive["messages"] = std::move(messages);
    // failedRequests comes from the entry but failedCommands from the report, so for a drive
    // without a report the latter is what kNothing holds.
    drive["failedRequests"] = entry.failedRequests;
    drive["failedCommands"] = r.failedCommands;
    // The builders run for each drive, failed ones too; a reader must look for an error key inside
    // a section before using its fields.
    drive["sections"] = {{"deviceInfo", IdentifyJson(r.identify)},
                         {"ssdSettings", SettingsJson(r.settings)},
                         {"flashInfo", FlashJson(r.flash)},
                         {"flashIds", FlashIdsJson(r.flashIdSection, r.flashIds)},
                         {"smart", SmartJson(r.smart)},
                         {"vendorSmart", VendorSmartJson(r.vendorSmart)},
                         {"eraseCounts", EraseCountJson(r.eraseCounts)},
                         {"firmwareParameters", FirmwareJson(r.firmware)},
                         {"badBlocks", BadBlocksJson(r.badBlocks)},
                         {"uartLog", UartJson(r.uartLog)}};
    list.push_back(std::move(drive));
  }
  j["drives"] = std::move(list);
  return j.dump() + "\n";
}

}  // namespace reportjson
