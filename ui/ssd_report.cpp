#include "ui/ssd_report.h"

#include <array>
#include <cinttypes>
#include <cstring>
#include <string>

#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "foundation/byteorder.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "ui/report_files.h"
#include "vendor_protocol/firmware_mode.h"
#include "vendor_protocol/vendor_commands.h"

namespace {

constexpr uint16_t kFullNamePage = 0x29;
constexpr size_t kFullNameOffset = 0x380;
constexpr size_t kFullNameLength = 16;
constexpr size_t kPsidLength = 32;
constexpr size_t kMaxFlashIdBytes = 8;

// A device text up to its first zero byte, never past its field.
std::string Bounded(const void* text, size_t field) {
  const char* bytes = static_cast<const char*>(text);
  return std::string(bytes, strnlen(bytes, field));
}

// A code's name, or "Unknown(code)" for a code the table does not name.
template <size_t N>
std::string NameOf(const std::array<const char*, N>& names, uint8_t code) {
  return code < N ? names[code] : StringPrintf("Unknown(%d)", code);
}

constexpr std::array<const char*, 7> kFlashVendors = {"Micron", "Samsung", "Toshiba", "Hynix",
                                                      "Intel",  "SanDisk", "Cyxx"};
constexpr std::array<const char*, 3> kFlashTypes = {"SLC", "MLC", "TLC"};
constexpr std::array<const char*, 5> kLdpcModes = {"N/A", "LDPC Rate 1", "LDPC Rate 2", "LDPC Rate 3",
                                                   "LDPC Rate 4"};

// What the setting lines show besides the parameter readout, read from the
// drive in the order the report asks for it.
ssdreport::DriveTexts ReadDriveTexts(const DriveContext& drive, uint8_t* buffer) {
  const uint8_t instance = drive.instance;
  ssdreport::DriveTexts texts;
  if (VP_ReadIdentify(instance, buffer, 0)) {
    TracePrint("######### - pNVMeIdentify->NSZE is %" PRIu32 "\n", static_cast<uint32_t>(GetLE64(buffer)));
    ssdreport::DecodeNamespace(buffer, texts);
    TracePrint("######### - pNVMeIdentify->NGUID is %s\n", texts.nguid.c_str());
  }
  uint8_t psid[512] = {};
  if (VC_SYS_GetPSID(instance, psid) == 1)
    texts.psid = ssdreport::BoundedText(psid, kPsidLength);
  else
    TracePrint("FAIL!!! Can't get PSID.");
  // A name that could not be read shows empty, not the bytes of whatever
  // page the walk read last.
  if (VP_GetFullFWName(drive, buffer))
    texts.fullFirmwareName = ssdreport::BoundedText(buffer + kFullNameOffset, kFullNameLength);
  else
    TracePrint("FAIL!!! Can't get FullFWName.");
  return texts;
}

}  // namespace

