/*
 * Clamps a port count to the record table: 130 gives 128, -1 gives 0.
 */
#include "foundation/registry.h"

#include <algorithm>

int RecordedPortCount(int32_t totalPorts) {
  return std::clamp<int32_t>(totalPorts, 0, kPortRecordCount);
}
