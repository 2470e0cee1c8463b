/*
 * Builds emulated flash pages on request from the vendor description; no page is stored. An
 * address is first checked against the geometry, then against the code block's locations, and only
 * a match there leads to the builders for the info, name and table pages. The rest reads as
 * erased. WrittenLdpcMode uses the same builders to learn whether a page is written, so both
 * public functions agree on that.
 */
#include "sim/flash_pages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/byteorder.h"

namespace sim {

namespace {

constexpr char kCodeBlockSignature[16] = "LDBK BLOCKS V00";  // and its zero byte
constexpr size_t kFlashModelOffset = 0x1E0;
constexpr size_t kFlashModelLength = 32;
constexpr size_t kInfoWordsOffset = 0x320;
constexpr size_t kFirmwareNameOffset = 0x380;
constexpr size_t kFirmwareNameLength = 16;
constexpr unsigned kTableChannels = 8;
constexpr char kTableName[] = "VLX07A0V000";
constexpr uint8_t kDefectMagic[4] = {0xE9, 0x86, 0xAA, 0x55};
constexpr uint8_t kRemapMagic[4] = {0x9E, 0x68, 0x55, 0xAA};
constexpr uint8_t kVirtualRemapMagic[4] = {0x41, 0x56, 0xAA, 0x55};
// Four magic bytes, the eleven characters of the table name and its zero byte.
constexpr size_t kTableHeader = 16;
constexpr size_t kRecord = 4;

// Cuts longer text at width and writes no terminator; after shorter text the page's zeros remain.
void PutText(std::vector<uint8_t>& page, size_t at, const std::string& text, size_t width) {
  std::copy_n(text.begin(), std::min(text.size(), width), page.begin() + static_cast<std::ptrdiff_t>(at));
}

// Signature: four magic bytes, the table name and a zero byte.
void PutTableHeader(std::vector<uint8_t>& page, const uint8_t magic[4]) {
  std::copy_n(magic, 4, page.begin());
  std::memcpy(page.data() + 4, kTableName, sizeof kTableName);
}

// The page must hold at least 0x372 bytes, the end of the last table word written below (word 40).
std::vector<uint8_t> InfoPage(const VendorDescription& description, uint32_t size) {
  std::vector<uint8_t> page(size, 0);
  std::memcpy(page.data(), kCodeBlockSignature, sizeof kCodeBlockSignature);
  PutText(page, kFlashModelOffset, description.codeBlock.flashModel, kFlashModelLength);
  const uint16_t firsts[] = {kDefectTablePage, kEarlyTablePage, kRemapTablePage, kVirtualRemapTablePage};
  // For the remap table (table 2) of channel 3 the word is 9 + 16 + 3 = 28, at byte 0x320 + 56 =
  // 0x358, and it holds page 17 + 3 = 20.
  for (size_t table = 0; table < std::size(firsts); ++table)
    for (unsigned m = 0; m < kTableChannels; ++m)
      PutLE16(page.data() + kInfoWordsOffset + 2 * (9 + 8 * table + m), static_cast<uint16_t>(firsts[table] + m));
  // Patches come last, so they act on the finished page and can replace the words set above.
  ApplyPatches(page, description.codeBlock.infoPage);
  return page;
}

std::vector<uint8_t> DefectPage(const VendorDescription& description, const std::vector<DefectRecord>& records,
                                uint8_t channel, uint32_t size) {
  std::vector<uint8_t> page(size, 0);
  PutTableHeader(page, kDefectMagic);
  size_t at = kTableHeader;
  // Returns false once no whole record fits, which ends the page at once. Byte 3 of a record stays
  // 0.
  auto put = [&](uint16_t value, uint8_t byte2) {
    if (at + kRecord > page.size()) return false;
    PutLE16(page.data() + at, value);
    page[at + 2] = byte2;
    at += kRecord;
    return true;
  };
  // At least one pass, so a description with no CE still gives CE 0's records and the end record.
  const unsigned ces = std::max<unsigned>(description.flash.CeCount(), 1);
  for (unsigned ce = 0; ce < ces; ++ce) {
    // Written even for a CE without records. With two CEs of one record each, the records lie at
    // 16 and 24, the separator at 20 and the end at 28.
    if (ce > 0 && !put(kDefectSeparator, static_cast<uint8_t>(ce))) return page;
    for (const DefectRecord& record : records)
      if (record.channel == channel && record.ce == ce && !put(record.unit, record.planeFlags)) return page;
  }
  put(kDefectEnd, 0);
  return page;
}

// Has no end record: the zeros after the last pair stay. Pairs beyond the page are dropped.
std::vector<uint8_t> RemapPage(const std::vector<RemapRecord>& records, const uint8_t magic[4], uint8_t channel,
                               uint32_t size) {
  std::vector<uint8_t> page(size, 0);
  PutTableHeader(page, magic);
  size_t at = kTableHeader;
  for (const RemapRecord& record : records) {
    if (record.channel != channel) continue;
    if (at + kRecord > page.size()) break;
    PutLE16(page.data() + at, record.from);
    PutLE16(page.data() + at + 2, record.to);
    at += kRecord;
  }
  return page;
}

// The channel must already be reduced modulo the channel count, as both callers do. Channel and
// bank have to match as a pair.
bool HoldsCodeBlock(const VendorDescription& description, uint8_t channel, uint8_t bank, uint16_t blockUnit) {
  const CodeBlockDescription& codeBlock = description.codeBlock;
  if (std::find(codeBlock.locations.begin(), codeBlock.locations.end(), std::make_pair(channel, bank)) ==
      codeBlock.locations.end())
    return false;
  // The list holds single blocks, while the address counts units of one block per plane: with 2
  // planes, block 5 lies in unit 2. The plane count must not be zero here.
  for (uint8_t block : codeBlock.blocks)
    if (block / description.flash.planes == blockUnit) return true;
  return false;
}

// A page of the code block, or none for a page the code block leaves erased.
std::optional<std::vector<uint8_t>> CodeBlockPage(const VendorDescription& description, uint16_t page, uint32_t size) {
  if (page == kInfoPage) return InfoPage(description, size);
  if (page == kFirmwareNamePage) {
    std::vector<uint8_t> name(size, 0);
    // A page too small for the name field stays all zero.
    if (size >= kFirmwareNameOffset + kFirmwareNameLength)
      PutText(name, kFirmwareNameOffset, description.codeBlock.fullFirmwareName, kFirmwareNameLength);
    return name;
  }
  // The table pages of channels 0 to 7, each table's in a run of its own.
  const unsigned channels = std::min<unsigned>(description.flash.channels, kTableChannels);
  uint8_t m = 0;
  // Sets m as a side effect, so m is valid only after a true result. With 4 channels, page 11 is
  // the early table of channel 2, while page 13 belongs to no table and counts as erased.
  auto tableOf = [&](uint16_t first) {
    if (page < first || page >= first + channels) return false;
    m = static_cast<uint8_t>(page - first);
    return true;
  };
  if (tableOf(kDefectTablePage)) return DefectPage(description, description.defects, m, size);
  if (tableOf(kEarlyTablePage)) return DefectPage(description, description.early, m, size);
  if (tableOf(kRemapTablePage)) return RemapPage(description.remaps, kRemapMagic, m, size);
  if (tableOf(kVirtualRemapTablePage)) return RemapPage(description.virtualRemaps, kVirtualRemapMagic, m, size);
  return std::nullopt;
}

}  // namespace

std::optional<uint8_t> WrittenLdpcMode(const VendorDescription& description, uint8_t channel, uint8_t bank,
                                       uint16_t blockUnit, uint16_t page) {
  const FlashDescription& flash = description.flash;
  // Also keeps the modulo below from dividing by zero.
  if (flash.channels == 0 || flash.pageSizeKiB == 0) return std::nullopt;
  const uint8_t realChannel = static_cast<uint8_t>(channel % flash.channels);
  // The page is built only to see whether it exists; its contents are dropped.
  if (!HoldsCodeBlock(description, realChannel, bank, blockUnit) ||
      !CodeBlockPage(description, page, flash.PageBytes()))
    return std::nullopt;
  return page == kInfoPage ? uint8_t{0} : flash.ldpcMode;
}

std::optional<std::vector<uint8_t>> FlashPage(const VendorDescription& description, uint8_t channel, uint8_t bank,
                                              uint16_t blockUnit, uint16_t page) {
  const FlashDescription& flash = description.flash;
  // The channel is left out of these checks because it wraps below.
  if (flash.channels == 0 || flash.pageSizeKiB == 0 || bank >= flash.banks || blockUnit >= flash.BlockUnits() || page >= flash.pagesPerBlock)
    return std::nullopt;
  const uint8_t realChannel = static_cast<uint8_t>(channel % flash.channels);
  const uint32_t size = flash.PageBytes();
  if (HoldsCodeBlock(description, realChannel, bank, blockUnit))
    if (auto written = CodeBlockPage(description, page, size)) return written;
  return std::vector<uint8_t>(size, 0xFF);
}

}  // namespace sim
