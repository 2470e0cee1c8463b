#pragma once
// What every vendor admin command shares on its way through the bridge: the
// opcodes and fixed dwords of the vendor forms, the chip type check, and the
// command-block phase ("[0]") in the bridge's format.
//
// The vendor forms (NSID 0, every field not named here 0):
//   enable vendor mode  C1h  CDW10 0        CDW14 5C81D7h             CDW15 1
//   first phase         C1h  CDW10 128      CDW14 1234FFh             CDW15 1
//   second phase        C2h  CDW10 n x 128  CDW14 123400h + sub-opcode CDW15 n
// C1h carries data to the controller, C2h from it; CDW10 is the transfer
// length in dwords.

#include <cstdint>

#include "transport/nvme_command.h"

constexpr uint8_t kNvmeVendorWrite = 0xC1;
constexpr uint8_t kNvmeVendorRead = 0xC2;
constexpr uint32_t kVendorEnableCdw14 = 0x5C81D7;
constexpr uint32_t kVendorFirstPhaseCdw14 = 0x1234FF;
constexpr uint32_t kVendorSecondPhaseCdw14 = 0x123400;
constexpr uint32_t kVendorDwordsPerSector = 128;

// The ASM2362 transfer codes of the vendor exchanges.
constexpr uint8_t kAsmTransferVendorCommand = 2;  // every command-block phase
constexpr uint8_t kAsmTransferEnableData = 0;
constexpr uint8_t kAsmTransferFirstPhaseData = 2;
constexpr uint8_t kAsmTransferSecondPhaseData = 1;

// The instance's ucChipType when it names a bridge velmar speaks to (JM583
// or ASM2362). Anything else is traced as an unknown chip type and gives 0:
// nothing can be sent, and the caller reports a failure.
uint8_t VendorChipType(uint8_t instance);

// The command-block phase of a vendor command: over a JM583 the payload
// ("NVME" and the block, one sector), over an ASM2362 the bare block with
// transfer code 2. True when the bridge took it.
bool SendVendorCommandBlock(uint8_t instance, uint8_t chipType, const NvmeAdminCommand& command);
