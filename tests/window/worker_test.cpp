/*
 * Checks how a worker thread passes work to the thread that waits for it, and how it is paused and
 * stopped. The worker's loop alternates a hand-off with a short sleep; the hand-offs run while the
 * test's thread is inside WaitFor, Free or ProcessPendingMessages.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sim_fixture.h"
#include "window/headless_view.h"
#include "window/worker.h"

namespace {

// Hands over a few texts, pausing between them, until asked to stop.
class HandingWorker : public ui::Worker {
public:
  HandingWorker(ui::View& view, platform::Backend* backend, int steps) : Worker(view, backend), steps_(steps) {}
  // Free has to run here, because Execute uses this class's members and they are gone by the time
  // the base destructor runs.
  ~HandingWorker() override { Free(); }
  std::vector<std::thread::id> handOffThreads;
  // Atomic because the test reads it while the worker is still counting.
  std::atomic<int> stepsDone{0};

protected:
  void Execute() override {
    for (int i = 0; i < steps_ && !Terminated(); ++i) {
      Synchronize([this] { handOffThreads.push_back(std::this_thread::get_id()); });
      Sleep(10);
      ++stepsDone;
    }
  }

private:
  int steps_;
};

TEST(Worker, HandOffsRunOnTheWaitingThread) {
  testsupport::ScopedSimBackend sim(sim::Machine{});
  ui::HeadlessView view;
  HandingWorker worker(view, &*sim, 50);
  worker.Start();
  worker.WaitFor();
  EXPECT_TRUE(worker.Finished());
  ASSERT_EQ(worker.handOffThreads.size(), 50u);
  for (std::thread::id id : worker.handOffThreads) EXPECT_EQ(id, std::this_thread::get_id());
  // 50 steps of 10 ms each.
  EXPECT_EQ(sim->ElapsedMs(), 500u);  // the pauses went through the platform
}

TEST(Worker, FreeingAsksToStopAndWaitsWhileHandOffsRun) {
  testsupport::ScopedSimBackend sim(sim::Machine{});
  ui::HeadlessView view;
  auto worker = std::make_unique<HandingWorker>(view, &*sim, 1000000);
  worker->Start();
  while (worker->stepsDone < 3) view.ProcessPendingMessages();
  worker->Free();  // would hang if the wait did not run the pending hand-off
  EXPECT_TRUE(worker->Finished());
  EXPECT_LT(worker->stepsDone, 1000000);
  EXPECT_EQ(worker->handOffThreads.size(), static_cast<size_t>(worker->stepsDone.load()));
  worker.reset();
}

TEST(Worker, ANeverStartedWorkerFreesAtOnce) {
  ui::HeadlessView view;
  // No backend is needed, since Execute does not run without Start.
  HandingWorker worker(view, nullptr, 1);
  EXPECT_FALSE(worker.Finished());
}

}  // namespace
