/*
 * Finds the bridge chip by trial. Once Inquiry, Test Unit Ready and Read Capacity have passed,
 * each candidate type is assigned to the drive and Identify Controller is sent through it. The
 * first type that answers stays assigned, and its code is returned.
 */
#include "transport/bridge_identify.h"

#include <cstring>

#include "foundation/trace.h"
#include "transport/admin_dispatch.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_tunnel.h"
#include "transport/drive.h"
#include "transport/standard_commands.h"

namespace {

constexpr size_t kWorkBufferSize = 4096;
constexpr uint8_t kIdentifyController = 1;

// Sets the chip type the trial Identify is tunnelled with, and asks. An
// all-zero reply counts as no answer.
bool Answers(Drive& drive, uint8_t chipType, uint8_t* buffer) {
  AssignBridge(drive, chipType);
  // Cleared before each trial, so bytes left by an earlier command cannot pass for a reply.
  std::memset(buffer, 0, kWorkBufferSize);
  if (VC_STD_IdentifyCmd(drive, buffer, kIdentifyController) != 1) return false;
  uint32_t sum = 0;
  // The sum cannot wrap: 4096 bytes of 255 make 1044480.
  for (size_t i = 0; i < kWorkBufferSize; ++i) sum += buffer[i];
  return sum != 0;
}

}  // namespace

uint32_t VP_GetBridgeChipType(Drive& drive) {
  uint8_t buffer[kWorkBufferSize] = {};
  if (VC_STD_Inquiry(drive, buffer) != 1) return 0;
  std::memset(buffer, 0, sizeof buffer);
  if (VC_STD_TestUnitReady(drive, buffer) != 1) {
    TracePrint("VC_STD_TestUnitReady Fail\n");
    return 0;
  }
  std::memset(buffer, 0, sizeof buffer);
  if (VC_STD_ReadCapacity(drive, buffer, 1) != 1) {
    TracePrint("VC_STD_ReadCapacity Fail\n");
    return 0;
  }
  if (Answers(drive, CHIP_TYPE_JM583, buffer)) {
    TracePrint("######### - CHIP_TYPE_JM583\n");
    return kBridgeCodeJM583;
  }
  if (Answers(drive, CHIP_TYPE_ASM2362, buffer)) {
    TracePrint("######### - CHIP_TYPE_ASM2362\n");
    return kBridgeCodeASM2362;
  }
  // Without this the drive would keep the ASM2362 type from the failed last trial.
  AssignBridge(drive, CHIP_TYPE_NONE);
  return 0;
}
