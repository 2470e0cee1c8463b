#include "window/live_list.h"

#include <algorithm>

namespace ui {

namespace {
// While the window is busy, how often to look whether it has finished.
constexpr int64_t kBusyPollMs = 100;
}  // namespace

void LiveListScheduler::Notify(int64_t nowMs) {
  pending_ = true;
  last_ = nowMs;
}

bool LiveListScheduler::TakeDue(int64_t nowMs, bool busy) {
  if (!pending_ || busy || nowMs - last_ < quietMs_) return false;
  pending_ = false;
  return true;
}

int64_t LiveListScheduler::WaitMs(int64_t nowMs) const {
  if (!pending_) return -1;
  return std::max<int64_t>(last_ + quietMs_ - nowMs, kBusyPollMs);
}

}  // namespace ui
