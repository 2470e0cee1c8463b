/*
 * Builds the RAM image over a zeroed buffer: the parameter fields first, then the flash record,
 * then the description's patches. Whatever none of these steps writes therefore reads as 0. Most
 * fields are copied from the description, but the version text, die count, code block mask and
 * default maps are worked out here.
 */
#include "sim/controller_ram.h"

#include <algorithm>

#include "foundation/byteorder.h"

namespace sim {

namespace {

constexpr size_t kDramSize = 96;
constexpr size_t kDramType = 100;
constexpr size_t kDies = 0x304;
constexpr size_t kDiesPerCe = 0x305;
constexpr size_t kBankMap = 0x30C;
constexpr size_t kChannelMap = 0x314;
constexpr size_t kMapLength = 8;
constexpr size_t kCodeBlockMask = 0x31C;
constexpr size_t kReservedRatio = 0x35C;
constexpr size_t kDefectRatioSys = 0x35E;
constexpr size_t kCapacityLow = 0x388;
constexpr size_t kCapacityHigh = 0x38C;
constexpr size_t kCustomizeVersion = 0x3A8;
constexpr size_t kCustomizeFeatureVersion = 0x3AC;
constexpr size_t kFlashRecord = 0x4C0;

// A map of up to 8 bytes: as described, or 0, 1, 2, ... for every unit.
void PutMap(uint8_t* at, const std::vector<uint8_t>& map, unsigned count) {
  // A described map is used as it is and count is ignored; one shorter than 8 bytes leaves the
  // rest of the field 0.
  if (!map.empty()) {
    std::copy_n(map.begin(), std::min(map.size(), kMapLength), at);
    return;
  }
  for (unsigned i = 0; i < std::min<unsigned>(count, kMapLength); ++i) at[i] = static_cast<uint8_t>(i);
}

// Blocks 0 and 2 give 1 | 4 = 5. A repeated block changes nothing, and numbers from 8 up have no
// bit in the byte.
uint8_t CodeBlockMask(const CodeBlockDescription& codeBlock) {
  uint8_t mask = 0;
  for (uint8_t block : codeBlock.blocks)
    if (block < 8) mask = static_cast<uint8_t>(mask | 1u << block);
  return mask;
}

}  // namespace

std::string FirmwareModeSignature(FirmwareMode mode) {
  switch (mode) {
    case FirmwareMode::System: return "ZRSSD";
    case FirmwareMode::Gdp: return "ZRGDP";
    case FirmwareMode::Rdt: return "ZRRDT";
    case FirmwareMode::Loader: break;
  }
  return "";
}

std::vector<uint8_t> ControllerRamImage(const VendorDescription& description, uint64_t namespaceSectors) {
  std::vector<uint8_t> ram(kControllerRamSize, 0);
  uint8_t* p = ram.data();
  const FlashDescription& flash = description.flash;
  const RamDescription& area = description.ram;

  PutLE32(p + kDramSize, area.dramSize);
  PutLE32(p + kDramType, area.dramType);
  // Signature and version share the 64 bytes, so after a five-byte signature at most 59 characters
  // of the version fit. A text that fills the field has no zero after it.
  const std::string version = FirmwareModeSignature(description.firmwareMode) + area.firmwareVersion;
  std::copy_n(version.begin(), std::min(version.size(), kFirmwareVersionLength), p + kFirmwareVersionOffset);

  p[kDies] = static_cast<uint8_t>(flash.channels * flash.CeCount());
  p[kDiesPerCe] = flash.diesPerCe;
  PutMap(p + kBankMap, area.bankMap, flash.banks);
  PutMap(p + kChannelMap, area.channelMap, flash.channels);
  p[kCodeBlockMask] = CodeBlockMask(description.codeBlock);
  PutLE16(p + kReservedRatio, area.reservedRatio);
  PutLE16(p + kDefectRatioSys, area.defectRatio);
  // 1000215216 sectors are 3B9E12B0h and fit in the low half; the high half is non-zero only from
  // 2^32 sectors up.
  PutLE32(p + kCapacityLow, static_cast<uint32_t>(namespaceSectors));
  PutLE32(p + kCapacityHigh, static_cast<uint32_t>(namespaceSectors >> 32));
  PutLE32(p + kCustomizeVersion, area.customizeVersion);
  PutLE32(p + kCustomizeFeatureVersion, area.customizeFeatureVersion);

  uint8_t* record = p + kFlashRecord;
  record[0] = flash.vendor;
  record[1] = flash.type;
  PutLE16(record + 2, flash.blocksPerDie);
  PutLE16(record + 4, flash.pagesPerBlock);
  PutLE16(record + 6, flash.pageSizeKiB);
  record[8] = flash.diesPerCe;
  record[9] = flash.planes;
  // Byte 10 of the record is not set here and stays 0 unless patched.
  record[11] = flash.ldpcMode;
  record[12] = flash.blockAttribute;
  record[13] = flash.channels;
  record[14] = flash.banks;
  record[15] = flash.cesPerPackage;
  PutLE16(record + 16, area.defectRatio);

  // Patches go last so that they override the fields built above. Dies per CE and the defect ratio
  // each stand at two offsets, so patching one copy leaves the other as it was.
  ApplyPatches(ram, area.patches);
  return ram;
}

}  // namespace sim
