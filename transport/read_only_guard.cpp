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

constexpr uint8_t kMaxCdbLength = 16;

// The standard commands, as the bridge identification sends them: a 12-byte
// CDB whose only bytes set are the opcode and INQUIRY's allocation length
// (byte 4, which the transfer must equal; velmar asks for 40 bytes).
constexpr uint8_t kScsiTestUnitReady = 0x00;
constexpr uint8_t kScsiInquiry = 0x12;
constexpr uint8_t kScsiReadCapacity10 = 0x25;
constexpr uint8_t kStandardCdbLength = 12;
constexpr size_t kInquiryAllocationOffset = 4;
constexpr uint32_t kReadCapacityLength = 512;  // one sector, of which the drive fills 8 bytes

// The largest data phase from the device: Identify and a log page are 4096
// bytes, a vendor reply at most its table's largest.
constexpr uint32_t kAdminDataLength = 4096;
constexpr uint32_t kLargestDataIn = VendorLargestReplySectors() * kJmSectorSize > kAdminDataLength
                                        ? VendorLargestReplySectors() * kJmSectorSize
                                        : kAdminDataLength;
static_assert(kLargestDataIn <= kJmMaxTransferLength, "a JM583 length field holds every reply");

// Refuses with a line naming the command and what is wrong with it.
#define REFUSE(...)       \
  do {                    \
    TracePrint(__VA_ARGS__); \
    return false;         \
  } while (0)

// The first byte of the CDB, past the opcode, that is set but not one of the
// form's fields (given as offset and length); 0 when there is none.
size_t ByteOutsideForm(const uint8_t* cdb, size_t cdbLength, std::initializer_list<std::pair<size_t, size_t>> fields) {
  for (size_t i = 1; i < cdbLength; ++i) {
    bool field = false;
    for (const auto& [offset, length] : fields) field = field || (i >= offset && i < offset + length);
    if (!field && cdb[i] != 0) return i;
  }
  return 0;
}

// ----- inside a tunnel: the NVMe admin commands -------------------------------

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

// An NVMe admin command a tunnel may carry, and the transfer code an ASM2362
// sends its command block with. The rule sees the whole 64-byte command
// block, so a command is admitted in exactly the forms velmar sends.
struct AdminRule {
  uint8_t opcode;
  uint8_t asmTransferCode;
  bool (*admit)(const uint8_t* block);
};

// Identify: of namespace 1 (CNS 0), of the controller (CNS 1), or with CNS 0
// and namespace 0. No data or metadata pointer: the bridge supplies those.
bool IdentifyForm(const uint8_t* block) {
  const uint32_t nsid = GetLE32(block + kNvmeNsidOffset);
  const uint32_t cdw10 = GetLE32(block + kNvmeCdw10Offset);
  const bool known = (nsid == 1 && cdw10 == 0) || (nsid == 0 && cdw10 <= 1);
  return known && OnlyFieldsSet(block, {kNvmeNsidOffset, kNvmeCdw10Offset});
}

// Get Log Page: the SMART / health log (02h) and the two vendor logs (C0h,
// C1h), whole pages of 1024 dwords, as the reports ask for them. Other logs
// are not ours to read (some have side effects: reading a log may clear an
// asynchronous event or its retained data).
constexpr uint32_t kLogPageDwordsField = 1024u << 16;
static_assert(1024 * 4 == kAdminDataLength);

bool LogPageForm(const uint8_t* block) {
  const uint32_t cdw10 = GetLE32(block + kNvmeCdw10Offset);
  const uint8_t log = static_cast<uint8_t>(cdw10);
  const bool known = log == 0x02 || log == 0xC0 || log == 0xC1;
  return known && (cdw10 & 0xFFFFFF00) == kLogPageDwordsField && OnlyFieldsSet(block, {kNvmeCdw10Offset});
}

// The vendor commands. C1h carries data to the controller, so it is admitted
// only in the two forms velmar sends: the vendor-mode enable and the first
// phase of the exchange, which writes a vendor command header. C2h reads the
// reply of a sub-opcode velmar sends (in CDW14), n sectors (CDW15) of n x 128
// dwords (CDW10), n at most that sub-opcode's reply.
bool VendorWriteForm(const uint8_t* block) {
  const uint32_t cdw10 = GetLE32(block + kNvmeCdw10Offset);
  const uint32_t cdw14 = GetLE32(block + kNvmeCdw14Offset);
  const uint32_t cdw15 = GetLE32(block + kNvmeCdw15Offset);
  const bool enable = cdw10 == 0 && cdw14 == kVendorEnableCdw14 && cdw15 == 1;
  const bool firstPhase =
      cdw10 == kVendorHeaderBlockSize / 4 && cdw14 == kVendorFirstPhaseCdw14 && cdw15 == 1;
  if (!enable && !firstPhase) return false;
  return OnlyFieldsSet(block, {kNvmeCdw10Offset, kNvmeCdw14Offset, kNvmeCdw15Offset});
}

