// The history row of velmar-bench: the large drive's JSON report, made once
// by velmar-cli save --json (the drive is not read again), kept in a fresh
// history 1,000 times, one save per transaction; then history SERIAL over
// those saves, in process and as velmar-cli.

#include "bench/history_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/history_command.h"
#include "history/history_store.h"
#include "history/history_trend.h"
#include "reports/json/report_json.h"

namespace bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Report {
  std::string document;
  history::Save save;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The large drive's report as save --json writes it.
std::optional<Report> LargeDriveReport(const std::string& scenarios, const fs::path& folder, std::string& problem) {
  const fs::path out = folder / "save";
  fs::create_directories(out);
  const std::string command = std::string("'") + VELMAR_CLI + "' --simulate='" + scenarios +
                              "/large_drive.json' save '" + out.string() + "' --json > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    problem = "velmar-cli save --json of the large drive failed";
    return std::nullopt;
  }
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 12 || name.compare(name.size() - 12, 12, "_Report.json") != 0) continue;
    Report report;
    report.document = ReadAll(entry.path());
    std::optional<reportjson::ReadDocument> read = reportjson::ReadReportDocument(report.document, problem);
    if (!read || read->drives.size() != 1) return std::nullopt;
    report.save = history::SaveOf(read->drives[0].report, read->origin.startedAt);
    if (read->drives[0].report.eraseCounts.units != 4096) {
      problem = "the large drive's report has not 4096 erase count rows";
      return std::nullopt;
    }
    return report;
  }
  problem = "the large drive's save holds no JSON report";
  return std::nullopt;
}

void HistoryOfLargeDrive(benchmark::State& state, const std::string& scenarios, bool smoke) {
  const int saves = smoke ? 10 : 1000;
  for (auto _ : state) {
    const fs::path folder = fs::temp_directory_path() / ("velmar-bench-history-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string problem;
    const std::optional<Report> report = LargeDriveReport(scenarios, folder, problem);
    if (!report) {
      state.SkipWithError(problem.c_str());
      fs::remove_all(folder);
      return;
    }
    const std::string url = (folder / "history.sqlite").string();
    history::Failure failure;
    std::unique_ptr<history::Store> store = history::Open(url, problem, failure);
    if (!store) {
      state.SkipWithError(problem.c_str());
      return;
    }
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < saves; ++i)
      if (!store->Insert(report->save, report->document)) {
        state.SkipWithError(store->Error().c_str());
        return;
      }
    const double insertMs = MsSince(start);
    store.reset();  // the last writer's close folds the write-ahead log into the file
    state.SetIterationTime(insertMs / 1000.0);
    state.counters["saves"] = saves;
    state.counters["per_save_ms"] = insertMs / saves;
    state.counters["report_kib"] = static_cast<double>(report->document.size()) / 1024.0;
    state.counters["db_mib"] = static_cast<double>(fs::file_size(url)) / (1024.0 * 1024.0);

    // history SERIAL, five times each way: opened, queried and printed in
    // this process; and as a user types it (the program started, its run
    // and its exit). The medians are told.
    const auto median = [](std::vector<double> values) {
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    };
    std::vector<double> inProcess, asProgram;
    bool failed = false;
    for (int run = 0; run < 5; ++run) {
      std::FILE* sink = std::fopen("/dev/null", "w");
      const Clock::time_point query = Clock::now();
      failed = RunHistoryCommand(sink, url, report->save.serial, nullptr, nullptr) != 0 || failed;
      inProcess.push_back(MsSince(query));
      std::fclose(sink);
      const std::string command = std::string("'") + VELMAR_CLI + "' history '" + report->save.serial +
                                  "' --history='" + url + "' > '" + (folder / "trend.txt").string() + "'";
      const Clock::time_point program = Clock::now();
      failed = std::system(command.c_str()) != 0 || failed;
      asProgram.push_back(MsSince(program));
    }
    state.counters["history_ms"] = median(inProcess);
    state.counters["history_cli_ms"] = median(asProgram);
    // The trend has a header line, a column line and a line per save.
    std::ifstream trend(folder / "trend.txt");
    const auto lines = std::count(std::istreambuf_iterator<char>(trend), std::istreambuf_iterator<char>(), '\n');
    if (failed || lines != saves + 2) state.SkipWithError("history SERIAL failed");
    fs::remove_all(folder);
  }
}

}  // namespace

void RegisterHistoryBench(const std::string& scenarios, bool smoke, bool repetitionsGiven) {
  benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
      "history_1000_saves", [scenarios, smoke](benchmark::State& state) { HistoryOfLargeDrive(state, scenarios, smoke); });
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  if (smoke) b->Repetitions(1);
  else if (!repetitionsGiven) b->Repetitions(3);
}

}  // namespace bench
