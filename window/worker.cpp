/*
 * Runs Execute on its own thread and lets it borrow the user-interface thread for hand-offs.
 * Synchronize posts a hand-off and blocks until it has run, while WaitFor keeps processing
 * messages so that neither thread waits on the other forever. The mutex guards finished_ and
 * posted_, whose changes wake WaitFor.
 */
#include "window/worker.h"

#include <chrono>
#include <exception>

#include "foundation/trace.h"
#include "platform/platform.h"

namespace ui {

Worker::Worker(View& view, platform::Backend* backend) : view_(view), backend_(backend) {}

Worker::~Worker() { Free(); }

void Worker::Start() { thread_ = std::thread([this] { Run(); }); }

void Worker::Run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    TracePrint("Worker ended by an exception: %s\n", e.what());
  } catch (...) {
    TracePrint("Worker ended by an exception\n");
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  wake_.notify_all();
}

bool Worker::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void Worker::WaitFor() {
  // Not joinable means never started or already joined, so a second Free returns at once.
  if (!thread_.joinable()) return;
  for (;;) {
    // Runs before the mutex is taken: a hand-off may call Finished, which locks it too.
    view_.ProcessPendingMessages();
    std::unique_lock lock(mutex_);
    if (finished_) break;
    const uint64_t seen = posted_;
    // The short bound keeps a toolkit's own events flowing while we wait.
    wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished_ || posted_ != seen; });
  }
  thread_.join();
}

void Worker::Synchronize(const std::function<void()>& handOff) {
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  view_.PostToUiThread([&] {
    handOff();
    std::lock_guard lock(doneMutex);
    done = true;
    doneSignal.notify_all();
  });
  {
    // Counted after posting, so a woken WaitFor finds the hand-off already queued.
    std::lock_guard lock(mutex_);
    ++posted_;
    wake_.notify_all();
  }
  std::unique_lock lock(doneMutex);
  doneSignal.wait(lock, [&] { return done; });
}

void Worker::Sleep(uint32_t ms) {
  if (backend_) backend_->SleepMs(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace ui
