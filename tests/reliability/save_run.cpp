/*
 * Runs the save command in process against a simulated machine and gathers what it left behind
 * into one SaveRun. RunSave does the work under a watchdog thread. The remaining functions pick
 * files, request numbers and paths out of a finished run, so a test can take a request's number
 * from a clean run and inject a fault at that number in a second one.
 */
#include "tests/reliability/save_run.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/form_commands.h"
#include "foundation/trace.h"
#include "tests/support/request_check.h"
#include "tests/support/save_folder.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_files.h"
#include "transport/read_only_guard.h"
#include "reports/report_files.h"

namespace reliability {

namespace fs = std::filesystem;

namespace {

// Aborts the program when the run it watches has not ended in time: a hang
// must fail the test, not stall it.
class Watchdog {
public:
  explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      // Set under the mutex, so the watching thread either sees it when it tests its predicate or
      // is already waiting when the notification comes.
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended.notify_all();
    thread_.join();
  }

private:
  void Watch() {
    std::unique_lock lock(mutex_);
    // False only when 60 s have passed with ended_ still unset; the predicate also covers spurious
    // wake-ups and a run that ended before the wait began.
    if (!ended.wait_for(lock, std::chrono::seconds(60), [this] { return ended_; })) {
      std::fprintf(stderr, "hang: %s did not end within 60 s\n", what_.c_str());
      std::abort();
    }
  }
  std::string what_;
  std::mutex mutex_;
  std::condition_variable ended;
  bool ended_ = false;
  // Declared last because members are built in declaration order: Watch() uses the name, mutex,
  // condition and flag as soon as the thread starts.
  std::thread thread_;
};

// Keys are relative to root with forward slashes, so two runs in different temporary folders
// compare equal.
std::map<std::string, std::string> ReadTree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] = testsupport::ReadFile(entry.path().string());
  return files;
}

}  // namespace

std::map<std::string, std::string> SaveRun::FilesUnder(const std::string& prefix) const {
  std::map<std::string, std::string> under;
  for (const auto& [name, bytes] : files)
    if (name.rfind(prefix, 0) == 0) under.emplace(name, bytes);
  return under;
}

SaveRun RunSave(sim::Machine machine, const std::function<void(simplatform::SimBackend&)>& setup,
                const std::string& what, size_t jobs, const reportjson::Origin* json) {
  const testsupport::TempFolder saveFolder("velmar_reliability");
  const fs::path& folder = saveFolder.path();
  SaveRun run;
  {
    const testsupport::FixedClock clock;
    testsupport::ScopedSimBackend sim(std::move(machine));
    if (setup) setup(*sim);
    std::FILE* out = std::tmpfile();
    // The count runs on across saves in the same process, so the run's own share is the
    // difference.
    const uint64_t refusedBefore = RefusedCommandCount();
    trace::Capture trace;
    ::testing::internal::CaptureStderr();
    {
      Watchdog watchdog(what);
      run.status = RunSaveCommand(*sim, out, folder.string(), jobs, json);
    }
    run.messages = ::testing::internal::GetCapturedStderr();
    run.trace = trace.Text();
    run.refused = RefusedCommandCount() - refusedBefore;
    // Taken before the block ends, since the backend and its record go with it.
    run.requests = sim->Drives().Requests();
    run.elapsedMs = sim->ElapsedMs();
    run.disallowed = testsupport::DisallowedRequests(run.requests);
    // The command left the position at the end of what it wrote.
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) run.output += static_cast<char>(c);
    std::fclose(out);
  }
  run.files = ReadTree(folder);
  return run;
}

std::vector<DriveRequest> NumberedRequests(const std::vector<sim::RecordedRequest>& record) {
  std::map<std::string, int> counts;
  std::vector<DriveRequest> numbered;
  for (const sim::RecordedRequest& request : record) {
    if (!request.opened) continue;
    // Requests to A, B, A are numbered 1, 1, 2.
    numbered.push_back({request.path, ++counts[request.path], request.dataIn, request.length});
  }
  return numbered;
}

std::string FolderPrefix(simplatform::SimBackend& backend, const std::string& path) {
  const sim::Drive* drive = backend.Drives().Find(path);
  return drive ? std::to_string(backend.Drives().DeviceNumberOf(*drive)) + "_" : std::string("?");
}

int FirstVendorRequest(const std::vector<sim::RecordedRequest>& record, const std::string& path, uint8_t subOpcode) {
  int number = 0;
  for (const sim::RecordedRequest& request : record) {
    if (!request.opened || request.path != path) continue;
    // Counts every opened request to the path, not just vendor ones, in step with
    // NumberedRequests: a match on the drive's third request returns 3.
    ++number;
    const std::vector<uint8_t>& data = request.dataSent;
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xE5 && data[2] == subOpcode) return number;
  }
  return 0;
}

std::string FirstDrivePath(const SaveRun& run) {
  for (const sim::RecordedRequest& request : run.requests)
    if (request.path.find("dd564198838e3") != std::string::npos) return request.path;
  return {};
}

}  // namespace reliability
