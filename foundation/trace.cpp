/*
 * Formats trace text once and passes it to the registered sinks, which are kept by id in a map.
 * The file sink and each Capture are ordinary sinks added through AddSink, so one mutex orders all
 * deliveries. ConsolePrint is separate and writes straight to its stream.
 */
#include "foundation/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/file_path.h"

namespace {

std::mutex g_sinkMutex;
std::map<int, trace::Sink> g_sinks;
// How many sinks there are, read without the lock: with none, a trace call
// neither formats nor locks.
std::atomic<size_t> g_sinkCount{0};
int g_nextSinkId = 1;
// Ids start at 1, so 0 means that no file sink is installed.
int g_fileSinkId = 0;
std::unique_ptr<std::ofstream> g_traceFile;  // the trace file; standard error needs none
std::FILE* g_consoleStream = nullptr;

}  // namespace

void TracePrint(const char* format, ...) {
  if (g_sinkCount.load(std::memory_order_acquire) == 0) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the full length even when it cuts: 2000 becomes 1023 here, leaving out the
  // terminating zero.
  size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
  std::string_view text(buffer, length);
  std::lock_guard lock(g_sinkMutex);
  // Sinks run with the lock held, so a sink must not call TracePrint, AddSink or RemoveSink: the
  // mutex is not recursive.
  for (auto& [id, sink] : g_sinks) sink(text);
}

namespace trace {

int AddSink(Sink sink) {
  std::lock_guard lock(g_sinkMutex);
  int id = g_nextSinkId++;
  g_sinks.emplace(id, std::move(sink));
  g_sinkCount.store(g_sinks.size(), std::memory_order_release);
  return id;
}

void RemoveSink(int id) {
  std::lock_guard lock(g_sinkMutex);
  g_sinks.erase(id);
  g_sinkCount.store(g_sinks.size(), std::memory_order_release);
}

bool OpenFileSink(const std::string& path) {
  // The earlier sink goes first, so a failed open leaves no file sink at all.
  CloseFileSink();
  if (path == "-") {
    g_fileSinkId = AddSink([](std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    });
    return true;
  }
  // Opened through its path: on Windows by its wide name.
  auto file = std::make_unique<std::ofstream>(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  if (!file->is_open()) return false;
  std::ofstream* stream = file.get();
  g_traceFile = std::move(file);
  g_fileSinkId = AddSink([stream](std::string_view text) {
    stream->write(text.data(), static_cast<std::streamsize>(text.size()));
    stream->flush();
  });
  return true;
}

void CloseFileSink() {
  // The sink must go before the file is reset, because it writes through a raw pointer to that
  // stream.
  if (g_fileSinkId) RemoveSink(g_fileSinkId);
  g_fileSinkId = 0;
  g_traceFile.reset();
}

struct Capture::State {
  mutable std::mutex mutex;
  std::string text;
};

Capture::Capture() : state_(new State) {
  State* state = state_;
  id_ = AddSink([state](std::string_view text) {
    std::lock_guard lock(state->mutex);
    state->text.append(text);
  });
}

Capture::~Capture() {
  // Removal takes the sink lock and so waits for a running delivery; only then can the state be
  // deleted.
  RemoveSink(id_);
  delete state_;
}

std::string Capture::Text() const {
  std::lock_guard lock(state_->mutex);
  return state_->text;
}

void Capture::Clear() {
  std::lock_guard lock(state_->mutex);
  state_->text.clear();
}

}  // namespace trace

void ConsolePrint(const char* format, ...) {
  std::FILE* stream = g_consoleStream ? g_consoleStream : stdout;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  std::fflush(stream);
}

void SetConsoleStream(std::FILE* stream) { g_consoleStream = stream; }
