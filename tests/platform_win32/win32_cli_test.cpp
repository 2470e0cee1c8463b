// velmar-cli's discover, scan and save commands through the Windows backend,
// its Win32 calls answered by an emulated machine, against the same commands
// through the simulated backend on the same machine: the same output, the
// same files byte for byte, the same SCSI requests reaching the drives and
// the same trace, thread by thread.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/discover_command.h"
#include "app/form_commands.h"
#include "foundation/registry.h"
#include "foundation/trace.h"
#include "platform/sim/sim_backend.h"
#include "platform/win32/win32_backend.h"
#include "sim/scenario.h"
#include "tests/platform_win32/emulated_windows.h"
#include "window/headless_view.h"
#include "window/main_form.h"
#include "tests/support/test_files.h"
#include "reports/report_files.h"

namespace {

namespace fs = std::filesystem;

struct BridgeFound {
  int port;  // 1-based
  int32_t bridgeCode;
  int32_t qualified;
  bool operator==(const BridgeFound&) const = default;
};

void PrintTo(const BridgeFound& found, std::ostream* os) {
  *os << "port " << found.port << " bridge " << std::hex << found.bridgeCode << " qualified " << found.qualified;
}

// What the commands printed, wrote and traced.
struct CommandRun {
  int discoverStatus = -1;
  int scanStatus = -1;
  int saveStatus = -1;
  std::string discoverText;
  std::vector<std::string> scanLines;
  std::vector<BridgeFound> bridges;          // ports whose drive a bridge answered for
  std::vector<std::string> savedFolders;     // as printed, relative to the save folder
  std::map<std::string, std::string> files;  // relative path: contents
  std::string trace;
  std::vector<std::string> threadTraces;     // each thread's trace, sorted
};

// The trace each thread wrote, in that thread's order. A save pass's worker
// writes while the pass's own thread goes on ("Wait start!"): how their lines
// interleave is the scheduler's business, each thread's order the code's.
class ThreadTraces {
public:
  ThreadTraces() : id_(trace::AddSink([this](std::string_view text) { Add(text); })) {}
  ~ThreadTraces() { trace::RemoveSink(id_); }
  ThreadTraces(const ThreadTraces&) = delete;
  ThreadTraces& operator=(const ThreadTraces&) = delete;

  // One text per thread that traced, sorted: which thread began first is
  // not compared either.
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& [thread, text] : texts_) texts.push_back(text);
    std::sort(texts.begin(), texts.end());
    return texts;
  }

private:
  void Add(std::string_view text) {
    // A number per thread for the process's life: a system's thread IDs
    // come back once their thread has ended.
    static std::atomic<int> threads{0};
    thread_local const int thread = ++threads;
    std::lock_guard lock(mutex_);
    texts_[thread].append(text);
  }

  mutable std::mutex mutex_;
  std::map<int, std::string> texts_;
  int id_;
};

