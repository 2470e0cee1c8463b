/*
 * Sorts a CDB by its opening bytes, checking the length before each further byte is read, and
 * turns kinds into names and back through one table.
 */
#include "sim/cdb_kind.h"

#include <iterator>

namespace sim {

namespace {

// Indexed by the enumerator's value in both directions, so the names must stay in CdbKind's order;
// a new kind needs its name at the same position.
constexpr const char* kNames[] = {"inquiry",  "testUnitReady", "readCapacity",    "jmPayload",
                                  "jmNoData", "jmDataIn",      "jmDataOut",       "asmCommandBlock",
                                  "asmDataIn", "asmDataOut",   "other"};

}  // namespace

CdbKind ClassifyCdb(const uint8_t* cdb, uint8_t cdbLength) {
  if (cdbLength == 0) return CdbKind::Other;
  switch (cdb[0]) {
    case 0x12: return CdbKind::Inquiry;
    case 0x00: return CdbKind::TestUnitReady;
    case 0x25: return CdbKind::ReadCapacity;
    case 0xA1:
      if (cdbLength < 2) return CdbKind::Other;
      switch (cdb[1]) {
        case 0x80: return CdbKind::JmPayload;
        case 0x81: return CdbKind::JmNoData;
        case 0x82: return CdbKind::JmDataIn;
        case 0x83: return CdbKind::JmDataOut;
        default: return CdbKind::Other;
      }
    case 0xEA:
    case 0xEB:
      if (cdbLength < 3 || cdb[1] != 0x5A) return CdbKind::Other;
      // Phase 80h is a command block under either opcode; for 81h the opcode gives the direction.
      if (cdb[2] == 0x80) return CdbKind::AsmCommandBlock;
      if (cdb[2] == 0x81) return cdb[0] == 0xEB ? CdbKind::AsmDataIn : CdbKind::AsmDataOut;
      return CdbKind::Other;
    default: return CdbKind::Other;
  }
}

const char* CdbKindName(CdbKind kind) { return kNames[static_cast<int>(kind)]; }

// The match is exact, case included. "other" is a name like the rest and gives Other, while an
// unknown name gives nullopt.
std::optional<CdbKind> CdbKindFromName(const std::string& name) {
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (name == kNames[i]) return static_cast<CdbKind>(i);
  return std::nullopt;
}

}  // namespace sim
