/*
 * Fills the storage fields of a Disk from parsed JSON and holds the value readers that the vendor
 * parser shares. Control runs from ParseDiskStorage down through the controller and fault parsers.
 * Each level checks its keys, then passes its fields to the small readers, which convert and
 * range-check them. The text in where grows by one key or index per level, so an error names its
 * exact place. An absent key leaves the field at the value it had. Errors leave by exception, so a
 * disk may be partly filled when one is thrown.
 */
#include "sim/scenario_drive.h"

#include <cctype>
#include <initializer_list>
#include <limits>
#include <string>

#include "sim/scenario.h"
#include "sim/scenario_values.h"
#include "sim/scenario_vendor.h"

namespace sim {

namespace scenariovalues {

using nlohmann::json;

// The place comes first in the message, as in "<where>.deviceNumber: too large". Being noreturn,
// it lets a caller such as ParseMode end on it without returning a value.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw ScenarioError(where + ": " + what);
}

// Catches misspelt keys: since the readers take an absent key as "keep the default", a typing
// error would otherwise pass unnoticed. It also proves that value is an object before the caller
// looks up keys in it.
void ExpectKeys(const json& value, const std::string& where, std::initializer_list<const char*> keys) {
  if (!value.is_object()) Fail(where, "expected an object");
  for (auto it = value.begin(); it != value.end(); ++it) {
    bool known = false;
    for (const char* key : keys) known = known || it.key() == key;
    if (!known) Fail(where, "unknown key \"" + it.key() + "\"");
  }
}

// An unsigned number: a JSON number, or a text in decimal or with 0x.
uint64_t Number(const json& value, const std::string& where, uint64_t max) {
  uint64_t number = 0;
  // The JSON library stores a parsed integer without a minus sign as unsigned, so negative numbers
  // and fractions end in the last branch. The text form exists because JSON has no hex literals.
  if (value.is_number_unsigned()) {
    number = value.get<uint64_t>();
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    size_t used = 0;
    try {
      // Base 0 lets the prefix choose the base: "0x10" gives 16 and "10" gives 10. used receives
      // the count of characters consumed.
      number = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
      // Makes the check below refuse a text that stoull threw on, be it without digits or beyond
      // 64 bits, so that the caller sees a ScenarioError.
      used = 0;
    }
    // "12abc" stops at used 2 of 5 and is refused. An empty text needs its own test, as used and
    // size are both 0 there. A text starting with '-' is refused because stoull would accept "-1"
    // and wrap it to the largest value.
    if (text.empty() || used != text.size() || text[0] == '-') Fail(where, "not a number");
  } else {
    Fail(where, "expected an unsigned number");
  }
  // max itself is still allowed.
  if (number > max) Fail(where, "too large");
  return number;
}

void ReadBool(const json& object, const char* key, bool& out, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return;
  // Only JSON true and false count; 0, 1 or the text "true" are refused.
  if (!it->is_boolean()) Fail(where + "." + key, "expected true or false");
  out = it->get<bool>();
}

void ReadText(const json& object, const char* key, std::string& out, size_t maxLength, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return;
  if (!it->is_string()) Fail(where + "." + key, "expected a text");
  out = it->get<std::string>();
  // size() counts the bytes of the UTF-8 text, so a letter outside ASCII uses up two or more of
  // maxLength. A text of exactly maxLength passes.
  if (out.size() > maxLength) Fail(where + "." + key, "longer than " + std::to_string(maxLength) + " characters");
}

// Blanks are dropped before the digits are paired, so they may stand anywhere: "4 142" gives the
// bytes 0x41 and 0x42. An empty text gives no bytes.
std::vector<uint8_t> HexBytes(const std::string& text, const std::string& where) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    // isxdigit is undefined for negative values, which a plain char outside ASCII can have; hence
    // the cast.
    if (!std::isxdigit(static_cast<unsigned char>(c))) Fail(where, "hex holds a character that is not a digit");
    digits += c;
  }
  // Has to come before the loop, which takes two digits at a time and would read a lone last digit
  // as a whole byte.
  if (digits.size() % 2) Fail(where, "hex needs two digits per byte");
  for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Turns each item into an offset and the bytes to put there, in list order. The patches are only
