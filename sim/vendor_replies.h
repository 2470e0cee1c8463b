#pragma once
// The stateless replies of the vendor commands, each built to a length (the
// part of the n x 512 bytes the host takes), zero after its contents.
//
// - Bad unit list of one CE (00h): the entry count (16 bits), 2 bytes of 0,
//   then per entry the block unit (16 bits), the error code (16 bits) and the
//   hit mask (32 bits), little-endian; entries that do not fit are left out.
// - Erase counts (01h): a signed 32-bit count per block unit, little-endian,
//   for every unit the reply holds; units the firmware does not count read -1.
// - Flash ID (36h): the ID bytes of the channel and bank.
// - PSID (41h): the PSID text.

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/vendor_description.h"

namespace sim {

std::vector<uint8_t> BadUnitReply(const VendorDescription& description, uint8_t ce, uint32_t length);
std::vector<uint8_t> EraseCountReply(const VendorDescription& description, uint32_t length);
// None when the channel (taken modulo the channel count) or the bank lies
// outside the flash.
std::optional<std::vector<uint8_t>> FlashIdReply(const VendorDescription& description, uint8_t channel, uint8_t bank,
                                                 uint32_t length);
std::vector<uint8_t> PsidReply(const VendorDescription& description, uint32_t length);

}  // namespace sim
