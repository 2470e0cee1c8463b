#pragma once
// Scenarios: JSON descriptions of emulated machines (see scenarios/README.md).

#include <stdexcept>
#include <string>

#include "sim/machine.h"

namespace sim {

// A scenario that cannot be read or does not follow the format.
class ScenarioError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Parses a scenario text into a finalized machine. Throws ScenarioError
// naming the place of the first problem.
Machine ParseScenario(const std::string& text);

// Reads and parses a scenario file. Throws ScenarioError.
Machine LoadScenarioFile(const std::string& path);

// The machine --simulate runs when no file is given.
const char* BuiltinScenarioText();
Machine BuiltinMachine();

}  // namespace sim
