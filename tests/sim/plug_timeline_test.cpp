// The simulated machine's plug timeline: USB devices pulled from their ports
// and plugged back while other threads use the machine.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/trace.h"
#include "platform/sim/sim_backend.h"
#include "sim/drive_set.h"
#include "sim/scenario.h"
#include "sim/vendor_controller.h"
#include "tests/support/nvme_blocks.h"
#include "transport/scsi_pass_through.h"

namespace {

using namespace std::chrono_literals;

// Polls the player until it is in the state wanted (or 10 s have passed);
// true when it is.
bool WaitForPlayer(simplatform::SimBackend& backend,
                   const std::function<bool(const simplatform::SimBackend::PlayerState&)>& wanted) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!wanted(backend.Player())) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);  // a poll for the state, not a wait in its place
  }
  return true;
}

constexpr const char* kPortA = "hostControllers[0].ports[0]";
constexpr const char* kPortB = "hostControllers[0].ports[2]";

// Drive A on port 1, drive B on port 3 of the root hub, an empty port
// between; the timeline pulls and plugs B pairs times, times (ms) as given.
std::string Machine(int pairs, const std::vector<int>& times = {}) {
  std::string timeline;
  for (int i = 0; i < 2 * pairs; ++i) {
    const int at = i < static_cast<int>(times.size()) ? times[i] : 0;
    timeline += std::string(i ? "," : "") + R"({"atMs":)" + std::to_string(at) + R"(,")" +
                (i % 2 ? "plug" : "pull") + R"(":")" + kPortB + R"("})";
  }
  return R"({"hostControllers":[{"ports":[
    {"device":{"serial":"SNA","disk":{"bridge":"JM583","controller":{"serial":"DRIVEA"}}}},
    null,
    {"device":{"serial":"SNB","disk":{"bridge":"ASM2362","controller":{"serial":"DRIVEB"}}}}]}],
    "timeline":[)" + timeline + "]}";
}

struct Inquiry {
  uint8_t data[36] = {};
  platform::ScsiPassThroughRequest request;
  Inquiry() {
    request.cdb[0] = 0x12;
    request.cdb[4] = sizeof data;
    request.cdbLength = 6;
    request.direction = platform::ScsiDirection::In;
    request.buffer = data;
    request.length = sizeof data;
    request.timeOutSeconds = 10;
  }
};

// What the platform shows of the machine at one moment.
struct View {
  std::vector<std::string> diskInterfaces;
  size_t diskNodes = 0;
  uint8_t portBStatus = 0;
  bool portBKey = false;
  bool answersB = false;
  uint32_t errorB = 0;
};

class PlugTimeline : public ::testing::Test {
protected:
  explicit PlugTimeline(int pairs = 1, std::vector<int> times = {})
      : backend(sim::ParseScenario(Machine(pairs, times))),
        pathA(backend.Machine().hostControllers[0].rootHub.ports[0].device->disk->interfacePath),
        pathB(backend.Machine().hostControllers[0].rootHub.ports[2].device->disk->interfacePath) {}

  View Look() {
    View view;
    std::vector<platform::InterfaceEntry> interfaces;
    EXPECT_TRUE(backend.ListDiskInterfaces(interfaces));
    for (const platform::InterfaceEntry& entry : interfaces) view.diskInterfaces.push_back(entry.path);
    std::vector<platform::DevNode> nodes;
    EXPECT_TRUE(backend.ListDiskDriveNodes(nodes));
    view.diskNodes = nodes.size();
    std::vector<platform::InterfaceEntry> hubs;
    EXPECT_TRUE(backend.ListHubInterfaces(hubs));
    uint32_t error = 0;
    const platform::Handle hub = backend.OpenHub(hubs.at(0).path, error);
    platform::HubConnection connection;
    EXPECT_TRUE(backend.HubConnectionInformation(hub, 3, connection));
    view.portBStatus = connection.connectionStatus;
    std::string key;
    view.portBKey = backend.HubDriverKeyName(hub, 3, key);
    backend.CloseHub(hub);
    Inquiry inquiry;
    const platform::ScsiPassThroughResult result = backend.ScsiPassThrough(pathB, inquiry.request);
    view.answersB = result.opened && result.requestOk && result.transferred == sizeof inquiry.data;
    view.errorB = result.lastError;
    return view;
  }

