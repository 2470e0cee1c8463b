/*
 * Builds the replies from the description alone, keeping nothing between calls. Each builder
 * starts from zeros of the asked length and writes what fits, so a small length cuts the contents
 * instead of failing.
 */
#include "sim/vendor_replies.h"

#include <algorithm>

#include "foundation/byteorder.h"

namespace sim {

namespace {

constexpr size_t kBadUnitEntries = 4;
constexpr size_t kBadUnitEntrySize = 8;

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, uint32_t length) {
  std::vector<uint8_t> reply(length, 0);
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), length), reply.begin());
  return reply;
}

}  // namespace

int32_t EraseCounts::Of(uint32_t unit) const {
  // The cast drops high bits, so unit 65541 finds the exception of unit 5; the range test below
  // rejects that match.
  auto exception = exceptions.find(static_cast<uint16_t>(unit));
  if (unit <= 0xFFFF && exception != exceptions.end()) return exception->second;
  // With base 100 and spread 9, unit 3 gives 100 + 39 mod 10 = 109. Adding 1 in 64 bits keeps the
  // divisor from becoming 0 at the largest spread.
  return static_cast<int32_t>(base + (static_cast<uint64_t>(unit) * 13) % (static_cast<uint64_t>(spread) + 1));
}

std::vector<uint8_t> BadUnitReply(const VendorDescription& description, uint8_t ce, uint32_t length) {
  std::vector<uint8_t> reply(length, 0);
  uint16_t count = 0;
  size_t at = kBadUnitEntries;
  for (const BadUnitEntry& entry : description.badUnits) {
    if (entry.ce != ce) continue;
    // A 512-byte reply holds 63 entries: the 64th would start at 508 and end at 516.
    if (at + kBadUnitEntrySize > reply.size() || count == 0xFFFF) break;
    PutLE16(reply.data() + at, entry.unit);
    PutLE16(reply.data() + at + 2, entry.code);
    PutLE32(reply.data() + at + 4, entry.mask);
    at += kBadUnitEntrySize;
    ++count;
  }
  // Written last, as it counts the entries placed, not those described.
  if (reply.size() >= 2) PutLE16(reply.data(), count);
  return reply;
}

std::vector<uint8_t> EraseCountReply(const VendorDescription& description, uint32_t length) {
  std::vector<uint8_t> reply(length, 0);
  const uint32_t units = description.flash.BlockUnits();
  // Stops at the last whole count: length 10 gives two counts and two zero bytes.
  for (uint32_t unit = 0; 4 * static_cast<size_t>(unit) + 4 <= reply.size(); ++unit) {
    const int32_t count = unit < units ? description.eraseCounts.Of(unit) : -1;
    PutLE32(reply.data() + 4 * static_cast<size_t>(unit), static_cast<uint32_t>(count));
  }
  return reply;
}

std::optional<std::vector<uint8_t>> FlashIdReply(const VendorDescription& description, uint8_t channel, uint8_t bank,
                                                 uint32_t length) {
  const FlashDescription& flash = description.flash;
  if (flash.channels == 0 || bank >= flash.banks) return std::nullopt;
  // Channel 5 of a 4-channel flash reads as channel 1. The test for 0 channels above keeps this
  // modulo valid.
  const auto key = std::make_pair(static_cast<uint8_t>(channel % flash.channels), bank);
  auto exception = flash.idExceptions.find(key);
  return Prefix(exception != flash.idExceptions.end() ? exception->second : flash.id, length);
}

std::vector<uint8_t> PsidReply(const VendorDescription& description, uint32_t length) {
  return Prefix(std::vector<uint8_t>(description.psid.begin(), description.psid.end()), length);
}

}  // namespace sim
