/*
 * Reads four blocks of firmware parameters from a drive and gives each one twice: as text lines
 * for the memo and as values in a record. ShowFWParamInfo drives it: after each successful read it
 * passes the shared buffer to a Lines function and to the matching Decode function before the next
 * read overwrites it. The two sides use the same byte offsets but hold them separately, so a
 * change of layout has to be made in both. A block that cannot be read is skipped and noted, and
 * the others are still tried.
 */
#include "ui/fw_param_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controller/ssd_parameter.h"
#include "foundation/byteorder.h"
#include "foundation/text.h"
#include "transport/admin_dispatch.h"
#include "ui/report_files.h"
#include "vendor_protocol/vendor_commands.h"

namespace fwparamreport {

namespace {

const char* Switch(uint32_t word, int bit) { return (word >> bit) & 1 ? "Enable" : "Disable"; }

}  // namespace

std::string HexDump(const uint8_t* bytes, size_t count) {
  std::string dump;
  // The bound includes count / 8, which gives one more line than the full ones, for the remainder:
  // 10 bytes make a line of 8 and one of 2. When count is a multiple of 8 that line is empty, so
  // 64 bytes end in a bare break and tab.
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

// ram0 must hold 512 bytes: the version text starts at 448 and may fill 64, which ends exactly at
// 512 with no zero byte needed.
std::vector<std::string> FactoryIdentifyLines(const uint8_t* ram0) {
  const char* version = reinterpret_cast<const char*>(ram0 + 448);
  return {
      "g_factory_identify:",
      StringPrintf("  DramSize : 0x%x", GetLE32(ram0 + 96)),
      StringPrintf("  DramType : 0x%x", GetLE32(ram0 + 100)),
      "  Bin_File_Version : " + std::string(version, strnlen(version, 64)),
  };
}

// The six fields lie side by side from byte 128 as 16-bit little-endian values, so bytes 34h 12h
// show as 0x1234.
std::vector<std::string> IdentifierLines(const uint8_t* c1) {
  return {
      StringPrintf("  PCI-VID : 0x%x", GetLE16(c1 + 128)),   StringPrintf("  PCI-DID : 0x%x", GetLE16(c1 + 130)),
      StringPrintf("  PCI-SSVID : 0x%x", GetLE16(c1 + 132)), StringPrintf("  PCI-SSID : 0x%x", GetLE16(c1 + 134)),
      StringPrintf("  NVMe-VID : 0x%x", GetLE16(c1 + 136)),  StringPrintf("  NVMe-SSVID : 0x%x", GetLE16(c1 + 138)),
  };
}

std::vector<std::string> FlashTimingAndSystemLines(const uint8_t* ram512) {
  const uint8_t* t = ram512;
  // The system parameters start halfway through the block, and their offsets count from here: Rsvd
  // Rate at 92 is byte 348 of the block. The last one read, a 32-bit value at 236, ends at byte
  // 496, inside the 512.
  const uint8_t* s = ram512 + 256;
  // "  <name> : 0x<value>" of a field of the system parameters.
  auto u8 = [&](const char* name, size_t at) { return StringPrintf("  %s : 0x%x", name, s[at]); };
  auto u16 = [&](const char* name, size_t at) { return StringPrintf("  %s : 0x%x", name, GetLE16(s + at)); };
  auto u32 = [&](const char* name, size_t at) { return StringPrintf("  %s : 0x%x", name, GetLE32(s + at)); };
  // The lines follow a display order rather than the byte order, so offsets 180 and 182 appear
  // among the low ones. Capacity Sector High is the one value printed in decimal.
  std::vector<std::string> lines = {
      "g_flash_timing:",
      StringPrintf("  If Power On : 0x%x", t[0]),
      StringPrintf("  If After Power On : 0x%x", t[1]),
      StringPrintf("  Freq Val : 0x%x", GetLE16(t + 2)),
      StringPrintf("  Timing Mode : 0x%x", t[4]),
      StringPrintf("  High Speed Set : 0x%x", t[5]),
      StringPrintf("  Output Drive Strength : 0x%x", t[6]),
      StringPrintf("  Type Name : 0x%x", GetLE32(t + 16)),
      "g_dpd_param_sys:",
      u8("Idle Flush Time", 0),
      u8("Refresh Freq", 1),
      u16("Scan Block Unit", 180),
      u8("Encode Block Slc Mode", 3),
      StringPrintf("  DieQnty : 0x%x  LunQnty : 0x%x", s[4], s[5]),
      StringPrintf("  VirCntPerDie : 0x%x  bVirTblPerDie : 0x%x", s[6], s[7]),
      u8("Ce Shift", 8),
      u8("Ch Shift", 9),
      u16("Scan Block Unit2", 182),
      StringPrintf("  Bank Remap[8] : 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x", s[12], s[13], s[14], s[15], s[16], s[17],
             s[18], s[19]),
      StringPrintf("  Ch Remap[8] : 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x", s[20], s[21], s[22], s[23], s[24], s[25],
             s[26], s[27]),
      "  LDR Block[64] :" + HexDump(s + 28, 64),
      u16("Rsvd Rate", 92),
      u16("Def Percentage", 94),
      u16("Close Blk Refresh Threshold", 96),
      u16("Header Blk Refresh Threshold", 98),
      u16("Ce Extend Block", 100),
      u16("Idle Handle Time", 102),
      StringPrintf("  Ecnt Thrshd 0~3 : 0x%x 0x%x 0x%x 0x%x", GetLE16(s + 104), GetLE16(s + 106), GetLE16(s + 108),
             GetLE16(s + 110)),
      u16("Ldpc Read Empty Threshold", 112),
      u16("Hspd Capacity", 114),
      u16("Hspd Blk Qnty", 116),
      u16("Good Super Block Num", 118),
      u16("Code Block Threshold", 120),
      u16("Normal Blk Qnty", 122),
      u16("SWL Threshold", 124),
      u16("Switch Ec Limit", 126),
      u8("NVMe QNum Shift", 128),
      u16("NVMe QDepth", 130),
      u32("Endurance", 132),
      u32("Capacity Sector Low", 136),
      StringPrintf("  Capacity Sector High : %u", GetLE32(s + 140)),
      u32("Read Disturb", 144),
      u32("Function Enable", 148),
      u32("Manufacture ID", 160),
      u32("Production ID", 164),
      u32("Customer ID", 168),
      u32("Feature ID", 172),
      u32("Read Disturb Head", 176),
      u8("Limit NVMe Speed", 184),
      u8("Cut Type", 185),
      u8("LPS", 186),
      u32("G1Emphasis", 188),
      u32("G1Amplitude", 192),
      u32("G2Emphasis", 196),
      u32("G2Amplitude", 200),
      u32("G3Emphasis", 204),
      u32("G3Amplitude", 208),
      u8("Thermal Sensor Type", 220),
      u8("Max Thermal", 221),
      u8("Min Thermal", 222),
      u8("Throttle MaxDies", 224),
      u8("Throttle MinDies", 225),
      u8("Throttle LvHigh", 226),
      u8("Throttle LvMid", 227),
      u16("Thermal Reading Base", 228),
      u16("Thermal Degree Base", 230),
      u8("Throttle HYST", 232),
      u8("Temp Diff", 233),
      u8("Throttle Level", 234),
      StringPrintf(" Cur Thermal : 0x%x", s[235]),  // one blank, as the firmware tool writes it
      u32("Dynamic Cache Once", 236),
  };
  // One word of switches: bits 0 to 10 take the labels below in order, bits 11 and 12 form the
  // ASPM choice, and 13 and 14 stand alone. A value of 2005h enables Pure SLC, PLP and ASPM L1.1.
  const uint32_t features = GetLE32(s + 152);
  static const char* const kFeatureLabels[] = {"  Pure SLC : ",       "  PLD : ",
                                               "  PLP : ",            "  Write Protect Abort: ",
                                               "  Quick Erase : ",    "  Uart Output : ",
                                               "  Power State 0 : ",  "  Power State 1  : ",
                                               "  Power State 2  : ", "  Power State 3  : ",
                                               "  Power State 4  : "};
  lines.push_back("FW Feature Setting");
  for (int bit = 0; bit < 11; ++bit) lines.push_back(std::string(kFeatureLabels[bit]) + Switch(features, bit));
  static const char* const kAspm[] = {"Disable", "L0s", "L1", "L0s & L1"};  // bit 11 then bit 12
  // Bit 11 is the high bit of the index, bit 12 the low one: 0800h gives index 2, L1, and 1000h
  // gives index 1, L0s.
  lines.push_back(std::string("  ASPM Support : ") + kAspm[((features >> 11) & 1) << 1 | ((features >> 12) & 1)]);
  lines.push_back(std::string("  ASPM Support L1.1  : ") + Switch(features, 13));
  lines.push_back(std::string("  ASPM Support L1.2  : ") + Switch(features, 14));
  // The low two bits pick one of four texts, so the index cannot leave the table; bits 2 to 4 are
  // separate switches. A value of 6 shows TCG OPAL and AES enabled.
  const uint32_t security = GetLE32(s + 156);
  static const char* const kSecurityTypes[] = {"  Disable Security Function", "  ATA Security Enable",
                                               "  TCG OPAL Enable", "  This Type Is Not Exsit"};
  lines.push_back("Securty Setting");
  lines.push_back(kSecurityTypes[security & 3]);
  lines.push_back(std::string("  AES : ") + Switch(security, 2));
  lines.push_back(std::string("  IEEE : ") + Switch(security, 3));
  lines.push_back(std::string("  SM4 : ") + Switch(security, 4));
  return lines;
}

std::vector<std::string> ParamTableLines(const uint8_t* ram1024) {
  return {
      "param_tab:",
      "  Die_2_CeCh Table:" + HexDump(ram1024, 64),
      "  CeCh_2_Die Table:" + HexDump(ram1024 + 64, 128),
      "  g_dpd_param_com Table:" + HexDump(ram1024 + 192, 32),
  };
}

namespace {

// A named field of a parameter block: its key in the record, its offset and
// width in bytes, little-endian.
struct FieldAt {
  const char* key;
  size_t offset;
  // 1 or 2; Named reads any other width as 4 bytes.
  int width;
};

constexpr FieldAt kIdentifiers[] = {{"pciVid", 128, 2},   {"pciDid", 130, 2},  {"pciSsvid", 132, 2},
                                    {"pciSsid", 134, 2},  {"nvmeVid", 136, 2}, {"nvmeSsvid", 138, 2}};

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

// The position is the bit number in the feature word, so the order must match kFeatureLabels and
// the count the loop up to 11 in DecodeFlashTimingAndSystem.
constexpr const char* kFeatureKeys[] = {"pureSlc",     "pld",         "plp",         "writeProtectAbort",
                                        "quickErase",  "uartOutput",  "powerState0", "powerState1",
                                        "powerState2", "powerState3", "powerState4"};

// Turns a field table into key and value pairs in table order. N comes from the array itself, so a
// new row in a table is picked up without another change.
template <size_t N>
std::vector<records::NamedValue> Named(const FieldAt (&fields)[N], const uint8_t* block) {
  std::vector<records::NamedValue> values;
  for (const FieldAt& field : fields) {
    const uint8_t* at = block + field.offset;
    // freqVal at offset 2 with bytes 2Ch 01h gives 012Ch, 300.
    const uint32_t value = field.width == 1 ? at[0] : field.width == 2 ? GetLE16(at) : GetLE32(at);
    values.push_back({field.key, value});
  }
  return values;
}

}  // namespace

// The caller runs this only after a successful read: factoryRead is set without looking at the
// bytes, and ShowFWParamInfo later uses it to tell which blocks arrived.
void DecodeFactoryIdentify(const uint8_t* ram0, records::FirmwareParameters& r) {
  r.factoryRead = true;
  r.dramSize = GetLE32(ram0 + 96);
  r.dramType = GetLE32(ram0 + 100);
  const char* version = reinterpret_cast<const char*>(ram0 + 448);
  r.binFileVersion.assign(version, strnlen(version, 64));
}

void DecodeIdentifiers(const uint8_t* logC1, records::FirmwareParameters& r) {
  r.identifiersRead = true;
  r.identifiers = Named(kIdentifiers, logC1);
}

// Fills the same items as FlashTimingAndSystemLines. Fields that are arrays are left out of
// kSystem and copied separately; the two switch words are kept raw in kSystem and also split into
// named bits.
void DecodeFlashTimingAndSystem(const uint8_t* ram512, records::FirmwareParameters& r) {
  const uint8_t* s = ram512 + 256;
  r.systemRead = true;
  r.flashTiming = Named(kFlashTiming, ram512);
  r.systemParameters = Named(kSystem, s);
  // std::copy does not check the room at the other end: bankRemap and channelRemap need at least 8
  // elements each and ldrBlock 64.
  std::copy(s + 12, s + 20, r.bankRemap.begin());
  std::copy(s + 20, s + 28, r.channelRemap.begin());
  std::copy(s + 28, s + 92, r.ldrBlock.begin());
  for (size_t i = 0; i < 4; ++i) r.eraseCountThresholds[i] = GetLE16(s + 104 + 2 * i);
  const uint32_t features = GetLE32(s + 152);
  // push_back appends, so without this a second decode into the same record would double the list.
  r.features.clear();
  for (int bit = 0; bit < 11; ++bit) r.features.push_back({kFeatureKeys[bit], ((features >> bit) & 1) != 0});
  r.features.push_back({"aspmL1_1", ((features >> 13) & 1) != 0});
  r.features.push_back({"aspmL1_2", ((features >> 14) & 1) != 0});
  static const char* const kAspm[] = {"Disable", "L0s", "L1", "L0s & L1"};  // bit 11 then bit 12
  r.aspm = kAspm[((features >> 11) & 1) << 1 | ((features >> 12) & 1)];
  const uint32_t security = GetLE32(s + 156);
  r.securityType = security & 3;
  r.security = {{"aes", ((security >> 2) & 1) != 0}, {"ieee", ((security >> 3) & 1) != 0},
                {"sm4", ((security >> 4) & 1) != 0}};
}

// The destinations need room for 64, 128 and 32 elements, the sizes of the three tables.
void DecodeParamTables(const uint8_t* ram1024, records::FirmwareParameters& r) {
  r.tablesRead = true;
  std::copy(ram1024, ram1024 + 64, r.die2CeCh.begin());
  std::copy(ram1024 + 64, ram1024 + 192, r.ceCh2Die.begin());
  std::copy(ram1024 + 192, ram1024 + 224, r.dpdParamCom.begin());
}

}  // namespace fwparamreport

// Makes four independent reads into one buffer, which must hold kWorkBufferSize bytes because all
// of it is cleared on the way. report may be null: the lines are still shown, and the record is
// thrown away. The result is 1 however many reads fail, so a caller learns of failures from the
// report.
int ShowFWParamInfo(ui::MainFormLayout& form, uint8_t instance, const RefreshContext& refresh, uint8_t* buffer,
                    records::DriveReport* report) {
  using namespace fwparamreport;
  ui::Memo& memo = form.FwInfoMemo;
  auto add = [&memo](std::vector<std::string> lines) {
    for (std::string& line : lines) memo.Add(std::move(line));
  };
  records::FirmwareParameters own;
  // A null report gets a local record, so the decoders need no test of their own.
  records::FirmwareParameters& record = report ? report->firmware : own;
  // Cleared first so that values of an earlier drive or refresh cannot stay behind a failed read;
  // Read() has to follow, as this assignment replaces the whole record.
  record = records::FirmwareParameters{};
  record.Read();
  auto failed = [report](const char* command) {
    if (report) report->failedCommands.push_back(command);
  };
  std::memset(buffer, 0, 4);
  if (VC_LDR_CmdReadRam(instance, buffer, 1, 0) == 1) {
    add(FactoryIdentifyLines(buffer));
    DecodeFactoryIdentify(buffer, record);
  } else {
    failed("VC_LDR_CmdReadRam address 0");
  }
  std::memset(buffer, 0, kWorkBufferSize);
  if (GetLogPage(instance, buffer, 0xC1, 1024) == 1) {
    add(IdentifierLines(buffer));
    DecodeIdentifiers(buffer, record);
  } else {
    failed("Get Log Page C1h");
  }
  if (VC_LDR_CmdReadRam(instance, buffer, 1, 512) == 1) {
    add(FlashTimingAndSystemLines(buffer));
    DecodeFlashTimingAndSystem(buffer, record);
  } else {
    failed("VC_LDR_CmdReadRam address 512");
  }
  if (VC_LDR_CmdReadRam(instance, buffer, 1, 1024) == 1) {
    add(ParamTableLines(buffer));
    DecodeParamTables(buffer, record);
  } else {
    failed("VC_LDR_CmdReadRam address 1024");
  }
  // Only a complete miss fails the record; after a partial one the four read flags and
  // failedCommands say what is absent.
  if (!record.factoryRead && !record.identifiersRead && !record.systemRead && !record.tablesRead)
    record.Fail("none of the firmware parameter blocks could be read");
  // The memo is never cleared here, so the section holds whatever text it had before as well as
  // the new lines.
  AppendReportSection(refresh, "FW Param Info\n", memo.Text());
  return 1;
}
