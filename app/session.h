#pragma once
// What every program sets up before the first scan: the user's locale (see
// foundation/user_locale.h), the trace destination, the backend (the
// simulated machine or the real one).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace simplatform {
class SimBackend;
}
namespace capture {
class RecordingBackend;
}

struct SessionOptions {
  std::optional<std::string> simulate;  // set: the simulated machine; empty text: the built-in scenario
  std::optional<std::string> trace;     // a file, or "-" or "stderr" for standard error
  std::optional<std::string> replay;    // set: the machine of this capture file instead
  bool record = false;                  // note every backend call for a capture (Recorder())
};

class Session {
public:
  // Opens the session. On failure error() says why and ok() is false.
  explicit Session(const SessionOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // A bad trace file or scenario is the caller's mistake (a usage error).
  bool usageError() const { return usageError_; }
  // What the user can do when the system refused access to a drive; empty
  // when nothing was refused.
  std::string AccessHint() const { return backend_ ? backend_->AccessHint() : std::string(); }
  // The backend every drive, the scan and the window's form talk to; only
  // while ok(). The program passes it down by reference.
  platform::Backend& Backend() { return *backend_; }

  // The backend's calls so far, when the session records them; else null.
  capture::RecordingBackend* Recorder() const { return recorder_; }

  // On the simulated machine: plays its scenario's timeline of plugs and
  // pulls in real time, calling changed after each one from a thread of the
  // machine's own (hand the work over to the window's thread; never wait for
  // it). The window's live list listens as it listens to the system's
  // announcements on real drives. False, with nothing started, on real
  // drives or when the scenario has no timeline.
  bool PlaySimulatedPlugs(std::function<void()> changed);
  // Ends that thread promptly: before whatever changed reaches goes. The
  // session's end does too.
  void StopSimulatedPlugs();

private:
  std::unique_ptr<platform::Backend> backend_;
  simplatform::SimBackend* simulated_ = nullptr;  // backend_, when it is the simulated machine
  capture::RecordingBackend* recorder_ = nullptr;  // backend_, when it records
  int debugOutSink_ = 0;  // the trace's copy to the backend's debugger output
  std::string error_;
  bool usageError_ = false;
};
