#include "vendor_protocol/vendor_enable.h"

#include "foundation/trace.h"
#include "platform/platform.h"
#include "transport/instance.h"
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
bool ExecuteEnable(uint8_t instance, const BridgeTunnel& tunnel) {
  uint8_t none[1] = {};
  auto execute = [&] { return tunnel.DataIn(instance, none, 0, kAsmTransferEnableData); };
  if (execute()) return true;
  TracePrint("######### - VC_Bridge_EnableVendorCmd fail[1-1]!\n");
  platform::Current().SleepMs(kRetryWaitMs);
  if (execute()) return true;
  TracePrint("######### - VC_Bridge_EnableVendorCmd fail[1-2]!\n");
  return false;
}

}  // namespace

bool VP_EnableVendorCmd(uint8_t instance) {
  TracePrint("######### - Enable Vendor Cmd\n");
  if (VC_EnableVendorCmd(instance) != 1) return false;
  TracePrint("######### - Enable Vendor Cmd success\n");
  return true;
}

int VC_EnableVendorCmd(uint8_t instance) {
  if (!IsUsbInstance(instance)) return 3;
  if (VC_Bridge_EnableVendorCmd(instance) != 2) return 1;
  TracePrint("######### - VC_EnableVendorCmd USB fail!\n");
  return 2;
}

int VC_Bridge_EnableVendorCmd(uint8_t instance) {
  const BridgeTunnel* tunnel = TunnelOf(instance);
  if (!tunnel) return 2;
  const NvmeAdminCommand command = EnableCommand();
  if (!SendVendorCommandBlock(instance, *tunnel, command)) {
    TracePrint("%s", tunnel->Trace().enableBlockFailed);
    // Only the JM583's block gets a second try.
    if (!tunnel->RetriesEnableBlock()) return 2;
    platform::Current().SleepMs(kRetryWaitMs);
    if (!SendVendorCommandBlock(instance, *tunnel, command)) {
      TracePrint("%s", tunnel->Trace().enableBlockRetryFailed);
      return 2;
    }
  }
  return ExecuteEnable(instance, *tunnel) ? 1 : 2;
}
