/*
 * Collects a drive's settings, flash geometry and flash IDs and shows them as memo lines and
 * report sections. ShowSSDInfo runs the drive reads, turns the results and the parameter readout
 * into records, and formats the setting and flash lines from those records, so memo and record
 * agree. The caller's one buffer serves several reads in turn, so each result must be decoded
 * before the next command. A failed read does not stop the run: its text stays blank or its line
 * is left out, and it is listed in the report record when the caller passes one.
 */
#include "ui/ssd_report.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <string>

#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "foundation/byteorder.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "ui/device_info.h"
#include "ui/report_files.h"
#include "vendor_protocol/firmware_mode.h"
#include "vendor_protocol/vendor_commands.h"

namespace {

// Page 41 in decimal, the number ShowSSDInfo names when this read fails.
constexpr uint16_t kFullNamePage = 0x29;
constexpr size_t kFullNameOffset = 0x380;
constexpr size_t kFullNameLength = 16;
constexpr size_t kPsidLength = 32;
constexpr size_t kMaxFlashIdBytes = 8;

// A device text up to its first zero byte, never past its field.
std::string Bounded(const void* text, size_t field) {
  const char* bytes = static_cast<const char*>(text);
  // strnlen stops at the field's end, so a text that fills its field without a zero byte comes out
  // whole.
  return std::string(bytes, strnlen(bytes, field));
}

// A code's name, or "Unknown(code)" for a code the table does not name.
template <size_t N>
std::string NameOf(const std::array<const char*, N>& names, uint8_t code) {
  return code < N ? names[code] : StringPrintf("Unknown(%d)", code);
}

// In these tables the position is the code, so a new name may only go at the end. Flash type 2
// gives TLC and 3 gives Unknown(3).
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
  // Decoded at once, because VP_GetFullFWName below reuses the buffer.
  if (VP_ReadIdentify(instance, buffer, 0)) {
    TracePrint("######### - pNVMeIdentify->NSZE is %" PRIu32 "\n", static_cast<uint32_t>(GetLE64(buffer)));
    ssdreport::DecodeNamespace(buffer, texts);
    TracePrint("######### - pNVMeIdentify->NGUID is %s\n", texts.nguid.c_str());
  }
  // Read into its own zeroed array, of which at most 32 characters are taken. When the command
  // fails, texts.psid stays unset and the PSID line is left out.
  uint8_t psid[512] = {};
  if (VC_SYS_GetPSID(instance, psid) == 1)
    texts.psid = ssdreport::BoundedText(psid, kPsidLength);
  else
    TracePrint("FAIL!!! Can't get PSID.");
  // A name that could not be read shows empty, not the bytes of whatever
  // page the walk read last.
  texts.fullFirmwareNameRead = VP_GetFullFWName(drive, buffer);
  if (texts.fullFirmwareNameRead)
    texts.fullFirmwareName = ssdreport::BoundedText(buffer + kFullNameOffset, kFullNameLength);
  else
    TracePrint("FAIL!!! Can't get FullFWName.");
  return texts;
}

}  // namespace

