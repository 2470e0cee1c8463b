/*
 * Turns Identify and Get Log Page into NVMe command blocks and sends them through the tunnel that
 * TunnelOf finds for the drive. The command block goes first, and data is read only once that
 * phase has passed. Nothing is kept between calls; the trace text tells which of the two phases
 * failed.
 */
#include "transport/bridge_admin.h"

#include "foundation/trace.h"
#include "transport/bridge_tunnel.h"
#include "transport/nvme_command.h"
#include "transport/vendor_forms.h"

namespace {

constexpr uint32_t kIdentifyLength = 4096;

}  // namespace

int VC_Bridge_IdentifyCmd(Drive& drive, uint8_t* buffer, uint8_t cns) {
  const BridgeTunnel* tunnel = TunnelOf(drive);
  if (!tunnel) return 2;
  NvmeAdminCommand command;
  command.opcode = kNvmeAdminIdentify;
  if (cns == 0) command.nsid = 1;
  if (cns == 1) command.cdw10 = 1;
  uint8_t block[kNvmeCommandBlockSize];
  BuildNvmeCommandBlock(command, block);

  if (!tunnel->CommandBlock(drive, block, kAsmTransferAdmin)) {
    TracePrint("######### - VC_Bridge_IdentifyCmd fail[0]!\n");
    return 2;
  }
  if (!tunnel->DataIn(drive, buffer, kIdentifyLength, kAsmTransferAdmin)) {
    TracePrint("######### - VC_Bridge_IdentifyCmd fail[1]!\n");
    return 2;
  }
  return 1;
}

int VC_Bridge_GetLogPageCmd(Drive& drive, uint8_t* buffer, uint8_t logId, uint16_t dwordCount) {
  const BridgeTunnel* tunnel = TunnelOf(drive);
  if (!tunnel) return 2;
  NvmeAdminCommand command;
  command.opcode = kNvmeAdminGetLogPage;
  // The log identifier fills the low byte and the count starts at bit 16: log C0h with 1024 dwords
  // gives 0x040000C0.
  command.cdw10 = logId | static_cast<uint32_t>(dwordCount & 0xFFF) << 16;
  uint8_t block[kNvmeCommandBlockSize];
  BuildNvmeCommandBlock(command, block);

  if (!tunnel->CommandBlock(drive, block, kAsmTransferAdmin)) {
    TracePrint("%s", tunnel->Trace().logPageBlockFailed);
    return 2;
  }
  // The tunnel takes a length in bytes, so 1024 dwords ask for 4096.
  if (!tunnel->DataIn(drive, buffer, static_cast<uint32_t>(dwordCount) * 4, kAsmTransferAdmin)) {
    TracePrint("%s", tunnel->Trace().logPageDataFailed);
    return 2;
  }
  return 1;
}
