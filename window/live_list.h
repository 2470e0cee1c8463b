#pragma once
// When the live device list scans again: the system announces every disk
// that arrives or leaves, often several at once (a USB disk brings its
// partitions, a hub brings its disks). One scan follows a burst, once the
// announcements have been quiet for a while, and never while the window is
// busy with a refresh or a save pass: then it waits until that has ended.

#include <cstdint>

namespace ui {

class LiveListScheduler {
public:
  static constexpr int64_t kQuietMs = 500;
  explicit LiveListScheduler(int64_t quietMs = kQuietMs) : quietMs_(quietMs) {}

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
  bool pending_ = false;
  int64_t last_ = 0;
};

}  // namespace ui
