// Pass-through as the adapter behind each disk wants it: velmar-cli's
// discover, scan and save through the Windows backend over adapters that want
// their data buffers aligned, or take less in one request than the program
// sends, compared with the same commands over an adapter that takes anything.

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/discover_command.h"
#include "app/form_commands.h"
#include "foundation/registry.h"
#include "foundation/trace.h"
#include "reports/report_files.h"
#include "sim/scenario.h"
#include "tests/support/test_files.h"
// After the program's headers: <windows.h> defines names they use.
#include "platform/win32/win32_backend.h"
#include "tests/platform_win32/emulated_windows.h"

namespace {

namespace fs = std::filesystem;

std::string TextOf(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// What the commands printed, wrote, traced and sent.
struct CommandRun {
  std::string printed;
  std::map<std::string, std::string> files;  // relative path: contents
  std::string trace;
  std::string messages;  // what went to the standard error
  std::vector<sim::RecordedRequest> requests;
  size_t adapterQueries = 0;
};

using MachineMaker = sim::Machine (*)();

sim::Machine Builtin() { return sim::BuiltinMachine(); }
sim::Machine LargeDrive() {
  return sim::LoadScenarioFile(std::string(VELMAR_BENCH_SCENARIOS) + "/large_drive.json");
}

// Discovers, scans and saves on a fresh machine whose every disk sits behind
// the adapter given.
CommandRun RunCommands(MachineMaker make, const win32test::EmulatedWindows::Adapter& adapter) {
  sim::Machine machine = make();
  machine.Finalize();
  win32test::EmulatedWindows windows(machine);
  windows.adapter = adapter;
  win32platform::Win32Backend backend(windows);
  const fs::path folder = fs::path(::testing::TempDir()) / "velmar_win32_adapter";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const int debugOutSink = platform::AddDebugOutSink(backend);
  reportfiles::Clock previousClock = reportfiles::SetClock([] {
    return reportfiles::DateTimeTexts{"2026/12/16", "9:30:00"};
  });
  CommandRun run;
  {
    trace::Capture trace;
    // The messages shown to the user go to the standard error: into a file meanwhile.
    std::fflush(stderr);
    const int savedError = _dup(2);
    std::FILE* messages = std::tmpfile();
    _dup2(_fileno(messages), 2);
    std::FILE* out = std::tmpfile();
    const int discovered = RunDiscoverCommand(backend, out);
    const int scanned = RunScanCommand(backend, out);
    const int saved = RunSaveCommand(backend, out, folder.string(), 1);
    run.printed = std::to_string(discovered) + std::to_string(scanned) + std::to_string(saved) + "\n" + TextOf(out);
    std::fclose(out);
    std::fflush(stderr);
    _dup2(savedError, 2);
    _close(savedError);
    run.messages = TextOf(messages);
    std::fclose(messages);
    run.trace = trace.Text();
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      run.files[entry.path().lexically_relative(folder).generic_string()] = testsupport::ReadFile(entry.path());
  run.requests = windows.Drives().Requests();
  run.adapterQueries = windows.AdapterQueries();
  reportfiles::SetClock(previousClock);
  trace::RemoveSink(debugOutSink);
  fs::remove_all(folder);
  return run;
}

bool SameRequest(const sim::RecordedRequest& a, const sim::RecordedRequest& b) {
  return a.path == b.path && a.cdb == b.cdb && a.cdbLength == b.cdbLength && a.dataIn == b.dataIn &&
         a.length == b.length && a.dataSent == b.dataSent && a.opened == b.opened && a.requestOk == b.requestOk &&
         a.scsiStatus == b.scsiStatus && a.transferred == b.transferred && a.lastError == b.lastError;
}

// The first request that differs, or -1.
long FirstDifference(const std::vector<sim::RecordedRequest>& a, const std::vector<sim::RecordedRequest>& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (!SameRequest(a[i], b[i])) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// The lines of a trace in an order of their own: the worker thread's lines
// fall among the reading thread's as the threads run.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct Machine {
  const char* name;
  MachineMaker make;
};

class AdapterLimits : public ::testing::TestWithParam<Machine> {};

// An adapter that wants its buffers aligned on 4 or 512 bytes gets them so:
// the same requests reach the drives, the same files and the same trace come
// out as with an adapter that takes any buffer.
TEST_P(AdapterLimits, AlignedAdaptersGiveTheSameResults) {
  const CommandRun anyBuffer = RunCommands(GetParam().make, {0, 0x200000, 513});
  ASSERT_GT(anyBuffer.requests.size(), 50u);
  ASSERT_EQ(anyBuffer.printed.substr(0, 3), "000");  // discover, scan and save succeeded
  ASSERT_GE(anyBuffer.files.size(), 2u);
  EXPECT_GE(anyBuffer.adapterQueries, 1u);
  for (ULONG mask : {3u, 511u}) {
    const CommandRun aligned = RunCommands(GetParam().make, {mask, 0x200000, 513});
    EXPECT_TRUE(aligned.printed == anyBuffer.printed) << mask << ": the output differs\n" << aligned.printed;
    EXPECT_EQ(FirstDifference(aligned.requests, anyBuffer.requests), -1) << mask;
    EXPECT_TRUE(aligned.files == anyBuffer.files) << mask << ": the files differ";
    EXPECT_TRUE(SortedLines(aligned.trace) == SortedLines(anyBuffer.trace)) << mask << ": the traces differ";
  }
}

// An adapter that takes less than the longest request the program sends: that
// request is not sent, the trace names it and the limit, and only what it
// would have read is missing from the files.
TEST_P(AdapterLimits, ARequestLongerThanTheAdapterTakesIsNotSent) {
  const CommandRun anyLength = RunCommands(GetParam().make, {0, 0x200000, 513});
  uint32_t longest = 0;
  for (const sim::RecordedRequest& r : anyLength.requests) longest = std::max(longest, r.length);
  ASSERT_GT(longest, 4096u);
  const ULONG limit = longest - 4096;
  const CommandRun limited = RunCommands(GetParam().make, {0, limit, 513});
  for (const sim::RecordedRequest& r : limited.requests) EXPECT_LE(r.length, limit);
  // The longest requests read the UART log, in chunks as long as the bridge allows.
  const auto first = std::find_if(anyLength.requests.begin(), anyLength.requests.end(),
                                  [longest](const sim::RecordedRequest& r) { return r.length == longest; });
  char refusal[160];
  std::snprintf(refusal, sizeof refusal,
                "######### - SCSI command %02Xh of %u bytes: the adapter takes at most %lu bytes a request, not sent\n",
                first->cdb[0], longest, static_cast<unsigned long>(limit));
  EXPECT_NE(limited.trace.find(refusal), std::string::npos);
  EXPECT_EQ(anyLength.trace.find("the adapter takes at most"), std::string::npos);
  const std::string unread = "FAIL!!! VC_SYS_GetUartLog Fail!.";
  EXPECT_NE(limited.messages.find(unread), std::string::npos) << limited.messages;
  EXPECT_EQ(anyLength.messages.find(unread), std::string::npos) << anyLength.messages;
  // The UART log of the drive whose requests were too long is empty; every
  // other file is as it was.
  ASSERT_EQ(limited.files.size(), anyLength.files.size());
  int uartLogs = 0;
  for (const auto& [path, contents] : anyLength.files) {
    ASSERT_TRUE(limited.files.count(path)) << path;
    if (limited.files.at(path) == contents) continue;
    ++uartLogs;
    EXPECT_NE(path.find("_UARTLogInfo.txt"), std::string::npos) << path << " differs";
    EXPECT_EQ(limited.files.at(path), "") << path;
  }
  EXPECT_GE(uartLogs, 1);
}

INSTANTIATE_TEST_SUITE_P(Machines, AdapterLimits,
                         ::testing::Values(Machine{"builtin", Builtin}, Machine{"large_drive", LargeDrive}),
                         [](const ::testing::TestParamInfo<Machine>& info) { return std::string(info.param.name); });

}  // namespace