// checked against imageSize here, not applied.
BytePatches ParsePatches(const json& value, size_t imageSize, const std::string& where) {
  if (!value.is_array()) Fail(where, "expected an array of patches");
  BytePatches patches;
  for (size_t i = 0; i < value.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    const json& item = value[i];
    ExpectKeys(item, at, {"at", "u8", "u16", "u32", "u64", "text", "hex"});
    if (!item.contains("at")) Fail(at, "needs \"at\"");
    BytePatch patch;
    // An offset equal to imageSize gets through this limit; the end check below then refuses it
    // unless the patch has no bytes.
    patch.at = static_cast<size_t>(Number(item["at"], at + ".at", imageSize));
    int kinds = 0;
    const std::pair<const char*, size_t> widths[] = {{"u8", 1}, {"u16", 2}, {"u32", 4}, {"u64", 8}};
    for (const auto& [key, width] : widths) {
      if (!item.contains(key)) continue;
      ++kinds;
      // Width 8 needs its own case because shifting a 64-bit value by 64 is undefined. Width 2
      // gives (1 << 16) - 1 = 65535.
      const uint64_t max = width == 8 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << (8 * width)) - 1;
      patch.bytes = PatchLE(patch.at, Number(item[key], at + "." + key, max), width).bytes;
    }
    if (item.contains("text")) {
      ++kinds;
      if (!item["text"].is_string()) Fail(at + ".text", "expected a text");
      const std::string text = item["text"].get<std::string>();
      patch.bytes.assign(text.begin(), text.end());
    }
    if (item.contains("hex")) {
      ++kinds;
      if (!item["hex"].is_string()) Fail(at + ".hex", "expected a text");
      patch.bytes = HexBytes(item["hex"].get<std::string>(), at + ".hex");
    }
    // The kinds are counted rather than taken at the first match, so an item with both "u8" and
    // "hex" is refused just like one with neither.
    if (kinds != 1) Fail(at, "needs exactly one of u8, u16, u32, u64, text, hex");
    // In a 4096-byte image a u32 at 4092 ends at 4096 and fits; at 4093 it would end at 4097 and
    // fails.
    if (patch.at + patch.bytes.size() > imageSize)
      Fail(at, "runs past the end of the " + std::to_string(imageSize) + "-byte image");
    patches.push_back(std::move(patch));
  }
  return patches;
}

}  // namespace scenariovalues