  simplatform::SimBackend backend;
  const std::string pathA, pathB;
};

// A pull takes the device out of everything the platform shows at once: the
// disk lists, the hub's port, and its path (which no longer opens, as a
// vanished disk's does); plugged back it is all there again, under the same
// device node, and the drive starts from power-up.
TEST_F(PlugTimeline, APullAndAPlugChangeEveryViewOfTheMachine) {
  const View before = Look();
  EXPECT_EQ(before.diskInterfaces, (std::vector<std::string>{pathA, pathB}));
  EXPECT_EQ(before.diskNodes, 2u);
  EXPECT_EQ(before.portBStatus, 1);
  EXPECT_TRUE(before.portBKey);
  EXPECT_TRUE(before.answersB);
  std::vector<platform::DevNode> nodes;
  ASSERT_TRUE(backend.ListDiskDriveNodes(nodes));
  const platform::DevNode nodeB = nodes.at(1);
  std::string idB;
  ASSERT_TRUE(backend.GetNodeDeviceId(nodeB, idB));
  const uint64_t requestsBefore = backend.Drives().Requests().size();

  ASSERT_EQ(backend.PlugEventsLeft(), 2u);
  ASSERT_TRUE(backend.ApplyNextPlugEvent());
  const View pulled = Look();
  EXPECT_EQ(pulled.diskInterfaces, (std::vector<std::string>{pathA}));
  EXPECT_EQ(pulled.diskNodes, 1u);
  EXPECT_EQ(pulled.portBStatus, 0);
  EXPECT_FALSE(pulled.portBKey);
  EXPECT_FALSE(pulled.answersB);
  EXPECT_EQ(pulled.errorB, sim::kErrorFileNotFound);
  EXPECT_FALSE(backend.StorageDeviceNumber(pathB).opened);
  std::string id;
  platform::DevNode parent = 0;
  EXPECT_FALSE(backend.GetNodeDeviceId(nodeB, id));
  EXPECT_FALSE(backend.GetParentNode(nodeB, parent));
  // The request to the pulled disk is recorded, not opened.
  const std::vector<sim::RecordedRequest> record = backend.Drives().Requests();
  ASSERT_EQ(record.size(), requestsBefore + 1);
  EXPECT_FALSE(record.back().opened);
  {
    // The transport tells it as it tells any disk that is gone.
    trace::Capture trace;
    const uint8_t inquiry[12] = {0x12, 0, 0, 0, 36};  // the standard commands travel in 12-byte CDBs
    uint8_t data[36] = {};
    uint32_t transferred = 0;
    EXPECT_EQ(ReadSCSICommandWithTimeOutValue(backend, pathB, inquiry, 12, data, sizeof data, transferred, 10), 0);
    EXPECT_EQ(trace.Text(), "ReadSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = " + pathB + "\r\n");
  }

  ASSERT_TRUE(backend.ApplyNextPlugEvent());
  const View plugged = Look();
  EXPECT_EQ(plugged.diskInterfaces, before.diskInterfaces);
  EXPECT_EQ(plugged.diskNodes, 2u);
  EXPECT_EQ(plugged.portBStatus, 1);
  EXPECT_TRUE(plugged.portBKey);
  EXPECT_TRUE(plugged.answersB);
  ASSERT_TRUE(backend.GetNodeDeviceId(nodeB, id));
  EXPECT_EQ(id, idB);
  EXPECT_TRUE(backend.StorageDeviceNumber(pathB).ok);

  EXPECT_EQ(backend.PlugEventsLeft(), 0u);
  EXPECT_FALSE(backend.ApplyNextPlugEvent());
}

