#pragma once
// The NVMe admin command block the bridges carry: 64 bytes laid out as a
// submission queue entry, dwords little-endian. Only the fields below are
// ever set; every other byte stays 0 (no fused operation, command identifier
// 0, no PRP or metadata pointers: the bridge supplies those).

#include <cstddef>
#include <cstdint>

constexpr size_t kNvmeCommandBlockSize = 64;
constexpr size_t kJmPayloadSize = 512;

constexpr uint8_t kNvmeAdminGetLogPage = 0x02;
constexpr uint8_t kNvmeAdminIdentify = 0x06;

// Offsets inside the command block.
constexpr size_t kNvmeOpcodeOffset = 0;
constexpr size_t kNvmeNsidOffset = 4;
constexpr size_t kNvmeCdw10Offset = 40;
constexpr size_t kNvmeCdw14Offset = 56;
constexpr size_t kNvmeCdw15Offset = 60;

struct NvmeAdminCommand {
  uint8_t opcode = 0;
  uint32_t nsid = 0;
  uint32_t cdw10 = 0;
  uint32_t cdw14 = 0;
  uint32_t cdw15 = 0;
};

// Writes the 64-byte command block.
void BuildNvmeCommandBlock(const NvmeAdminCommand& command, uint8_t block[kNvmeCommandBlockSize]);

// Writes the JM583 payload: "NVME", four zero bytes, the command block, zeros
// to 512 bytes.
void BuildJmPayload(const uint8_t block[kNvmeCommandBlockSize], uint8_t payload[kJmPayloadSize]);

// Where the command block sits inside a JM583 payload, and its signature.
constexpr size_t kJmPayloadCommandOffset = 8;
constexpr uint8_t kJmPayloadSignature[4] = {'N', 'V', 'M', 'E'};
