#pragma once
// velmar-bench's capture rows (capture_bench.cpp): capture_large_drive, then
// replay_large_drive, which replays the file the first wrote.

#include <benchmark/benchmark.h>

namespace bench {

void RegisterCaptureRows(bool smoke, bool repetitionsGiven);

}  // namespace bench
