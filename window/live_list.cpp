/*
 * Turns a burst of announcements into one due scan, using only the times its caller passes in.
 */
#include "window/live_list.h"

#include <algorithm>

namespace ui {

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
  // With 500 quiet and 100 poll, 200 ms after the last notice gives 300; once overdue, 100.
  return std::max<int64_t>(last_ + quietMs_ - nowMs, busyPollMs_);
}

}  // namespace ui
