#pragma once
// The emulated flash as the vendor command 04h reads it: a page addressed by
// channel, bank, block unit and page number.
//
// - The channel number is taken modulo the channel count (the firmware
//   decodes only the low bits of it), so the channel count itself, which the
//   code block probe sends, reads channel 0. Every other address must lie
//   inside the geometry: bank below the bank count, block unit below the
//   firmware's unit count, page below the pages per block.
// - Pages nobody wrote read as erased: all FFh.
// - A copy of the code block (a block of the code block list, on a channel
//   and bank it is located on) holds, in the block unit block / planes:
//   page 0, the info page: "LDBK BLOCKS V00" and a zero byte, the flash model
//   at 0x1E0 (32 bytes), 384 little-endian info words at 0x320 whose entries
//   9 + m, 17 + m, 25 + m, 33 + m give the pages of the defect, early, remap
//   and virtual-remap tables of channel m (m < 8);
//   pages 1 + m: the defect table of channel m, 9 + m its early table,
//   17 + m its remap table, 25 + m its virtual-remap table;
//   page 41: the full firmware name at 0x380 (16 bytes).
//   Written pages are zero where nothing is written.
// - A defect (and early) table page: E9h 86h AAh 55h "VLX07A0V000" 00h, then
//   4-byte records: block unit (16 bits), plane flags, 0; CE 0's records
//   first, each further CE begun by the separator A0FBh whose byte 2 is the
//   CE number, the table ended by D1FEh. Records that would not fit the page
//   are left out, and the end record with them.
// - A remap page: 9Eh 68h 55h AAh "VLX07A0V000" 00h; a virtual-remap page:
//   41h 56h AAh 55h "VLX07A0V000" 00h; then 4-byte records of two 16-bit
//   values (from, to).

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/vendor_description.h"

namespace sim {

constexpr uint16_t kInfoPage = 0;
constexpr uint16_t kFirmwareNamePage = 41;
constexpr uint16_t kDefectTablePage = 1;
constexpr uint16_t kEarlyTablePage = 9;
constexpr uint16_t kRemapTablePage = 17;
constexpr uint16_t kVirtualRemapTablePage = 25;
constexpr uint16_t kDefectSeparator = 0xA0FB;
constexpr uint16_t kDefectEnd = 0xD1FE;

// The LDPC mode a written page of the code block must be read with: its info
// page was written with mode 0, its other pages with the flash's mode, all of
// them scrambled. None for any other page (an erased page reads back the same
// whatever the settings).
std::optional<uint8_t> WrittenLdpcMode(const VendorDescription& description, uint8_t channel, uint8_t bank,
                                       uint16_t blockUnit, uint16_t page);

// The whole page; none when the address lies outside the flash.
std::optional<std::vector<uint8_t>> FlashPage(const VendorDescription& description, uint8_t channel, uint8_t bank,
                                              uint16_t blockUnit, uint16_t page);

}  // namespace sim
