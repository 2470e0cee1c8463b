#include "app/session.h"

#include <cstdlib>

#include "foundation/registry.h"
#include "foundation/trace.h"
#include "platform/native_backend.h"
#include "platform/sim/sim_backend.h"

Session::Session(const SessionOptions& options) {
  std::optional<std::string> trace = options.trace;
  if (!trace) {
    if (const char* variable = std::getenv("VELMAR_TRACE"); variable && *variable) trace = variable;
  }
  // "stderr" is how a user writes standard error in a variable, "-" on a command line.
  if (trace && *trace == "stderr") trace = "-";
  if (trace && !trace::OpenFileSink(*trace)) {
    error_ = "cannot open the trace file " + *trace;
    usageError_ = true;
    return;
  }
  if (!options.simulate) {
    backend_ = platform::MakeNativeBackend();
    if (!backend_) {
      error_ = "this build reaches no real drives on this system; use --simulate";
      return;
    }
  } else {
    backend_ = simplatform::MakeSimBackend(*options.simulate, error_);
    if (!backend_) {
      usageError_ = true;
      return;
    }
  }
  previous_ = platform::Install(backend_.get());
  installed_ = true;
  if (!AllocateInstanceBuffers()) {
    error_ = "cannot reserve the memory for the drive tables (192 MiB of address space)";
    return;
  }
  buffers_ = true;
}

Session::~Session() {
  if (buffers_) ReleaseInstanceBuffers();
  if (installed_) platform::Install(previous_);
  trace::CloseFileSink();
}