bool VendorReadForm(const uint8_t* block) {
  const uint32_t cdw10 = GetLE32(block + kNvmeCdw10Offset);
  const uint32_t cdw14 = GetLE32(block + kNvmeCdw14Offset);
  const uint32_t sectors = GetLE32(block + kNvmeCdw15Offset);
  if ((cdw14 & 0xFFFFFF00) != kVendorSecondPhaseCdw14) return false;
  const uint32_t most = VendorReplyMaxSectors(static_cast<uint8_t>(cdw14));
  return sectors >= 1 && sectors <= most && cdw10 == sectors * kVendorDwordsPerSector &&
         OnlyFieldsSet(block, {kNvmeCdw10Offset, kNvmeCdw14Offset, kNvmeCdw15Offset});
}

constexpr AdminRule kAdminRules[] = {
    {kNvmeAdminIdentify, kAsmTransferAdmin, IdentifyForm},
    {kNvmeAdminGetLogPage, kAsmTransferAdmin, LogPageForm},
    {kNvmeVendorWrite, kAsmTransferVendorCommand, VendorWriteForm},
    {kNvmeVendorRead, kAsmTransferVendorCommand, VendorReadForm},
};

// The rule that admits the block, or null (traced) when none does.
const AdminRule* AdmitAdminCommand(const uint8_t* block, const char* bridge) {
  const uint8_t opcode = block[kNvmeOpcodeOffset];
  for (const AdminRule& rule : kAdminRules) {
    if (rule.opcode == opcode && rule.admit(block)) return &rule;
  }
  TracePrint("Read-only guard: refused NVMe admin command %02Xh through the %s tunnel\n", opcode, bridge);
  return nullptr;
}

// The only data velmar ever sends a drive is the block of the vendor
// exchange's first phase: 512 bytes, a vendor command header (FFh, E5h, a
// sub-opcode of the table, its parameters) and zeros.
bool IsVendorHeaderBlock(const uint8_t* data, uint32_t length) {
  if (!data || length != kVendorHeaderBlockSize) return false;
  if (data[0] != kVendorHeaderMark0 || data[1] != kVendorHeaderMark1 ||
      VendorReplyMaxSectors(data[kVendorSubOpcodeOffset]) == 0)
    return false;
  for (size_t i = kVendorHeaderMaxLength; i < kVendorHeaderBlockSize; ++i)
    if (data[i] != 0) return false;
  return true;
}

// A data phase from the device: whole sectors, no more than the largest reply.
bool IsDataInLength(uint32_t length) {
  return length > 0 && length % kJmSectorSize == 0 && length <= kLargestDataIn;
}

// ----- the standard commands --------------------------------------------------

bool AdmitStandard(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, uint32_t length) {
  const uint8_t opcode = cdb[0];
  if (cdbLength != kStandardCdbLength)
    REFUSE("Read-only guard: refused SCSI command %02Xh in a CDB of %u bytes\n", opcode,
           static_cast<unsigned>(cdbLength));
  const bool inquiry = opcode == kScsiInquiry;
  const size_t outside = inquiry ? ByteOutsideForm(cdb, cdbLength, {{kInquiryAllocationOffset, 1}})
                                 : ByteOutsideForm(cdb, cdbLength, {});
  if (outside != 0)
    REFUSE("Read-only guard: refused SCSI command %02Xh with byte %u set outside its form\n", opcode,
           static_cast<unsigned>(outside));
  bool fits;
  switch (opcode) {
    case kScsiTestUnitReady:
      fits = length == 0;
      break;
    case kScsiInquiry:
      fits = dataIn && length > 0 && length == cdb[kInquiryAllocationOffset];
      break;
    default:
      fits = dataIn && length == kReadCapacityLength;
      break;
  }
  if (!fits)
    REFUSE("Read-only guard: refused SCSI command %02Xh whose direction or length does not match its transfer\n",
           opcode);
  return true;
}

// ----- JM583: A1h, an action, a 24-bit length ---------------------------------

bool AdmitJm583(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length) {
  if (cdbLength != kJmCdbLength)
    REFUSE("Read-only guard: refused SCSI command A1h in a CDB of %u bytes\n", static_cast<unsigned>(cdbLength));
  const uint8_t action = cdb[1];
  if (action < kJmActionPayload || action > kJmActionDataOut)
    REFUSE("Read-only guard: refused SCSI command A1h with action %02Xh\n", action);
  if (const size_t outside = ByteOutsideForm(cdb, cdbLength, {{1, 1}, {kJmLengthOffset, 3}}))
    REFUSE("Read-only guard: refused SCSI command A1h %02Xh with byte %u set outside its form\n", action,
           static_cast<unsigned>(outside));
  bool fits = JmCdbLength(cdb) == length;
  switch (action) {
    case kJmActionNoData:
      fits = fits && length == 0;
      break;
    case kJmActionDataIn:
      fits = fits && dataIn && IsDataInLength(length);
      break;
    default:
      fits = fits && !dataIn && length > 0;
      break;
  }
  if (!fits)
    REFUSE("Read-only guard: refused SCSI command A1h %02Xh whose direction or length does not match its "
           "transfer\n",
           action);
  if (action == kJmActionDataOut && !IsVendorHeaderBlock(data, length))
    REFUSE("Read-only guard: refused SCSI command A1h 83h whose data is not a vendor command header\n");
  if (action != kJmActionPayload) return true;
  // The payload: "NVME", four zero bytes, the command block, zeros.
  bool payload = data && length == kJmPayloadSize &&
                 std::memcmp(data, kJmPayloadSignature, sizeof kJmPayloadSignature) == 0;
  for (size_t i = sizeof kJmPayloadSignature; payload && i < kJmPayloadSize; ++i) {
    const bool block = i >= kJmPayloadCommandOffset && i < kJmPayloadCommandOffset + kNvmeCommandBlockSize;
    payload = block || data[i] == 0;
  }
  if (!payload) REFUSE("Read-only guard: refused SCSI command A1h 80h whose payload holds no NVMe command\n");
  return AdmitAdminCommand(data + kJmPayloadCommandOffset, "JM583") != nullptr;
}

