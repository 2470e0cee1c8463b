#include "read_only_guard.h"

#include <cstring>

#include "bridge_cdb.h"
#include "byteorder.h"
#include "nvme_command.h"
#include "trace.h"

namespace {

constexpr uint8_t kScsiTestUnitReady = 0x00;
constexpr uint8_t kScsiInquiry = 0x12;
constexpr uint8_t kScsiReadCapacity10 = 0x25;
constexpr uint8_t kMaxCdbLength = 16;

// An NVMe admin command a tunnel may carry. The rule sees the whole 64-byte
// command block, so a command that is harmless only in some forms can be
// admitted in exactly those.
struct AdminRule {
  uint8_t opcode;
  bool (*admit)(const uint8_t* block);
};

// Identify and Get Log Page only read: every form of them is harmless.
bool EveryForm(const uint8_t*) { return true; }

constexpr AdminRule kAdminRules[] = {
    {kNvmeAdminIdentify, EveryForm},
    {kNvmeAdminGetLogPage, EveryForm},
};

bool AdmitAdminCommand(const uint8_t* block, const char* bridge) {
  const uint8_t opcode = block[kNvmeOpcodeOffset];
  for (const AdminRule& rule : kAdminRules) {
    if (rule.opcode == opcode && rule.admit(block)) return true;
  }
  TracePrint("Read-only guard: refused NVMe admin command %02Xh through the %s tunnel\n", opcode, bridge);
  return false;
}

bool AdmitJm583(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length) {
  if (cdbLength < kJmCdbLength) {
    TracePrint("Read-only guard: refused SCSI command A1h in a CDB of %u bytes\n", static_cast<unsigned>(cdbLength));
    return false;
  }
  const uint8_t action = cdb[1];
  if (action < kJmActionPayload || action > kJmActionDataOut) {
    TracePrint("Read-only guard: refused SCSI command A1h with action %02Xh\n", action);
    return false;
  }
  const bool directionFits = action == kJmActionNoData ? length == 0
                             : action == kJmActionDataIn ? dataIn
                                                         : !dataIn;
  if (!directionFits || JmCdbLength(cdb) != length) {
    TracePrint("Read-only guard: refused SCSI command A1h %02Xh whose direction or length does not match its transfer\n",
               action);
    return false;
  }
  if (action != kJmActionPayload) return true;
  if (!data || length < kJmPayloadCommandOffset + kNvmeCommandBlockSize ||
      std::memcmp(data, kJmPayloadSignature, sizeof kJmPayloadSignature) != 0) {
    TracePrint("Read-only guard: refused SCSI command A1h 80h whose payload holds no NVMe command\n");
    return false;
  }
  return AdmitAdminCommand(data + kJmPayloadCommandOffset, "JM583");
}

bool AdmitAsm2362(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length) {
  const uint8_t opcode = cdb[0];
  if (cdbLength < kAsmCdbLength) {
    TracePrint("Read-only guard: refused SCSI command %02Xh in a CDB of %u bytes\n", opcode,
               static_cast<unsigned>(cdbLength));
    return false;
  }
  const uint8_t phase = cdb[2];
  if (cdb[1] != kAsmSignature || (phase != kAsmPhaseCommandBlock && phase != kAsmPhaseData)) {
    TracePrint("Read-only guard: refused SCSI command %02Xh %02Xh phase %02Xh\n", opcode, cdb[1], phase);
    return false;
  }
  if (dataIn != (opcode == kAsmOpcodeDataIn) || GetBE32(cdb + kAsmLengthOffset) != length) {
    TracePrint("Read-only guard: refused SCSI command %02Xh phase %02Xh whose direction or length does not match its "
               "transfer\n",
               opcode, phase);
    return false;
  }
  if (phase != kAsmPhaseCommandBlock) return true;
  if (dataIn || !data || length < kNvmeCommandBlockSize) {
    TracePrint("Read-only guard: refused SCSI command %02Xh phase 80h that carries no NVMe command\n", opcode);
    return false;
  }
  return AdmitAdminCommand(data, "ASM2362");
}

}  // namespace

bool AdmitCommand(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length) {
  if (cdbLength == 0 || cdbLength > kMaxCdbLength || !cdb) {
    TracePrint("Read-only guard: refused a CDB of %u bytes\n", static_cast<unsigned>(cdbLength));
    return false;
  }
  switch (cdb[0]) {
    case kScsiTestUnitReady:
    case kScsiInquiry:
    case kScsiReadCapacity10:
      return true;
    case kJmOpcode:
      return AdmitJm583(cdb, cdbLength, dataIn, data, length);
    case kAsmOpcodeDataOut:
    case kAsmOpcodeDataIn:
      return AdmitAsm2362(cdb, cdbLength, dataIn, data, length);
    default:
      TracePrint("Read-only guard: refused SCSI command %02Xh\n", cdb[0]);
      return false;
  }
}
