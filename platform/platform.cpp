#include "platform/platform.h"

#include <atomic>
#include <cstdlib>
#include <cstdio>

#include "foundation/trace.h"

namespace platform {

namespace {
std::atomic<Backend*> g_backend{nullptr};
std::atomic<uint64_t> g_generation{0};
}  // namespace

void Backend::DebugOut(std::string_view) {}

Backend* Install(Backend* backend) {
  static const int debugSink = trace::AddSink([](std::string_view text) {
    if (Backend* current = g_backend.load()) current->DebugOut(text);
  });
  (void)debugSink;
  ++g_generation;
  return g_backend.exchange(backend);
}

Backend& Current() {
  Backend* backend = g_backend.load();
  if (!backend) {
    std::fputs("velmar: no platform backend installed\n", stderr);
    std::abort();
  }
  return *backend;
}

uint64_t Generation() { return g_generation.load(); }

}  // namespace platform
