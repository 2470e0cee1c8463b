#pragma once
// The "vendor" key of a scenario's controller: what the controller serves in
// vendor-command mode (see scenarios/README.md, "Controllers in
// vendor-command mode").

#include <string>

#include <nlohmann/json.hpp>

#include "sim/vendor_description.h"

namespace sim {

// Reads a "vendor" object into vendor. Throws ScenarioError naming the place
// of the first problem.
void ParseVendor(const nlohmann::json& value, VendorDescription& vendor, const std::string& where);

}  // namespace sim
