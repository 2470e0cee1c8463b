/*
 * Fills a VendorDescription from the "vendor" object, with one parser per nested object or list
 * and ParseVendor calling them in turn. List keys go through ForEach, which skips an absent key
 * and hands each item over with its indexed place. Numbers, texts and patches are left to the
 * shared readers of scenariovalues, so limits and messages match those of the drive keys. The
 * order in ParseVendor matters: the firmware mode limits a text in the RAM description, and the
 * flash channel count shapes the bad-unit masks.
 */
#include "sim/scenario_vendor.h"

#include "sim/controller_ram.h"
#include "sim/scenario_values.h"

namespace sim {

namespace {

using nlohmann::json;
using namespace scenariovalues;

constexpr size_t kInfoPageImage = 4096;
// An upper limit for bankMap and channelMap; shorter lists are accepted.
constexpr size_t kMapLength = 8;
constexpr uint8_t kCodeBlockCopies = 4;  // the mask names flash blocks 0 to 3
constexpr size_t kMaxReplyBytes = 0x40000;  // no vendor reply is longer

// A signed number: a JSON integer, or the unsigned forms of Number.
int64_t Signed(const json& value, const std::string& where, int64_t min, int64_t max) {
  int64_t number = 0;
  // is_number_integer() is also true for unsigned numbers, hence the second test: only negative
  // JSON integers are taken here. The rest goes through Number, whose limit max keeps the cast to
  // int64_t from overflowing, so max must not be negative. A negative value has to be a JSON
  // number, as Number refuses the text "-1".
  if (value.is_number_integer() && !value.is_number_unsigned()) number = value.get<int64_t>();
  else number = static_cast<int64_t>(Number(value, where, static_cast<uint64_t>(max)));
  // Matters mostly for the lower end: with min -1, a -2 fails here, while a value above max has
  // already failed in Number as "too large".
  if (number < min || number > max) Fail(where, "out of range");
  return number;
}

// The key must be present, since operator[] on a const object does not handle a missing one;
// ForEach tests for it first. The result refers into object and lives no longer than it does.
const json& Array(const json& object, const char* key, const std::string& where) {
  const json& value = object[key];
  if (!value.is_array()) Fail(where + "." + key, "expected an array");
  return value;
}

// The items of an array key, each with its place.
template <typename Visit>
void ForEach(const json& object, const char* key, const std::string& where, Visit&& visit) {
  if (!object.contains(key)) return;
  const json& items = Array(object, key, where);
  // The place handed to visit looks like "<where>.defects[2]", counted from 0, and serves as the
  // prefix for errors inside the item.
  for (size_t i = 0; i < items.size(); ++i) visit(items[i], where + "." + key + "[" + std::to_string(i) + "]");
}

// An absent key gives an empty list, so a caller that wants to keep a default has to test for the
// key itself.
std::vector<uint8_t> ByteList(const json& object, const char* key, size_t maxLength, const std::string& where) {
  std::vector<uint8_t> bytes;
  ForEach(object, key, where, [&](const json& item, const std::string& at) {
    bytes.push_back(static_cast<uint8_t>(Number(item, at, 0xFF)));
  });
  // Checked after the items are read, so a bad entry is reported before an excess of entries.
  if (bytes.size() > maxLength) Fail(where + "." + key, "more than " + std::to_string(maxLength) + " entries");
  return bytes;
}

// maxLength counts bytes, not digits: a limit of 32 allows 64 hex digits. The callers make sure
// that the key exists.
std::vector<uint8_t> HexKey(const json& object, const char* key, size_t maxLength, const std::string& where) {
  const json& value = object[key];
  if (!value.is_string()) Fail(where + "." + key, "expected a text of hex digits");
  std::vector<uint8_t> bytes = HexBytes(value.get<std::string>(), where + "." + key);
  if (bytes.size() > maxLength) Fail(where + "." + key, "more than " + std::to_string(maxLength) + " bytes");
  return bytes;
}

// Names must match exactly, including case. A value that is no text skips the loop and ends in the
// same error as an unknown name.
FirmwareMode ParseMode(const json& value, const std::string& where) {
  const std::pair<const char*, FirmwareMode> modes[] = {
      {"system", FirmwareMode::System}, {"loader", FirmwareMode::Loader}, {"gdp", FirmwareMode::Gdp},
      {"rdt", FirmwareMode::Rdt}};
  if (value.is_string())
    for (const auto& [name, mode] : modes)
      if (value.get<std::string>() == name) return mode;
  Fail(where, "expected \"system\", \"loader\", \"gdp\" or \"rdt\"");
}

// Takes the whole vendor description, not just its RAM part, because the length limit of
// firmwareVersion depends on vendor.firmwareMode.
void ParseRam(const json& value, VendorDescription& vendor, const std::string& where) {
  RamDescription& ram = vendor.ram;
  ExpectKeys(value, where,
             {"firmwareVersion", "dramSize", "dramType", "bankMap", "channelMap", "reservedRatio", "defectRatio",
              "customizeVersion", "customizeFeatureVersion", "patches"});
  // The signature of the firmware mode uses up part of kFirmwareVersionLength, so the scenario's
  // text may fill only what remains.
  ReadText(value, "firmwareVersion", ram.firmwareVersion,
           kFirmwareVersionLength - FirmwareModeSignature(vendor.firmwareMode).size(), where);
  ReadNumber(value, "dramSize", ram.dramSize, where);
  ReadNumber(value, "dramType", ram.dramType, where);
  // The key is tested first because ByteList would return an empty list for an absent one and wipe
  // the default map. A written list replaces the map as a whole.
  if (value.contains("bankMap")) ram.bankMap = ByteList(value, "bankMap", kMapLength, where);
  if (value.contains("channelMap")) ram.channelMap = ByteList(value, "channelMap", kMapLength, where);
  ReadNumber(value, "reservedRatio", ram.reservedRatio, where);
  ReadNumber(value, "defectRatio", ram.defectRatio, where);
  ReadNumber(value, "customizeVersion", ram.customizeVersion, where);
  ReadNumber(value, "customizeFeatureVersion", ram.customizeFeatureVersion, where);
  // Offsets count from the start of the controller RAM image, and a patch may not run past
  // kControllerRamSize.
  if (value.contains("patches")) ram.patches = ParsePatches(value["patches"], kControllerRamSize, where + ".patches");
}

void ParseFlash(const json& value, FlashDescription& flash, const std::string& where) {
  ExpectKeys(value, where,
             {"vendor", "type", "blocksPerDie", "pagesPerBlock", "pageSizeKiB", "diesPerCe", "planes", "ldpcMode",
              "blockAttribute", "channels", "banks", "cesPerPackage", "id", "idExceptions"});
  ReadNumber(value, "vendor", flash.vendor, where);
  ReadNumber(value, "type", flash.type, where);
  ReadNumber(value, "blocksPerDie", flash.blocksPerDie, where);
  ReadNumber(value, "pagesPerBlock", flash.pagesPerBlock, where);
  ReadNumber(value, "pageSizeKiB", flash.pageSizeKiB, where);
  ReadNumber(value, "diesPerCe", flash.diesPerCe, where);
  ReadNumber(value, "planes", flash.planes, where);
  ReadNumber(value, "ldpcMode", flash.ldpcMode, where);
  ReadNumber(value, "blockAttribute", flash.blockAttribute, where);
  ReadNumber(value, "channels", flash.channels, where);
  ReadNumber(value, "banks", flash.banks, where);
  ReadNumber(value, "cesPerPackage", flash.cesPerPackage, where);
  if (value.contains("id")) flash.id = HexKey(value, "id", 32, where);
  ForEach(value, "idExceptions", where, [&](const json& item, const std::string& at) {
    ExpectKeys(item, at, {"channel", "bank", "id"});
    // An exception that leaves out "channel" or "bank" means number 0; only "id" is required.
    uint8_t channel = 0, bank = 0;
    ReadNumber(item, "channel", channel, at);
    ReadNumber(item, "bank", bank, at);
    if (!item.contains("id")) Fail(at, "needs \"id\"");
    // Keyed by the pair of channel and bank, so a second exception for the same pair replaces the
    // first.
    flash.idExceptions[{channel, bank}] = HexKey(item, "id", 32, at);
  });
}

void ParseCodeBlock(const json& value, CodeBlockDescription& codeBlock, const std::string& where) {
  ExpectKeys(value, where, {"blocks", "locations", "flashModel", "fullFirmwareName", "infoPage"});
  if (value.contains("blocks")) {
    // ByteList limits how many copies are listed; the loop below limits which block each one
    // names. So [0, 3] passes, while [4] has a valid length and still fails.
    codeBlock.blocks = ByteList(value, "blocks", kCodeBlockCopies, where);
    for (uint8_t block : codeBlock.blocks)
      if (block >= kCodeBlockCopies) Fail(where + ".blocks", "a code block copy lies in flash block 0 to 3");
  }
  if (value.contains("locations")) {
    // The visitor appends, so locations already present have to go first. An empty "locations"
    // array therefore leaves none, while an absent key keeps what was there.
    codeBlock.locations.clear();
    ForEach(value, "locations", where, [&](const json& item, const std::string& at) {
      ExpectKeys(item, at, {"channel", "bank"});
      // A default-made pair starts as {0, 0}, which is what a left-out "channel" or "bank" amounts
      // to.
      std::pair<uint8_t, uint8_t> location;
      ReadNumber(item, "channel", location.first, at);
      ReadNumber(item, "bank", location.second, at);
      codeBlock.locations.push_back(location);
    });
  }
  ReadText(value, "flashModel", codeBlock.flashModel, 32, where);
  ReadText(value, "fullFirmwareName", codeBlock.fullFirmwareName, 16, where);
  if (value.contains("infoPage")) codeBlock.infoPage = ParsePatches(value["infoPage"], kInfoPageImage, where + ".infoPage");
}

// Takes the object around the list plus the key, so that "defects" and "early" can share it. No
// key of an item is required; those left out keep the initial values of DefectRecord.
std::vector<DefectRecord> ParseDefects(const json& value, const char* key, const std::string& where) {
  std::vector<DefectRecord> records;
  ForEach(value, key, where, [&](const json& item, const std::string& at) {
    ExpectKeys(item, at, {"channel", "ce", "unit", "planeFlags"});
    DefectRecord record;
    ReadNumber(item, "channel", record.channel, at);
    ReadNumber(item, "ce", record.ce, at);
    ReadNumber(item, "unit", record.unit, at);
    ReadNumber(item, "planeFlags", record.planeFlags, at);
    records.push_back(record);
  });
  return records;
}

// Serves both "remaps" and "virtualRemaps", which have the same item format.
std::vector<RemapRecord> ParseRemaps(const json& value, const char* key, const std::string& where) {
  std::vector<RemapRecord> records;
  ForEach(value, key, where, [&](const json& item, const std::string& at) {
    ExpectKeys(item, at, {"channel", "from", "to"});
    RemapRecord record;
    ReadNumber(item, "channel", record.channel, at);
    ReadNumber(item, "from", record.from, at);
    ReadNumber(item, "to", record.to, at);
    records.push_back(record);
  });
  return records;
}

// The hit mask of the channels of a CE, as the firmware sets it: channel c
// of CE i is bit c + (channels x i) mod 32.
uint32_t HitMask(const std::vector<uint8_t>& channels, uint8_t channelCount, uint8_t ce, const std::string& where) {
  uint32_t mask = 0;
  // With 4 channels, CE 1 shifts by 4, so channels 0 and 2 set bits 4 and 6, mask 0x50. The
  // remainder keeps the shift below 32, as a wider one is undefined for a 32-bit value: CE 9 gives
  // 36 mod 32 = 4 again.
  const uint32_t shift = (static_cast<uint32_t>(channelCount) * ce) % 32;
  for (uint8_t channel : channels) {
    // Needed before the shift below, which is undefined from 32 on.
    if (channel >= 32) Fail(where, "a channel of a hit mask is below 32");
    // Bits are joined with OR, so a channel listed twice changes nothing.
    mask |= (uint32_t{1} << channel) << shift;
  }
  return mask;
}

void ParseBadUnits(const json& value, VendorDescription& vendor, const std::string& where) {
  ForEach(value, "badUnits", where, [&](const json& item, const std::string& at) {
    ExpectKeys(item, at, {"ce", "unit", "code", "channels", "mask"});
    BadUnitEntry entry;
    ReadNumber(item, "ce", entry.ce, at);
    ReadNumber(item, "unit", entry.unit, at);
    ReadNumber(item, "code", entry.code, at);
    // The two tests are equal when both keys are present or both are absent, and either case is
    // refused.
    if (item.contains("channels") == item.contains("mask")) Fail(at, "needs exactly one of channels, mask");
    // A written mask is taken as it stands. A channel list is converted with entry.ce and the
    // flash channel count, so "ce" has to be read before this point.
    if (item.contains("mask")) ReadNumber(item, "mask", entry.mask, at);
    else entry.mask = HitMask(ByteList(item, "channels", 32, at), vendor.flash.channels, entry.ce, at + ".channels");
    vendor.badUnits.push_back(entry);
  });
}

void ParseEraseCounts(const json& value, EraseCounts& counts, const std::string& where) {
  ExpectKeys(value, where, {"base", "spread", "exceptions"});
  ReadNumber(value, "base", counts.base, where);
  ReadNumber(value, "spread", counts.spread, where);
  ForEach(value, "exceptions", where, [&](const json& item, const std::string& at) {
    ExpectKeys(item, at, {"unit", "count"});
    uint16_t unit = 0;
    ReadNumber(item, "unit", unit, at);
    // "count" has no default, whereas a left-out "unit" means unit 0.
    if (!item.contains("count")) Fail(at, "needs \"count\"");
    // Signed allows negative counts, and its bounds make the cast to int32_t lossless. A repeated
    // unit keeps the last count.
    counts.exceptions[unit] = static_cast<int32_t>(Signed(item["count"], at + ".count", INT32_MIN, INT32_MAX));
  });
}

void ParseUartLog(const json& value, UartLog& log, const std::string& where) {
  ExpectKeys(value, where, {"chunks", "endNotReady"});
  ForEach(value, "chunks", where, [&](const json& item, const std::string& at) {
    UartChunk chunk;
    // A plain text is the short form of an object that has only "text"; size and notReady then
    // keep their initial values.
    if (item.is_string()) {
      chunk.text = item.get<std::string>();
    } else {
      ExpectKeys(item, at, {"text", "size", "notReady"});
      ReadText(item, "text", chunk.text, 65536, at);
      if (item.contains("size")) chunk.size = static_cast<uint32_t>(Number(item["size"], at + ".size", UINT32_MAX));
      if (item.contains("notReady"))
        chunk.notReady = static_cast<int>(Signed(item["notReady"], at + ".notReady", -1, 100000));
    }
    // Tested before the chunk is added, so 65536 chunks fit, with indexes 0 to 0xFFFF, and the
    // next one fails.
    if (log.chunks.size() > 0xFFFF) Fail(at, "more chunks than a 16-bit index reaches");
    log.chunks.push_back(std::move(chunk));
  });
  // Uses Signed because -1 is an accepted value, which ReadNumber would refuse.
  if (value.contains("endNotReady"))
    log.endNotReady = static_cast<int>(Signed(value["endNotReady"], where + ".endNotReady", -1, 100000));
}

// "noAnswer", "error" or (for a reply) "zeros".
FaultEffect ParseEffect(const json& value, bool reply, const std::string& where) {
  if (value.is_string()) {
    const std::string name = value.get<std::string>();
    if (name == "noAnswer") return FaultEffect::NoAnswer;
    if (name == "error") return FaultEffect::Error;
    // With reply false this name falls through to the error, whose text then leaves "zeros" out of
    // the choices.
    if (name == "zeros" && reply) return FaultEffect::Zeros;
  }
  Fail(where, reply ? "expected \"noAnswer\", \"error\" or \"zeros\"" : "expected \"noAnswer\" or \"error\"");
}

void ParseFaults(const json& value, std::vector<VendorFault>& faults, const std::string& where) {
  ForEach(value, "faults", where, [&](const json& item, const std::string& at) {
    ExpectKeys(item, at, {"subOpcode", "nth", "header", "effect"});
    if (!item.contains("subOpcode")) Fail(at, "needs \"subOpcode\"");
    VendorFault fault;
    ReadNumber(item, "subOpcode", fault.subOpcode, at);
    ReadNumber(item, "nth", fault.nth, at);
    ReadBool(item, "header", fault.header, at);
    // "header" must be read before this line: a fault on the header may not use "zeros", so the
    // flag decides which effects are accepted.
    if (item.contains("effect")) fault.effect = ParseEffect(item["effect"], !fault.header, at + ".effect");
    faults.push_back(fault);
  });
}

void ParseReplyPatches(const json& value, std::vector<ReplyPatch>& replyPatches, const std::string& where) {
  ForEach(value, "replyPatches", where, [&](const json& item, const std::string& at) {
    ExpectKeys(item, at, {"subOpcode", "nth", "patches"});
    if (!item.contains("subOpcode") || !item.contains("patches")) Fail(at, "needs \"subOpcode\" and \"patches\"");
    ReplyPatch patch;
    ReadNumber(item, "subOpcode", patch.subOpcode, at);
    ReadNumber(item, "nth", patch.nth, at);
    // The length of the reply in question is not known here, so the patches are checked against
    // the longest reply allowed.
    patch.patches = ParsePatches(item["patches"], kMaxReplyBytes, at + ".patches");
    replyPatches.push_back(patch);
  });
}

}  // namespace

void ParseVendor(const json& value, VendorDescription& vendor, const std::string& where) {
  ExpectKeys(value, where,
             {"firmwareMode", "refuseEnable", "vendorModeOn", "resetAtCommand", "ram", "flash", "codeBlock",
              "defects", "early", "remaps", "virtualRemaps", "badUnits", "eraseCounts", "psid", "uartLog",
              "faults", "replyPatches"});
  // Read before "ram", which needs the mode for its length limit. The order of the keys in the
  // JSON text plays no part.
  if (value.contains("firmwareMode")) vendor.firmwareMode = ParseMode(value["firmwareMode"], where + ".firmwareMode");
  // Passes false for reply, so a refusal can be "noAnswer" or "error" but not "zeros".
  if (value.contains("refuseEnable"))
    vendor.refuseEnable = ParseEffect(value["refuseEnable"], false, where + ".refuseEnable");
  ReadBool(value, "vendorModeOn", vendor.vendorModeOn, where);
  ReadNumber(value, "resetAtCommand", vendor.resetAtCommand, where);
  if (value.contains("ram")) ParseRam(value["ram"], vendor, where + ".ram");
  if (value.contains("flash")) ParseFlash(value["flash"], vendor.flash, where + ".flash");
  if (value.contains("codeBlock")) ParseCodeBlock(value["codeBlock"], vendor.codeBlock, where + ".codeBlock");
  // These four lists are assigned even when their key is absent, which leaves them empty whatever
  // vendor held before. The bad units, faults and reply patches below are appended instead.
  vendor.defects = ParseDefects(value, "defects", where);
  vendor.early = ParseDefects(value, "early", where);
  vendor.remaps = ParseRemaps(value, "remaps", where);
  vendor.virtualRemaps = ParseRemaps(value, "virtualRemaps", where);
  // Must follow ParseFlash: run earlier, it would build the masks from the initial channel count
  // instead of the scenario's.
  ParseBadUnits(value, vendor, where);
  if (value.contains("eraseCounts")) ParseEraseCounts(value["eraseCounts"], vendor.eraseCounts, where + ".eraseCounts");
  ReadText(value, "psid", vendor.psid, 32, where);
  if (value.contains("uartLog")) ParseUartLog(value["uartLog"], vendor.uartLog, where + ".uartLog");
  // Gets the whole vendor object, as do the other list parsers, because ForEach looks up the key
  // and treats an absent one as an empty list.
  ParseFaults(value, vendor.faults, where);
  ParseReplyPatches(value, vendor.replyPatches, where);
}

}  // namespace sim
