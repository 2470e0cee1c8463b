#include "transport/bridge_admin.h"

#include <cstring>

#include "foundation/trace.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_primitives.h"
#include "transport/instance.h"
#include "transport/nvme_command.h"

namespace {

constexpr uint32_t kIdentifyLength = 4096;
constexpr uint32_t kDwordsPerSector = 128;
constexpr uint8_t kTransferCodeAdmin = 1;

uint8_t ChipTypeOf(uint8_t instance) {
  const InstanceRecord* record = InstanceRecordOf(instance);
  return record ? record->ucChipType : CHIP_TYPE_NONE;
}

// Phase [0] of a tunnelled command: the command block reaches the bridge.
bool SendCommandBlock(uint8_t instance, uint8_t chipType, uint8_t* block) {
  if (chipType == CHIP_TYPE_JM583) {
    uint8_t payload[kJmPayloadSize];
    BuildJmPayload(block, payload);
    return VC_Bridge_JM_SetPayloadCmd(instance, payload, 1);
  }
  return VC_Bridge_ASM_DataOutCmd(instance, block, kNvmeCommandBlockSize, kAsmPhaseCommandBlock,
                                  kTransferCodeAdmin);
}

bool KnownChipType(uint8_t chipType) {
  if (chipType == CHIP_TYPE_JM583 || chipType == CHIP_TYPE_ASM2362) return true;
  TracePrint("######### - unknown chip type %d\n", chipType);
  return false;
}

}  // namespace

int VC_Bridge_IdentifyCmd(uint8_t instance, uint8_t* buffer, uint8_t cns) {
  const uint8_t chipType = ChipTypeOf(instance);
  if (!KnownChipType(chipType)) return 2;
  NvmeAdminCommand command;
  command.opcode = kNvmeAdminIdentify;
  if (cns == 0) command.nsid = 1;
  if (cns == 1) command.cdw10 = 1;
  uint8_t block[kNvmeCommandBlockSize];
  BuildNvmeCommandBlock(command, block);

  if (!SendCommandBlock(instance, chipType, block)) {
    TracePrint("######### - VC_Bridge_IdentifyCmd fail[0]!\n");
    return 2;
  }
  const bool read = chipType == CHIP_TYPE_JM583
                        ? VC_Bridge_JM_DataInCmd(instance, buffer, kIdentifyLength / kJmSectorSize)
                        : VC_Bridge_ASM_DataInCmd(instance, buffer, kIdentifyLength, kAsmPhaseData,
                                                  kTransferCodeAdmin);
  if (!read) {
    TracePrint("######### - VC_Bridge_IdentifyCmd fail[1]!\n");
    return 2;
  }
  return 1;
}

int VC_Bridge_GetLogPageCmd(uint8_t instance, uint8_t* buffer, uint8_t logId, uint16_t dwordCount) {
  const uint8_t chipType = ChipTypeOf(instance);
  if (!KnownChipType(chipType)) return 2;
  NvmeAdminCommand command;
  command.opcode = kNvmeAdminGetLogPage;
  command.cdw10 = logId | static_cast<uint32_t>(dwordCount & 0xFFF) << 16;
  uint8_t block[kNvmeCommandBlockSize];
  BuildNvmeCommandBlock(command, block);

  // The ASM2362 lines carry a doubled bracket.
  const bool jm = chipType == CHIP_TYPE_JM583;
  if (!SendCommandBlock(instance, chipType, block)) {
    TracePrint(jm ? "######### - VC_Bridge_GetLogPageCmd fail[0]!\n" : "######### - VC_Bridge_GetLogPageCmd fail[0]]!\n");
    return 2;
  }
  const bool read = jm ? VC_Bridge_JM_DataInCmd(instance, buffer, dwordCount / kDwordsPerSector)
                       : VC_Bridge_ASM_DataInCmd(instance, buffer, static_cast<uint32_t>(dwordCount) * 4,
                                                 kAsmPhaseData, kTransferCodeAdmin);
  if (!read) {
    TracePrint(jm ? "######### - VC_Bridge_GetLogPageCmd fail[1]!\n" : "######### - VC_Bridge_GetLogPageCmd fail[1]]!\n");
    return 2;
  }
  return 1;
}
