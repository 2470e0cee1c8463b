#pragma once
// The vendor CDBs of the two USB-to-NVMe bridges and the chip type codes that
// choose between them.
//
// JM583, 12 bytes: A1h, an action byte, 0, the transfer length in bytes as a
// big-endian 24-bit value, zeros.
// ASM2362, 16 bytes: EAh (data to the device) or EBh (data from it), 5Ah, a
// phase code, 0, a transfer code, zeros, the transfer length in bytes as a
// big-endian 32-bit value at bytes 10-13, zeros.

#include <cstddef>
#include <cstdint>

// Bridge chip type codes kept in ucChipType.
constexpr uint8_t CHIP_TYPE_NONE = 0;
constexpr uint8_t CHIP_TYPE_JM583 = 1;
constexpr uint8_t CHIP_TYPE_ASM2362 = 2;

constexpr size_t kJmCdbLength = 12;
constexpr uint8_t kJmOpcode = 0xA1;
constexpr uint8_t kJmActionPayload = 0x80;
constexpr uint8_t kJmActionNoData = 0x81;
constexpr uint8_t kJmActionDataIn = 0x82;
constexpr uint8_t kJmActionDataOut = 0x83;
constexpr uint32_t kJmMaxTransferLength = 0xFFFFFF;  // the length field has 24 bits
constexpr uint32_t kJmSectorSize = 512;

constexpr size_t kAsmCdbLength = 16;
constexpr uint8_t kAsmOpcodeDataOut = 0xEA;
constexpr uint8_t kAsmOpcodeDataIn = 0xEB;
constexpr uint8_t kAsmSignature = 0x5A;
constexpr uint8_t kAsmPhaseCommandBlock = 0x80;
constexpr uint8_t kAsmPhaseData = 0x81;

// Offsets of the length fields.
constexpr size_t kJmLengthOffset = 3;
constexpr size_t kAsmLengthOffset = 10;

// Write a zeroed CDB of the bridge's length with the fields set.
void BuildJmCdb(uint8_t cdb[kJmCdbLength], uint8_t action, uint32_t length);
void BuildAsmCdb(uint8_t cdb[kAsmCdbLength], uint8_t opcode, uint8_t phase, uint8_t transferCode, uint32_t length);

// The 24-bit length field of a JM583 CDB.
uint32_t JmCdbLength(const uint8_t* cdb);