std::string TextOf(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// Lines without their ends (the C library writes CR LF on Windows).
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

// The ports whose drive a bridge answered for, as the window's scan leaves
// its registry.
std::vector<BridgeFound> BridgesOf(platform::Backend& backend) {
  ui::HeadlessView view;
  TMainForm form(view, backend);
  form.FormShow();
  const PortRegistry& registry = form.Registry();
  std::vector<BridgeFound> bridges;
  for (int k = 0; k < registry.RecordedPorts(); ++k)
    if (registry.g_PortDevInfo[k].bridgeCode != 0)
      bridges.push_back({k + 1, registry.g_PortDevInfo[k].bridgeCode, registry.g_PortDevInfo[k].qualified});
  return bridges;
}

// Discovers, scans, then saves into a new folder under the test folder (named
// by the machine, so that traces naming it compare), with fixed date and time
// texts for the file names.
CommandRun RunCommands(platform::Backend& backend, const std::string& name) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("velmar_win32_cli_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  const int debugOutSink = platform::AddDebugOutSink(backend);
  reportfiles::Clock previousClock = reportfiles::SetClock([] {
    return reportfiles::DateTimeTexts{"2026/12/16", "9:30:00"};
  });
  trace::Capture trace;
  ThreadTraces threadTraces;

  CommandRun run;
  std::FILE* discover = std::tmpfile();
  run.discoverStatus = RunDiscoverCommand(backend, discover);
  run.discoverText = TextOf(discover);
  std::fclose(discover);

  std::FILE* scan = std::tmpfile();
  run.scanStatus = RunScanCommand(backend, scan);
  run.scanLines = LinesOf(TextOf(scan));
  std::fclose(scan);

  std::FILE* save = std::tmpfile();
  // One drive after another: the two backends' requests and traces are
  // compared in the order they were sent.
  run.saveStatus = RunSaveCommand(backend, save, folder.string(), 1);
  for (const std::string& line : LinesOf(TextOf(save)))
    run.savedFolders.push_back(fs::path(line).lexically_relative(folder).generic_string());
  std::fclose(save);
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      run.files[entry.path().lexically_relative(folder).generic_string()] = testsupport::ReadFile(entry.path());
  run.trace = trace.Text();
  run.threadTraces = threadTraces.Texts();
  trace::RemoveSink(debugOutSink);
  run.bridges = BridgesOf(backend);

  reportfiles::SetClock(previousClock);
  fs::remove_all(folder);
  return run;
}

bool SameRequest(const sim::RecordedRequest& a, const sim::RecordedRequest& b) {
  return a.path == b.path && a.cdb == b.cdb && a.cdbLength == b.cdbLength && a.dataIn == b.dataIn &&
         a.length == b.length && a.dataSent == b.dataSent && a.addressing.pathId == b.addressing.pathId &&
         a.addressing.targetId == b.addressing.targetId && a.addressing.lun == b.addressing.lun &&
         a.addressing.timeOutSeconds == b.addressing.timeOutSeconds && a.opened == b.opened &&
         a.requestOk == b.requestOk && a.scsiStatus == b.scsiStatus && a.transferred == b.transferred &&
         a.lastError == b.lastError;
}

// The first request that differs, or -1.
long FirstDifference(const std::vector<sim::RecordedRequest>& real, const std::vector<sim::RecordedRequest>& simulated) {
  if (real.size() != simulated.size()) return static_cast<long>(std::min(real.size(), simulated.size()));
  for (size_t i = 0; i < real.size(); ++i)
    if (!SameRequest(real[i], simulated[i])) return static_cast<long>(i);
  return -1;
}

struct Machine {
  const char* name;
  sim::Machine (*make)();
  size_t listed;         // drives in the device list
  std::string firstRow;  // the device list's first drive
  size_t files;
};

sim::Machine Scan16() { return sim::LoadScenarioFile(std::string(VELMAR_BENCH_SCENARIOS) + "/scan16.json"); }

class Win32Cli : public ::testing::TestWithParam<Machine> {};

TEST_P(Win32Cli, CommandsThroughTheWindowsBackendGiveWhatTheSimulatedBackendGives) {
  const Machine& machine = GetParam();
  sim::Machine emulated = machine.make();
  emulated.Finalize();
  win32test::EmulatedWindows windows(emulated);
  win32platform::Win32Backend windowsBackend(windows);
  const CommandRun real = RunCommands(windowsBackend, machine.name);
  simplatform::SimBackend simBackend(machine.make());
  const CommandRun simulated = RunCommands(simBackend, machine.name);

  EXPECT_EQ(real.discoverStatus, 0);
  EXPECT_EQ(real.discoverText, simulated.discoverText);
  EXPECT_EQ(real.scanStatus, 0);
  ASSERT_EQ(real.scanLines.size(), machine.listed + 1);
  EXPECT_EQ(real.scanLines[1], machine.firstRow);
  EXPECT_EQ(real.scanLines, simulated.scanLines);
  EXPECT_FALSE(real.bridges.empty());
  EXPECT_EQ(real.bridges, simulated.bridges);

  EXPECT_EQ(real.saveStatus, simulated.saveStatus);
  EXPECT_EQ(real.savedFolders, simulated.savedFolders);
  EXPECT_EQ(real.files.size(), machine.files);
  ASSERT_EQ(real.files.size(), simulated.files.size());
  for (const auto& [path, contents] : real.files) {
    ASSERT_TRUE(simulated.files.count(path)) << path;
    EXPECT_TRUE(contents == simulated.files.at(path)) << path << " differs";
  }
  const std::vector<sim::RecordedRequest> requests = windows.Drives().Requests();
  EXPECT_GT(requests.size(), 100u);
  EXPECT_EQ(FirstDifference(requests, simBackend.Drives().Requests()), -1);
  // Each thread traces the same through both backends (a save one drive
  // after another reads on the command's own thread).
  EXPECT_GE(real.threadTraces.size(), 1u);
  ASSERT_EQ(real.threadTraces.size(), simulated.threadTraces.size()) << "as many threads traced";
  for (size_t i = 0; i < real.threadTraces.size(); ++i)
    EXPECT_TRUE(real.threadTraces[i] == simulated.threadTraces[i]) << "the traces of thread " << i << " differ";
  // Every trace line also went to the debugger.
  EXPECT_NE(windows.DebugOutput().find(real.trace), std::string::npos);
  EXPECT_EQ(windows.SleptMs(), simBackend.ElapsedMs());
  EXPECT_EQ(windows.OpenSetCount(), 0u);
  EXPECT_EQ(windows.OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, Win32Cli,
    ::testing::Values(Machine{"builtin", [] { return sim::BuiltinMachine(); }, 2,
                              "1\tZR VELMAR SSD 512GB\tZR22110A00013A42\tVM10B204\t476.94\t USB ", 6},
                      Machine{"scan16", Scan16, 16, "0\tZR VELMAR SSD 512GB\tZR2211BENCH00000\tVM10B204\t476.94\t USB ",
                              32}),
    [](const ::testing::TestParamInfo<Machine>& info) { return std::string(info.param.name); });

}  // namespace
