/*
 * Checks an instance's bridge type and sends the command-block phase in that bridge's format.
 * VendorChipType has to come first: SendVendorCommandBlock handles each type but JM583 as an
 * ASM2362, so it must not be given CHIP_TYPE_NONE.
 */
#include "vendor_protocol/vendor_tunnel.h"

#include "foundation/trace.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_primitives.h"
#include "transport/instance.h"

uint8_t VendorChipType(uint8_t instance) {
  const InstanceRecord* record = InstanceRecordOf(instance);
  // An instance without a record takes the same way as an unknown chip: traced, then
  // CHIP_TYPE_NONE.
  const uint8_t chipType = record ? record->ucChipType : CHIP_TYPE_NONE;
  if (chipType == CHIP_TYPE_JM583 || chipType == CHIP_TYPE_ASM2362) return chipType;
  TracePrint("######### - unknown chip type %d\n", chipType);
  return CHIP_TYPE_NONE;
}

bool SendVendorCommandBlock(uint8_t instance, uint8_t chipType, const NvmeAdminCommand& command) {
  uint8_t block[kNvmeCommandBlockSize];
  BuildNvmeCommandBlock(command, block);
  if (chipType == CHIP_TYPE_JM583) {
    uint8_t payload[kJmPayloadSize];
    BuildJmPayload(block, payload);
    return VC_Bridge_JM_SetPayloadCmd(instance, payload, 1);
  }
  return VC_Bridge_ASM_DataOutCmd(instance, block, kNvmeCommandBlockSize, kAsmPhaseCommandBlock,
                                  kAsmTransferVendorCommand);
}
