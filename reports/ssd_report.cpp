/*
 * Gathers what the SSD report shows and turns it into memo lines. ReadDriveTexts queries the
 * drive, SettingsRecord joins its answers with the parameter readout, and SettingLines and
 * FlashLines format from the records alone, without touching the drive. The Identify and firmware
 * name reads share one work buffer, so each result is decoded before the next read overwrites it.
 * A failed read does not stop the report; it leaves its value empty or drops its line.
 */
#include "reports/ssd_report.h"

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
#include "reports/code_names.h"
#include "reports/device_info.h"
#include "vendor_protocol/firmware_mode.h"
#include "vendor_protocol/vendor_commands.h"

namespace {

constexpr uint16_t kFullNamePage = 0x29;
// The name ends at 0x390, so a caller's buffer must hold at least that many bytes of the page.
constexpr size_t kFullNameOffset = 0x380;
constexpr size_t kFullNameLength = 16;
constexpr size_t kPsidLength = 32;

// A device text up to its first zero byte, never past its field.
std::string Bounded(const void* text, size_t field) {
  const char* bytes = static_cast<const char*>(text);
  // strnlen stops at the field size, so a field filled to its last byte with no terminator is
  // still read within bounds: 16 non-zero bytes in a 16 byte field give a 16 character string.
  return std::string(bytes, strnlen(bytes, field));
}

// A code's name, or "Unknown(code)" for a code the table does not name.
template <size_t N>
std::string NameOf(const std::array<const char*, N>& names, uint8_t code) {
  const char* name = codenames::Find(names, code);
  return name ? name : StringPrintf("Unknown(%d)", code);
}

}  // namespace

