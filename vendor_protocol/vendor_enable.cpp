/*
 * Switches vendor-command mode on in two steps: the command block goes to the bridge, then a data
 * phase of zero length executes it. VC_Bridge_EnableVendorCmd runs the steps in that order and
 * stops if the block is not taken. VC_EnableVendorCmd keeps drives that are not USB drives away
 * from it, and VP_EnableVendorCmd reduces the codes to a bool.
 */
#include "vendor_protocol/vendor_enable.h"

#include "foundation/trace.h"
#include "platform/platform.h"
#include "transport/drive.h"
#include "transport/vendor_forms.h"
#include "vendor_protocol/vendor_exchange.h"

namespace {

constexpr uint32_t kRetryWaitMs = 100;

NvmeAdminCommand EnableCommand() {
  NvmeAdminCommand command;
  command.opcode = kNvmeVendorWrite;
  command.cdw14 = kVendorEnableCdw14;
  command.cdw15 = 1;
  return command;
}

// The execution without data ("[1]"), sent again once after a wait. The
// failure lines name the attempt.
bool ExecuteEnable(Drive& drive, const BridgeTunnel& tunnel) {
  // Gives DataIn a valid pointer; the length passed is 0, so no byte is expected in it.
  uint8_t none[1] = {};
  auto execute = [&] { return tunnel.DataIn(drive, none, 0, kAsmTransferEnableData); };
  if (execute()) return true;
  TracePrint("######### - VC_Bridge_EnableVendorCmd fail[1-1]!\n");
  drive.Backend().SleepMs(kRetryWaitMs);
  if (execute()) return true;
  TracePrint("######### - VC_Bridge_EnableVendorCmd fail[1-2]!\n");
  return false;
}

}  // namespace

bool VP_EnableVendorCmd(Drive& drive) {
  TracePrint("######### - Enable Vendor Cmd\n");
  // Code 3 ends here too, so a drive that is not a USB drive yields false.
  if (VC_EnableVendorCmd(drive) != 1) return false;
  TracePrint("######### - Enable Vendor Cmd success\n");
  return true;
}

int VC_EnableVendorCmd(Drive& drive) {
  if (!drive.bUSBDevice) return 3;
  if (VC_Bridge_EnableVendorCmd(drive) != 2) return 1;
  TracePrint("######### - VC_EnableVendorCmd USB fail!\n");
  return 2;
}

int VC_Bridge_EnableVendorCmd(Drive& drive) {
  const BridgeTunnel* tunnel = TunnelOf(drive);
  if (!tunnel) return 2;
  const NvmeAdminCommand command = EnableCommand();
  if (!SendVendorCommandBlock(drive, *tunnel, command)) {
    TracePrint("%s", tunnel->Trace().enableBlockFailed);
    // Only the JM583's block gets a second try.
    if (!tunnel->RetriesEnableBlock()) return 2;
    // A successful second block goes on to the execution below, so the worst case with both steps
    // retried waits 2 x 100 ms.
    drive.Backend().SleepMs(kRetryWaitMs);
    if (!SendVendorCommandBlock(drive, *tunnel, command)) {
      TracePrint("%s", tunnel->Trace().enableBlockRetryFailed);
      return 2;
    }
  }
  return ExecuteEnable(drive, *tunnel) ? 1 : 2;
}