// ----- ASM2362: EAh / EBh, 5Ah, a phase, a transfer code, a 32-bit length -----

bool AdmitAsm2362(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length) {
  const uint8_t opcode = cdb[0];
  if (cdbLength != kAsmCdbLength)
    REFUSE("Read-only guard: refused SCSI command %02Xh in a CDB of %u bytes\n", opcode,
           static_cast<unsigned>(cdbLength));
  const uint8_t phase = cdb[2];
  if (cdb[1] != kAsmSignature || (phase != kAsmPhaseCommandBlock && phase != kAsmPhaseData))
    REFUSE("Read-only guard: refused SCSI command %02Xh %02Xh phase %02Xh\n", opcode, cdb[1], phase);
  if (const size_t outside = ByteOutsideForm(cdb, cdbLength, {{1, 2}, {4, 1}, {kAsmLengthOffset, 4}}))
    REFUSE("Read-only guard: refused SCSI command %02Xh phase %02Xh with byte %u set outside its form\n", opcode,
           phase, static_cast<unsigned>(outside));
  if (dataIn != (opcode == kAsmOpcodeDataIn) || GetBE32(cdb + kAsmLengthOffset) != length)
    REFUSE("Read-only guard: refused SCSI command %02Xh phase %02Xh whose direction or length does not match its "
           "transfer\n",
           opcode, phase);
  const uint8_t transferCode = cdb[4];
  if (phase == kAsmPhaseCommandBlock) {
    if (dataIn || !data || length != kNvmeCommandBlockSize)
      REFUSE("Read-only guard: refused SCSI command %02Xh phase 80h that carries no NVMe command\n", opcode);
    const AdminRule* rule = AdmitAdminCommand(data, "ASM2362");
    if (!rule) return false;
    if (transferCode != rule->asmTransferCode)
      REFUSE("Read-only guard: refused SCSI command EAh phase 80h with transfer code %02Xh for NVMe admin command "
             "%02Xh\n",
             transferCode, rule->opcode);
    return true;
  }
  // The data phases: a reply read with code 1 (an admin command's data and a
  // vendor exchange's second phase alike), the enable executed with code 0
  // and no data, a vendor command header written with code 2.
  static_assert(kAsmTransferAdmin == kAsmTransferSecondPhaseData, "one code reads every reply");
  bool fits;
  if (!dataIn)
    fits = transferCode == kAsmTransferFirstPhaseData;
  else if (transferCode == kAsmTransferEnableData)
    fits = length == 0;
  else
    fits = transferCode == kAsmTransferSecondPhaseData && IsDataInLength(length);
  if (!fits)
    REFUSE("Read-only guard: refused SCSI command %02Xh phase 81h with transfer code %02Xh for %u bytes\n", opcode,
           transferCode, static_cast<unsigned>(length));
  if (!dataIn && !IsVendorHeaderBlock(data, length))
    REFUSE("Read-only guard: refused SCSI command EAh phase 81h whose data is not a vendor command header\n");
  return true;
}

std::atomic<uint64_t> g_refused = 0;

bool Admit(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length) {
  if (cdbLength == 0 || cdbLength > kMaxCdbLength || !cdb)
    REFUSE("Read-only guard: refused a CDB of %u bytes\n", static_cast<unsigned>(cdbLength));
  switch (cdb[0]) {
    case kScsiTestUnitReady:
    case kScsiInquiry:
    case kScsiReadCapacity10:
      return AdmitStandard(cdb, cdbLength, dataIn, length);
    case kJmOpcode:
      return AdmitJm583(cdb, cdbLength, dataIn, data, length);
    case kAsmOpcodeDataOut:
    case kAsmOpcodeDataIn:
      return AdmitAsm2362(cdb, cdbLength, dataIn, data, length);
    default:
      REFUSE("Read-only guard: refused SCSI command %02Xh\n", cdb[0]);
  }
}

}  // namespace

bool AdmitCommand(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length) {
  if (Admit(cdb, cdbLength, dataIn, data, length)) return true;
  ++g_refused;
  return false;
}

uint64_t RefusedCommandCount() { return g_refused; }
