#include "sim/ageing.h"

namespace sim {

void Age(ControllerDescription& controller, const Wear& wear) {
  EraseCounts& counts = controller.vendor.eraseCounts;
  // The hot unit keeps the count it had before, plus its own cycles.
  if (wear.hotCycles != 0 && !counts.exceptions.count(wear.hotUnit))
    counts.exceptions[wear.hotUnit] = counts.Of(wear.hotUnit);
  counts.base += wear.eraseCycles;
  for (auto& [unit, count] : counts.exceptions) {
    if (count < 0) continue;  // a unit without a count stays so
    count += static_cast<int32_t>(wear.eraseCycles + (unit == wear.hotUnit ? wear.hotCycles : 0));
  }
  for (const BadUnitEntry& entry : wear.newBadUnits) controller.vendor.badUnits.push_back(entry);
  SmartHealth& smart = controller.smart;
  smart.powerOnHours += wear.powerOnHours;
  smart.powerCycles += wear.powerCycles;
  smart.dataUnitsRead += wear.dataUnitsRead;
  smart.dataUnitsWritten += wear.dataUnitsWritten;
  smart.percentageUsed = static_cast<uint8_t>(smart.percentageUsed + wear.percentageUsed);
}

}  // namespace sim
