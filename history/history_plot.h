#pragma once
// A drive's trend drawn as a PNG: one panel per trend (power-on hours, data
// written, erase count average and maximum, bad block units by kind,
// temperatures) over its saves, oldest on the left.

#include <string>
#include <vector>

#include "history/history_store.h"

namespace history {

// Writes the picture of saves (one drive's, oldest first) to path, whole
// under a part name and then renamed. False with why in problem.
bool WriteTrendPlot(const std::string& path, const std::string& serial, const std::vector<Save>& saves,
                    std::string& problem);

}  // namespace history
