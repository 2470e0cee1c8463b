/*
 * Checks the simulated platform backend through the calls a program makes: waits, SCSI
 * pass-through, named mutexes and the device tree. The tests hand a sim::Machine, empty or with
 * one root hub, to a SimBackend; where it was moved in, paths are read back from the backend's own
 * machine. Time runs on two clocks: ElapsedMs gives the virtual one, while steady_clock shows
 * where real time passes as well. Named locks are found by name across the process, not within one
 * backend, so the mutex tests use different lock names.
 */
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/sim/sim_backend.h"
#include "sim/drive_set.h"
#include "tests/support/sim_fixture.h"
#include "platform/sim/sim_named_mutex.h"
#include "tests/support/sim_fixture.h"

namespace {

TEST(SimBackend, WaitsRunOnAVirtualClock) {
  simplatform::SimBackend backend{sim::Machine{}};
  backend.SleepMs(500);
  backend.SleepMs(100);
  EXPECT_EQ(backend.ElapsedMs(), 600u);
  // The waits are kept one by one in the order they were asked for, so a test can tell 500 then
  // 100 from a single wait of 600.
  EXPECT_EQ(backend.Sleeps(), (std::vector<uint32_t>{500, 100}));
}

// Every request the drives receive is counted and takes the scenario's
// latency in real time; one the system turns down reaches no drive.
TEST(SimBackend, RequestsAreCountedAndTakeTheirLatency) {
  std::vector<sim::Port> ports;
  ports.push_back(sim::DevicePort("DD01"));
  sim::Machine machine = testsupport::OneRootHub(std::move(ports));
  machine.requestLatencyUs = 2000;
  simplatform::SimBackend backend{std::move(machine)};
  // machine has been moved from by now, so the path comes from the backend's copy. It is held as a
  // string of its own for the calls below.
  const std::string path = backend.Machine().hostControllers[0].rootHub.ports[0].device->disk->interfacePath;
  uint8_t data[36] = {};
  platform::ScsiPassThroughRequest inquiry;
  // 0x12 is INQUIRY, and byte 4 of its six-byte command block is the allocation length, here the
  // 36 bytes of the standard data.
  inquiry.cdb[0] = 0x12;
  inquiry.cdb[4] = sizeof data;
  inquiry.cdbLength = 6;
  inquiry.direction = platform::ScsiDirection::In;
  inquiry.buffer = data;
  inquiry.length = sizeof data;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(backend.ScsiPassThrough(path, inquiry).requestOk);
  // Three requests of 2000 microseconds take at least 6000. There is no upper bound, because a
  // busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(6000));
  platform::ScsiPassThroughRequest empty;
  backend.ScsiPassThrough(path, empty);
  // Four calls were made, but the last one used a request left at its defaults, so the count stays
  // at 3.
  EXPECT_EQ(backend.RequestCount(), 3u);
}

// A drive that stops answering at its second request: from then on every
// request times out after its whole time-out, on the virtual clock, and in
// real time where requests take real time. Nothing reaches the drive.
TEST(SimBackend, AStalledDriveTimesOutEveryRequestFromItsNth) {
  // Run once without and once with real latency: the virtual clock must show the same in both,
  // while real time passes only in the second.
  for (const uint32_t latencyUs : {0u, 1000u}) {
    std::vector<sim::Port> ports;
    ports.push_back(sim::DevicePort("DD01"));
    sim::Machine machine = testsupport::OneRootHub(std::move(ports));
    machine.requestLatencyUs = latencyUs;
    // Requests count from 1, so the first is still answered and the second and third stall. It has
    // to be set before the machine moves into the backend.
    machine.hostControllers[0].rootHub.ports[0].device->disk->faults.stallFromRequest = 2;
    simplatform::SimBackend backend{std::move(machine)};
    const std::string path = backend.Machine().hostControllers[0].rootHub.ports[0].device->disk->interfacePath;
    platform::ScsiPassThroughRequest testUnitReady;
    // The command block keeps its default contents; only its length is given. No data moves, so a
    // result depends on the stall alone.
    testUnitReady.cdbLength = 6;
    testUnitReady.timeOutSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    const platform::ScsiPassThroughResult first = backend.ScsiPassThrough(path, testUnitReady);
    EXPECT_TRUE(first.requestOk);
    EXPECT_FALSE(first.timedOut);
    // An answered request leaves the virtual clock alone, even when it took 1000 microseconds of
    // real time.
    EXPECT_EQ(backend.ElapsedMs(), 0u);
    for (uint64_t n = 1; n <= 2; ++n) {
      const platform::ScsiPassThroughResult stalled = backend.ScsiPassThrough(path, testUnitReady);
      EXPECT_TRUE(stalled.opened);
      EXPECT_FALSE(stalled.requestOk);
      EXPECT_TRUE(stalled.timedOut);
      EXPECT_EQ(stalled.lastError, sim::kErrorSemTimeout);
      // Each stalled request adds its full time-out of one second: 1000 ms after the first, 2000
      // ms after the second.
      EXPECT_EQ(backend.ElapsedMs(), 1000 * n);
    }
    EXPECT_TRUE(backend.Sleeps().empty());  // a time-out is no wait the program asked for
    const auto took = std::chrono::steady_clock::now() - start;
    // With latency, the two time-outs of one second are really waited for. Without it they pass on
    // the virtual clock alone, so the loop has to finish in less than even one of them.
    if (latencyUs) EXPECT_GE(took, std::chrono::seconds(2));
    else EXPECT_LT(took, std::chrono::seconds(1));
    // Requests that timed out are recorded too, marked as such, so the record has three entries
    // although the drive answered one.
    const std::vector<sim::RecordedRequest> record = backend.Drives().Requests();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(std::vector<bool>({record[0].timedOut, record[1].timedOut, record[2].timedOut}),
              std::vector<bool>({false, true, true}));
  }
}

TEST(SimBackend, TheNamedMutexIsSharedAcrossTheProcess) {
  simplatform::SimBackend backend{sim::Machine{}};
  platform::Handle mutex = backend.OpenOrCreateNamedMutex("velmar-test-lock");
  EXPECT_EQ(backend.WaitNamedMutex(mutex, 1000), platform::MutexWait::Acquired);
  // Another program that wants it now waits until we release it.
  std::thread other([] { simplatform::ForeignMutexHold hold("velmar-test-lock"); });
  backend.ReleaseNamedMutex(mutex);
  // The other thread's hold begins and ends inside its lambda. Joining it first makes sure the
  // lock is free again before the next wait.
  other.join();
  EXPECT_EQ(backend.WaitNamedMutex(mutex, 1000), platform::MutexWait::Acquired);
  backend.ReleaseNamedMutex(mutex);
  // An invalid handle is reported as Failed, not as Timeout, so a caller can tell a broken handle
  // from a busy lock.
  EXPECT_EQ(backend.WaitNamedMutex(platform::kInvalidHandle, 1000), platform::MutexWait::Failed);
}

TEST(SimBackend, RealTimeWaitsForAHolderToLetGo) {
  simplatform::SimBackend backend{sim::Machine{}};
  backend.SetRealTime(true);
  platform::Handle mutex = backend.OpenOrCreateNamedMutex("velmar-test-lock-2");
  // Held through a pointer so that the releasing thread can end the hold with reset while this
  // thread is blocked in its wait.
  auto hold = std::make_unique<simplatform::ForeignMutexHold>("velmar-test-lock-2");
  EXPECT_EQ(backend.WaitNamedMutex(mutex, 20), platform::MutexWait::Timeout);
  // The holder lets go once the backend waits for it.
  std::thread releaser([&] {
    simplatform::NamedLock& lock = simplatform::NamedLockFor("velmar-test-lock-2");
    // The limit keeps the thread from polling forever if no waiter shows up. It then lets go
    // anyway, and the test can still join it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      {
        // The waiter count is read under the lock's own mutex. The inner braces end the guard
        // before the sleep and before hold.reset, so the thread does not keep the mutex while
        // others need it.
        std::lock_guard guard(lock.mutex);
        if (lock.waiters > 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll for the state
    }
    hold.reset();
  });
  EXPECT_EQ(backend.WaitNamedMutex(mutex, 10000), platform::MutexWait::Acquired);
  // The thread uses hold by reference, so it has to end before the test's locals are destroyed.
  releaser.join();
  backend.ReleaseNamedMutex(mutex);
}

// Walks the tree as root, controller, hub, then the two ports' devices as siblings, with a disk
// below the second. Each step needs the node found by the one before, hence the ASSERTs.
TEST(SimBackend, DeviceTreeLinksParentsChildrenAndSiblings) {
  std::vector<sim::Port> ports;
  ports.push_back(sim::DevicePort("A"));
  ports.push_back(sim::DevicePort("B"));
  simplatform::SimBackend backend(testsupport::OneRootHub(std::move(ports)));
  platform::DevNode root = 0, controller = 0, hub = 0, first = 0, second = 0, disk = 0, up = 0;
  // Starts at 1 so that the 0 checked below must have been written by the call.
  uint32_t status = 1;
  ASSERT_TRUE(backend.LocateRootNode(root, status));
  EXPECT_EQ(status, 0u);
  ASSERT_TRUE(backend.GetChildNode(root, controller));
  ASSERT_TRUE(backend.GetChildNode(controller, hub));
  ASSERT_TRUE(backend.GetChildNode(hub, first));
  ASSERT_TRUE(backend.GetSiblingNode(first, second));
  // The second device is the last at its level, so there is no further sibling. up serves only as
  // a place for the result here.
  EXPECT_FALSE(backend.GetSiblingNode(second, up));
  ASSERT_TRUE(backend.GetChildNode(second, disk));
  std::string id;
  ASSERT_TRUE(backend.GetNodeDeviceId(disk, id));
  // The instance part, "B&0", carries the serial of the second port, which shows that the walk
  // went down the right branch.
  EXPECT_EQ(id, "USBSTOR\\Disk&Ven_ZR&Prod_VELMAR&Rev_0001\\B&0");
  ASSERT_TRUE(backend.GetParentNode(disk, up));
  EXPECT_EQ(up, second);
  EXPECT_FALSE(backend.GetParentNode(root, up));
  std::vector<platform::DevNode> disks;
  ASSERT_TRUE(backend.ListDiskDriveNodes(disks));
  EXPECT_EQ(disks.size(), 2u);
}

}  // namespace
