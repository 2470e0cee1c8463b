#include "vendor_protocol/vendor_exchange.h"

#include <algorithm>
#include <cstring>

#include "foundation/trace.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_primitives.h"
#include "transport/instance.h"
#include "vendor_protocol/vendor_header.h"
#include "vendor_protocol/vendor_tunnel.h"

namespace {

constexpr uint32_t kHeaderBlockSize = 512;

}  // namespace

bool VC_VendorCmd(uint8_t instance, const uint8_t* header, uint32_t headerLength, uint8_t* reply, uint32_t sectors) {
  if (!IsUsbInstance(instance)) return true;
  uint8_t block[kHeaderBlockSize] = {};
  std::memcpy(block, header, std::min(headerLength, kHeaderBlockSize));
  if (!VC_Bridge_VendorCmdWrite(instance, block)) {
    TracePrint("######### - VC_Bridge_VendorCmdWrite - first vendor write fail!\n");
    return false;
  }
  if (sectors == 0) return true;
  if (!VC_Bridge_VendorCmdRead(instance, reply, sectors, block[kVendorSubOpcodeOffset])) {
    TracePrint("######### - VC_Bridge_VendorCmdRead - second vendor read fail!\n");
    return false;
  }
  return true;
}

bool VC_Bridge_VendorCmdWrite(uint8_t instance, uint8_t* headerBlock) {
  const uint8_t chipType = VendorChipType(instance);
  if (chipType == CHIP_TYPE_NONE) return false;
  NvmeAdminCommand command;
  command.opcode = kNvmeVendorWrite;
  command.cdw10 = kHeaderBlockSize / 4;
  command.cdw14 = kVendorFirstPhaseCdw14;
  command.cdw15 = 1;
  const bool jm = chipType == CHIP_TYPE_JM583;
  if (!SendVendorCommandBlock(instance, chipType, command)) {
    TracePrint(jm ? "######### - VC_Bridge_JM_SetPayloadCmd fail!\n"
                  : "######### - [First Write] VC_Bridge_ASM_DataOutCmd fail[0]!\n");
    return false;
  }
  const bool sent = jm ? VC_Bridge_JM_DataOutCmd(instance, headerBlock, 1)
                       : VC_Bridge_ASM_DataOutCmd(instance, headerBlock, kHeaderBlockSize, kAsmPhaseData,
                                                  kAsmTransferFirstPhaseData);
  if (!sent) {
    TracePrint(jm ? "######### - [First Write] VC_Bridge_JM_DataOutCmd fail!\n"
                  : "######### - [First Write] VC_Bridge_ASM_DataOutCmd fail[1]!\n");
    return false;
  }
  return true;
}

bool VC_Bridge_VendorCmdRead(uint8_t instance, uint8_t* reply, uint32_t sectors, uint8_t subOpcode) {
  const uint8_t chipType = VendorChipType(instance);
  if (chipType == CHIP_TYPE_NONE) return false;
  if (sectors > kVendorMaxSectors) {
    TracePrint("######### - vendor read of %u sectors is too long\n", static_cast<unsigned>(sectors));
    return false;
  }
  NvmeAdminCommand command;
  command.opcode = kNvmeVendorRead;
  command.cdw10 = sectors * kVendorDwordsPerSector;
  command.cdw14 = kVendorSecondPhaseCdw14 + subOpcode;
  command.cdw15 = sectors;
  const bool jm = chipType == CHIP_TYPE_JM583;
  if (!SendVendorCommandBlock(instance, chipType, command)) {
    TracePrint(jm ? "######### - VC_Bridge_JM_SetPayloadCmd fail!\n"
                  : "######### - [Second Read] VC_Bridge_ASM_DataOutCmd fail[0]!\n");
    return false;
  }
  const bool read = jm ? VC_Bridge_JM_DataInCmd(instance, reply, sectors)
                       : VC_Bridge_ASM_DataInCmd(instance, reply, sectors * kVendorSectorSize, kAsmPhaseData,
                                                 kAsmTransferSecondPhaseData);
  if (!read) {
    TracePrint(jm ? "######### - [Second Read] VC_Bridge_JM_DataInCmd fail!\n"
                  : "######### - [Second Read] VC_Bridge_ASM_DataInCmd fail[1]!\n");
    return false;
  }
  return true;
}