// A drive switched into vendor-command mode loses it when pulled and plugged
// back.
TEST(PlugTimelineDrive, APluggedBackDriveStartsFromPowerUp) {
  simplatform::SimBackend backend(sim::ParseScenario(Machine(1)));
  sim::Drive* drive = backend.Drives().Find(backend.Machine().hostControllers[0].rootHub.ports[2].device->disk->interfacePath);
  ASSERT_NE(drive, nullptr);
  drive->Controller().Vendor().Execute(testsupport::VendorBlock(0xC1, 0, 0x5C81D7, 1).data(), {}, 0);
  ASSERT_TRUE(drive->Controller().Vendor().VendorMode());
  backend.ApplyNextPlugEvent();
  EXPECT_TRUE(drive->Controller().Vendor().VendorMode());  // pulled, not yet powered up
  backend.ApplyNextPlugEvent();
  EXPECT_FALSE(drive->Controller().Vendor().VendorMode());
}

// Pulled and plugged back over and over while other threads read both drives,
// list the disks and walk the device tree. Each request ends cleanly: the
// pulled drive's path does not open until it is back, and the drive that
// stays answers every time. A listing shows the machine with or without B,
// and a walk ends, meeting only the machine's own devices. Freeing a pulled
// device would make the readers touch freed memory (the address sanitizer
// build stops there).
class PlugTimelineRace : public PlugTimeline {
protected:
  PlugTimelineRace() : PlugTimeline(40) {}
};

TEST_F(PlugTimelineRace, RequestsAndWalksDuringPullsAndPlugs) {
  std::set<std::string> knownIds;
  for (platform::DevNode node = 1;; ++node) {
    std::string id;
    if (!backend.GetNodeDeviceId(node, id)) break;
    knownIds.insert(id);
  }
  ASSERT_GE(knownIds.size(), 7u);  // root, controller, root hub, two devices, two disks
  std::atomic<bool> done = false;
  std::atomic<int> answeredB = 0, goneB = 0, answeredA = 0, failedA = 0, walks = 0;
  auto read = [&](const std::string& path, std::atomic<int>& answered, std::atomic<int>& gone) {
    while (!done) {
      Inquiry inquiry;
      const platform::ScsiPassThroughResult result = backend.ScsiPassThrough(path, inquiry.request);
      if (result.opened && result.requestOk && result.transferred == sizeof inquiry.data &&
          std::memcmp(inquiry.data + 8, "ZR      ", 8) == 0) {
        ++answered;
      } else if (!result.opened && result.lastError == sim::kErrorFileNotFound) {
        ++gone;
      } else {
        ADD_FAILURE() << path << ": opened " << result.opened << ", error " << result.lastError;
        return;
      }
    }
  };
  std::thread readerB(read, pathB, std::ref(answeredB), std::ref(goneB));
  std::thread readerA(read, pathA, std::ref(answeredA), std::ref(failedA));
  std::thread walker([&] {
    const std::vector<std::string> both{pathA, pathB}, onlyA{pathA};
    while (!done) {
      std::vector<platform::InterfaceEntry> interfaces;
      backend.ListDiskInterfaces(interfaces);
      std::vector<std::string> paths;
      for (const platform::InterfaceEntry& entry : interfaces) paths.push_back(entry.path);
      if (paths != both && paths != onlyA) ADD_FAILURE() << "a listing of " << paths.size() << " disks";
      // Depth first, as the walk for a driver key goes.
      platform::DevNode node = 0;
      uint32_t status = 0;
      backend.LocateRootNode(node, status);
      for (int steps = 0;; ++steps) {
        if (steps > 100) {
          ADD_FAILURE() << "the walk does not end";
          return;
        }
        std::string id;
        if (backend.GetNodeDeviceId(node, id) && !knownIds.count(id)) ADD_FAILURE() << "a node " << id;
        platform::DevNode next = 0;
        if (backend.GetChildNode(node, next) || backend.GetSiblingNode(node, next)) {
          node = next;
          continue;
        }
        bool climbed = false;
        for (platform::DevNode parent = 0; backend.GetParentNode(node, parent);) {
          node = parent;
          if (backend.GetSiblingNode(node, next)) {
            climbed = true;
            break;
          }
        }
        if (!climbed) break;
        node = next;
      }
      ++walks;
    }
  });
  // Each pull is seen by B's reader as a path that does not open, each plug
  // as an answer, so every event falls among requests.
  auto waitFor = [&](std::atomic<int>& count, int above) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (count <= above && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return count > above;
  };
  bool seen = true;
  while (seen && backend.PlugEventsLeft() > 0) {
    const int gone = goneB, answered = answeredB, walked = walks;
    backend.ApplyNextPlugEvent();
    seen = waitFor(goneB, gone) && waitFor(walks, walked);
    backend.ApplyNextPlugEvent();
    seen = seen && waitFor(answeredB, answered);
  }
  done = true;
  readerA.join();
  readerB.join();
  walker.join();
  EXPECT_TRUE(seen) << "the readers stopped";
  EXPECT_EQ(backend.PlugEventsLeft(), 0u);
  EXPECT_GT(answeredA, 0);
  EXPECT_EQ(failedA, 0);
  EXPECT_GE(goneB, 40);
  EXPECT_GE(answeredB, 40);
}

