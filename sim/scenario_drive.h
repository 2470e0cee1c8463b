#pragma once
// The storage keys of a scenario's disk: capacity, device number, the NVMe
// controller behind the bridge and the disk's faults (see
// scenarios/README.md, "Drives on the storage path").

#include <string>

#include <nlohmann/json.hpp>

#include "sim/machine.h"

namespace sim {

// Reads the keys "sectors", "deviceNumber", "controller" and "faults" of a disk object into disk. Throws ScenarioError naming
// the place of the first problem.
void ParseDiskStorage(const nlohmann::json& value, Disk& disk, const std::string& where);

}  // namespace sim
