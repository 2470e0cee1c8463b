#pragma once
// A drive grown older between two reads, as a burn-in or a day of an
// endurance run leaves it: more erase cycles, bad units found in use, and the
// SMART log's running totals further on.

#include <cstdint>
#include <vector>

#include "sim/controller_description.h"

namespace sim {

struct Wear {
  uint32_t eraseCycles = 0;       // every counted unit's erase count grows by this
  uint16_t hotUnit = 0;           // and this unit's by hotCycles more
  uint32_t hotCycles = 0;
  std::vector<BadUnitEntry> newBadUnits;  // entries added to the bad unit lists
  uint64_t powerOnHours = 0;
  uint64_t powerCycles = 0;
  uint64_t dataUnitsRead = 0;
  uint64_t dataUnitsWritten = 0;
  uint8_t percentageUsed = 0;
};

void Age(ControllerDescription& controller, const Wear& wear);

}  // namespace sim
