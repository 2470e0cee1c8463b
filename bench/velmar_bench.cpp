// velmar-bench: the scan, the refresh, the save pass, the erase count report
// and start-up on the simulated machine, each timed against the drive's own
// time: every request's round trip plus the waits the algorithms require.
//
//   velmar-bench [--scenarios DIR] [--smoke] [--explain-refresh] [Google Benchmark flags]
//
// --smoke runs each benchmark once at latency 0 on the virtual clock (CI
// proves the program works); --explain-refresh lists the requests of the
// large drive's refresh by command.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/drive_jobs.h"
#include "app/session.h"
#include "bench/capture_bench.h"
#include "bench/request_breakdown.h"
#ifdef VELMAR_HISTORY
#include "bench/history_bench.h"
#endif
#ifdef VELMAR_BENCH_LINUX
#include "bench/linux_machine.h"
#endif
#include "bench/summary_reporter.h"
#include "foundation/registry.h"
#include "platform/sim/sim_backend.h"
#include "sim/scenario.h"
#include "window/erase_count_tab.h"
#include "window/headless_view.h"
#include "reports/json/report_json.h"
#include "window/main_form.h"
#include "reports/wear_map.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kWorkBufferBytes = 262144;

struct Options {
  std::string scenarios = VELMAR_BENCH_SCENARIOS;
  bool smoke = false;             // once, latency 0, virtual clock
  bool repetitionsGiven = false;  // --benchmark_repetitions decides
};
Options g_options;

std::string ScenarioPath(const std::string& name) { return (fs::path(g_options.scenarios) / name).string(); }

// Each run gets a fresh machine, parsed from the scenario's text read once.
sim::Machine Scenario(const std::string& name) {
  static std::map<std::string, std::string> texts;
  auto it = texts.find(name);
  if (it == texts.end()) {
    std::ifstream file(ScenarioPath(name), std::ios::binary);
    if (!file) throw sim::ScenarioError("cannot read the scenario " + ScenarioPath(name));
    it = texts.emplace(name, std::string(std::istreambuf_iterator<char>(file), {})).first;
  }
  return sim::ParseScenario(it->second);
}

double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

