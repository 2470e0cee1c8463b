/*
 * Turns each bridge primitive into one vendor CDB and sends it through ScsiCdbPassThrough. The
 * JM583 entry points share one helper and the ASM2362 ones another, differing in action or opcode,
 * direction and failure text. The helpers keep no state between calls, so the caller must send the
 * command block before its data phase.
 */
#include "transport/bridge_primitives.h"

#include "foundation/trace.h"
#include "transport/bridge_cdb.h"
#include "transport/scsi_pass_through.h"

namespace {

// Sends one JM583 CDB. A transfer too long for the 24-bit length field is
// not sent: the field would claim less than the transfer carries.
bool SendJm(Drive& drive, uint8_t action, uint8_t read, uint8_t* data, uint32_t sectors, const char* failure) {
  // Dividing the limit instead of multiplying the count keeps the check clear of 32-bit
  // wraparound: 8388608 sectors of 512 bytes would multiply to 0 and pass as an empty transfer.
  if (sectors > kJmMaxTransferLength / kJmSectorSize) {
    TracePrint("%s", failure);
    return false;
  }
  const uint32_t length = sectors * kJmSectorSize;
  uint8_t cdb[kJmCdbLength];
  // A payload keeps its action even at zero length; otherwise an empty payload would go out as the
  // order to execute the pending command.
  BuildJmCdb(cdb, length == 0 && action != kJmActionPayload ? kJmActionNoData : action, length);
  if (ScsiCdbPassThrough(drive, read, cdb, kJmCdbLength, data, length) == 1) return true;
  TracePrint("%s", failure);
  return false;
}

bool SendAsm(Drive& drive, uint8_t opcode, uint8_t* data, uint32_t length, uint8_t phase, uint8_t transferCode,
             const char* failure) {
  uint8_t cdb[kAsmCdbLength];
  BuildAsmCdb(cdb, opcode, phase, transferCode, length);
  // Direction follows from the opcode: EBh reads, EAh writes.
  if (ScsiCdbPassThrough(drive, opcode == kAsmOpcodeDataIn, cdb, kAsmCdbLength, data, length) == 1) return true;
  TracePrint("%s", failure);
  return false;
}

}  // namespace

bool VC_Bridge_JM_SetPayloadCmd(Drive& drive, uint8_t* payload, uint32_t sectors) {
  return SendJm(drive, kJmActionPayload, 0, payload, sectors, "FAILED(VC_Bridge_JM_SetPayloadCmd)\r\n");
}

bool VC_Bridge_JM_DataOutCmd(Drive& drive, uint8_t* data, uint32_t sectors) {
  return SendJm(drive, kJmActionDataOut, 0, data, sectors, "FAILED(VC_Bridge_JM_DataOutCmd)\r\n");
}

bool VC_Bridge_JM_DataInCmd(Drive& drive, uint8_t* data, uint32_t sectors) {
  return SendJm(drive, kJmActionDataIn, 1, data, sectors, "FAILED(VC_Bridge_JM_DataInCmd)\r\n");
}

bool VC_Bridge_ASM_DataOutCmd(Drive& drive, uint8_t* data, uint32_t length, uint8_t phase,
                              uint8_t transferCode) {
  return SendAsm(drive, kAsmOpcodeDataOut, data, length, phase, transferCode,
                 "FAILED(VC_Bridge_ASM_DataOutCmd)\r\n");
}

bool VC_Bridge_ASM_DataInCmd(Drive& drive, uint8_t* data, uint32_t length, uint8_t phase, uint8_t transferCode) {
  return SendAsm(drive, kAsmOpcodeDataIn, data, length, phase, transferCode,
                 "FAILED(VC_Bridge_ASM_DataInCmd)\r\n");
}
