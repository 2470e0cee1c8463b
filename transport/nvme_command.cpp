/*
 * Lays out the 64-byte NVMe command block and wraps it in the JM583 payload.
 */
#include "transport/nvme_command.h"

#include <cstring>

#include "foundation/byteorder.h"

void BuildNvmeCommandBlock(const NvmeAdminCommand& command, uint8_t block[kNvmeCommandBlockSize]) {
  // Clearing first keeps leftover buffer bytes out of the fields not set here.
  std::memset(block, 0, kNvmeCommandBlockSize);
  block[kNvmeOpcodeOffset] = command.opcode;
  PutLE32(block + kNvmeNsidOffset, command.nsid);
  PutLE32(block + kNvmeCdw10Offset, command.cdw10);
  PutLE32(block + kNvmeCdw14Offset, command.cdw14);
  PutLE32(block + kNvmeCdw15Offset, command.cdw15);
}

void BuildJmPayload(const uint8_t block[kNvmeCommandBlockSize], uint8_t payload[kJmPayloadSize]) {
  std::memset(payload, 0, kJmPayloadSize);
  std::memcpy(payload, kJmPayloadSignature, sizeof kJmPayloadSignature);
  // The block fills bytes 8 to 71; bytes 4 to 7 and 72 to 511 stay zero.
  std::memcpy(payload + kJmPayloadCommandOffset, block, kNvmeCommandBlockSize);
}
