/*
 * Builds the two bridges' CDBs and reads a length back; each builder clears the block first, so
 * bytes it does not set are zero.
 */
#include "transport/bridge_cdb.h"

#include <cstring>

#include "foundation/byteorder.h"

void BuildJmCdb(uint8_t cdb[kJmCdbLength], uint8_t action, uint32_t length) {
  std::memset(cdb, 0, kJmCdbLength);
  cdb[0] = kJmOpcode;
  cdb[1] = action;
  // The top byte goes first: 0x012345 stores 01h here and 2345h in the next two bytes.
  cdb[kJmLengthOffset] = static_cast<uint8_t>(length >> 16);
  PutBE16(cdb + kJmLengthOffset + 1, static_cast<uint16_t>(length));
}

void BuildAsmCdb(uint8_t cdb[kAsmCdbLength], uint8_t opcode, uint8_t phase, uint8_t transferCode, uint32_t length) {
  std::memset(cdb, 0, kAsmCdbLength);
  cdb[0] = opcode;
  cdb[1] = kAsmSignature;
  cdb[2] = phase;
  cdb[4] = transferCode;
  PutBE32(cdb + kAsmLengthOffset, length);
}

uint32_t JmCdbLength(const uint8_t* cdb) {
  return static_cast<uint32_t>(cdb[kJmLengthOffset]) << 16 | GetBE16(cdb + kJmLengthOffset + 1);
}
