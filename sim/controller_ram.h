#pragma once
// The emulated controller's RAM as the vendor command 86h reads it: a
// 64 KiB image whose first 4096 bytes are the firmware's parameter area.
// Little-endian fields at the offsets the firmware keeps them:
//
//   96 DRAM size (32 bits)       100 DRAM type (32 bits)
//   448 the firmware version text: the mode's signature ("ZRSSD", "ZRGDP",
//       "ZRRDT"; none for a loader) and the version, 64 bytes at most
//   512 flash timing block       768 system parameter block, in which:
//   0x304 dies (channels x CEs)  0x305 dies per CE
//   0x30C bank map (8 bytes)     0x314 channel map (8 bytes)
//   0x31C code block mask (bit n: flash block n holds a copy)
//   0x35C reserved ratio         0x35E defect ratio (tenths of a percent)
//   0x388 / 0x38C capacity in sectors, low and high 32 bits
//   0x3A8 customize version      0x3AC customize feature version
//   1024 parameter table, whose flash record at 0x4C0 holds:
//   0x4C0 flash vendor  0x4C1 flash type  0x4C2 blocks per die  0x4C4 pages
//   per block  0x4C6 page size (KiB)  0x4C8 dies per CE  0x4C9 planes
//   0x4CB LDPC mode  0x4CC block attribute  0x4CD channels  0x4CE banks
//   0x4CF CEs per package  0x4D0 defect ratio
//
// Everything else is 0 unless the description patches it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/vendor_description.h"

namespace sim {

constexpr size_t kControllerRamSize = 65536;
constexpr size_t kFirmwareVersionOffset = 448;
constexpr size_t kFirmwareVersionLength = 64;

// The five-byte signature a firmware mode puts at offset 448; empty for a loader.
std::string FirmwareModeSignature(FirmwareMode mode);

// The whole RAM image; namespaceSectors gives the capacity fields.
std::vector<uint8_t> ControllerRamImage(const VendorDescription& description, uint64_t namespaceSectors);

}  // namespace sim
