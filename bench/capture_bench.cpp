// The capture rows: the large drive captured (the scan and the save pass
// through a recording backend, and the file written), and the same save pass
// replayed from that file against the pass on the simulated machine at
// latency 0 with its waits not elapsing, as velmar-cli --simulate=FILE runs
// it: each from its file.

#include "bench/capture_bench.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/capture/capture_backends.h"
#include "platform/sim/sim_backend.h"
#include "sim/scenario.h"
#include "window/headless_view.h"
#include "window/main_form.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// The scan and the save pass of a backend into a fresh folder;
// its wall time in ms, or a negative number when it did not write 1 folder.
double SavePassMs(platform::Backend& backend, const fs::path& folder) {
  const auto start = std::chrono::steady_clock::now();
  ui::HeadlessView view;
  TMainForm form(view, backend);
  form.FormShow();
  fs::create_directories(folder);
  view.folderAnswers.push_back(folder.string());
  form.SaveUartLogButtonClick();
  form.WaitForWorkers();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const auto folders = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  std::error_code error;
  fs::remove_all(folder, error);
  return folders == 1 && view.messages.empty() ? ms : -1;
}

// The large drive at latency 0, its waits on the virtual clock.
sim::Machine LargeDrive() { return sim::LoadScenarioFile(std::string(VELMAR_BENCH_SCENARIOS) + "/large_drive.json"); }

// The capture of the large drive: wall time, the file's size (file_kib) and
// the requests it holds.
void CaptureLargeDrive(benchmark::State& state) {
  const fs::path work = fs::temp_directory_path() / ("velmar-bench-capture-" + std::to_string(getpid()));
  for (auto _ : state) {
    simplatform::SimBackend machine(LargeDrive());
    machine.SetRequestLatency(std::chrono::microseconds(0));
    capture::RecordingBackend recorder(machine);
    const auto start = std::chrono::steady_clock::now();
    const double saveMs = SavePassMs(recorder, work / "saved");
    std::string error;
    const bool written = capture::WriteCaptureFile((work / "large.capture").string(), recorder.Document(), error);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (saveMs < 0 || !written) state.SkipWithError("the capture was not made");
    state.SetIterationTime(ms / 1000);
    state.counters["requests"] = static_cast<double>(machine.RequestCount());
    state.counters["own_ms"] = ms;
    state.counters["file_kib"] = static_cast<double>(fs::file_size(work / "large.capture")) / 1024;
  }
}

// The save pass replayed from the capture, its loading included; drive_ms is
// the same pass on the simulated machine (virtual clock), its scenario's
// loading included; ratio the two's.
void ReplayLargeDrive(benchmark::State& state) {
  const fs::path work = fs::temp_directory_path() / ("velmar-bench-capture-" + std::to_string(getpid()));
  for (auto _ : state) {
    // Both from their file: the scenario read and its machine built, as
    // --simulate=FILE does, against the capture read.
    double simulateMs = 0;
    const std::clock_t simulateCpu = std::clock();
    {
      const auto loading = std::chrono::steady_clock::now();
      simplatform::SimBackend machine(LargeDrive());
      machine.SetRequestLatency(std::chrono::microseconds(0));
      const double loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loading).count();
      const double saveMs = SavePassMs(machine, work / "simulated");
      simulateMs = saveMs < 0 ? saveMs : loadMs + saveMs;
    }
    const std::clock_t replayCpu = std::clock();
    const double simulateCpuMs = 1000.0 * static_cast<double>(replayCpu - simulateCpu) / CLOCKS_PER_SEC;
    const auto start = std::chrono::steady_clock::now();
    capture::CaptureDocument document;
    std::string error;
    if (!capture::LoadCaptureFile((work / "large.capture").string(), document, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    capture::ReplayBackend replay(std::move(document));
    const double saveMs = SavePassMs(replay, work / "replayed");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (saveMs < 0 || simulateMs < 0 || replay.Unanswered() != 0) state.SkipWithError("the replay's save pass failed");
    state.SetIterationTime(ms / 1000);
    state.counters["drive_ms"] = simulateMs;
    state.counters["own_ms"] = ms;
    state.counters["ratio"] = ms / simulateMs;
    // The processor time of the two passes (all threads): the same ratio,
    // undisturbed by other programs on the machine.
    const double replayCpuMs = 1000.0 * static_cast<double>(std::clock() - replayCpu) / CLOCKS_PER_SEC;
    state.counters["cpu_ratio"] = replayCpuMs / simulateCpuMs;
  }
}

}  // namespace

void RegisterCaptureRows(bool smoke, bool repetitionsGiven) {
  using Row = std::pair<const char*, void (*)(benchmark::State&)>;
  for (const auto& [name, function] : {Row{"capture_large_drive", CaptureLargeDrive},
                                       Row{"replay_large_drive", ReplayLargeDrive}}) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, function);
    b->ArgName("latency_us")->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (smoke) b->Repetitions(1);
    else if (!repetitionsGiven) b->Repetitions(5);
    b->DisplayAggregatesOnly()->ComputeStatistics("min", [](const std::vector<double>& values) {
      return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
    });
  }
}

}  // namespace bench
