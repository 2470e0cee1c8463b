#pragma once
// The read-only check over a whole flow, made from the emulated machine's
// request record alone, so that a guard admitting too much cannot pass it:
// only the standard commands (INQUIRY, TEST UNIT READY, READ CAPACITY(10)),
// the two bridges' tunnel CDBs and, inside them, NVMe Identify (06h), Get Log
// Page (02h) of logs 02h, C0h and C1h and the vendor commands C1h and C2h may
// reach a drive, and the only data sent besides a command block is a vendor
// command header (FFh E5h).

#include <string>
#include <vector>

#include "sim/request_record.h"

namespace testsupport {

// One line per recorded request that is none of those; empty when all are.
std::vector<std::string> DisallowedRequests(const std::vector<sim::RecordedRequest>& record);

}  // namespace testsupport
