#pragma once
// The VendorCmdHeader: what the first phase of every vendor command writes to
// the controller. Byte 0 is FFh, byte 1 E5h, byte 2 the sub-opcode, then the
// command's parameters (multi-byte ones big-endian unless the command says
// otherwise) and zeros. A header is 12 or 16 bytes long; the first phase
// sends it at the front of a 512-byte block of zeros.

#include <cstddef>
#include <cstdint>

#include "transport/vendor_forms.h"

constexpr uint8_t kVendorHeaderShort = 12;
constexpr uint8_t kVendorHeaderLong = 16;
constexpr uint32_t kVendorSectorSize = 512;

struct VendorCmdHeader {
  uint8_t bytes[kVendorHeaderLong] = {};
  uint8_t length = 0;  // 12 or 16
};

// A zeroed header of that length (at most 16) with bytes 0 to 2 set.
VendorCmdHeader MakeVendorCmdHeader(uint8_t subOpcode, uint8_t length);
