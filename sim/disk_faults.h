#pragma once
// Faults a disk shows on the storage path, on demand.

#include <cstdint>
#include <optional>
#include <vector>

#include "cdb_kind.h"

namespace sim {

// A rule over the SCSI requests that reach one disk (counted from 1 for each
// disk; requests to a path that does not open are not counted). It matches
// the n-th request, or every request of one kind, or both at once; a rule
// with neither matches every request.
struct RequestFault {
  int request = 0;                // 0: any request
  std::optional<CdbKind> kind;    // none: any kind
  uint8_t scsiStatus = 0;         // non-zero: the device answers with this status and moves no data
  uint32_t lastError = 31;        // otherwise the request fails with this error code (31: a device error)
};

struct DiskFaults {
  std::vector<RequestFault> requests;
  bool vanished = false;        // the path no longer opens (the drive was pulled)
  int vanishAtRequest = 0;      // from the n-th request on the path no longer opens
  bool failDeviceNumber = false;  // the device number query fails
  // The bridge takes every tunnel CDB of either protocol with GOOD status
  // and moves nothing but zeros: it answers neither protocol.
  bool silentBridge = false;
};

}  // namespace sim
