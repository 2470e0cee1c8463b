/*
 * Sets up the locale, the trace and then one backend: a replayed capture, the native drives or the
 * simulated machine, optionally wrapped in a recorder. The constructor stops at the first failure
 * and leaves its reason in error_, which is what ok() tests. The destructor undoes the trace and
 * plug timeline while the backend still exists.
 */
#include "app/session.h"

#include <cstdlib>

#include "app/program_arguments.h"
#include "app/user_date_time.h"
#include "foundation/registry.h"
#include "transport/drive.h"
#include "foundation/trace.h"
#include "foundation/user_locale.h"
#include "platform/capture/capture_backends.h"
#include "platform/native_backend.h"
#include "platform/sim/sim_backend.h"

Session::Session(const SessionOptions& options) {
  // Every program, once, as it starts: a toolkit that adopted the
  // environment's locale whole (numbers too) has started before.
  AdoptUserLocale();
  UseUserDateTimeFormats();
  std::optional<std::string> trace = options.trace;
  if (!trace) {
    // The option goes before the variable, and an empty variable counts as not set.
    if (std::optional<std::string> variable = EnvironmentVariable("VELMAR_TRACE"); variable && !variable->empty())
      trace = std::move(*variable);
  }
  // "stderr" is how a user writes standard error in a variable, "-" on a command line.
  if (trace && *trace == "stderr") trace = "-";
  if (trace && !trace::OpenFileSink(*trace)) {
    error_ = "cannot open the trace file " + *trace;
    usageError_ = true;
    return;
  }
  if (options.replay) {
    capture::CaptureDocument document;
    if (!capture::LoadCaptureFile(*options.replay, document, error_)) {
      usageError_ = true;
      return;
    }
    backend_ = std::make_unique<capture::ReplayBackend>(std::move(document));
  } else if (!options.simulate) {
    backend_ = platform::MakeNativeBackend();
    if (!backend_) {
      error_ = "this build reaches no real drives on this system; use --simulate";
      return;
    }
  } else {
    std::unique_ptr<simplatform::SimBackend> simulated = simplatform::MakeSimBackend(*options.simulate, error_);
    if (!simulated) {
      usageError_ = true;
      return;
    }
    // The plain pointer is taken before ownership moves into backend_; it serves the plug
    // timeline, also when a recorder is wrapped around the machine below.
    simulated_ = simulated.get();
    backend_ = std::move(simulated);
  }
  if (options.record) {
    auto recorder = std::make_unique<capture::RecordingBackend>(std::move(backend_));
    recorder_ = recorder.get();
    backend_ = std::move(recorder);
  }
  // Added after the wrapping, so that the sink is tied to the backend the session ends up with.
  debugOutSink_ = platform::AddDebugOutSink(*backend_);
  // Every port's drive gets its buffers when the window's form is made.
  if (!DriveBuffersFit(kPortRecordCount)) {
    error_ = "cannot reserve the memory for the drive tables (192 MiB of address space)";
    return;
  }
}

bool Session::PlaySimulatedPlugs(std::function<void()> changed) {
  if (!simulated_ || !ok() || simulated_->PlugEventsLeft() == 0) return false;
  simulated_->PlayPlugTimeline(std::move(changed));
  return true;
}

void Session::StopSimulatedPlugs() {
  if (simulated_) simulated_->StopPlugTimeline();
}

Session::~Session() {
  // The plug thread ends first; the sink goes next because it refers to backend_, which is
  // destroyed after this body.
  StopSimulatedPlugs();
  if (debugOutSink_) trace::RemoveSink(debugOutSink_);
  trace::CloseFileSink();
}
