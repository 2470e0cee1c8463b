#pragma once
// When the live device list scans again: the system announces every disk
// that arrives or leaves, often several at once (a USB disk brings its
// partitions, a hub brings its disks). One scan follows a burst, once the
// announcements have been quiet for a while, and never while the window is
// busy with a refresh or a save pass: then it waits until that has ended.

#include <cstdint>
#include <functional>
#include <memory>

namespace ui {

class LiveListScheduler {
public:
  static constexpr int64_t kQuietMs = 500;
  // While the window is busy, how often to look whether it has finished.
  static constexpr int64_t kBusyPollMs = 100;
  explicit LiveListScheduler(int64_t quietMs = kQuietMs, int64_t busyPollMs = kBusyPollMs)
      : quietMs_(quietMs), busyPollMs_(busyPollMs) {}

  // A disk arrived or left at nowMs.
  void Notify(int64_t nowMs);
  bool Pending() const { return pending_; }
  // True, once per burst, when the scan is to run now: announcements are
  // pending, the last came at least the quiet time ago, and busy is false.
  bool TakeDue(int64_t nowMs, bool busy);
  // How long to wait before asking TakeDue again; -1 when nothing is pending.
  int64_t WaitMs(int64_t nowMs) const;

private:
  int64_t quietMs_;
  int64_t busyPollMs_;
  bool pending_ = false;
  int64_t last_ = 0;
};

// The clock and the one-shot timer a live list waits with. A window's own
// read the system's monotonic clock and run on its event loop; a test steps
// a clock of its own.
class LiveListTimer {
public:
  virtual ~LiveListTimer() = default;
  // Milliseconds from any fixed start.
  virtual int64_t NowMs() = 0;
  // The due function runs once, ms from now, in place of whatever was armed.
  virtual void Arm(int64_t ms) = 0;
  virtual void Disarm() = 0;
  // Set by the live list that waits with the timer.
  void SetDue(std::function<void()> due) { due_ = std::move(due); }

protected:
  void Due() {
    if (due_) due_();
  }

private:
  std::function<void()> due_;
};

// How a live list waits: the quiet time after the last announcement, how
// often it looks again while the window is busy, and with what clock and
// timer (none: the window's own).
struct LiveListTiming {
  int64_t quietMs = LiveListScheduler::kQuietMs;
  int64_t busyPollMs = LiveListScheduler::kBusyPollMs;
  std::shared_ptr<LiveListTimer> timer;
};

}  // namespace ui
