#pragma once
// A background worker in the shape of the form library's thread class: it
// starts at once, touches the window only through hand-offs that run on the
// user-interface thread while it waits, can be asked to stop, and is waited
// for by a user-interface thread that keeps running its hand-offs meanwhile,
// so a worker about to hand over never blocks the wait.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "window/view.h"

namespace ui {

class Worker {
public:
  // A worker that pauses (Sleep) is given the backend its pauses go
  // through; one made without pauses on the real clock.
  explicit Worker(View& view, platform::Backend* backend = nullptr);
  // A worker must be freed (Free) before its derived part goes away: the
  // destructor of the most derived class calls Free, because Execute may still
  // be using that part. This destructor only frees a worker nobody freed.
  virtual ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs Execute on a thread of its own.
  void Start();
  // Asks the worker to stop; Execute sees it through Terminated.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // True once Execute has returned.
  bool Finished() const;
  // Asks the worker to stop and waits for its end (on the user-interface
  // thread, running its hand-offs meanwhile).
  void Free() {
    Terminate();
    WaitFor();
  }
  // On the user-interface thread: returns when Execute has returned, running
  // the hand-offs it posts while waiting.
  void WaitFor();

protected:
  virtual void Execute() = 0;
  // From Execute: runs handOff on the user-interface thread and returns when
  // it has run.
  void Synchronize(const std::function<void()>& handOff);
  // From Execute: a pause that goes through the worker's backend, so a
  // simulated machine's clock sees it.
  void Sleep(uint32_t ms);

private:
  void Run();

  View& view_;
  platform::Backend* backend_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // a hand-off was posted, or Execute ended
  bool finished_ = false;
  uint64_t posted_ = 0;
};

}  // namespace ui
