#pragma once
// The VendorCmdHeader: what the first phase of every vendor command writes to
// the controller. Byte 0 is FFh, byte 1 E5h, byte 2 the sub-opcode, then the
// command's parameters (multi-byte ones big-endian unless the command says
// otherwise) and zeros. A header is 12 or 16 bytes long; the first phase
// sends it at the front of a 512-byte block of zeros.

#include <cstddef>
#include <cstdint>

constexpr uint8_t kVendorHeaderMark0 = 0xFF;
constexpr uint8_t kVendorHeaderMark1 = 0xE5;
constexpr size_t kVendorSubOpcodeOffset = 2;
constexpr uint8_t kVendorHeaderShort = 12;
constexpr uint8_t kVendorHeaderLong = 16;
constexpr uint32_t kVendorSectorSize = 512;

// The sub-opcodes of the vendor commands velmar sends.
constexpr uint8_t kVendorSubReadRam = 0x86;
constexpr uint8_t kVendorSubReadPage = 0x04;
constexpr uint8_t kVendorSubGetBadUnit = 0x00;
constexpr uint8_t kVendorSubGetFlashId = 0x36;
constexpr uint8_t kVendorSubGetEraseCount = 0x01;
constexpr uint8_t kVendorSubGetUartLog = 0x21;
constexpr uint8_t kVendorSubGetPsid = 0x41;

struct VendorCmdHeader {
  uint8_t bytes[kVendorHeaderLong] = {};
  uint8_t length = 0;  // 12 or 16
};

// A zeroed header of that length (at most 16) with bytes 0 to 2 set.
VendorCmdHeader MakeVendorCmdHeader(uint8_t subOpcode, uint8_t length);
