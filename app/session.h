#pragma once
// What both front ends set up before the first scan: the trace destination,
// the backend (the simulated machine or the real one) and the instance buffers.

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

struct SessionOptions {
  std::optional<std::string> simulate;  // set: the simulated machine; empty text: the built-in scenario
  std::optional<std::string> trace;     // a file, or "-" or "stderr" for standard error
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

private:
  std::unique_ptr<platform::Backend> backend_;
  platform::Backend* previous_ = nullptr;
  bool installed_ = false;
  bool buffers_ = false;
  std::string error_;
  bool usageError_ = false;
};
