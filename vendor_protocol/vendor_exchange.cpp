/*
 * Carries a vendor command over the bridge in two phases: a header block out, then the reply in.
 * VC_VendorCmd pads the header to 512 bytes and calls the write phase before the read phase; each
 * phase looks up the drive's tunnel, sends an NVMe command block and then moves its data. The
 * first step that fails ends the exchange, and no phase is repeated here.
 */
#include "vendor_protocol/vendor_exchange.h"

#include <algorithm>
#include <cstring>

#include "foundation/trace.h"
#include "transport/drive.h"
#include "transport/vendor_forms.h"
#include "vendor_protocol/vendor_header.h"

namespace {

constexpr uint32_t kHeaderBlockSize = 512;

}  // namespace

bool VC_VendorCmd(Drive& drive, const uint8_t* header, uint32_t headerLength, uint8_t* reply, uint32_t sectors) {
  if (!drive.bUSBDevice) return true;
  uint8_t block[kHeaderBlockSize] = {};
  // The bytes after the header stay zero; a header longer than 512 bytes is cut.
  std::memcpy(block, header, std::min(headerLength, kHeaderBlockSize));
  if (!VC_Bridge_VendorCmdWrite(drive, block)) {
    TracePrint("######### - VC_Bridge_VendorCmdWrite - first vendor write fail!\n");
    return false;
  }
  // With no reply expected, the command is complete after the write phase and reply is not used.
  if (sectors == 0) return true;
  // The sub-opcode comes from the zeroed block, not from header, so a header shorter than three
  // bytes gives 0 instead of a read past its end.
  if (!VC_Bridge_VendorCmdRead(drive, reply, sectors, block[kVendorSubOpcodeOffset])) {
    TracePrint("######### - VC_Bridge_VendorCmdRead - second vendor read fail!\n");
    return false;
  }
  return true;
}

bool SendVendorCommandBlock(Drive& drive, const BridgeTunnel& tunnel, const NvmeAdminCommand& command) {
  uint8_t block[kNvmeCommandBlockSize];
  BuildNvmeCommandBlock(command, block);
  return tunnel.CommandBlock(drive, block, kAsmTransferVendorCommand);
}

bool VC_Bridge_VendorCmdWrite(Drive& drive, uint8_t* headerBlock) {
  const BridgeTunnel* tunnel = TunnelOf(drive);
  if (!tunnel) return false;
  NvmeAdminCommand command;
  command.opcode = kNvmeVendorWrite;
  // The length in dwords: 512 / 4 = 128.
  command.cdw10 = kHeaderBlockSize / 4;
  command.cdw14 = kVendorFirstPhaseCdw14;
  command.cdw15 = 1;
  if (!SendVendorCommandBlock(drive, *tunnel, command)) {
    TracePrint("%s", tunnel->Trace().vendorWriteBlockFailed);
    return false;
  }
  if (!tunnel->DataOut(drive, headerBlock, kHeaderBlockSize, kAsmTransferFirstPhaseData)) {
    TracePrint("%s", tunnel->Trace().vendorWriteDataFailed);
    return false;
  }
  return true;
}

bool VC_Bridge_VendorCmdRead(Drive& drive, uint8_t* reply, uint32_t sectors, uint8_t subOpcode) {
  const BridgeTunnel* tunnel = TunnelOf(drive);
  if (!tunnel) return false;
  // Checked before the multiplications below: 8388607 sectors make 4294966784 bytes, while one
  // more would wrap the 32-bit byte count to 0.
  if (sectors > kVendorMaxSectors) {
    TracePrint("######### - vendor read of %u sectors is too long\n", static_cast<unsigned>(sectors));
    return false;
  }
  NvmeAdminCommand command;
  command.opcode = kNvmeVendorRead;
  command.cdw10 = sectors * kVendorDwordsPerSector;
  // The base ends in 00h, so adding the sub-opcode only fills the low byte. Reading 8 sectors for
  // sub-opcode 86h gives CDW10 1024, CDW14 123486h and CDW15 8.
  command.cdw14 = kVendorSecondPhaseCdw14 + subOpcode;
  command.cdw15 = sectors;
  if (!SendVendorCommandBlock(drive, *tunnel, command)) {
    TracePrint("%s", tunnel->Trace().vendorReadBlockFailed);
    return false;
  }
  if (!tunnel->DataIn(drive, reply, sectors * kVendorSectorSize, kAsmTransferSecondPhaseData)) {
    TracePrint("%s", tunnel->Trace().vendorReadDataFailed);
    return false;
  }
  return true;
}
