/*
 * Keeps named mutexes open per backend and passes trace text on to a backend's debug output.
 */
#include "platform/platform.h"

#include "foundation/trace.h"

namespace platform {

void Backend::DebugOut(std::string_view) {}

Handle Backend::KeptNamedMutex(const std::string& name) {
  for (auto& [kept, handle] : keptMutexes_) {
    if (kept != name) continue;
    if (handle == kInvalidHandle) handle = OpenOrCreateNamedMutex(name);
    return handle;
  }
  const Handle handle = OpenOrCreateNamedMutex(name);
  keptMutexes_.emplace_back(name, handle);
  return handle;
}

int AddDebugOutSink(Backend& backend) {
  // The sink holds backend by reference, so remove it before the backend is destroyed.
  return trace::AddSink([&backend](std::string_view text) { backend.DebugOut(text); });
}

}  // namespace platform
