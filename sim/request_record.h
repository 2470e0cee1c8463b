#pragma once
// The record of every SCSI request the emulated machine received, in order:
// what the host sent and what it got back. Tests check exchanges byte for
// byte against it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/cdb_kind.h"

namespace sim {

// How the host addressed a request.
struct Addressing {
  uint8_t pathId = 0;
  uint8_t targetId = 0;
  uint8_t lun = 0;
  uint32_t timeOutSeconds = 0;
};

struct RecordedRequest {
  std::string path;
  std::array<uint8_t, 16> cdb = {};  // as the host padded it
  uint8_t cdbLength = 0;
  bool dataIn = false;
  uint32_t length = 0;            // the transfer length the host set up
  std::vector<uint8_t> dataSent;  // the bytes sent (data out), length of them
  Addressing addressing;
  CdbKind kind = CdbKind::Other;
  // What the host got back.
  bool opened = false;
  bool requestOk = false;
  uint8_t scsiStatus = 0;
  uint32_t transferred = 0;
  uint32_t lastError = 0;
  bool timedOut = false;

  // The CDB bytes the device received (cdbLength of them).
  std::vector<uint8_t> Cdb() const { return {cdb.begin(), cdb.begin() + (cdbLength < 16 ? cdbLength : 16)}; }
};

}  // namespace sim
