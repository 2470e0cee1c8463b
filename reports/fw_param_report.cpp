/*
 * Decodes blocks of firmware parameters into a record and prints that record as labelled text.
 * Data takes two steps: a Decode function reads little-endian fields at fixed offsets and stores
 * them under string keys, then a Lines function looks the values up by the same keys and sets the
 * order and wording of the output. The overloads at the end take raw bytes and run both steps
 * through a temporary record. No function is told a buffer's length, so the caller must supply
 * blocks long enough for the offsets read.
 */
#include "reports/fw_param_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controller/ssd_parameter.h"
#include "foundation/byteorder.h"
#include "foundation/text.h"
#include "reports/code_names.h"

namespace fwparamreport {

// Each row starts with CR LF and a tab, so the dump can be appended straight to a heading. The
// loop runs to count / 8 inclusive to cover a partial last row: 10 bytes give rows of 8 and 2. An
// exact multiple of 8 ends with one more row start and no bytes, as does a count of 0.
std::string HexDump(const uint8_t* bytes, size_t count) {
  std::string dump;
  for (size_t line = 0; line <= count / 8; ++line) {
    dump += "\r\n\t";
    for (size_t j = 0; j < 8; ++j) {
      const size_t index = 8 * line + j;
      if (index >= count) return dump;
      static constexpr char kDigits[] = "0123456789abcdef";
      const char digits[] = {kDigits[bytes[index] >> 4], kDigits[bytes[index] & 0xF], ' '};
      dump.append(digits, sizeof digits);
    }
  }
  return dump;
}

namespace {

// A named field of a parameter block: its key in the record, its offset and
// width in bytes, little-endian.
struct FieldAt {
  // The text functions look values up by this key, so a key renamed here must be renamed there
  // too, or its line prints 0.
  const char* key;
  size_t offset;
  // 1 or 2; Named reads four bytes for any other width.
  int width;
};

// The last field ends at byte 139, so the block must hold at least 140 bytes.
constexpr FieldAt kIdentifiers[] = {{"pciVid", 128, 2},   {"pciDid", 130, 2},  {"pciSsvid", 132, 2},
                                    {"pciSsid", 134, 2},  {"nvmeVid", 136, 2}, {"nvmeSsvid", 138, 2}};

// Offsets count from the start of the same block whose byte 256 begins the system parameters;
// bytes 7 to 15 are not decoded.
constexpr FieldAt kFlashTiming[] = {{"ifPowerOn", 0, 1},  {"ifAfterPowerOn", 1, 1},      {"freqVal", 2, 2},
                                    {"timingMode", 4, 1}, {"highSpeedSet", 5, 1},        {"outputDriveStrength", 6, 1},
                                    {"typeName", 16, 4}};

// Offsets from the start of the system parameters (byte 256 of the block).
constexpr FieldAt kSystem[] = {
    {"idleFlushTime", 0, 1},           {"refreshFreq", 1, 1},
    {"scanBlockUnit", 180, 2},         {"encodeBlockSlcMode", 3, 1},
    {"dieQnty", 4, 1},                 {"lunQnty", 5, 1},
    {"virCntPerDie", 6, 1},            {"virTblPerDie", 7, 1},
    {"ceShift", 8, 1},                 {"chShift", 9, 1},
    {"scanBlockUnit2", 182, 2},        {"rsvdRate", 92, 2},
    {"defPercentage", 94, 2},          {"closeBlkRefreshThreshold", 96, 2},
    {"headerBlkRefreshThreshold", 98, 2}, {"ceExtendBlock", 100, 2},
    {"idleHandleTime", 102, 2},        {"ldpcReadEmptyThreshold", 112, 2},
    {"hspdCapacity", 114, 2},          {"hspdBlkQnty", 116, 2},
    {"goodSuperBlockNum", 118, 2},     {"codeBlockThreshold", 120, 2},
    {"normalBlkQnty", 122, 2},         {"swlThreshold", 124, 2},
    {"switchEcLimit", 126, 2},         {"nvmeQNumShift", 128, 1},
    {"nvmeQDepth", 130, 2},            {"endurance", 132, 4},
    {"capacitySectorLow", 136, 4},     {"capacitySectorHigh", 140, 4},
    {"readDisturb", 144, 4},           {"functionEnable", 148, 4},
    {"featureSwitches", 152, 4},       {"securitySwitches", 156, 4},
    {"manufactureId", 160, 4},         {"productionId", 164, 4},
    {"customerId", 168, 4},            {"featureId", 172, 4},
    {"readDisturbHead", 176, 4},       {"limitNvmeSpeed", 184, 1},
    {"cutType", 185, 1},               {"lps", 186, 1},
    {"g1Emphasis", 188, 4},            {"g1Amplitude", 192, 4},
    {"g2Emphasis", 196, 4},            {"g2Amplitude", 200, 4},
    {"g3Emphasis", 204, 4},            {"g3Amplitude", 208, 4},
    {"thermalSensorType", 220, 1},     {"maxThermal", 221, 1},
    {"minThermal", 222, 1},            {"throttleMaxDies", 224, 1},
    {"throttleMinDies", 225, 1},       {"throttleLvHigh", 226, 1},
    {"throttleLvMid", 227, 1},         {"thermalReadingBase", 228, 2},
    {"thermalDegreeBase", 230, 2},     {"throttleHyst", 232, 1},
    {"tempDiff", 233, 1},              {"throttleLevel", 234, 1},
    {"curThermal", 235, 1},            {"dynamicCacheOnce", 236, 4},
};

// The index is the bit number in featureSwitches, so the order matters: quickErase, at index 4, is
// bit 4. Bits 11 to 14 are handled apart in DecodeFlashTimingAndSystem.
constexpr const char* kFeatureKeys[] = {"pureSlc",     "pld",         "plp",         "writeProtectAbort",
                                        "quickErase",  "uartOutput",  "powerState0", "powerState1",
                                        "powerState2", "powerState3", "powerState4"};

// Reads the fields of one table from a block, in the table's order. The array's length is deduced
// from the argument, so a field added to a table is decoded without further change here; it
// reaches the text only once a Lines function asks for its key.
template <size_t N>
std::vector<records::NamedValue> Named(const FieldAt (&fields)[N], const uint8_t* block) {
  std::vector<records::NamedValue> values;
  for (const FieldAt& field : fields) {
    const uint8_t* at = block + field.offset;
    const uint32_t value = field.width == 1 ? at[0] : field.width == 2 ? GetLE16(at) : GetLE32(at);
    values.push_back({field.key, value});
  }
  return values;
}

}  // namespace

void DecodeFactoryIdentify(const uint8_t* ram0, records::FirmwareParameters& r) {
  r.factoryRead = true;
  r.dramSize = GetLE32(ram0 + 96);
  r.dramType = GetLE32(ram0 + 100);
  const char* version = reinterpret_cast<const char*>(ram0 + 448);
  // The version has 64 bytes, up to byte 511 of the block. A text that fills them all has no
  // terminator, so strnlen stops the search at the end of the field.
  r.binFileVersion.assign(version, strnlen(version, 64));
}

void DecodeIdentifiers(const uint8_t* logC1, records::FirmwareParameters& r) {
  r.identifiersRead = true;
  r.identifiers = Named(kIdentifiers, logC1);
}

void DecodeFlashTimingAndSystem(const uint8_t* ram512, records::FirmwareParameters& r) {
  // The offsets below and in kSystem count from here. The furthest field, dynamicCacheOnce, takes
  // bytes 236 to 239, so the whole block must hold at least 496 bytes.
  const uint8_t* s = ram512 + 256;
  r.systemRead = true;
  r.flashTiming = Named(kFlashTiming, ram512);
  r.systemParameters = Named(kSystem, s);
  // Three byte arrays lie end to end between the named fields: 8 bytes from 12, 8 from 20 and 64
  // from 28, ending just before rsvdRate at 92.
  std::copy(s + 12, s + 20, r.bankRemap.begin());
  std::copy(s + 20, s + 28, r.channelRemap.begin());
  std::copy(s + 28, s + 92, r.ldrBlock.begin());
  // Four 16-bit values at 104, 106, 108 and 110.
  for (size_t i = 0; i < 4; ++i) r.eraseCountThresholds[i] = GetLE16(s + 104 + 2 * i);
  const uint32_t features = GetLE32(s + 152);
  // The switches are appended one by one, so without this a second decode into the same record
  // would double the list.
  r.features.clear();
  for (int bit = 0; bit < 11; ++bit) r.features.push_back({kFeatureKeys[bit], ((features >> bit) & 1) != 0});
  // These two become entries 11 and 12 of the list although they are bits 13 and 14;
  // FlashTimingAndSystemLines labels switches by position, so they must follow the eleven above.
  r.features.push_back({"aspmL1_1", ((features >> 13) & 1) != 0});
  r.features.push_back({"aspmL1_2", ((features >> 14) & 1) != 0});
  static const char* const kAspm[] = {"Disable", "L0s", "L1", "L0s & L1"};  // bit 11 then bit 12
  // Bit 11 is the high bit of the index and bit 12 the low one, the reverse of their order in the
  // word. Switches of 0x800 give index 2, "L1"; 0x1000 gives index 1, "L0s"; 0x1800 gives index 3,
  // both.
  r.aspm = kAspm[((features >> 11) & 1) << 1 | ((features >> 12) & 1)];
  const uint32_t security = GetLE32(s + 156);
  // The two lowest bits are a number from 0 to 3, the next three are switches. A word of 0x0D
  // gives type 1 with aes and ieee on and sm4 off.
  r.securityType = security & 3;
  r.security = {{"aes", ((security >> 2) & 1) != 0}, {"ieee", ((security >> 3) & 1) != 0},
                {"sm4", ((security >> 4) & 1) != 0}};
}

// Copies three adjacent tables of 64, 128 and 32 bytes, 224 in all. std::copy checks no bounds, so
// the record's arrays must be at least that long.
void DecodeParamTables(const uint8_t* ram1024, records::FirmwareParameters& r) {
  r.tablesRead = true;
  std::copy(ram1024, ram1024 + 64, r.die2CeCh.begin());
  std::copy(ram1024 + 64, ram1024 + 192, r.ceCh2Die.begin());
  std::copy(ram1024 + 192, ram1024 + 224, r.dpdParamCom.begin());
}

namespace {

// The value of a named field of the record (0 for a key it does not hold).
uint32_t ValueOf(const std::vector<records::NamedValue>& values, const char* key) {
  // Keys are compared by their text, since the decoder's tables and the text functions spell them
  // in separate literals. A missing key and a stored 0 look the same to the caller.
  for (const records::NamedValue& v : values)
    if (std::strcmp(v.key, key) == 0) return v.value;
  return 0;
}

const char* Switch(bool enabled) { return enabled ? "Enable" : "Disable"; }

}  // namespace

// Prints what the record holds without looking at factoryRead; whether the block was read is for
// the caller to check.
std::vector<std::string> FactoryIdentifyLines(const records::FirmwareParameters& r) {
  return {
      "g_factory_identify:",
      StringPrintf("  DramSize : 0x%x", r.dramSize),
      StringPrintf("  DramType : 0x%x", r.dramType),
      "  Bin_File_Version : " + r.binFileVersion,
  };
}

std::vector<std::string> IdentifierLines(const records::FirmwareParameters& r) {
  // Pairs of printed label and record key. The output follows this order, not the order of the
  // values in the record.
  static const char* const kLabels[][2] = {{"PCI-VID", "pciVid"},     {"PCI-DID", "pciDid"},   {"PCI-SSVID", "pciSsvid"},
                                           {"PCI-SSID", "pciSsid"},   {"NVMe-VID", "nvmeVid"}, {"NVMe-SSVID", "nvmeSsvid"}};
  std::vector<std::string> lines;
  for (const auto& label : kLabels) lines.push_back(StringPrintf("  %s : 0x%x", label[0], ValueOf(r.identifiers, label[1])));
  return lines;
}

std::vector<std::string> FlashTimingAndSystemLines(const records::FirmwareParameters& r) {
  // Two lookups because the record keeps flash timing and system parameters in separate lists; a
  // key asked of the wrong one would give 0.
  auto t = [&](const char* key) { return ValueOf(r.flashTiming, key); };
  auto s = [&](const char* key) { return ValueOf(r.systemParameters, key); };
  // "  <label> : 0x<value>" of a field of the system parameters.
  auto line = [&](const char* label, const char* key) { return StringPrintf("  %s : 0x%x", label, s(key)); };
  const auto& bank = r.bankRemap;
  const auto& ch = r.channelRemap;
  const auto& ecnt = r.eraseCountThresholds;
  // The order and labels of the output are fixed here, independent of the order in kSystem. Values
  // are in hex except capacitySectorHigh, which is decimal: 16 prints as 16, not 0x10. The LDR
  // block is a single entry of this vector that holds its own line breaks. The raw featureSwitches
  // and securitySwitches words are not printed; their bits follow below by name.
  std::vector<std::string> lines = {
      "g_flash_timing:",
      StringPrintf("  If Power On : 0x%x", t("ifPowerOn")),
      StringPrintf("  If After Power On : 0x%x", t("ifAfterPowerOn")),
      StringPrintf("  Freq Val : 0x%x", t("freqVal")),
      StringPrintf("  Timing Mode : 0x%x", t("timingMode")),
      StringPrintf("  High Speed Set : 0x%x", t("highSpeedSet")),
      StringPrintf("  Output Drive Strength : 0x%x", t("outputDriveStrength")),
      StringPrintf("  Type Name : 0x%x", t("typeName")),
      "g_dpd_param_sys:",
      line("Idle Flush Time", "idleFlushTime"),
      line("Refresh Freq", "refreshFreq"),
      line("Scan Block Unit", "scanBlockUnit"),
      line("Encode Block Slc Mode", "encodeBlockSlcMode"),
      StringPrintf("  DieQnty : 0x%x  LunQnty : 0x%x", s("dieQnty"), s("lunQnty")),
      StringPrintf("  VirCntPerDie : 0x%x  bVirTblPerDie : 0x%x", s("virCntPerDie"), s("virTblPerDie")),
      line("Ce Shift", "ceShift"),
      line("Ch Shift", "chShift"),
      line("Scan Block Unit2", "scanBlockUnit2"),
      StringPrintf("  Bank Remap[8] : 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x", bank[0], bank[1], bank[2], bank[3],
                   bank[4], bank[5], bank[6], bank[7]),
      StringPrintf("  Ch Remap[8] : 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x", ch[0], ch[1], ch[2], ch[3], ch[4], ch[5],
                   ch[6], ch[7]),
      "  LDR Block[64] :" + HexDump(r.ldrBlock.data(), r.ldrBlock.size()),
      line("Rsvd Rate", "rsvdRate"),
      line("Def Percentage", "defPercentage"),
      line("Close Blk Refresh Threshold", "closeBlkRefreshThreshold"),
      line("Header Blk Refresh Threshold", "headerBlkRefreshThreshold"),
      line("Ce Extend Block", "ceExtendBlock"),
      line("Idle Handle Time", "idleHandleTime"),
      StringPrintf("  Ecnt Thrshd 0~3 : 0x%x 0x%x 0x%x 0x%x", ecnt[0], ecnt[1], ecnt[2], ecnt[3]),
      line("Ldpc Read Empty Threshold", "ldpcReadEmptyThreshold"),
      line("Hspd Capacity", "hspdCapacity"),
      line("Hspd Blk Qnty", "hspdBlkQnty"),
      line("Good Super Block Num", "goodSuperBlockNum"),
      line("Code Block Threshold", "codeBlockThreshold"),
      line("Normal Blk Qnty", "normalBlkQnty"),
      line("SWL Threshold", "swlThreshold"),
      line("Switch Ec Limit", "switchEcLimit"),
      line("NVMe QNum Shift", "nvmeQNumShift"),
      line("NVMe QDepth", "nvmeQDepth"),
      line("Endurance", "endurance"),
      line("Capacity Sector Low", "capacitySectorLow"),
      StringPrintf("  Capacity Sector High : %u", s("capacitySectorHigh")),
      line("Read Disturb", "readDisturb"),
      line("Function Enable", "functionEnable"),
      line("Manufacture ID", "manufactureId"),
      line("Production ID", "productionId"),
      line("Customer ID", "customerId"),
      line("Feature ID", "featureId"),
      line("Read Disturb Head", "readDisturbHead"),
      line("Limit NVMe Speed", "limitNvmeSpeed"),
      line("Cut Type", "cutType"),
      line("LPS", "lps"),
      line("G1Emphasis", "g1Emphasis"),
      line("G1Amplitude", "g1Amplitude"),
      line("G2Emphasis", "g2Emphasis"),
      line("G2Amplitude", "g2Amplitude"),
      line("G3Emphasis", "g3Emphasis"),
      line("G3Amplitude", "g3Amplitude"),
      line("Thermal Sensor Type", "thermalSensorType"),
      line("Max Thermal", "maxThermal"),
      line("Min Thermal", "minThermal"),
      line("Throttle MaxDies", "throttleMaxDies"),
      line("Throttle MinDies", "throttleMinDies"),
      line("Throttle LvHigh", "throttleLvHigh"),
      line("Throttle LvMid", "throttleLvMid"),
      line("Thermal Reading Base", "thermalReadingBase"),
      line("Thermal Degree Base", "thermalDegreeBase"),
      line("Throttle HYST", "throttleHyst"),
      line("Temp Diff", "tempDiff"),
      line("Throttle Level", "throttleLevel"),
      StringPrintf(" Cur Thermal : 0x%x", s("curThermal")),  // one blank, as the firmware tool writes it
      line("Dynamic Cache Once", "dynamicCacheOnce"),
  };
  // The switches in the record's order: the eleven of bits 0 to 10, then ASPM L1.1 and L1.2.
  static const char* const kFeatureLabels[] = {"  Pure SLC : ",       "  PLD : ",
                                               "  PLP : ",            "  Write Protect Abort: ",
                                               "  Quick Erase : ",    "  Uart Output : ",
                                               "  Power State 0 : ",  "  Power State 1  : ",
                                               "  Power State 2  : ", "  Power State 3  : ",
                                               "  Power State 4  : ", "  ASPM Support L1.1  : ",
                                               "  ASPM Support L1.2  : "};
  lines.push_back("FW Feature Setting");
  // The limit of 13 is the number of labels, so a longer list can't index past them; a shorter one
  // prints only what it has.
  for (size_t i = 0; i < r.features.size() && i < 13; ++i) {
    // The ASPM text is no entry of the list, so it is slipped in before entry 11, the L1.1 switch.
    // A list of eleven entries or fewer prints no ASPM line.
    if (i == 11) lines.push_back("  ASPM Support : " + r.aspm);
    lines.push_back(std::string(kFeatureLabels[i]) + Switch(r.features[i].enabled));
  }
  static const char* const kSecurityLabels[] = {"  AES : ", "  IEEE : ", "  SM4 : "};
  lines.push_back("Securty Setting");
  // The decoder already masks the type; masking again keeps the index within 0 to 3 for a record
  // filled in some other way.
  lines.push_back(std::string("  ") + codenames::kSecurityTypes[r.securityType & 3]);
  for (size_t i = 0; i < r.security.size() && i < 3; ++i)
    lines.push_back(std::string(kSecurityLabels[i]) + Switch(r.security[i].enabled));
  return lines;
}

// Each table is one entry with line breaks inside it, because HexDump starts its rows itself. A
// caller that counts or indents entries must not take one for a single line of text.
std::vector<std::string> ParamTableLines(const records::FirmwareParameters& r) {
  return {
      "param_tab:",
      "  Die_2_CeCh Table:" + HexDump(r.die2CeCh.data(), r.die2CeCh.size()),
      "  CeCh_2_Die Table:" + HexDump(r.ceCh2Die.data(), r.ceCh2Die.size()),
      "  g_dpd_param_com Table:" + HexDump(r.dpdParamCom.data(), r.dpdParamCom.size()),
  };
}

// Chosen over the record version by its argument type. It decodes this one block into a fresh
// record, and the lines are returned by value, so nothing refers to the record afterwards. The
// block must hold 512 bytes.
std::vector<std::string> FactoryIdentifyLines(const uint8_t* ram0) {
  records::FirmwareParameters record;
  DecodeFactoryIdentify(ram0, record);
  return FactoryIdentifyLines(record);
}

std::vector<std::string> IdentifierLines(const uint8_t* logC1) {
  records::FirmwareParameters record;
  DecodeIdentifiers(logC1, record);
  return IdentifierLines(record);
}

// Flash timing and system parameters are decoded from one block in a single call, so the pointer
// must be to the start of the block, not to its byte 256.
std::vector<std::string> FlashTimingAndSystemLines(const uint8_t* ram512) {
  records::FirmwareParameters record;
  DecodeFlashTimingAndSystem(ram512, record);
  return FlashTimingAndSystemLines(record);
}

std::vector<std::string> ParamTableLines(const uint8_t* ram1024) {
  records::FirmwareParameters record;
  DecodeParamTables(ram1024, record);
  return ParamTableLines(record);
}

}  // namespace fwparamreport
