#pragma once
// Which bridge a USB drive sits behind. The JM583 and the ASM2362 tunnel NVMe
// commands in different CDB formats, so the drive is asked for Identify
// Controller in each format in turn, JM583 first; a bridge has answered when
// the transfer succeeds and at least one returned byte is nonzero.

#include <cstdint>
#include "transport/drive.h"

constexpr uint32_t kBridgeCodeJM583 = 0x1000;
constexpr uint32_t kBridgeCodeASM2362 = 0x2000;

// The chip type carried in bits 12 to 15 of an identification result.
constexpr uint8_t ChipTypeOfBridgeCode(uint32_t code) { return static_cast<uint8_t>((code >> 12) & 0x0F); }

// Sends INQUIRY, TEST UNIT READY and READ CAPACITY(10), then the trial
// Identify commands. Returns 1000h for a JM583, 2000h for an ASM2362 and 0
// when neither answered; sets the drive's ucChipType to the bridge found,
// or 0 when neither answered. When a standard command fails the result is 0
// and ucChipType stays as it was.
uint32_t VP_GetBridgeChipType(Drive& drive);
