#pragma once
// What a controller serves in vendor-command mode: its firmware mode, the
// parameter area of its RAM, its flash geometry and flash IDs, the code
// block copies with their info page and table pages, the bad unit lists, the
// erase counts, the PSID, the UART log, and faults on demand. Tables the
// size of the flash come from short rules plus explicit exceptions; the
// vendor part of the controller (vendor_controller.h) builds every reply
// from here.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/byte_image.h"

namespace sim {

enum class FirmwareMode { System, Loader, Gdp, Rdt };

// The flash behind the controller; the parameter area reports it.
struct FlashDescription {
  uint8_t vendor = 0;  // flash vendor code
  uint8_t type = 2;    // 0 SLC, 1 MLC, 2 TLC
  uint16_t blocksPerDie = 1024;
  uint16_t pagesPerBlock = 1152;
  uint16_t pageSizeKiB = 16;
  uint8_t diesPerCe = 1;
  uint8_t planes = 2;
  uint8_t ldpcMode = 2;
  uint8_t blockAttribute = 0;
  uint8_t channels = 4;
  uint8_t banks = 1;
  uint8_t cesPerPackage = 2;
  // The flash ID of every channel and bank, and the exceptions by
  // (channel, bank).
  std::vector<uint8_t> id = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04};
  std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> idExceptions;

  // CEs of a channel: banks x dies per CE, kept to 8 bits as the firmware keeps it.
  uint8_t CeCount() const { return static_cast<uint8_t>(banks * diesPerCe); }
  // Block units the firmware counts: blocks per die / dies per CE / planes.
  uint32_t BlockUnits() const { return diesPerCe && planes ? blocksPerDie / diesPerCe / planes : 0; }
  uint32_t PageBytes() const { return pageSizeKiB * 1024u; }
};

// The parameter area at RAM address 0 (4096 bytes) and what else the RAM
// holds. The geometry fields come from the flash description.
struct RamDescription {
  // At offset 448 the mode's signature ("ZRSSD", "ZRGDP", "ZRRDT"; a loader
  // has none) followed by this text, 64 bytes at most in all.
  std::string firmwareVersion = "_VM100204";
  uint32_t dramSize = 0x20000000;
  uint32_t dramType = 4;
  std::vector<uint8_t> bankMap;     // empty: 0, 1, 2, ... for every bank (8 bytes at most)
  std::vector<uint8_t> channelMap;  // empty: 0, 1, 2, ... for every channel
  uint16_t reservedRatio = 70;      // tenths of a percent
  uint16_t defectRatio = 25;
  uint32_t customizeVersion = 0x0101;
  uint32_t customizeFeatureVersion = 0x0001;
  BytePatches patches;  // over the whole RAM image, applied last
};

// The firmware's code block: the copies in flash blocks 0 to 3 (the mask of
// the parameter area), present on the listed channels and banks.
struct CodeBlockDescription {
  std::vector<uint8_t> blocks = {0, 2};
  std::vector<std::pair<uint8_t, uint8_t>> locations = {{0, 0}};  // (channel, bank)
  std::string flashModel = "TLC 512Gbit 16KiB 2P";                 // info page 0x1E0, 32 bytes at most
  std::string fullFirmwareName = "VM100204_ZR_0101";               // page 41 at 0x380, 16 bytes at most
  BytePatches infoPage;  // over the info page, applied last
};

// A record of a channel's defect or early table: a bad block unit of a CE
// and its plane flags.
struct DefectRecord {
  uint8_t channel = 0;
  uint8_t ce = 0;
  uint16_t unit = 0;
  uint8_t planeFlags = 0;
};

// A record of a channel's remap or virtual-remap table.
struct RemapRecord {
  uint8_t channel = 0;
  uint16_t from = 0;
  uint16_t to = 0;
};

// An entry of the bad unit list of one CE.
struct BadUnitEntry {
  uint8_t ce = 0;
  uint16_t unit = 0;
  uint16_t code = 1;
  uint32_t mask = 0;  // the channels (of this CE) it was found bad on
};

// The erase count of block unit u: base + (u x 13) mod (spread + 1), unless
// an exception names u (-1: a unit without a count). Units the firmware does
// not count read -1.
struct EraseCounts {
  uint32_t base = 100;
  uint32_t spread = 0;
  std::map<uint16_t, int32_t> exceptions;
  int32_t Of(uint32_t unit) const;
};

struct UartChunk {
  std::string text;
  std::optional<uint32_t> size;  // the size the reply claims; the text's length when not set
  int notReady = 0;              // "not ready" answers before the chunk comes; -1: never ready
};

struct UartLog {
  std::vector<UartChunk> chunks;
  int endNotReady = 0;  // "not ready" answers before the end of the log; -1: never
};

// How a command the controller does not carry out ends. The host sees an
// error completion only as the bridge's CHECK CONDITION, which a host that
// ignores the status of reads takes for success; a command that is never
// answered makes the bridge's request fail with an I/O error instead.
enum class FaultEffect {
  NoAnswer,  // the request fails (error 1117, an I/O device error)
  Error,     // an error completion: CHECK CONDITION, no data
  Zeros,     // the second phase succeeds with zeros
};

// A vendor command that fails on demand.
struct VendorFault {
  uint8_t subOpcode = 0;
  int nth = 0;          // the n-th command of that sub-opcode (from 1); 0: every one
  bool header = false;  // the first phase fails; otherwise the second
  FaultEffect effect = FaultEffect::NoAnswer;
};

// Bytes written over the reply of a vendor command, as a broken or hostile
// firmware might answer: the n-th command of that sub-opcode (from 1; 0:
// every one); patches past the reply's end are dropped.
struct ReplyPatch {
  uint8_t subOpcode = 0;
  int nth = 0;
  BytePatches patches;
};

struct VendorDescription {
  FirmwareMode firmwareMode = FirmwareMode::System;
  std::optional<FaultEffect> refuseEnable;  // the enable fails so (NoAnswer or Error)
  bool vendorModeOn = false;  // the mode is already on when the drive starts
  int resetAtCommand = 0;     // the controller resets (the mode goes off) before its n-th admin command
  RamDescription ram;
  FlashDescription flash;
  CodeBlockDescription codeBlock;
  std::vector<DefectRecord> defects;
  std::vector<DefectRecord> early;
  std::vector<RemapRecord> remaps;
  std::vector<RemapRecord> virtualRemaps;
  std::vector<BadUnitEntry> badUnits;
  EraseCounts eraseCounts;
  std::string psid = "00000000000000000000000000000000";
  UartLog uartLog;
  std::vector<VendorFault> faults;
  std::vector<ReplyPatch> replyPatches;
};

}  // namespace sim
