#include "vendor_protocol/vendor_enable.h"

#include "foundation/trace.h"
#include "platform/platform.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_primitives.h"
#include "transport/instance.h"
#include "vendor_protocol/vendor_tunnel.h"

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
bool ExecuteEnable(uint8_t instance, uint8_t chipType) {
  uint8_t none[1] = {};
  auto execute = [&] {
    return chipType == CHIP_TYPE_JM583
               ? VC_Bridge_JM_DataInCmd(instance, none, 0)
               : VC_Bridge_ASM_DataInCmd(instance, none, 0, kAsmPhaseData, kAsmTransferEnableData);
  };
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
  const uint8_t chipType = VendorChipType(instance);
  if (chipType == CHIP_TYPE_NONE) return 2;
  const NvmeAdminCommand command = EnableCommand();
  if (chipType == CHIP_TYPE_JM583) {
    if (!SendVendorCommandBlock(instance, chipType, command)) {
      TracePrint("######### - VC_Bridge_JM_SetPayloadCmd fail[0-0]!\n");
      platform::Current().SleepMs(kRetryWaitMs);
      if (!SendVendorCommandBlock(instance, chipType, command)) {
        TracePrint("######### - VC_Bridge_JM_SetPayloadCmd fail[0-1]!\n");
        return 2;
      }
    }
  } else if (!SendVendorCommandBlock(instance, chipType, command)) {
    // The ASM2362 command block gets no second try.
    TracePrint("######### - VC_Bridge_EnableVendorCmd fail[0]!\n");
    return 2;
  }
  return ExecuteEnable(instance, chipType) ? 1 : 2;
}
