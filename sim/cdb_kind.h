#pragma once
// The kinds of CDB the emulated drives tell apart, for fault rules and the
// request record. Names are the scenario's spelling.

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

enum class CdbKind {
  Inquiry,          // 12h
  TestUnitReady,    // 00h
  ReadCapacity,     // 25h
  JmPayload,        // A1h 80h
  JmNoData,         // A1h 81h
  JmDataIn,         // A1h 82h
  JmDataOut,        // A1h 83h
  AsmCommandBlock,  // EAh/EBh 5Ah phase 80h
  AsmDataIn,        // EBh 5Ah phase 81h
  AsmDataOut,       // EAh 5Ah phase 81h
  Other,
};

CdbKind ClassifyCdb(const uint8_t* cdb, uint8_t cdbLength);
const char* CdbKindName(CdbKind kind);
std::optional<CdbKind> CdbKindFromName(const std::string& name);

}  // namespace sim
