// The read-only guard over whole requests: a CDB of any length, a direction,
// a transfer length and the bytes sent. It must never crash, never read data
// it is not given, and anything it admits must be, byte for byte, a request
// velmar's own builders make (bridge_cdb.h, nvme_command.h) with parameters
// velmar uses.
//
// Input: the CDB length, a direction byte (bit 0: data in), the transfer
// length of a data-in request (32 bits little-endian), the CDB bytes, then
// the data sent (a data-out request's length is what is left).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "transport/bridge_cdb.h"
#include "transport/nvme_command.h"
#include "transport/read_only_guard.h"
#include "transport/vendor_forms.h"

namespace {

// A command block velmar sends: rebuilt from its fields by the builder, it
// must come out the same, and the fields must be a form velmar uses.
bool IsVelmarCommand(const uint8_t* block, bool& vendor) {
  NvmeAdminCommand command;
  command.opcode = block[0];
  std::memcpy(&command.nsid, block + 4, 4);  // little-endian host, as the fuzzers run
  std::memcpy(&command.cdw10, block + 40, 4);
  std::memcpy(&command.cdw14, block + 56, 4);
  std::memcpy(&command.cdw15, block + 60, 4);
  uint8_t rebuilt[kNvmeCommandBlockSize];
  BuildNvmeCommandBlock(command, rebuilt);
  if (std::memcmp(rebuilt, block, kNvmeCommandBlockSize) != 0) return false;
  const uint32_t nsid = command.nsid, cdw10 = command.cdw10, cdw14 = command.cdw14, cdw15 = command.cdw15;
  vendor = command.opcode == kNvmeVendorWrite || command.opcode == kNvmeVendorRead;
  switch (command.opcode) {
    case kNvmeAdminIdentify:  // cns 0: namespace 1; cns 1: the controller; else CNS 0, namespace 0
      return cdw14 == 0 && cdw15 == 0 && ((nsid == 1 && cdw10 == 0) || (nsid == 0 && (cdw10 == 0 || cdw10 == 1)));
    case kNvmeAdminGetLogPage:
      for (uint32_t log : {0x02u, 0xC0u, 0xC1u})
        if (cdw10 == (log | 1024u << 16) && nsid == 0 && cdw14 == 0 && cdw15 == 0) return true;
      return false;
    case kNvmeVendorWrite:
      return nsid == 0 && ((cdw10 == 0 && cdw14 == kVendorEnableCdw14 && cdw15 == 1) ||
                           (cdw10 == 128 && cdw14 == kVendorFirstPhaseCdw14 && cdw15 == 1));
    case kNvmeVendorRead: {
      if (nsid != 0 || (cdw14 & 0xFFFFFF00) != kVendorSecondPhaseCdw14) return false;
      const uint32_t most = VendorReplyMaxSectors(static_cast<uint8_t>(cdw14));
      return cdw15 >= 1 && cdw15 <= most && cdw10 == cdw15 * 128;
    }
    default:
      return false;
  }
}

// The first phase's block: a header of a known sub-opcode, zeros from byte 16.
bool IsHeaderBlock(const uint8_t* data, uint32_t length) {
  if (length != 512 || data[0] != 0xFF || data[1] != 0xE5 || VendorReplyMaxSectors(data[2]) == 0) return false;
  for (uint32_t i = 16; i < length; ++i)
    if (data[i] != 0) return false;
  return true;
}

bool IsReplyLength(uint32_t length) {
  return length > 0 && length % 512 == 0 && (length <= 4096 || length <= VendorLargestReplySectors() * 512);
}

bool IsVelmarForm(const uint8_t* cdb, size_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length) {
  if (cdbLength == 12 && (cdb[0] == 0x00 || cdb[0] == 0x12 || cdb[0] == 0x25)) {
    uint8_t expected[12] = {cdb[0]};
    if (cdb[0] == 0x12) expected[4] = static_cast<uint8_t>(length);
    if (std::memcmp(expected, cdb, 12) != 0) return false;
    if (cdb[0] == 0x00) return length == 0;
    if (cdb[0] == 0x12) return dataIn && length >= 1 && length <= 255;
    return dataIn && length == 512;
  }
  if (cdbLength == kJmCdbLength && cdb[0] == kJmOpcode) {
    uint8_t expected[kJmCdbLength];
    BuildJmCdb(expected, cdb[1], length);
    if (std::memcmp(expected, cdb, kJmCdbLength) != 0) return false;
    switch (cdb[1]) {
      case kJmActionNoData: return length == 0;
      case kJmActionDataIn: return dataIn && IsReplyLength(length);
      case kJmActionDataOut: return !dataIn && IsHeaderBlock(data, length);
      case kJmActionPayload: {
        if (dataIn || length != kJmPayloadSize) return false;
        bool vendor;
        uint8_t payload[kJmPayloadSize];
        BuildJmPayload(data + kJmPayloadCommandOffset, payload);
        return std::memcmp(payload, data, kJmPayloadSize) == 0 && IsVelmarCommand(data + kJmPayloadCommandOffset, vendor);
      }
      default: return false;
    }
  }
  if (cdbLength == kAsmCdbLength && (cdb[0] == kAsmOpcodeDataOut || cdb[0] == kAsmOpcodeDataIn)) {
    uint8_t expected[kAsmCdbLength];
    BuildAsmCdb(expected, cdb[0], cdb[2], cdb[4], length);
    if (std::memcmp(expected, cdb, kAsmCdbLength) != 0 || dataIn != (cdb[0] == kAsmOpcodeDataIn)) return false;
    const uint8_t code = cdb[4];
    if (cdb[2] == kAsmPhaseCommandBlock) {
      bool vendor = false;
      return !dataIn && length == kNvmeCommandBlockSize && IsVelmarCommand(data, vendor) &&
             code == (vendor ? kAsmTransferVendorCommand : kAsmTransferAdmin);
    }
    if (cdb[2] != kAsmPhaseData) return false;
    if (!dataIn) return code == kAsmTransferFirstPhaseData && IsHeaderBlock(data, length);
    if (code == kAsmTransferEnableData) return length == 0;
    return code == kAsmTransferSecondPhaseData && IsReplyLength(length);
  }
  return false;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 6) return 0;
  const uint8_t cdbLength = input[0];
  const bool dataIn = input[1] & 1;
  const uint32_t inLength = Le32(input + 2);
  size_t at = 6;
  if (size - at < cdbLength) return 0;
  // Each part in a buffer of its own size, so a read past it is caught.
  const std::vector<uint8_t> cdb(input + at, input + at + cdbLength);
  at += cdbLength;
  const std::vector<uint8_t> sent(input + at, input + size);
  const uint32_t length = dataIn ? inLength : static_cast<uint32_t>(sent.size());
  // A data-in request gets no buffer: the guard must not look at it.
  const uint8_t* data = dataIn ? nullptr : sent.data();
  const bool admitted = AdmitCommand(cdbLength ? cdb.data() : nullptr, cdbLength, dataIn, data, length);
  if (admitted && !IsVelmarForm(cdb.data(), cdb.size(), dataIn, data, length)) std::abort();
  return 0;
}