// Played in real time: each event at its time after the start, the listener
// called on the player's thread after it, with the event already applied.
class PlugTimelinePlayed : public PlugTimeline {
protected:
  PlugTimelinePlayed() : PlugTimeline(2, {30, 60, 90, 120}) {}
};

TEST_F(PlugTimelinePlayed, EachEventAtItsTimeThenTheListener) {
  struct Call {
    std::chrono::steady_clock::duration at;
    std::thread::id thread;
    size_t left;
    size_t diskInterfaces;
  };
  std::mutex mutex;
  std::condition_variable called;
  std::vector<Call> calls;
  const auto start = std::chrono::steady_clock::now();
  backend.PlayPlugTimeline([&] {
    std::vector<platform::InterfaceEntry> interfaces;
    backend.ListDiskInterfaces(interfaces);
    std::lock_guard lock(mutex);
    calls.push_back({std::chrono::steady_clock::now() - start, std::this_thread::get_id(), backend.PlugEventsLeft(),
                     interfaces.size()});
    called.notify_all();
  });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(called.wait_for(lock, 20s, [&] { return calls.size() == 4; }));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_GE(calls[i].at, std::chrono::milliseconds(30 * (i + 1))) << i;
    EXPECT_NE(calls[i].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[i].left, 3 - i);
    EXPECT_EQ(calls[i].diskInterfaces, i % 2 ? 2u : 1u) << i;
  }
}

// Stopping the backend ends the player at once, though its next event is an
// hour away; the listener is never called.
TEST(PlugTimelineStop, DestroyingTheBackendEndsThePlayerPromptly) {
  auto backend = std::make_unique<simplatform::SimBackend>(sim::ParseScenario(Machine(1, {3600000, 3600001})));
  std::atomic<int> calls = 0;
  backend->PlayPlugTimeline([&] { ++calls; });
  ASSERT_TRUE(WaitForPlayer(*backend, [](const auto& player) { return player.waitingFor == 0u; }));
  const auto start = std::chrono::steady_clock::now();
  backend.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(calls, 0);
}

// A test that steps past the event the player waits for does not make the
// player apply the next one early.
TEST(PlugTimelineStep, SteppingDoesNotHurryThePlayer) {
  // The first event's time leaves the test room to step past it first.
  simplatform::SimBackend backend(sim::ParseScenario(Machine(1, {500, 3600000})));
  std::atomic<int> calls = 0;
  backend.PlayPlugTimeline([&] { ++calls; });
  ASSERT_TRUE(WaitForPlayer(backend, [](const auto& player) { return player.waitingFor == 0u; }));
  ASSERT_TRUE(backend.ApplyNextPlugEvent());
  // Past the stepped event's time the player waits for the next event's own
  // time (or, hurried, has applied it and ended).
  ASSERT_TRUE(WaitForPlayer(backend, [](const auto& player) { return player.waitingFor == 1u || player.ended; }));
  EXPECT_FALSE(backend.Player().ended);
  EXPECT_EQ(backend.PlugEventsLeft(), 1u);
  EXPECT_EQ(calls, 0);
  backend.StopPlugTimeline();
}

}  // namespace
