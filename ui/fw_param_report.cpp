#include "ui/fw_param_report.h"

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

std::vector<std::string> FactoryIdentifyLines(const uint8_t* ram0) {
  const char* version = reinterpret_cast<const char*>(ram0 + 448);
  return {
      "g_factory_identify:",
      StringPrintf("  DramSize : 0x%x", GetLE32(ram0 + 96)),
      StringPrintf("  DramType : 0x%x", GetLE32(ram0 + 100)),
      "  Bin_File_Version : " + std::string(version, strnlen(version, 64)),
  };
}

std::vector<std::string> IdentifierLines(const uint8_t* c1) {
  return {
      StringPrintf("  PCI-VID : 0x%x", GetLE16(c1 + 128)),   StringPrintf("  PCI-DID : 0x%x", GetLE16(c1 + 130)),
      StringPrintf("  PCI-SSVID : 0x%x", GetLE16(c1 + 132)), StringPrintf("  PCI-SSID : 0x%x", GetLE16(c1 + 134)),
      StringPrintf("  NVMe-VID : 0x%x", GetLE16(c1 + 136)),  StringPrintf("  NVMe-SSVID : 0x%x", GetLE16(c1 + 138)),
  };
}

std::vector<std::string> FlashTimingAndSystemLines(const uint8_t* ram512) {
  const uint8_t* t = ram512;
  const uint8_t* s = ram512 + 256;
  // "  <name> : 0x<value>" of a field of the system parameters.
  auto u8 = [&](const char* name, size_t at) { return StringPrintf("  %s : 0x%x", name, s[at]); };
  auto u16 = [&](const char* name, size_t at) { return StringPrintf("  %s : 0x%x", name, GetLE16(s + at)); };
  auto u32 = [&](const char* name, size_t at) { return StringPrintf("  %s : 0x%x", name, GetLE32(s + at)); };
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
  lines.push_back(std::string("  ASPM Support : ") + kAspm[((features >> 11) & 1) << 1 | ((features >> 12) & 1)]);
  lines.push_back(std::string("  ASPM Support L1.1  : ") + Switch(features, 13));
  lines.push_back(std::string("  ASPM Support L1.2  : ") + Switch(features, 14));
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

}  // namespace fwparamreport

int ShowFWParamInfo(ui::MainFormLayout& form, uint8_t instance, const RefreshContext& refresh, uint8_t* buffer) {
  using namespace fwparamreport;
  ui::Memo& memo = form.FwInfoMemo;
  auto add = [&memo](std::vector<std::string> lines) {
    for (std::string& line : lines) memo.Add(std::move(line));
  };
  std::memset(buffer, 0, 4);
  if (VC_LDR_CmdReadRam(instance, buffer, 1, 0) == 1) add(FactoryIdentifyLines(buffer));
  std::memset(buffer, 0, kWorkBufferSize);
  if (GetLogPage(instance, buffer, 0xC1, 1024) == 1) add(IdentifierLines(buffer));
  if (VC_LDR_CmdReadRam(instance, buffer, 1, 512) == 1) add(FlashTimingAndSystemLines(buffer));
  if (VC_LDR_CmdReadRam(instance, buffer, 1, 1024) == 1) add(ParamTableLines(buffer));
  AppendReportSection(refresh, "FW Param Info\n", memo.Text());
  return 1;
}
