#pragma once
// Process-wide locks that stand in for system-wide named mutexes on the
// simulated machine. A test plays "another program" with ForeignMutexHold.

#include <condition_variable>
#include <mutex>
#include <string>

namespace simplatform {

struct NamedLock {
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
  bool abandoned = false;  // the last holder ended without releasing
  int waiters = 0;         // threads waiting for it to be released
};

// The lock of that name; created on first use and kept for the process.
NamedLock& NamedLockFor(const std::string& name);

// Holds the named lock while it lives, as another program would.
class ForeignMutexHold {
public:
  explicit ForeignMutexHold(const std::string& name);
  ~ForeignMutexHold();
  ForeignMutexHold(const ForeignMutexHold&) = delete;
  ForeignMutexHold& operator=(const ForeignMutexHold&) = delete;
  // Ends the hold the way a killed program does: the next waiter gets the
  // lock with the abandoned result.
  void Abandon();

private:
  NamedLock& lock_;
  bool holding_ = true;
};

}  // namespace simplatform
