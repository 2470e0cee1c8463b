#pragma once
// velmar-bench's history row (Linux): a drive's report kept 1,000 times, and
// history SERIAL over those saves.

#include <string>

#include <benchmark/benchmark.h>

namespace bench {

void RegisterHistoryBench(const std::string& scenarios, bool smoke, bool repetitionsGiven);

}  // namespace bench
