#pragma once
// Names every SCSI request a simulated drive received by the command it
// carried, so a benchmark can show what each request was for.

#include <string>
#include <utility>
#include <vector>

#include "sim/request_record.h"

namespace bench {

// What the requests were, in order, as (label, count): a run of requests
// with the same label counts once. A JM583 tunnel's payload CDB and the execution CDB after it
// count under the same NVMe command; a vendor command's two phases count
// under its sub-opcode, a page read also under its page, bank and unit (the
// channels of an all-channel read together).
std::vector<std::pair<std::string, int>> BreakDown(const std::vector<sim::RecordedRequest>& requests);

}  // namespace bench
