#include "transport/read_only_guard.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "foundation/byteorder.h"
#include "foundation/trace.h"
#include "transport/bridge_cdb.h"
#include "transport/nvme_command.h"
#include "transport/vendor_forms.h"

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

// Identify only reads: every form of it is harmless.
bool EveryForm(const uint8_t*) { return true; }

// Whether every byte of the block after the opcode is 0, except those of the
// dwords at the given offsets.
bool OnlyFieldsSet(const uint8_t* block, std::initializer_list<size_t> fields) {
  for (size_t i = kNvmeOpcodeOffset + 1; i < kNvmeCommandBlockSize; ++i) {
    bool field = false;
    for (size_t offset : fields) field = field || (i >= offset && i < offset + 4);
    if (!field && block[i] != 0) return false;
  }
  return true;
}

// Get Log Page: the SMART / health log (02h) and the two vendor logs (C0h,
// C1h), whole pages of 1024 dwords, as the reports ask for them. Other logs
// are not ours to read (some have side effects: reading a log may clear an
// asynchronous event or its retained data).
constexpr uint32_t kLogPageDwordsField = 1024u << 16;

bool LogPageForm(const uint8_t* block) {
  const uint32_t cdw10 = GetLE32(block + kNvmeCdw10Offset);
  const uint8_t log = static_cast<uint8_t>(cdw10);
  const bool known = log == 0x02 || log == 0xC0 || log == 0xC1;
  return known && (cdw10 & 0xFFFFFF00) == kLogPageDwordsField && OnlyFieldsSet(block, {kNvmeCdw10Offset});
}

// The vendor commands. C1h carries data to the controller, so it is admitted
// only in the two forms velmar sends: the vendor-mode enable and the first
// phase of the exchange, which writes a vendor command header. C2h reads a
// reply; its CDW14 names the command, which must be one velmar sends.

bool KnownSubOpcode(uint8_t subOpcode) {
  for (uint8_t known : kVendorSubOpcodes)
    if (known == subOpcode) return true;
  return false;
}

// C1h with exactly the fields the system sets, every other byte 0.
bool VendorWriteForm(const uint8_t* block) {
  const uint32_t cdw10 = GetLE32(block + kNvmeCdw10Offset);
  const uint32_t cdw14 = GetLE32(block + kNvmeCdw14Offset);
  const uint32_t cdw15 = GetLE32(block + kNvmeCdw15Offset);
  const bool enable = cdw10 == 0 && cdw14 == kVendorEnableCdw14 && cdw15 == 1;
  const bool firstPhase = cdw10 == 128 && cdw14 == kVendorFirstPhaseCdw14 && cdw15 == 1;
  if (!enable && !firstPhase) return false;
  return OnlyFieldsSet(block, {kNvmeCdw10Offset, kNvmeCdw14Offset, kNvmeCdw15Offset});
}

bool VendorReadForm(const uint8_t* block) {
  const uint32_t cdw14 = GetLE32(block + kNvmeCdw14Offset);
  return (cdw14 & 0xFFFFFF00) == kVendorSecondPhaseCdw14 && KnownSubOpcode(static_cast<uint8_t>(cdw14));
}

constexpr AdminRule kAdminRules[] = {
    {kNvmeAdminIdentify, EveryForm},
    {kNvmeAdminGetLogPage, LogPageForm},
    {kNvmeVendorWrite, VendorWriteForm},
    {kNvmeVendorRead, VendorReadForm},
};

// The only data velmar ever sends a drive is a vendor command header: FFh,
// E5h and a sub-opcode of the list.
bool IsVendorHeader(const uint8_t* data, uint32_t length) {
  return data && length >= 3 && data[0] == kVendorHeaderMark0 && data[1] == kVendorHeaderMark1 &&
         KnownSubOpcode(data[kVendorSubOpcodeOffset]);
}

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
  if (action == kJmActionDataOut && !IsVendorHeader(data, length)) {
    TracePrint("Read-only guard: refused SCSI command A1h 83h whose data is not a vendor command header\n");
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
  if (phase == kAsmPhaseData && !dataIn && !IsVendorHeader(data, length)) {
    TracePrint("Read-only guard: refused SCSI command EAh phase 81h whose data is not a vendor command header\n");
    return false;
  }
  if (phase != kAsmPhaseCommandBlock) return true;
  if (dataIn || !data || length < kNvmeCommandBlockSize) {
    TracePrint("Read-only guard: refused SCSI command %02Xh phase 80h that carries no NVMe command\n", opcode);
    return false;
  }
  return AdmitAdminCommand(data, "ASM2362");
}

std::atomic<uint64_t> g_refused = 0;

bool Admit(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length) {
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

}  // namespace

bool AdmitCommand(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length) {
  if (Admit(cdb, cdbLength, dataIn, data, length)) return true;
  ++g_refused;
  return false;
}

uint64_t RefusedCommandCount() { return g_refused; }