namespace ssdreport {

std::string BoundedText(const uint8_t* text, size_t field) { return Bounded(text, field); }

void DecodeNamespace(const uint8_t* identifyNamespace, DriveTexts& texts) {
  const uint64_t nsze = GetLE64(identifyNamespace);
  texts.capacity = StringPrintf("%.2f", static_cast<double>(nsze) * 512 / 1024 / 1024 / 1024);
  texts.nguid = "NGUID : ";
  for (size_t i = 104; i < 120; ++i) texts.nguid += StringPrintf("%2.2X", identifyNamespace[i]);
  texts.eui64 = "EUI64 : ";
  for (size_t i = 120; i < 128; ++i) texts.eui64 += StringPrintf("%2.2X", identifyNamespace[i]);
}

std::string FlashIdLine(const uint8_t* reply) {
  std::string line = "Flash_ID : ";
  for (size_t i = 0; i < kMaxFlashIdBytes && reply[i] != 0; ++i) line += StringPrintf("0x%x ", reply[i]);
  return line;
}

void AddSettingLines(ui::Memo& memo, const DriveTexts& texts, const DriveContext& drive, GeometryGuard& guard) {
  const FlashSet& flash = drive.flashSet;
  const FwSet& fw = drive.fwSet;
  const Variable& variable = drive.variable;
  memo.Add(StringPrintf("Channel number : %d", flash.ucChannel));
  memo.Add(StringPrintf("Total bank : %d", flash.ucBankNum));
  memo.Add("Capacity : " + texts.capacity + " GBytes");
  memo.Add("LDPC mode : " + NameOf(kLdpcModes, flash.ucLdpcMode));
  memo.Add(StringPrintf("Defect block percentage : %4.1f%%", fw.wDefRatio / 10.0));
  memo.Add(StringPrintf("Reserved block percentage : %4.1f%%", fw.wResRatio / 10.0));
  std::string channelMap = "Channel map : ";
  for (int i = 0; i < guard.Channels(); ++i) channelMap += StringPrintf("%02d ", flash.ucChannelMap[i]);
  memo.Add(std::move(channelMap));
  std::string bankMap = "Bank map : ";
  for (int i = 0; i < guard.MapBanks(); ++i) bankMap += StringPrintf("%02d ", flash.ucBankMap[i]);
  memo.Add(std::move(bankMap));
  memo.Add("F/W version : " + Bounded(fw.szFwVersion, sizeof fw.szFwVersion));
  memo.Add("Customer ID : " + Bounded(variable.SyS_FM_CUSTOMIZE_Ver, sizeof variable.SyS_FM_CUSTOMIZE_Ver));
  memo.Add("Customer Feature ID : " +
           Bounded(variable.SyS_FM_CUSTOMIZE_FEATURE_Ver, sizeof variable.SyS_FM_CUSTOMIZE_FEATURE_Ver));
  if (texts.psid) memo.Add("PSID : " + *texts.psid);
  memo.Add(texts.nguid);
  memo.Add(texts.eui64);
  memo.Add("FullFWName : " + texts.fullFirmwareName);
}

void AddFlashLines(ui::Memo& memo, const FlashSet& flash) {
  const uint32_t blocksPerCe = static_cast<uint32_t>(flash.wBlocks) * flash.ucDiePerCE;
  // Whole MiB of one CE, in 64 bits so large geometries cannot overflow.
  const int64_t ceMiB = static_cast<int64_t>(blocksPerCe) * flash.wPages * flash.wPageSize / 1024;
  memo.Add("Flash model : " + Bounded(flash.szFlashModel, sizeof flash.szFlashModel) + " (" +
           NameOf(kFlashVendors, flash.ucFlashVendor) + ")");
  memo.Add("Flash type : " + NameOf(kFlashTypes, flash.ucFlashType));
  memo.Add(StringPrintf("Blocks/CE : %" PRIu32 "(%.2fG)", blocksPerCe, static_cast<double>(ceMiB) / 1024));
  memo.Add(StringPrintf("Blocks/Flash : %" PRIu32 "(%.2fG)", blocksPerCe * flash.ucCE,
                        static_cast<double>(flash.ucCE * ceMiB) / 1024));
  memo.Add(StringPrintf("Pages/Block : %3d", flash.wPages));
  memo.Add(StringPrintf("Page size : %d", flash.wPageSize));
  memo.Add(StringPrintf("Extend blocks : %d", flash.wExtendBlocks));
  memo.Add(StringPrintf("Plane : %d", flash.ucPlanes));
  memo.Add(StringPrintf("CE : %d", flash.ucCE));
  memo.Add(StringPrintf("Die/CE : %d", flash.ucDiePerCE));
}

}  // namespace ssdreport

namespace {

void AddFlashIdLines(ui::Memo& memo, uint8_t instance, GeometryGuard& guard,
                     const std::function<void()>& processMessages) {
  const int channels = guard.Channels();
  const int banks = guard.MapBanks();
  for (int c = 0; c < channels; ++c) {
    for (int b = 0; b < banks; ++b) {
      uint8_t reply[512] = {};
      if (VC_SYS_GetFlashID(instance, reply, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(b)) != 1) continue;
      std::string line = ssdreport::FlashIdLine(reply);
      // The window runs its messages once per ID byte shown.
      for (size_t i = 0; i < kMaxFlashIdBytes && reply[i] != 0; ++i)
        if (processMessages) processMessages();
      TracePrint("####-%s\n", line.c_str());
      memo.Add(std::move(line));
    }
  }
}

}  // namespace

bool VP_GetFullFWName(const DriveContext& drive, uint8_t* buffer) {
  const FlashSet& flash = drive.flashSet;
  return VP_FindCodeBlock(drive, buffer, [&](const CodeBlockHit& hit) {
    return VA_SysReadPage(drive, hit.channel, hit.bank, hit.blockUnit, hit.block, kFullNamePage, flash.ucLdpcMode,
                          1, buffer, flash.ucSectorsPerPage);
  });
}

void ShowSSDInfo(ui::MainFormLayout& form, const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                 const std::function<void()>& processMessages) {
  GeometryGuard guard(drive);
  ssdreport::AddSettingLines(form.SSDSettingMemo, ReadDriveTexts(drive, buffer), drive, guard);
  AppendReportSection(refresh, "SSD Info\n", form.SSDSettingMemo.Text());

  ssdreport::AddFlashLines(form.FlashInfoMemo, drive.flashSet);
  AppendReportSection(refresh, "Flash Info\n", form.FlashInfoMemo.Text());

  form.FwInfoMemo.Clear();
  AddFlashIdLines(form.FwInfoMemo, drive.instance, guard, processMessages);
}