namespace {

using nlohmann::json;
using namespace scenariovalues;

void ParseSmart(const json& value, SmartHealth& smart, const std::string& where) {
  // This list and the reads below must name the same keys. A key added only to the reads is
  // refused as unknown; one added only here is accepted and then ignored.
  ExpectKeys(value, where,
             {"criticalWarning", "temperature", "availableSpare", "availableSpareThreshold", "percentageUsed",
              "dataUnitsRead", "dataUnitsWritten", "hostReadCommands", "hostWriteCommands", "controllerBusyTime",
              "powerCycles", "powerOnHours", "unsafeShutdowns", "mediaErrors", "errorLogEntries",
              "warningTemperatureTime", "criticalTemperatureTime", "temperatureSensor1", "thermalTransitionCount1",
              "thermalTransitionCount2", "thermalTime1", "thermalTime2"});
  // ReadNumber takes its upper limit from the type of the field, so changing a field's type also
  // changes which scenarios are accepted.
  ReadNumber(value, "criticalWarning", smart.criticalWarning, where);
  ReadNumber(value, "temperature", smart.temperature, where);
  ReadNumber(value, "availableSpare", smart.availableSpare, where);
  ReadNumber(value, "availableSpareThreshold", smart.availableSpareThreshold, where);
  ReadNumber(value, "percentageUsed", smart.percentageUsed, where);
  ReadNumber(value, "dataUnitsRead", smart.dataUnitsRead, where);
  ReadNumber(value, "dataUnitsWritten", smart.dataUnitsWritten, where);
  ReadNumber(value, "hostReadCommands", smart.hostReadCommands, where);
  ReadNumber(value, "hostWriteCommands", smart.hostWriteCommands, where);
  ReadNumber(value, "controllerBusyTime", smart.controllerBusyTime, where);
  ReadNumber(value, "powerCycles", smart.powerCycles, where);
  ReadNumber(value, "powerOnHours", smart.powerOnHours, where);
  ReadNumber(value, "unsafeShutdowns", smart.unsafeShutdowns, where);
  ReadNumber(value, "mediaErrors", smart.mediaErrors, where);
  ReadNumber(value, "errorLogEntries", smart.errorLogEntries, where);
  ReadNumber(value, "warningTemperatureTime", smart.warningTemperatureTime, where);
  ReadNumber(value, "criticalTemperatureTime", smart.criticalTemperatureTime, where);
  ReadNumber(value, "temperatureSensor1", smart.temperatureSensor1, where);
  ReadNumber(value, "thermalTransitionCount1", smart.thermalTransitionCount1, where);
  ReadNumber(value, "thermalTransitionCount2", smart.thermalTransitionCount2, where);
  ReadNumber(value, "thermalTime1", smart.thermalTime1, where);
  ReadNumber(value, "thermalTime2", smart.thermalTime2, where);
}

void ParseController(const json& value, ControllerDescription& controller, const std::string& where) {
  ExpectKeys(value, where,
             {"pciVendorId", "pciSubsystemVendorId", "serial", "model", "firmware", "ieeeOui", "mdts", "controllerId",
              "version", "namespaceSectors", "smart", "identifyController", "identifyNamespace", "logPages",
              "allZeroIdentify", "vendor"});
  ReadNumber(value, "pciVendorId", controller.pciVendorId, where);
  ReadNumber(value, "pciSubsystemVendorId", controller.pciSubsystemVendorId, where);
  // 20, 40 and 8 are the sizes in bytes of these text fields in the NVMe Identify Controller data.
  ReadText(value, "serial", controller.serial, 20, where);
  ReadText(value, "model", controller.model, 40, where);
  ReadText(value, "firmware", controller.firmware, 8, where);
  auto oui = value.find("ieeeOui");
  // An OUI has 24 bits but is kept in 32, so the limit is given by hand; ReadNumber would let
  // larger values through.
  if (oui != value.end()) controller.ieeeOui = static_cast<uint32_t>(Number(*oui, where + ".ieeeOui", 0xFFFFFF));
  ReadNumber(value, "mdts", controller.mdts, where);
  ReadNumber(value, "controllerId", controller.controllerId, where);
  ReadNumber(value, "version", controller.version, where);
  auto sectors = value.find("namespaceSectors");
  if (sectors != value.end())
    controller.namespaceSectors = Number(*sectors, where + ".namespaceSectors", uint64_t{1} << 48);
  if (value.contains("smart")) ParseSmart(value["smart"], controller.smart, where + ".smart");
  if (value.contains("identifyController"))
    controller.identifyController = ParsePatches(value["identifyController"], 4096, where + ".identifyController");
  if (value.contains("identifyNamespace"))
    controller.identifyNamespace = ParsePatches(value["identifyNamespace"], 4096, where + ".identifyNamespace");
  if (value.contains("logPages")) {
    const json& logs = value["logPages"];
    if (!logs.is_object()) Fail(where + ".logPages", "expected an object keyed by log identifier");
    for (auto it = logs.begin(); it != logs.end(); ++it) {
      const std::string at = where + ".logPages." + it.key();
      // Log identifiers are read as hex with or without the prefix: "10" and "0x10" both mean 16.
      // Without the added prefix Number would take "10" as decimal.
      const std::string key = it.key().rfind("0x", 0) == 0 ? it.key() : "0x" + it.key();
      // Wrapping the key in a json text lets Number do the parsing and the limit check, with the
      // same errors as for values.
      const uint64_t id = Number(json(key), at, 0xFF);
      controller.logPages[static_cast<uint8_t>(id)] = ParsePatches(it.value(), 4096, at);
    }
  }
  ReadBool(value, "allZeroIdentify", controller.allZeroIdentify, where);
  // Must run before the firmware default below, which looks at the mode read here. A "firmware"
  // key in the scenario wins over that default.
  if (value.contains("vendor")) ParseVendor(value["vendor"], controller.vendor, where + ".vendor");
  // A loader names itself in its firmware revision.
  if (controller.vendor.firmwareMode == FirmwareMode::Loader && !value.contains("firmware"))
    controller.firmware = "Loader01";
}

void ParseFaults(const json& value, DiskFaults& faults, const std::string& where) {
  ExpectKeys(value, where, {"requests", "vanished", "vanishAtRequest", "stallFromRequest", "failDeviceNumber",
                           "silentBridge"});
  if (value.contains("requests")) {
    const json& rules = value["requests"];
    if (!rules.is_array()) Fail(where + ".requests", "expected an array");
    for (size_t i = 0; i < rules.size(); ++i) {
      const std::string at = where + ".requests[" + std::to_string(i) + "]";
      ExpectKeys(rules[i], at, {"request", "kind", "scsiStatus", "zeros", "transfer", "lastError"});
      // A fresh rule each time, so keys left out fall back to the initial values of RequestFault
      // and not to those of the previous rule.
      RequestFault fault;
      ReadNumber(rules[i], "request", fault.request, at);
      if (rules[i].contains("kind")) {
        const json& kind = rules[i]["kind"];
        // The text test comes first because get<std::string>() on another type throws the JSON
        // library's own exception instead of a ScenarioError.
        if (!kind.is_string() || !CdbKindFromName(kind.get<std::string>())) Fail(at + ".kind", "not a CDB kind");
        fault.kind = CdbKindFromName(kind.get<std::string>());
      }
      ReadNumber(rules[i], "scsiStatus", fault.scsiStatus, at);
      ReadBool(rules[i], "zeros", fault.zeros, at);
      if (rules[i].contains("transfer")) {
        // Read through a plain uint32_t, which sets the limit to 32 bits. fault.transfer is
        // assigned only when the key is present, so a written 0 counts as given.
        uint32_t transfer = 0;
        ReadNumber(rules[i], "transfer", transfer, at);
        fault.transfer = transfer;
      }
      ReadNumber(rules[i], "lastError", fault.lastError, at);
      faults.requests.push_back(fault);
    }
  }
  ReadBool(value, "vanished", faults.vanished, where);
  ReadNumber(value, "vanishAtRequest", faults.vanishAtRequest, where);
  ReadNumber(value, "stallFromRequest", faults.stallFromRequest, where);
  ReadBool(value, "failDeviceNumber", faults.failDeviceNumber, where);
  ReadBool(value, "silentBridge", faults.silentBridge, where);
}

}  // namespace

// Leaves out ExpectKeys because it reads just these four keys of the disk object and does not
// judge the others. All four are optional.
void ParseDiskStorage(const json& value, Disk& disk, const std::string& where) {
  auto sectors = value.find("sectors");
  if (sectors != value.end()) disk.sectors = Number(*sectors, where + ".sectors", uint64_t{1} << 48);
  ReadNumber(value, "deviceNumber", disk.deviceNumber, where);
  if (value.contains("controller")) ParseController(value["controller"], disk.controller, where + ".controller");
  if (value.contains("faults")) ParseFaults(value["faults"], disk.faults, where + ".faults");
}

}  // namespace sim