namespace ssdreport {

// What the setting lines show besides the parameter readout, read from the
// drive in the order the report asks for it.
DriveTexts ReadDriveTexts(const DriveContext& drive, uint8_t* buffer) {
  Drive& target = drive.drive;
  DriveTexts texts;
  // The namespace record and its three texts are filled only here; on failure they keep their
  // empty defaults and SettingsRecord marks the record as failed.
  if (VP_ReadIdentify(target, buffer, 0)) {
    TracePrint("######### - pNVMeIdentify->NSZE is %" PRIu32 "\n", static_cast<uint32_t>(GetLE64(buffer)));
    DecodeNamespace(buffer, texts);
    TracePrint("######### - pNVMeIdentify->NGUID is %s\n", texts.nguid.c_str());
  }
  // The PSID gets its own zeroed sector instead of the work buffer. Only a return of 1 counts as
  // success; otherwise psid stays unset and SettingLines leaves the PSID line out.
  uint8_t psid[512] = {};
  if (VC_SYS_GetPSID(target, psid) == 1)
    texts.psid = BoundedText(psid, kPsidLength);
  else
    TracePrint("FAIL!!! Can't get PSID.");
  // A name that could not be read shows empty, not the bytes of whatever
  // page the walk read last.
  texts.fullFirmwareNameRead = VP_GetFullFWName(drive, buffer);
  if (texts.fullFirmwareNameRead)
    texts.fullFirmwareName = BoundedText(buffer + kFullNameOffset, kFullNameLength);
  else
    TracePrint("FAIL!!! Can't get FullFWName.");
  return texts;
}

std::string BoundedText(const uint8_t* text, size_t field) { return Bounded(text, field); }

// Reads the fixed offsets of Identify Namespace data: the size at byte 0, the NGUID at 104 to 119
// and the EUI64 at 120 to 127, so at least 128 bytes must be valid. It fills both the raw record,
// from which SettingLines formats again, and the ready texts.
void DecodeNamespace(const uint8_t* identifyNamespace, DriveTexts& texts) {
  const uint64_t nsze = GetLE64(identifyNamespace);
  records::IdentifyNamespace& r = texts.identifyNamespace;
  r.Read();
  r.nsze = nsze;
  std::copy(identifyNamespace + 104, identifyNamespace + 120, r.nguid.begin());
  std::copy(identifyNamespace + 120, identifyNamespace + 128, r.eui64.begin());
  texts.capacity = CapacityText(nsze);
  texts.nguid = "NGUID : ";
  // Two digits per byte keep leading zeros: 0x0A gives "0A", and the 16 bytes give 32 digits.
  for (size_t i = 104; i < 120; ++i) texts.nguid += StringPrintf("%2.2X", identifyNamespace[i]);
  texts.eui64 = "EUI64 : ";
  for (size_t i = 120; i < 128; ++i) texts.eui64 += StringPrintf("%2.2X", identifyNamespace[i]);
}

std::string FlashIdLine(const uint8_t* reply) {
  std::string line = "Flash_ID : ";
  // The limit is tested before the byte is read, so a reply of 8 non-zero bytes needs no
  // terminator. Bytes 0x98 0x3E 0x00 give "0x98 0x3e ".
  for (size_t i = 0; i < kMaxFlashIdBytes && reply[i] != 0; ++i) line += StringPrintf("0x%x ", reply[i]);
  return line;
}

std::string FlashIdLine(const records::FlashId& id) {
  std::vector<uint8_t> reply(id.bytes);
  // Padding to 9 bytes gives a short or even empty ID the zero that ends the line; a longer ID is
  // cut, and 8 of its bytes are shown.
  reply.resize(kMaxFlashIdBytes + 1, 0);
  return FlashIdLine(reply.data());
}

std::vector<std::string> SettingLines(const records::SsdSettings& r) {
  std::vector<std::string> lines;
  // These stay empty when the namespace was not read: the capacity line then has no number, and
  // the NGUID and EUI64 entries become blank lines that hold their places.
  std::string capacity, nguid, eui64;
  if (r.identifyNamespace.read) {
    const records::IdentifyNamespace& ns = r.identifyNamespace;
    capacity = CapacityText(ns.nsze);
    nguid = "NGUID : ";
    for (uint8_t byte : ns.nguid) nguid += StringPrintf("%2.2X", byte);
    eui64 = "EUI64 : ";
    for (uint8_t byte : ns.eui64) eui64 += StringPrintf("%2.2X", byte);
  }
  lines.push_back(StringPrintf("Channel number : %d", r.channels));
  lines.push_back(StringPrintf("Total bank : %d", r.banks));
  lines.push_back("Capacity : " + capacity + " GBytes");
  lines.push_back("LDPC mode : " + NameOf(codenames::kLdpcModes, r.ldpcMode));
  // Both ratios are held in tenths of a percent: 35 shows as " 3.5%".
  lines.push_back(StringPrintf("Defect block percentage : %4.1f%%", r.defectRatio / 10.0));
  lines.push_back(StringPrintf("Reserved block percentage : %4.1f%%", r.reservedRatio / 10.0));
  std::string channelMap = "Channel map : ";
  for (uint8_t entry : r.channelMap) channelMap += StringPrintf("%02d ", entry);
  lines.push_back(std::move(channelMap));
  std::string bankMap = "Bank map : ";
  for (uint8_t entry : r.bankMap) bankMap += StringPrintf("%02d ", entry);
  lines.push_back(std::move(bankMap));
  lines.push_back("F/W version : " + r.firmwareVersion);
  lines.push_back("Customer ID : " + r.customerId);
  lines.push_back("Customer Feature ID : " + r.customerFeatureId);
  // The one line that can be absent: the list has 15 lines with a PSID and 14 without, so later
  // lines have no fixed index.
  if (r.psid) lines.push_back("PSID : " + *r.psid);
  lines.push_back(std::move(nguid));
  lines.push_back(std::move(eui64));
  lines.push_back("FullFWName : " + r.fullFirmwareName.value_or(std::string()));
  return lines;
}

std::vector<std::string> FlashLines(const records::FlashGeometry& r) {
  std::vector<std::string> lines;
  lines.push_back("Flash model : " + r.flashModel + " (" + NameOf(codenames::kFlashVendors, r.vendor) + ")");
  lines.push_back("Flash type : " + NameOf(codenames::kFlashTypes, r.type));
  lines.push_back(StringPrintf("Blocks/CE : %" PRIu32 "(%.2fG)", r.blocksPerCe, static_cast<double>(r.ceMiB) / 1024));
  // Scales the per-CE figures by the CEs in the package: 2048 blocks and 8192 MiB per CE with 4
  // CEs show as 8192(32.00G).
  lines.push_back(StringPrintf("Blocks/Flash : %" PRIu32 "(%.2fG)", r.blocksPerCe * r.cesPerPackage,
                        static_cast<double>(r.cesPerPackage * r.ceMiB) / 1024));
  lines.push_back(StringPrintf("Pages/Block : %3d", r.pagesPerBlock));
  lines.push_back(StringPrintf("Page size : %d", r.pageSizeKiB));
  lines.push_back(StringPrintf("Extend blocks : %d", r.extendBlocks));
  lines.push_back(StringPrintf("Plane : %d", r.planes));
  lines.push_back(StringPrintf("CE : %d", r.cesPerPackage));
  lines.push_back(StringPrintf("Die/CE : %d", r.diesPerCe));
  return lines;
}

records::SsdSettings SettingsRecord(const DriveTexts& texts, const DriveContext& drive, GeometryGuard& guard) {
  const FlashSet& flash = drive.flashSet;
  const FwSet& fw = drive.fwSet;
  const Variable& variable = drive.variable;
  records::SsdSettings r;
  r.Read();
  r.channels = flash.ucChannel;
  r.banks = flash.ucBankNum;
  r.ldpcMode = flash.ucLdpcMode;
  r.defectRatio = fw.wDefRatio;
  r.reservedRatio = fw.wResRatio;
  // The lengths of both maps come from the guard, not from the raw channel and bank numbers stored
  // above, so a map may differ in length from the count shown beside it.
  r.channelMap.assign(flash.ucChannelMap, flash.ucChannelMap + guard.Channels());
  r.bankMap.assign(flash.ucBankMap, flash.ucBankMap + guard.MapBanks());
  r.firmwareVersion = Bounded(fw.szFwVersion, sizeof fw.szFwVersion);
  r.customerId = Bounded(variable.SyS_FM_CUSTOMIZE_Ver, sizeof variable.SyS_FM_CUSTOMIZE_Ver);
  r.customerFeatureId =
      Bounded(variable.SyS_FM_CUSTOMIZE_FEATURE_Ver, sizeof variable.SyS_FM_CUSTOMIZE_FEATURE_Ver);
  r.psid = texts.psid;
  // Left unset when the page could not be read, which lets the record tell a failed read from an
  // empty name, though SettingLines prints both the same way.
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
  r.blocksPerCe = static_cast<uint32_t>(flash.wBlocks) * flash.ucDiePerCE;
  // Page size is in KiB, so dividing by 1024 gives MiB: 1024 blocks x 2 dies x 256 pages x 16 KiB
  // is 8192 MiB. The cast makes the product 64 bits wide, and the division comes last so that
  // small factors do not round to zero.
  r.ceMiB = static_cast<int64_t>(r.blocksPerCe) * flash.wPages * flash.wPageSize / 1024;
  return r;
}

}  // namespace ssdreport


bool VP_GetFullFWName(const DriveContext& drive, uint8_t* buffer) {
  const FlashSet& flash = drive.flashSet;
  // The search supplies the location of each code block copy and the lambda reads the name page
  // there, in the drive's LDPC mode. The whole page lands in buffer, and ReadDriveTexts cuts the
  // name out of it.
  return VP_FindCodeBlock(drive, buffer, [&](const CodeBlockHit& hit) {
    return VA_SysReadPage(drive, hit.channel, hit.bank, hit.blockUnit, hit.block, kFullNamePage, flash.ucLdpcMode,
                          1, buffer, flash.ucSectorsPerPage);
  });
}
