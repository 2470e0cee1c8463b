#pragma once
// The history row of a drive's report: who the drive is and the values its
// trend is drawn from.

#include <string>

#include "history/history_store.h"
#include "reports/report_records.h"

namespace history {

// The save of report made at savedAt ("YYYY-MM-DDTHH:MM:SSZ"). Power-on
// hours and data written past what a signed 64-bit column holds are left out.
Save SaveOf(const records::DriveReport& report, const std::string& savedAt);

}  // namespace history