namespace ssdreport {

std::string BoundedText(const uint8_t* text, size_t field) { return Bounded(text, field); }

// Needs 128 readable bytes: the size is in bytes 0 to 7, NGUID in 104 to 119 and EUI64 in 120 to
// 127. Both ids are kept and printed in byte order, with no swap, as 32 and 16 hex digits.
void DecodeNamespace(const uint8_t* identifyNamespace, DriveTexts& texts) {
  const uint64_t nsze = GetLE64(identifyNamespace);
  records::IdentifyNamespace& r = texts.identifyNamespace;
  r.Read();
  r.nsze = nsze;
  std::copy(identifyNamespace + 104, identifyNamespace + 120, r.nguid.begin());
  std::copy(identifyNamespace + 120, identifyNamespace + 128, r.eui64.begin());
  texts.capacity = CapacityText(nsze);
  texts.nguid = "NGUID : ";
  for (size_t i = 104; i < 120; ++i) texts.nguid += StringPrintf("%2.2X", identifyNamespace[i]);
  texts.eui64 = "EUI64 : ";
  for (size_t i = 120; i < 128; ++i) texts.eui64 += StringPrintf("%2.2X", identifyNamespace[i]);
}

std::string FlashIdLine(const uint8_t* reply) {
  std::string line = "Flash_ID : ";
  // Stops at the first zero byte or after eight: a reply of 2C A4 08 00 gives 0x2c 0xa4 0x8. A
  // reply that starts with zero leaves the label alone.
  for (size_t i = 0; i < kMaxFlashIdBytes && reply[i] != 0; ++i) line += StringPrintf("0x%x ", reply[i]);
  return line;
}

// Without a namespace the capacity has no number and the NGUID and EUI64 lines are empty, yet they
// are still added; only the PSID line is left out when absent.
void AddSettingLines(ui::Memo& memo, const records::SsdSettings& r) {
  std::string capacity, nguid, eui64;
  if (r.identifyNamespace.read) {
    const records::IdentifyNamespace& ns = r.identifyNamespace;
    capacity = CapacityText(ns.nsze);
    nguid = "NGUID : ";
    for (uint8_t byte : ns.nguid) nguid += StringPrintf("%2.2X", byte);
    eui64 = "EUI64 : ";
    for (uint8_t byte : ns.eui64) eui64 += StringPrintf("%2.2X", byte);
  }
  memo.Add(StringPrintf("Channel number : %d", r.channels));
  memo.Add(StringPrintf("Total bank : %d", r.banks));
  memo.Add("Capacity : " + capacity + " GBytes");
  memo.Add("LDPC mode : " + NameOf(kLdpcModes, r.ldpcMode));
  // Both ratios are held in tenths of a percent: 25 shows as 2.5%.
  memo.Add(StringPrintf("Defect block percentage : %4.1f%%", r.defectRatio / 10.0));
  memo.Add(StringPrintf("Reserved block percentage : %4.1f%%", r.reservedRatio / 10.0));
  std::string channelMap = "Channel map : ";
  for (uint8_t entry : r.channelMap) channelMap += StringPrintf("%02d ", entry);
  memo.Add(std::move(channelMap));
  std::string bankMap = "Bank map : ";
  for (uint8_t entry : r.bankMap) bankMap += StringPrintf("%02d ", entry);
  memo.Add(std::move(bankMap));
  memo.Add("F/W version : " + r.firmwareVersion);
  memo.Add("Customer ID : " + r.customerId);
  memo.Add("Customer Feature ID : " + r.customerFeatureId);
  if (r.psid) memo.Add("PSID : " + *r.psid);
  memo.Add(std::move(nguid));
  memo.Add(std::move(eui64));
  memo.Add("FullFWName : " + r.fullFirmwareName.value_or(std::string()));
}

// Goes through SettingsRecord so that both overloads give the same lines; the ready-made capacity
// and id strings in texts are not used.
void AddSettingLines(ui::Memo& memo, const DriveTexts& texts, const DriveContext& drive, GeometryGuard& guard) {
  AddSettingLines(memo, SettingsRecord(texts, drive, guard));
}

void AddFlashLines(ui::Memo& memo, const records::FlashGeometry& r) {
  memo.Add("Flash model : " + r.flashModel + " (" + NameOf(kFlashVendors, r.vendor) + ")");
  memo.Add("Flash type : " + NameOf(kFlashTypes, r.type));
  memo.Add(StringPrintf("Blocks/CE : %" PRIu32 "(%.2fG)", r.blocksPerCe, static_cast<double>(r.ceMiB) / 1024));
  memo.Add(StringPrintf("Blocks/Flash : %" PRIu32 "(%.2fG)", r.blocksPerCe * r.cesPerPackage,
                        static_cast<double>(r.cesPerPackage * r.ceMiB) / 1024));
  memo.Add(StringPrintf("Pages/Block : %3d", r.pagesPerBlock));
  memo.Add(StringPrintf("Page size : %d", r.pageSizeKiB));
  memo.Add(StringPrintf("Extend blocks : %d", r.extendBlocks));
  memo.Add(StringPrintf("Plane : %d", r.planes));
  memo.Add(StringPrintf("CE : %d", r.cesPerPackage));
  memo.Add(StringPrintf("Die/CE : %d", r.diesPerCe));
}

void AddFlashLines(ui::Memo& memo, const FlashSet& flash) { AddFlashLines(memo, FlashRecord(flash)); }

records::SsdSettings SettingsRecord(const DriveTexts& texts, const DriveContext& drive, GeometryGuard& guard) {
  const FlashSet& flash = drive.flashSet;
  const FwSet& fw = drive.fwSet;
  const Variable& variable = drive.variable;
  records::SsdSettings r;
  r.Read();
  // The counts are copied as the parameter readout gives them, while the map lengths below come
  // from the guard, so the two need not match.
  r.channels = flash.ucChannel;
  r.banks = flash.ucBankNum;
  r.ldpcMode = flash.ucLdpcMode;
  r.defectRatio = fw.wDefRatio;
  r.reservedRatio = fw.wResRatio;
  r.channelMap.assign(flash.ucChannelMap, flash.ucChannelMap + guard.Channels());
  r.bankMap.assign(flash.ucBankMap, flash.ucBankMap + guard.MapBanks());
  r.firmwareVersion = Bounded(fw.szFwVersion, sizeof fw.szFwVersion);
  r.customerId = Bounded(variable.SyS_FM_CUSTOMIZE_Ver, sizeof variable.SyS_FM_CUSTOMIZE_Ver);
  r.customerFeatureId =
      Bounded(variable.SyS_FM_CUSTOMIZE_FEATURE_Ver, sizeof variable.SyS_FM_CUSTOMIZE_FEATURE_Ver);
  r.psid = texts.psid;
  // Left unset when the read failed, so the record can tell a missing name from an empty one; the
  // memo shows both as blank.
  if (texts.fullFirmwareNameRead) r.fullFirmwareName = texts.fullFirmwareName;
  r.identifyNamespace = texts.identifyNamespace;
  if (!r.identifyNamespace.read) r.identifyNamespace.Fail("Identify Namespace could not be read");
  return r;
}

records::FlashGeometry FlashRecord(const FlashSet& flash) {
  records::FlashGeometry r;
  r.Read();
  r.flashModel = Bounded(flash.szFlashModel, sizeof flash.szFlashModel);
  r.vendor = flash.ucFlashVendor;
  r.type = flash.ucFlashType;
  r.blocksPerDie = flash.wBlocks;
  r.pagesPerBlock = flash.wPages;
  r.pageSizeKiB = flash.wPageSize;
  r.extendBlocks = flash.wExtendBlocks;
  r.diesPerCe = flash.ucDiePerCE;
  r.cesPerPackage = flash.ucCE;
  r.planes = flash.ucPlanes;
  r.sectorsPerPage = flash.ucSectorsPerPage;
  // Extend blocks are not counted in. With 1024 blocks, 2 dies, 256 pages and 16 KiB pages this is
  // 2048 blocks, and ceMiB is 2048 * 256 * 16 / 1024 = 8192, shown as 8.00G.
  r.blocksPerCe = static_cast<uint32_t>(flash.wBlocks) * flash.ucDiePerCE;
  // The cast comes first so that the whole product is 64-bit; in 32 bits a size in KiB would wrap
  // at 4 TiB. Dividing last drops only a part below one MiB.
  r.ceMiB = static_cast<int64_t>(r.blocksPerCe) * flash.wPages * flash.wPageSize / 1024;
  return r;
}

}  // namespace ssdreport

