#pragma once
// The benchmarks' own summary: Google Benchmark's console output while they
// run, then one row per benchmark (wall time min and median, requests, the
// drive's own time, the scheduler's lateness, the program's own time, the
// ratio wall / drive time, resident memory where measured) as a table and as one JSON object per line.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

  // Runs that ended in an error (SkipWithError), and runs that did not.
  int ErroredRuns() const { return errored_; }
  int GoodRuns() const { return good_; }

private:
  struct Row {
    std::string name;
    double latencyUs = 0;
    double wallMinMs = 0;
    double wallMedianMs = 0;
    double requests = 0;
    double driveMs = 0;
    double lateMs = 0;
    double ownMs = 0;
    double ratio = -1;  // none when the drive takes no time of its own
    double rssMiB = -1;
    double fileKiB = -1;  // a capture's file, when the row wrote one
  };
  Row& RowFor(const Run& run);

  std::vector<Row> rows_;
  int errored_ = 0;
  int good_ = 0;
};

}  // namespace bench