// A fresh simulated machine for one run, its waits really elapsing.
class Machine {
public:
  Machine(const std::string& scenario, int64_t latencyUs) : backend_(Scenario(scenario)) {
    backend_.SetRequestLatency(std::chrono::microseconds(latencyUs));
    backend_.SetRealTime(!g_options.smoke);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  simplatform::SimBackend& Backend() { return backend_; }

private:
  simplatform::SimBackend backend_;
};

// The port of the list's first row (port 0 when nothing is listed).
uint8_t FirstListedPort(const TMainForm& form) {
  const std::vector<int32_t>& listed = form.Registry().g_ListedPortIndex;
  return listed.empty() ? 0 : static_cast<uint8_t>(listed[0]);
}

// What one timed stretch cost and what the drive asked for during it.
struct Measurement {
  Clock::duration wall{};
  uint64_t requests = 0;
  uint64_t waitsMs = 0;
  std::chrono::microseconds late{};  // the scheduler's delay of the drive's waits
  double rssMiB = -1;
};

// Backend: SimBackend, or the Linux backend below, which count the same.
template <typename Backend>
class Stretch {
public:
  explicit Stretch(Backend& backend)
      : backend_(backend),
        requests_(backend.RequestCount()),
        waitsMs_(backend.ElapsedMs()),
        late_(backend.Lateness()),
        start_(Clock::now()) {}
  Measurement End() const {
    Measurement m;
    m.wall = Clock::now() - start_;
    m.requests = backend_.RequestCount() - requests_;
    m.waitsMs = backend_.ElapsedMs() - waitsMs_;
    m.late = backend_.Lateness() - late_;
    return m;
  }

private:
  Backend& backend_;
  uint64_t requests_, waitsMs_;
  std::chrono::microseconds late_;
  Clock::time_point start_;
};

void Record(benchmark::State& state, const Measurement& m) {
  const int64_t latencyUs = state.range(0);
  const double wallMs = std::chrono::duration<double, std::milli>(m.wall).count();
  // On the virtual clock (--smoke) the waits take no time.
  const double waitsMs = g_options.smoke ? 0.0 : static_cast<double>(m.waitsMs);
  const double driveMs = static_cast<double>(m.requests) * latencyUs / 1000.0 + waitsMs;
  state.SetIterationTime(wallMs / 1000.0);
  state.counters["latency_us"] = static_cast<double>(latencyUs);
  state.counters["requests"] = static_cast<double>(m.requests);
  state.counters["drive_ms"] = driveMs;
  // What the program itself took: the wall time less the drive's time and
  // the scheduler's lateness in ending the drive's waits on a busy machine.
  const double lateMs = std::chrono::duration<double, std::milli>(m.late).count();
  state.counters["late_ms"] = lateMs;
  state.counters["own_ms"] = wallMs - driveMs - lateMs;
  if (driveMs > 0) state.counters["ratio"] = wallMs / driveMs;
  if (m.rssMiB >= 0) state.counters["rss_mib"] = m.rssMiB;
}

// The drive the refresh and the erase count report work on: the first row.
void SelectFirstRow(TMainForm& form) {
  form.DeviceListViewSelectItem(0, true);
  form.WaitForWorkers();
}

// 1. The scan of 16 drives over a 128-port tree with external hubs.
void Scan16(benchmark::State& state) {
  for (auto _ : state) {
    Machine machine("scan16.json", state.range(0));
    ui::HeadlessView view;
    TMainForm form(view, machine.Backend());
    const Stretch stretch(machine.Backend());
    form.FormShow();
    const Measurement m = stretch.End();
    if (form.Registry().g_ListedDeviceCount() != 16) state.SkipWithError("the scan did not list 16 drives");
    Record(state, m);
  }
}

// 2. The refresh of the large drive, from the selection until its worker ended.
void RefreshLargeDrive(benchmark::State& state) {
  for (auto _ : state) {
    Machine machine("large_drive.json", state.range(0));
    ui::HeadlessView view;
    TMainForm form(view, machine.Backend());
    form.FormShow();
    const Stretch stretch(machine.Backend());
    SelectFirstRow(form);
    const Measurement m = stretch.End();
    if (!form.Outcome(FirstListedPort(form)).reportsRead || !view.messages.empty())
      state.SkipWithError("the refresh did not read every report");
    Record(state, m);
  }
}

#ifdef VELMAR_BENCH_LINUX
// 2b. The same refresh through the Linux backend: a generated sysfs tree of
// the large drive's machine, SG_IO answered by its emulated drive. Only the
// drive's waits take time (no request latency), so own_ms is the backend's
// identity checks and SG_IO bookkeeping on top of what the refresh costs.
void RefreshLargeDriveLinux(benchmark::State& state) {
  for (auto _ : state) {
    bench::LinuxMachine machine(Scenario("large_drive.json"), !g_options.smoke);
    ui::HeadlessView view;
    TMainForm form(view, machine.Backend());
    form.FormShow();
    const Stretch stretch(machine.Backend());
    SelectFirstRow(form);
    const Measurement m = stretch.End();
    if (form.Registry().g_ListedDeviceCount() != 1 || !form.Outcome(FirstListedPort(form)).reportsRead ||
        !view.messages.empty())
      state.SkipWithError("the refresh through the Linux backend did not read every report");
    Record(state, m);
  }
}
#endif

// 3. The save pass of 16 large drives into a temporary folder.
void SavePass16(benchmark::State& state) {
  int pass = 0;
  for (auto _ : state) {
    Machine machine("save16.json", state.range(0));
    ui::HeadlessView view;
    TMainForm form(view, machine.Backend());
    form.FormShow();
    const fs::path folder =
        fs::temp_directory_path() / ("velmar-bench-" + std::to_string(getpid()) + "-" + std::to_string(pass++));
    fs::create_directories(folder);
    view.folderAnswers.push_back(folder.string());
    const Stretch stretch(machine.Backend());
    form.SaveUartLogButtonClick();
    form.WaitForWorkers();
    Measurement m = stretch.End();
    m.rssMiB = ResidentMiB();
    const auto folders = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    if (folders != 16 || !form.SaveFailures().empty() || !view.messages.empty())
      state.SkipWithError("the save pass did not write 16 drive folders");
    std::error_code error;
    fs::remove_all(folder, error);
    Record(state, m);
  }
}

// 3b. The same save pass with the 16 drives read at once, as velmar-cli reads
// them. drive_ms is the slowest drive's own time (its requests x latency plus
// the waits of its refresh and worker), late_ms how late that drive's round
// trips and waits ended; requests counts all drives'.
void SavePass16AtOnce(benchmark::State& state) {
  int pass = 0;
  for (auto _ : state) {
    Machine machine("save16.json", state.range(0));
    ui::HeadlessView view;
    TMainForm form(view, machine.Backend());
    form.FormShow();
    const fs::path folder = fs::temp_directory_path() /
                            ("velmar-bench-at-once-" + std::to_string(getpid()) + "-" + std::to_string(pass++));
    fs::create_directories(folder);
    const std::map<std::string, simplatform::SimBackend::DriveTime> before = machine.Backend().DriveTimes();
    const Stretch stretch(machine.Backend());
    std::vector<DriveJob> jobs = SaveJobs(form, folder.string());
    ReadDrivesAtOnce(form, jobs, 0);
    Measurement m = stretch.End();
    m.rssMiB = ResidentMiB();
    bool allRead = jobs.size() == 16;
    for (const DriveJob& job : jobs) allRead = allRead && job.outcome.reportsRead && job.messages.empty();
    const auto folders = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    if (!allRead || folders != 16) state.SkipWithError("the save at once did not read and write 16 drives");
    std::error_code error;
    fs::remove_all(folder, error);
    Record(state, m);

    // The slowest drive's own time stands for the drive time of the row.
    const double latencyMs = static_cast<double>(state.range(0)) / 1000.0;
    double slowestMs = 0, slowestLateMs = 0;
    for (const auto& [path, after] : machine.Backend().DriveTimes()) {
      const auto earlier = before.find(path);
      const simplatform::SimBackend::DriveTime start =
          earlier == before.end() ? simplatform::SimBackend::DriveTime{} : earlier->second;
      const double waitsMs = g_options.smoke ? 0.0 : static_cast<double>(after.waitsMs - start.waitsMs);
      const double ownMs = static_cast<double>(after.requests - start.requests) * latencyMs + waitsMs;
      if (ownMs < slowestMs) continue;
      slowestMs = ownMs;
      slowestLateMs = std::chrono::duration<double, std::milli>(after.late - start.late).count();
    }
    const double wallMs = std::chrono::duration<double, std::milli>(m.wall).count();
    state.counters["drive_ms"] = slowestMs;
    state.counters["late_ms"] = slowestLateMs;
    state.counters["own_ms"] = wallMs - slowestMs - slowestLateMs;
    if (slowestMs > 0) state.counters["ratio"] = wallMs / slowestMs;
    else state.counters.erase("ratio");
  }
}

#ifdef VELMAR_BENCH_HELPER
// What one save of 16 drives at once through the Linux backend cost.
struct LinuxSave {
  Clock::duration wall{};
  size_t helpers = 0;  // velmar-io processes running at its end
  bool ok = false;
};

// Scans (outside the timed stretch), then saves the 16 drives at once.
LinuxSave SaveAtOnceLinux(bench::LinuxMachine& machine, const fs::path& folder) {
  ui::HeadlessView view;
  TMainForm form(view, machine.Backend());
  form.FormShow();
  fs::create_directories(folder);
  LinuxSave save;
  const Clock::time_point start = Clock::now();
  std::vector<DriveJob> jobs = SaveJobs(form, folder.string());
  ReadDrivesAtOnce(form, jobs, 0);
  save.wall = Clock::now() - start;
  save.helpers = machine.Backend().HelperPids().size();
  save.ok = form.Registry().g_ListedDeviceCount() == 16 && jobs.size() == 16;
  for (const DriveJob& job : jobs) save.ok = save.ok && job.outcome.reportsRead && job.messages.empty();
  save.ok = save.ok && std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == 16;
  std::error_code error;
  fs::remove_all(folder, error);
  return save;
}

// 3c. The save of 16 drives at once through velmar-io (a helper per drive,
// each over the same emulated drives), against the same save by a process
// that may send the bridges' commands itself; both over the Linux backend
// with each request taking the row's latency. ratio: the wall time through
// the helper over the wall time without it.
void SavePass16ThroughHelper(benchmark::State& state) {
  int pass = 0;
  for (auto _ : state) {
    const std::chrono::microseconds latency(state.range(0));
    const fs::path work = fs::temp_directory_path() /
                          ("velmar-bench-helper-" + std::to_string(getpid()) + "-" + std::to_string(pass++));
    fs::create_directories(work);
    LinuxSave plain, through;
    {
      bench::LinuxMachine machine(Scenario("save16.json"), !g_options.smoke, {true, true, "", latency});
      plain = SaveAtOnceLinux(machine, work / "plain");
    }
    {
      const fs::path helper = work / "velmar-io";
      bench::LinuxMachine machine(Scenario("save16.json"), !g_options.smoke, {true, false, helper.string(), latency});
      std::ofstream(work / "velmar-io.setup") << fs::absolute(ScenarioPath("save16.json")).string() << "\n"
                                               << machine.TreeRoot() << "\n"
                                               << latency.count() << "\n";
      fs::create_symlink(VELMAR_BENCH_HELPER, helper);
      through = SaveAtOnceLinux(machine, work / "through");
    }
    std::error_code error;
    fs::remove_all(work, error);
    if (!plain.ok) state.SkipWithError("the save without the helper did not read and write 16 drives");
    if (!through.ok) state.SkipWithError("the save through the helper did not read and write 16 drives");
    if (through.helpers != 16) state.SkipWithError("the save through the helper did not have a helper per drive");
    const double plainMs = std::chrono::duration<double, std::milli>(plain.wall).count();
    const double throughMs = std::chrono::duration<double, std::milli>(through.wall).count();
    state.SetIterationTime(throughMs / 1000.0);
    state.counters["latency_us"] = static_cast<double>(latency.count());
    state.counters["plain_ms"] = plainMs;
    state.counters["helper_ms"] = throughMs;
    state.counters["helpers"] = static_cast<double>(through.helpers);
    if (plainMs > 0) state.counters["ratio"] = throughMs / plainMs;
  }
}
#endif

// 4. The erase count report of the large drive (4096 rows x 32 columns) and
// the memo's text, after a refresh has read its geometry.
void EraseCountReport(benchmark::State& state) {
  for (auto _ : state) {
    Machine machine("large_drive.json", state.range(0));
    ui::HeadlessView view;
    TMainForm form(view, machine.Backend());
    form.FormShow();
    SelectFirstRow(form);
    std::vector<uint8_t> buffer(kWorkBufferBytes, 0);
    const Stretch stretch(machine.Backend());
    ShowEraseCount(form.Layout(), form.Context(form.SelectedPort()), RefreshContext{}, buffer.data());
    const std::string text = form.Layout().EraseCountMemo.Text();
    const Measurement m = stretch.End();
    benchmark::DoNotOptimize(text.data());
    if (form.Layout().EraseCountMemo.Lines().size() != 4097) state.SkipWithError("the report has not 4096 rows");
    Record(state, m);
  }
}

// 4b. The large drive's JSON document (every section, the erase counts as
// 4096 rows x 32 columns) after its refresh, written to a file as save
// --json writes it. No request is sent: only latency 0.
void DriveJson(benchmark::State& state) {
  int pass = 0;
  for (auto _ : state) {
    Machine machine("large_drive.json", state.range(0));
    ui::HeadlessView view;
    TMainForm form(view, machine.Backend());
    form.FormShow();
    SelectFirstRow(form);
    const records::DriveReport& report = form.Outcome(form.SelectedPort()).report;
    reportjson::DriveEntry entry;
    entry.report = &report;
    const fs::path file =
        fs::temp_directory_path() / ("velmar-bench-" + std::to_string(getpid()) + "-" + std::to_string(pass++) + ".json");
    const Stretch stretch(machine.Backend());
    const std::string document = reportjson::ReportDocument({"velmar-bench", "0", "2026-01-01T00:00:00Z"}, {entry});
    std::ofstream(file, std::ios::binary).write(document.data(), static_cast<std::streamsize>(document.size()));
    const Measurement m = stretch.End();
    if (report.eraseCounts.units != 4096 || report.eraseCounts.columns != 32 || fs::file_size(file) != document.size())
      state.SkipWithError("the document does not hold 4096 x 32 erase counts");
    std::error_code error;
    fs::remove(file, error);
    Record(state, m);
  }
}

// 4c. The wear map of the large drive built from its reports' texts (as the
// window's tab does after a refresh), with the heat map drawn into 480 pixel
// rows.
void WearMapLargeDrive(benchmark::State& state) {
  for (auto _ : state) {
    Machine machine("large_drive.json", state.range(0));
    ui::HeadlessView view;
    TMainForm form(view, machine.Backend());
    form.FormShow();
    SelectFirstRow(form);
    form.WaitForWorkers();
    view.ProcessPendingMessages();
    const ui::MainFormLayout& layout = form.Layout();
    const Stretch stretch(machine.Backend());
    const wearmap::WearMap map = wearmap::WearMap::Build(
        layout.EraseCountMemo.Text(), layout.BadBlockSummaryMemo.Text(), layout.DetailedBadBlockInfoMemo.Text());
    const std::vector<wearmap::Rgb> raster = map.Raster(480);
    const Measurement m = stretch.End();
    benchmark::DoNotOptimize(raster.data());
    if (map.Rows() != 4096 || map.Columns() != 32) state.SkipWithError("the map has not 4096 x 32 cells");
    Record(state, m);
  }
}

// 5. Start-up to the end of the first scan, in a fresh process of its own so
// its resident memory is its own.
int StartupChild(int64_t latencyUs) {
  const Clock::time_point start = Clock::now();
  Session session(SessionOptions{ScenarioPath("scan16.json"), std::nullopt});
  if (!session.ok()) {
    std::fprintf(stderr, "velmar-bench: %s\n", session.error().c_str());
    return 1;
  }
  auto& backend = dynamic_cast<simplatform::SimBackend&>(session.Backend());
  backend.SetRequestLatency(std::chrono::microseconds(latencyUs));
  backend.SetRealTime(!g_options.smoke);
  ui::HeadlessView view;
  TMainForm form(view, backend);
  form.FormShow();
  const auto wall = Clock::now() - start;
  const nlohmann::json result = {{"wall_ns", std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count()},
                                 {"requests", backend.RequestCount()},
                                 {"waits_ms", backend.ElapsedMs()},
                                 {"late_us", backend.Lateness().count()},
                                 {"listed", form.Registry().g_ListedDeviceCount()},
                                 {"rss_mib", ResidentMiB()}};
  std::printf("%s\n", result.dump().c_str());
  return 0;
}

std::string RunChild(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const bool spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  char chunk[4096];
  for (ssize_t n; spawned && (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) output.append(chunk, n);
  close(pipeEnds[0]);
  int status = 0;
  if (spawned) waitpid(child, &status, 0);
  return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : std::string();
}

void StartupToFirstScan(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> arguments = {"velmar-bench", "--scenarios", g_options.scenarios,
                                          "--startup-child=" + std::to_string(state.range(0))};
    if (g_options.smoke) arguments.push_back("--smoke");
    const nlohmann::json result = nlohmann::json::parse(RunChild(arguments), nullptr, false);
    if (result.is_discarded() || result.value("listed", 0) != 16) {
      state.SkipWithError("the start-up run did not list 16 drives");
      break;
    }
    Measurement m;
    m.wall = std::chrono::nanoseconds(result["wall_ns"].get<int64_t>());
    m.requests = result["requests"].get<uint64_t>();
    m.waitsMs = result["waits_ms"].get<uint64_t>();
    m.late = std::chrono::microseconds(result["late_us"].get<int64_t>());
    m.rssMiB = result["rss_mib"].get<double>();
    Record(state, m);
  }
}

// The requests of the large drive's refresh, by command.
int ExplainRefresh() {
  Machine machine("large_drive.json", 0);
  machine.Backend().SetRealTime(false);
  ui::HeadlessView view;
  TMainForm form(view, machine.Backend());
  form.FormShow();
  machine.Backend().Drives().ClearRequests();
  const size_t sleepsBefore = machine.Backend().Sleeps().size();
  const Stretch stretch(machine.Backend());
  SelectFirstRow(form);
  const Measurement m = stretch.End();
  const std::vector<sim::RecordedRequest> requests = machine.Backend().Drives().Requests();
  std::printf("The refresh of the large drive: %llu requests, %llu ms of waits\n\n",
              static_cast<unsigned long long>(m.requests), static_cast<unsigned long long>(m.waitsMs));
  for (const auto& [label, count] : bench::BreakDown(requests)) std::printf("%6d  %s\n", count, label.c_str());
  std::map<uint32_t, int> sleeps;
  const std::vector<uint32_t> all = machine.Backend().Sleeps();
  for (size_t i = sleepsBefore; i < all.size(); ++i) ++sleeps[all[i]];
  std::printf("\nwaits:\n");
  for (const auto& [ms, count] : sleeps) std::printf("%6d x %u ms\n", count, ms);
  return 0;
}

void Register() {
  const std::vector<int64_t> latencies = g_options.smoke ? std::vector<int64_t>{0} : std::vector<int64_t>{0, 250};
  struct Entry {
    const char* name;
    void (*function)(benchmark::State&);
    int repetitions;
  };
  for (const Entry& entry : {Entry{"scan16", Scan16, 10}, Entry{"refresh_large_drive", RefreshLargeDrive, 5},
                             Entry{"save_pass16", SavePass16, 3}, Entry{"save_pass16_at_once", SavePass16AtOnce, 5},
                             Entry{"erase_count_report", EraseCountReport, 10},
                             Entry{"wear_map", WearMapLargeDrive, 10},
                             Entry{"startup_first_scan", StartupToFirstScan, 10}}) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(entry.name, entry.function);
    b->ArgName("latency_us")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (int64_t latency : latencies) b->Arg(latency);
    if (g_options.smoke) b->Repetitions(1);
    else if (!g_options.repetitionsGiven) b->Repetitions(entry.repetitions);
    b->DisplayAggregatesOnly()->ComputeStatistics("min", [](const std::vector<double>& values) {
      return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
    });
  }
  {
    benchmark::internal::Benchmark* json = benchmark::RegisterBenchmark("drive_json_large", DriveJson);
    json->ArgName("latency_us")->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (g_options.smoke) json->Repetitions(1);
    else if (!g_options.repetitionsGiven) json->Repetitions(10);
    json->DisplayAggregatesOnly()->ComputeStatistics("min", [](const std::vector<double>& values) {
      return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
    });
  }
  bench::RegisterCaptureRows(g_options.smoke, g_options.repetitionsGiven);
#ifdef VELMAR_HISTORY
  bench::RegisterHistoryBench(g_options.scenarios, g_options.smoke, g_options.repetitionsGiven);
#endif
#ifdef VELMAR_BENCH_LINUX
  // The emulated SG_IO answers at once: latency 0 only.
  benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark("refresh_large_drive_linux", RefreshLargeDriveLinux);
  b->ArgName("latency_us")->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  if (g_options.smoke) b->Repetitions(1);
  else if (!g_options.repetitionsGiven) b->Repetitions(5);
  b->DisplayAggregatesOnly()->ComputeStatistics("min", [](const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
  });
#endif
#ifdef VELMAR_BENCH_HELPER
  // The helpers take CAP_SYS_RAWIO as they start, which only root has
  // without a file capability.
  if (::geteuid() == 0) {
    benchmark::internal::Benchmark* helper =
        benchmark::RegisterBenchmark("save16_through_helper", SavePass16ThroughHelper);
    helper->ArgName("latency_us")->Arg(g_options.smoke ? 0 : 250)->Iterations(1)->UseManualTime();
    helper->Unit(benchmark::kMillisecond);
    if (g_options.smoke) helper->Repetitions(1);
    else if (!g_options.repetitionsGiven) helper->Repetitions(3);
    helper->DisplayAggregatesOnly()->ComputeStatistics("min", [](const std::vector<double>& values) {
      return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
    });
  } else {
    std::fputs("velmar-bench: save16_through_helper needs root (its helpers take CAP_SYS_RAWIO); left out\n", stderr);
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Our own options first; the rest belongs to Google Benchmark.
  std::vector<char*> rest = {argv[0]};
  std::optional<int64_t> startupChild;
  bool explain = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--scenarios" && i + 1 < argc) g_options.scenarios = argv[++i];
    else if (argument == "--smoke") g_options.smoke = true;
    else if (argument == "--explain-refresh") explain = true;
    else if (argument == "--help" || argument == "-h") {
      std::fputs(
          "usage: velmar-bench [--smoke] [--scenarios DIR] [--explain-refresh] [--benchmark_filter=REGEX]\n"
          "                    [--benchmark_repetitions=N] [other --benchmark_* options of Google Benchmark]\n"
          "Times the scan, the refresh, the save pass, the erase count report, the JSON document and\n"
          "start-up on the scenarios in DIR (default: bench/scenarios).\n"
          "  --smoke            one repetition of each, to prove the program runs\n"
          "  --scenarios DIR    the folder of scan16.json, save16.json and large_drive.json\n"
          "  --explain-refresh  list the large drive's refresh requests, in order\n",
          stdout);
      return 0;
    } else if (argument.rfind("--startup-child=", 0) == 0) {
      const std::string number = argument.substr(16);
      char* end = nullptr;
      startupChild = std::strtoll(number.c_str(), &end, 10);
      if (number.empty() || *end != '\0') {
        std::fprintf(stderr, "velmar-bench: --startup-child needs a number, not \"%s\"\n", number.c_str());
        return 2;
      }
    } else {
      if (argument.rfind("--benchmark_repetitions", 0) == 0) g_options.repetitionsGiven = true;
      rest.push_back(argv[i]);
    }
  }
  try {
    if (startupChild) return StartupChild(*startupChild);
    if (explain) return ExplainRefresh();
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;
    Register();
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A run that ended in an error measured nothing: the benchmark (and the
    // smoke test that runs it) fails.
    if (reporter.ErroredRuns() > 0 || reporter.GoodRuns() == 0) {
      std::fprintf(stderr, "velmar-bench: %d run(s) ended in an error, %d ran\n", reporter.ErroredRuns(),
                   reporter.GoodRuns());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmar-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