namespace {

void AddFlashIdLines(ui::Memo& memo, uint8_t instance, GeometryGuard& guard,
                     const std::function<void()>& processMessages, std::vector<records::FlashId>* ids) {
  const int channels = guard.Channels();
  const int banks = guard.MapBanks();
  for (int c = 0; c < channels; ++c) {
    for (int b = 0; b < banks; ++b) {
      // Zeroed anew for each bank, so a short reply cannot end in ID bytes of the bank before.
      uint8_t reply[512] = {};
      const bool read = VC_SYS_GetFlashID(instance, reply, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(b)) == 1;
      // The record gets an entry for each channel and bank, failed ones with no bytes. The memo
      // skips failures without a gap, so a line's position does not tell its bank.
      if (ids) {
        records::FlashId id{c, b, read, {}};
        for (size_t i = 0; read && i < kMaxFlashIdBytes && reply[i] != 0; ++i) id.bytes.push_back(reply[i]);
        ids->push_back(std::move(id));
      }
      if (!read) continue;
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
  // The search and the page read share the buffer. ReadDriveTexts relies on true meaning that the
  // page is in it, with the name at kFullNameOffset.
  return VP_FindCodeBlock(drive, buffer, [&](const CodeBlockHit& hit) {
    return VA_SysReadPage(drive, hit.channel, hit.bank, hit.blockUnit, hit.block, kFullNamePage, flash.ucLdpcMode,
                          1, buffer, flash.ucSectorsPerPage);
  });
}

void ShowSSDInfo(ui::MainFormLayout& form, const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                 const std::function<void()>& processMessages, records::DriveReport* report) {
  GeometryGuard guard(drive);
  const ssdreport::DriveTexts texts = ReadDriveTexts(drive, buffer);
  const records::SsdSettings settings = ssdreport::SettingsRecord(texts, drive, guard);
  const records::FlashGeometry flash = ssdreport::FlashRecord(drive.flashSet);
  ssdreport::AddSettingLines(form.SSDSettingMemo, settings);
  if (report) {
    report->settings = settings;
    report->flash = flash;
    if (!texts.identifyNamespace.read) report->failedCommands.push_back("Identify Namespace");
    if (!texts.psid) report->failedCommands.push_back("VC_SYS_GetPSID");
    if (!texts.fullFirmwareNameRead) report->failedCommands.push_back("page 41 of the code block (full firmware name)");
    report->flashIdSection.Read();
  }
  // Sends the whole memo, so lines already there before this call go into the section too.
  AppendReportSection(refresh, "SSD Info\n", form.SSDSettingMemo.Text());

  ssdreport::AddFlashLines(form.FlashInfoMemo, flash);
  AppendReportSection(refresh, "Flash Info\n", form.FlashInfoMemo.Text());

  form.FwInfoMemo.Clear();
  AddFlashIdLines(form.FwInfoMemo, drive.instance, guard, processMessages, report ? &report->flashIds : nullptr);
  // Walks the full list after the reads, so flashIds should arrive empty, or older failures are
  // listed again.
  if (report)
    for (const records::FlashId& id : report->flashIds)
      if (!id.read) report->failedCommands.push_back(StringPrintf("VC_SYS_GetFlashID CH %d bank %d", id.channel, id.bank));
}
