/*
 * Gives both USB bridges one interface for sending an NVMe command block and its data phase, so
 * callers hold a BridgeTunnel and need not branch on the chip. AssignBridge stores the tunnel in
 * the drive and TunnelOf fetches it later; CommandBlock then goes out first, followed by DataIn or
 * DataOut. The two tunnels are constant objects with no per-drive state, which is why the drive is
 * passed into each phase.
 */
#include "transport/bridge_tunnel.h"

#include <algorithm>

#include "foundation/trace.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_primitives.h"
#include "transport/drive.h"

namespace {

class Jm583Tunnel : public BridgeTunnel {
public:
  // The texts fill the fields of Texts by position, so their order must follow that struct; a swap
  // still compiles but traces the wrong step.
  Jm583Tunnel()
      : BridgeTunnel(CHIP_TYPE_JM583, "JM583",
                     {"######### - VC_Bridge_GetLogPageCmd fail[0]!\n", "######### - VC_Bridge_GetLogPageCmd fail[1]!\n",
                      "######### - VC_Bridge_JM_SetPayloadCmd fail!\n",
                      "######### - [First Write] VC_Bridge_JM_DataOutCmd fail!\n",
                      "######### - VC_Bridge_JM_SetPayloadCmd fail!\n",
                      "######### - [Second Read] VC_Bridge_JM_DataInCmd fail!\n",
                      "######### - VC_Bridge_JM_SetPayloadCmd fail[0-0]!\n",
                      "######### - VC_Bridge_JM_SetPayloadCmd fail[0-1]!\n"},
                     true) {}

  bool CommandBlock(Drive& drive, const uint8_t block[kNvmeCommandBlockSize], uint8_t) const override {
    uint8_t payload[kJmPayloadSize];
    BuildJmPayload(block, payload);
    return VC_Bridge_JM_SetPayloadCmd(drive, payload, 1);
  }
  bool DataIn(Drive& drive, uint8_t* data, uint32_t length, uint8_t) const override {
    // Whole-sector division: 4096 bytes become 8 sectors, 1000 become 1, and anything under 512
    // becomes 0, which the primitive sends as an execution without data.
    return VC_Bridge_JM_DataInCmd(drive, data, length / kJmSectorSize);
  }
  bool DataOut(Drive& drive, uint8_t* data, uint32_t length, uint8_t) const override {
    return VC_Bridge_JM_DataOutCmd(drive, data, length / kJmSectorSize);
  }
};

// The final null text pairs with the false retry flag: ask RetriesEnableBlock() before tracing
// enableBlockRetryFailed.
class Asm2362Tunnel : public BridgeTunnel {
public:
  // The ASM2362 lines of Get Log Page carry a doubled bracket.
  Asm2362Tunnel()
      : BridgeTunnel(CHIP_TYPE_ASM2362, "ASM2362",
                     {"######### - VC_Bridge_GetLogPageCmd fail[0]]!\n",
                      "######### - VC_Bridge_GetLogPageCmd fail[1]]!\n",
                      "######### - [First Write] VC_Bridge_ASM_DataOutCmd fail[0]!\n",
                      "######### - [First Write] VC_Bridge_ASM_DataOutCmd fail[1]!\n",
                      "######### - [Second Read] VC_Bridge_ASM_DataOutCmd fail[0]!\n",
                      "######### - [Second Read] VC_Bridge_ASM_DataInCmd fail[1]!\n",
                      "######### - VC_Bridge_EnableVendorCmd fail[0]!\n", nullptr},
                     false) {}

  bool CommandBlock(Drive& drive, const uint8_t block[kNvmeCommandBlockSize],
                    uint8_t transferCode) const override {
    // The primitive takes a writable buffer; the block stays the caller's.
    uint8_t copy[kNvmeCommandBlockSize];
    std::copy(block, block + kNvmeCommandBlockSize, copy);
    return VC_Bridge_ASM_DataOutCmd(drive, copy, kNvmeCommandBlockSize, kAsmPhaseCommandBlock, transferCode);
  }
  bool DataIn(Drive& drive, uint8_t* data, uint32_t length, uint8_t transferCode) const override {
    return VC_Bridge_ASM_DataInCmd(drive, data, length, kAsmPhaseData, transferCode);
  }
  bool DataOut(Drive& drive, uint8_t* data, uint32_t length, uint8_t transferCode) const override {
    return VC_Bridge_ASM_DataOutCmd(drive, data, length, kAsmPhaseData, transferCode);
  }
};

// Static lifetime lets drives hold bare pointers to these without owning them, and being const
// they can serve drives on several threads.
const Jm583Tunnel kJm583Tunnel;
const Asm2362Tunnel kAsm2362Tunnel;

}  // namespace

const BridgeTunnel* TunnelForChipType(uint8_t chipType) {
  switch (chipType) {
    case CHIP_TYPE_JM583:
      return &kJm583Tunnel;
    case CHIP_TYPE_ASM2362:
      return &kAsm2362Tunnel;
    default:
      return nullptr;
  }
}

// Setting both fields together keeps code and tunnel in step; an unknown code is still recorded,
// with a null tunnel.
void AssignBridge(Drive& drive, uint8_t chipType) {
  drive.ucChipType = chipType;
  drive.tunnel = TunnelForChipType(chipType);
}

const BridgeTunnel* TunnelOf(const Drive& drive) {
  if (!drive.tunnel) TracePrint("######### - unknown chip type %d\n", drive.ucChipType);
  return drive.tunnel;
}
