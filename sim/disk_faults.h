#pragma once
// Faults a disk shows on the storage path, on demand.

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/cdb_kind.h"

namespace sim {

// A rule over the SCSI requests that reach one disk (counted from 1 for each
// disk; requests to a path that does not open are not counted). It matches
// the n-th request, or every request of one kind, or both at once; a rule
// with neither matches every request. A matching request fails with
// lastError, unless the rule asks for a status, zeros or a short transfer.
struct RequestFault {
  RequestFault() = default;
  // A rule that fails the request, or answers it with scsiStatus.
  RequestFault(int request, std::optional<CdbKind> kind, uint8_t scsiStatus, uint32_t lastError)
      : request(request), kind(kind), scsiStatus(scsiStatus), lastError(lastError) {}

  int request = 0;                // 0: any request
  std::optional<CdbKind> kind;    // none: any kind
  uint8_t scsiStatus = 0;         // non-zero: the device answers with this status and moves no data
  uint32_t lastError = 31;        // otherwise the request fails with this error code (31: a device error)
  bool zeros = false;             // the device answers, but the data it hands back arrive as zeros
  std::optional<uint32_t> transfer;  // the device answers, but at most this many bytes of its data arrive
};

struct DiskFaults {
  std::vector<RequestFault> requests;
  bool vanished = false;        // the path no longer opens (the drive was pulled)
  int vanishAtRequest = 0;      // from the n-th request on the path no longer opens
  // From the n-th request on the drive stops answering: each request waits
  // out its whole time-out, then the system gives it up.
  int stallFromRequest = 0;
  bool failDeviceNumber = false;  // the device number query fails
  // The bridge takes every tunnel CDB of either protocol with GOOD status
  // and moves nothing but zeros: it answers neither protocol.
  bool silentBridge = false;
};

}  // namespace sim
