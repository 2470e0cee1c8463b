#pragma once
// Trace output: the developer's running commentary of what every layer does.
//
// TracePrint formats with the C printf rules into a 1024-byte buffer (longer
// output is cut after 1023 characters) and hands the bytes, unchanged, to every
// installed sink. Nothing is added: no time stamp, no prefix, no line end.
// With no sink installed a call returns at once: it neither formats nor locks.
// Device texts must reach it as %s arguments, never as the format.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

void TracePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace trace {

using Sink = std::function<void(std::string_view text)>;

// Adds a sink and returns its id. Every call of TracePrint reaches each sink
// whole: calls from two threads are delivered one after the other.
int AddSink(Sink sink);
void RemoveSink(int id);

// Writes every trace call to a file (its path in UTF-8), or standard error for
// "-", flushed per call so that a trace survives a crash. Returns false when
// the file cannot be opened. Replaces an earlier file sink.
bool OpenFileSink(const std::string& path);
void CloseFileSink();

// Collects the trace text while it lives; for tests and the CLI.
class Capture {
public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string Text() const;
  void Clear();

private:
  struct State;
  State* state_;
  int id_;
};

}  // namespace trace

// The silent channel: a few routines print their failures with printf on the
// standard output stream. The CLI sends it to standard error so that standard
// output carries only reports.
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetConsoleStream(std::FILE* stream);
