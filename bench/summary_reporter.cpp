/*
 * Collects benchmark results while the console reporter prints them, then writes its own summary
 * once at the end. ReportRuns folds the runs and aggregates of one benchmark into one row and
 * counts good and failed runs; Finalize prints the rows in the order they first appeared. A value
 * of -1 in a row means the benchmark did not supply that counter.
 */
#include "bench/summary_reporter.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace bench {

namespace {

double Counter(const benchmark::BenchmarkReporter::Run& run, const char* name, double otherwise = 0) {
  auto it = run.counters.find(name);
  return it == run.counters.end() ? otherwise : static_cast<double>(it->second);
}

// The multipliers are units per second, so a run of 2500 in microseconds becomes 2500 * 1000 /
// 1000000 = 2.5 ms.
double WallMs(const benchmark::BenchmarkReporter::Run& run) {
  return run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
         benchmark::GetTimeUnitMultiplier(run.time_unit);
}

}  // namespace

// The key leaves out the aggregate's name, so the median and the min of scan16/latency_us:250 meet
// in one row. The reference holds only until the next new row, which may move the vector's
// storage.
SummaryReporter::Row& SummaryReporter::RowFor(const Run& run) {
  const std::string name = run.run_name.function_name + "/" + run.run_name.args;
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.name == name; });
  if (it != rows_.end()) return *it;
  rows_.push_back(Row{name});
  return rows_.back();
}

// With repetitions, the rows come from the median and min aggregates; a
// single run stands for both.
void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) {
      ++errored_;
      continue;
    }
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // With repetitions only the aggregates are reported: a median stands for its runs.
    if (run.run_type == Run::RT_Iteration || median) ++good_;
    const bool minimum = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
    if (!single && !median && !minimum) continue;
    Row& row = RowFor(run);
    if (single || minimum) row.wallMinMs = WallMs(run);
    // Google Benchmark takes the median of each counter separately, so with repetitions own_ms
    // need not equal the median wall time less drive_ms and late_ms.
    if (single || median) {
      row.wallMedianMs = WallMs(run);
      row.latencyUs = Counter(run, "latency_us");
      row.requests = Counter(run, "requests");
      row.driveMs = Counter(run, "drive_ms");
      row.lateMs = Counter(run, "late_ms");
      row.ownMs = Counter(run, "own_ms");
      row.ratio = Counter(run, "ratio", -1);
      row.rssMiB = Counter(run, "rss_mib", -1);
      row.fileKiB = Counter(run, "file_kib", -1);
    }
  }
}

void SummaryReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  char line[256];
  std::snprintf(line, sizeof line, "\n%-34s %10s %11s %11s %8s %10s %8s %8s %6s %7s\n", "benchmark", "latency_us",
                "wall_min_ms", "wall_med_ms", "requests", "drive_ms", "late_ms", "own_ms", "ratio", "rss_mib");
  out << line;
  for (const Row& row : rows_) {
    // A dash stands for a counter the benchmark did not set; zero is a real value and is printed.
    char ratio[16] = "-", rss[16] = "-";
    if (row.ratio >= 0) std::snprintf(ratio, sizeof ratio, "%.3f", row.ratio);
    if (row.rssMiB >= 0) std::snprintf(rss, sizeof rss, "%.1f", row.rssMiB);
    std::snprintf(line, sizeof line, "%-34s %10.0f %11.3f %11.3f %8.0f %10.3f %8.3f %8.3f %6s %7s\n",
                  row.name.c_str(), row.latencyUs, row.wallMinMs, row.wallMedianMs, row.requests, row.driveMs,
                  row.lateMs, row.ownMs, ratio, rss);
    out << line;
  }
  for (const Row& row : rows_)
    if (row.fileKiB >= 0) {
      std::snprintf(line, sizeof line, "%-34s file %.1f KiB\n", row.name.c_str(), row.fileKiB);
      out << line;
    }
  out << "\n";
  for (const Row& row : rows_) {
    // These values are not rounded as in the table. An absent ratio is written as null, while
    // absent memory and file sizes leave their keys out.
    nlohmann::json json = {{"benchmark", row.name},         {"latency_us", row.latencyUs},
                           {"wall_min_ms", row.wallMinMs},   {"wall_median_ms", row.wallMedianMs},
                           {"requests", row.requests},       {"drive_ms", row.driveMs},
                           {"late_ms", row.lateMs},           {"own_ms", row.ownMs}};
    // No ratio where the drive takes no time of its own.
    json["ratio"] = row.ratio >= 0 ? nlohmann::json(row.ratio) : nlohmann::json(nullptr);
    if (row.rssMiB >= 0) json["rss_mib"] = row.rssMiB;
    if (row.fileKiB >= 0) json["file_kib"] = row.fileKiB;
    out << json.dump() << "\n";
  }
  out.flush();
}

}  // namespace bench
