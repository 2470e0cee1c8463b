/*
 * Answers the platform calls for devices, hubs, mutexes, waits and SCSI requests from a simulated
 * machine held in memory. The constructor finalizes the machine, builds the device tree and drive
 * set from it, and ties each plug event to its port. Tree and hub queries then run under
 * machineMutex_, the same lock under which a plug event changes port, tree and drive set together.
 * SCSI requests go to the drive set without that lock. Waits, time-outs and lateness are summed
 * under sleepsMutex_, and each thread remembers the drive it last sent to, so that its later waits
 * count for that drive.
 */
#include "platform/sim/sim_backend.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/sim/sim_named_mutex.h"
#include "sim/scenario.h"

namespace simplatform {

namespace {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorGenFailure = 31;
constexpr platform::Handle kMutexHandleBase = 0x7000;

// A fault counter: n > 0 fails the next n queries, -1 fails every one.
bool Trips(int& counter) {
  // A counter of 2 trips two calls and then rests at 0; a negative one is never changed, so it
  // goes on tripping. The count lives in the machine itself, so callers hold machineMutex_.
  if (counter == 0) return false;
  if (counter > 0) --counter;
  return true;
}

sim::Machine Finalized(sim::Machine machine) {
  machine.Finalize();
  return machine;
}

// Threads in WaitUntil now.
std::atomic<unsigned> g_waiting = 0;

// Waits until deadline to within a few microseconds: the scheduler's
// oversleep would count as the program's own time in the benchmarks. On a
// busy machine the thread may still run again late; that lateness is
// returned, in microseconds. While more threads wait than the machine has
// cores (drives read at once), the waits only sleep: spinning ones would
// take the cores from the threads with work to do.
int64_t WaitUntil(std::chrono::steady_clock::time_point deadline) {
  // The last 200 microseconds are spun: a wait of 1000 sleeps for about 800 and spins through the
  // rest.
  constexpr auto kSpin = std::chrono::microseconds(200);
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // The count includes this thread: with 4 cores the fourth waiter still spins and the fifth
  // sleeps. The choice holds for the whole wait, even if others finish meanwhile.
  const bool spin = ++g_waiting <= cores;
  auto now = std::chrono::steady_clock::now();
  if (!spin) std::this_thread::sleep_until(deadline);
  else if (deadline - now > kSpin) std::this_thread::sleep_for(deadline - now - kSpin);
  // The loop ends on the first reading at or past the deadline, so the lateness returned is never
  // negative. A deadline already past falls straight through.
  while ((now = std::chrono::steady_clock::now()) < deadline) {
  }
  --g_waiting;
  return std::chrono::duration_cast<std::chrono::microseconds>(now - deadline).count();
}

// The drive the calling thread last sent a request to, on which backend: its
// waits count for that drive.
thread_local const void* t_backend = nullptr;
thread_local std::string t_lastPath;

}  // namespace

// Members are initialized in the order of their declaration, so machine_ is finalized and in its
// final place before tree_ and drives_ are built from it.
SimBackend::SimBackend(sim::Machine machine)
    : machine_(Finalized(std::move(machine))), tree_(machine_), drives_(machine_) {
  latencyUs_ = machine_.requestLatencyUs;
  // The ports stay where they are for the backend's life. A scenario file's
  // timeline names only ports that exist; a machine built in code that names
  // none loses that event.
  for (const sim::PlugEvent& event : machine_.timeline)
    if (sim::Port* port = sim::FindPort(machine_, event.port)) timeline_.push_back({event.atMs, event.plug, port});
}

// The playing thread uses the members, so it must be joined before they are destroyed.
SimBackend::~SimBackend() { StopPlugTimeline(); }

bool SimBackend::ApplyNextPlugEvent() {
  std::lock_guard lock(machineMutex_);
  return ApplyPlugEvent(nextEvent_);
}

bool SimBackend::ApplyPlugEvent(size_t index) {
  // The player picks its index before it waits. If it waited for event 2 and a test applied that
  // one meanwhile, nextEvent_ is 3 and the call changes nothing.
  if (index != nextEvent_ || index >= timeline_.size()) return false;
  // The position moves on before the port is touched, so an event that finds nothing to change is
  // still used up and reported as applied.
  const PlugStep& step = timeline_[nextEvent_++];
  sim::Port& port = *step.port;
  // The scenario checked that each event finds its port as it needs it;
  // one that does not (a test moved the device by hand) changes nothing.
  if (step.plug ? !sim::PlugDevice(port) : !sim::PullDevice(port)) return true;
  // After a plug the device is found in port.device; after a pull that is empty and the device is
  // in port.unplugged.
  const sim::UsbDevice& device = port.device ? *port.device : *port.unplugged;
  tree_.SetPresent(device, step.plug);
  if (device.disk) drives_.SetPlugged(*device.disk, step.plug);
  return true;
}

size_t SimBackend::PlugEventsLeft() const {
  std::lock_guard lock(machineMutex_);
  // This cannot wrap below zero, since nextEvent_ only advances while it is less than the size.
  return timeline_.size() - nextEvent_;
}

void SimBackend::PlayPlugTimeline(std::function<void()> listener) {
  // The old thread has to be gone first: clearing stopPlaying_ early could let it play on, and
  // assigning over a joinable std::thread terminates the program.
  StopPlugTimeline();
  stopPlaying_ = false;
  playerState_ = PlayerState{};
  // Event times count from this one start, not from the event before: events at 1000 and 1500 ms
  // stay 500 ms apart even if the first listener takes 200 ms.
  player_ = std::thread([this, listener = std::move(listener), start = std::chrono::steady_clock::now()] {
    // Sets ended on whichever return the thread takes. It is declared outside the loop, so the
    // locks of the inner blocks are released before its destructor locks playerMutex_; otherwise a
    // stop during a wait would deadlock.
    struct Ended {
      SimBackend& backend;
      ~Ended() {
        std::lock_guard lock(backend.playerMutex_);
        backend.playerState_.ended = true;
      }
    } ended{*this};
    for (;;) {
      size_t index = 0;
      uint32_t atMs = 0;
      {
        // Held only to read the next event, so queries and manual steps can go on during the wait
        // that follows.
        std::lock_guard lock(machineMutex_);
        if (nextEvent_ >= timeline_.size()) return;
        index = nextEvent_;
        atMs = timeline_[index].atMs;
      }
      {
        std::unique_lock lock(playerMutex_);
        playerState_.waitingFor = index;
        // The predicate is tested before the first wait too, so a stop requested earlier is not
        // missed. False means that the event's time has come; a time already past gives false at
        // once.
        const bool stop =
            playerWake_.wait_until(lock, start + std::chrono::milliseconds(atMs), [this] { return stopPlaying_; });
        playerState_.waitingFor.reset();
        if (stop) return;
      }
      bool applied = false;
      {
        // A test may have stepped past this event meanwhile: then the next
        // one waits for its own time.
        std::lock_guard lock(machineMutex_);
        applied = ApplyPlugEvent(index);
      }
      // Called with no lock held, so the listener can query the backend. An event that a test
      // stepped past is not announced here.
      if (applied && listener) listener();
    }
  });
}

SimBackend::PlayerState SimBackend::Player() {
  std::lock_guard lock(playerMutex_);
  return playerState_;
}

void SimBackend::StopPlugTimeline() {
  {
    std::lock_guard lock(playerMutex_);
    // Set under the lock so that the change cannot slip in between the player's test of the flag
    // and its going to sleep, where the wake-up would be lost.
    stopPlaying_ = true;
  }
  playerWake_.notify_all();
  // The join also waits for a listener that is still running. With no thread started, or one
  // already joined, there is nothing to do.
  if (player_.joinable()) player_.join();
}

void SimBackend::SleepMs(uint32_t ms) {
  // Taken before the bookkeeping, so time spent waiting for the lock counts towards the wait
  // instead of lengthening it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // A thread that has sent nothing yet, or sent its last request to another backend, has its wait
  // counted in the totals but for no drive.
  const bool forDrive = t_backend == this && !t_lastPath.empty();
  {
    std::lock_guard lock(sleepsMutex_);
    sleeps_.push_back(ms);
    elapsedMs_ += ms;
    if (forDrive) driveTimes_[t_lastPath].waitsMs += ms;
  }
  if (!realTime_) return;
  // No lock is held during the wait, so other threads can record theirs meanwhile. The lateness is
  // added afterwards under a second lock.
  const int64_t late = WaitUntil(deadline);
  lateUs_ += late;
  if (!forDrive) return;
  std::lock_guard lock(sleepsMutex_);
  driveTimes_[t_lastPath].late += std::chrono::microseconds(late);
}

std::map<std::string, SimBackend::DriveTime> SimBackend::DriveTimes() const {
  std::lock_guard lock(sleepsMutex_);
  // A copy, so the caller can go through it while other threads keep adding to the original.
  return driveTimes_;
}

uint64_t SimBackend::ElapsedMs() const {
  std::lock_guard lock(sleepsMutex_);
  return elapsedMs_;
}

std::vector<uint32_t> SimBackend::Sleeps() const {
  std::lock_guard lock(sleepsMutex_);
  return sleeps_;
}

platform::Handle SimBackend::OpenOrCreateNamedMutex(const std::string& name) {
  NamedLockFor(name);
  // Each open adds an entry, even for a name already there, and none is removed, so a handle stays
  // valid for the backend's life. The third open returns 0x7002; handles with the same name lead
  // to the same lock.
  mutexNames_.push_back(name);
  return kMutexHandleBase + static_cast<platform::Handle>(mutexNames_.size() - 1);
}

platform::MutexWait SimBackend::WaitNamedMutex(platform::Handle mutex, uint32_t timeoutMs) {
  size_t index = static_cast<size_t>(mutex - kMutexHandleBase);
  if (mutex < kMutexHandleBase || index >= mutexNames_.size()) return platform::MutexWait::Failed;
  NamedLock& lock = NamedLockFor(mutexNames_[index]);
  std::unique_lock guard(lock.mutex);
  if (lock.held) {
    // On the virtual clock a held lock times out at once: the whole time-out is added to the
    // elapsed time, but not to the list of sleeps.
    if (!realTime_) {
      std::lock_guard sleeps(sleepsMutex_);
      elapsedMs_ += timeoutMs;
      return platform::MutexWait::Timeout;
    }
    ++lock.waiters;
    // Every waiter is woken by a release, so the predicate makes those that find the lock taken
    // again wait out the rest of their time.
    const bool released = lock.released.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !lock.held; });
    --lock.waiters;
    if (!released) return platform::MutexWait::Timeout;
  }
  lock.held = true;
  // The flag is cleared as it is read, so only one waiter learns of the abandonment. That waiter
  // holds the lock just as with Acquired.
  if (std::exchange(lock.abandoned, false)) return platform::MutexWait::Abandoned;
  return platform::MutexWait::Acquired;
}

void SimBackend::ReleaseNamedMutex(platform::Handle mutex) {
  size_t index = static_cast<size_t>(mutex - kMutexHandleBase);
  if (mutex < kMutexHandleBase || index >= mutexNames_.size()) return;
  NamedLock& lock = NamedLockFor(mutexNames_[index]);
  std::lock_guard guard(lock.mutex);
  lock.held = false;
  lock.released.notify_all();
}

bool SimBackend::ListDiskInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  std::lock_guard lock(machineMutex_);
  // A simulated failure leaves the caller's list as it was; it is cleared only once the call is
  // sure to succeed.
  if (machine_.faults.diskList) return false;
  interfaces.clear();
  for (const std::string& path : tree_.DiskInterfaces()) interfaces.push_back({path, true});
  return true;
}

bool SimBackend::ListHubInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  std::lock_guard lock(machineMutex_);
  if (machine_.faults.hubList) return false;
  interfaces.clear();
  for (const sim::Hub* hub : tree_.Hubs()) interfaces.push_back({hub->interfacePath, true});
  return true;
}

bool SimBackend::ListDiskDriveNodes(std::vector<platform::DevNode>& nodes) {
  std::lock_guard lock(machineMutex_);
  if (machine_.faults.diskNodeList) return false;
  nodes.clear();
  for (int index : tree_.DiskDriveNodes()) nodes.push_back(static_cast<platform::DevNode>(index + 1));
  return true;
}

// Node numbers are the tree's indices + 1: 0 is no node.
const sim::TreeNode* SimBackend::Node(platform::DevNode node) const {
  return node == 0 ? nullptr : tree_.Present(static_cast<int>(node - 1));
}

bool SimBackend::LocateRootNode(platform::DevNode& root, uint32_t& status) {
  status = machine_.faults.locateRootStatus;
  if (status != 0) return false;
  // The root is the tree's index 0, hence node 1.
  root = 1;
  return true;
}

bool SimBackend::GetChildNode(platform::DevNode node, platform::DevNode& child) {
  std::lock_guard lock(machineMutex_);
  // Node 0 is turned into -1, the same negative answer that stands for no child.
  const int first = node == 0 ? -1 : tree_.FirstChild(static_cast<int>(node - 1));
  if (first < 0) return false;
  child = static_cast<platform::DevNode>(first + 1);
  return true;
}

bool SimBackend::GetSiblingNode(platform::DevNode node, platform::DevNode& sibling) {
  std::lock_guard lock(machineMutex_);
  const int next = node == 0 ? -1 : tree_.NextSibling(static_cast<int>(node - 1));
  if (next < 0) return false;
  sibling = static_cast<platform::DevNode>(next + 1);
  return true;
}

bool SimBackend::GetParentNode(platform::DevNode node, platform::DevNode& parent) {
  std::lock_guard lock(machineMutex_);
  const sim::TreeNode* current = Node(node);
  // A negative parent marks a node with nothing above it; failParent makes a drive's node fail as
  // if it were one.
  if (!current || current->parent < 0 || (current->disk && current->disk->failParent)) return false;
  parent = static_cast<platform::DevNode>(current->parent + 1);
  return true;
}

bool SimBackend::GetNodeDeviceId(platform::DevNode node, std::string& id) {
  std::lock_guard lock(machineMutex_);
  const sim::TreeNode* current = Node(node);
  if (!current || (current->disk && current->disk->failDeviceId)) return false;
  id = current->id;
  return true;
}

bool SimBackend::GetNodeDriverKey(platform::DevNode node, std::string& key) {
  std::lock_guard lock(machineMutex_);
  const sim::TreeNode* current = Node(node);
  if (!current || current->driverKey.empty()) return false;
  key = current->driverKey;
  return true;
}

bool SimBackend::ReenumerateNode(platform::DevNode node, uint32_t& status) {
  std::lock_guard lock(machineMutex_);
  // A node that is not there fails whatever status the scenario sets. For one that is, the set
  // status is the whole result: the tree is not changed.
  status = Node(node) ? machine_.faults.reenumerateStatus : kErrorGenFailure;
  return status == 0;
}

platform::Handle SimBackend::OpenHub(const std::string& path, uint32_t& lastError) {
  std::lock_guard lock(machineMutex_);
  sim::Hub* hub = tree_.FindHub(path);
  if (!hub) {
    lastError = kErrorFileNotFound;
    return platform::kInvalidHandle;
  }
  if (hub->failOpen) {
    lastError = kErrorAccessDenied;
    return platform::kInvalidHandle;
  }
  // Handles run 0x1a0, 0x1a4 and so on and are not reused after closing, so a stale one finds no
  // hub. Opening one hub twice gives two handles, each to be closed.
  platform::Handle handle = nextHandle_;
  nextHandle_ += 4;
  openHubs_[handle] = hub;
  return handle;
}

void SimBackend::CloseHub(platform::Handle hub) {
  std::lock_guard lock(machineMutex_);
  openHubs_.erase(hub);
}

size_t SimBackend::OpenHubCount() const {
  std::lock_guard lock(machineMutex_);
  return openHubs_.size();
}

sim::Hub* SimBackend::OpenedHub(platform::Handle hub) const {
  auto it = openHubs_.find(hub);
  return it == openHubs_.end() ? nullptr : it->second;
}

sim::Port* SimBackend::PortOf(platform::Handle hub, uint32_t port) const {
  sim::Hub* opened = OpenedHub(hub);
  // Ports count from 1: a hub with 4 ports takes 1 to 4. Port 0 is refused before the subtraction
  // below could wrap.
  if (!opened || port == 0 || port > opened->ports.size()) return nullptr;
  return &opened->ports[port - 1];
}

bool SimBackend::HubNodeInformation(platform::Handle hub, uint8_t& numberOfPorts, uint32_t& lastError) {
  std::lock_guard lock(machineMutex_);
  sim::Hub* opened = OpenedHub(hub);
  if (!opened) {
    lastError = kErrorInvalidHandle;
    return false;
  }
  // Tested after the handle, so a call with an unknown handle uses up none of the planned
  // failures.
  if (Trips(opened->failNodeInformation)) {
    lastError = kErrorGenFailure;
    return false;
  }
  // The count has to fit one byte: 300 ports are reported as 255, where a plain cast would give
  // 44.
  numberOfPorts = static_cast<uint8_t>(std::min<size_t>(opened->ports.size(), 255));
  return true;
}

bool SimBackend::HubConnectionInformation(platform::Handle hub, uint32_t port, platform::HubConnection& connection) {
  std::lock_guard lock(machineMutex_);
  sim::Port* target = PortOf(hub, port);
  if (!target || Trips(target->faults.connectionInformation)) return false;
  // An occupied port reports 1 whatever its status field holds; that field counts only while the
  // port is empty.
  connection.connectionStatus = static_cast<uint8_t>(target->device || target->hub ? 1 : target->status);
  connection.deviceIsHub = target->hub != nullptr;
  return true;
}

bool SimBackend::HubConnectionName(platform::Handle hub, uint32_t port, std::string& name) {
  std::lock_guard lock(machineMutex_);
  sim::Port* target = PortOf(hub, port);
  if (!target || Trips(target->faults.connectionName)) return false;
  // A port without a hub is no failure: the call succeeds with an empty name.
  name = target->hub ? target->hub->connectionName : std::string();
  return true;
}

bool SimBackend::HubDriverKeyName(platform::Handle hub, uint32_t port, std::string& key) {
  std::lock_guard lock(machineMutex_);
  sim::Port* target = PortOf(hub, port);
  if (!target || Trips(target->faults.driverKey)) return false;
  if (target->device) key = target->device->driverKey;
  else if (target->hub) key = target->hub->driverKey;
  else return false;
  return true;
}

platform::ScsiPassThroughResult SimBackend::ScsiPassThrough(const std::string& path,
                                                            const platform::ScsiPassThroughRequest& request) {
  platform::ScsiPassThroughResult result;
  // Such a request returns before the counters below, so it is not in RequestCount, takes no
  // latency and leaves the thread's last drive unchanged.
  if (request.cdbLength == 0 || request.cdbLength > sizeof request.cdb || (!request.buffer && request.length)) {
    // The system turns such a request down before it reaches the device.
    result.opened = true;
    result.lastError = sim::kErrorInvalidParameter;
    return result;
  }
  // The drive's own work is part of its round trip.
  const int64_t latencyUs = latencyUs_;
  const auto sentAt = std::chrono::steady_clock::now();
  const auto answerAt = sentAt + std::chrono::microseconds(latencyUs);
  ++requests_;
  t_backend = this;
  t_lastPath = path;
  {
    std::lock_guard lock(sleepsMutex_);
    ++driveTimes_[path].requests;
  }
  sim::ScsiCommand command;
  std::copy(std::begin(request.cdb), std::end(request.cdb), command.cdb);
  command.cdbLength = request.cdbLength;
  command.dataIn = request.direction == platform::ScsiDirection::In;
  command.length = request.length;
  // Outgoing bytes are copied into the command; the check at the top ensures a buffer whenever
  // length is not 0.
  if (!command.dataIn && request.length) command.dataOut.assign(request.buffer, request.buffer + request.length);
  const sim::Addressing addressing{request.pathId, request.targetId, request.lun, request.timeOutSeconds};
  const sim::ScsiOutcome outcome = drives_.PassThrough(path, addressing, command, request.buffer);
  result.opened = outcome.opened;
  result.requestOk = outcome.requestOk;
  result.scsiStatus = outcome.scsiStatus;
  result.transferred = outcome.transferred;
  result.lastError = outcome.lastError;
  result.timedOut = outcome.timedOut;
  if (outcome.timedOut) {
    // The host waits out the whole time-out: on the virtual clock, and in
    // real time where requests take real time.
    {
      std::lock_guard lock(sleepsMutex_);
      // Widened before multiplying, so a long time-out cannot overflow 32 bits; 10 seconds add
      // 10000.
      elapsedMs_ += static_cast<uint64_t>(request.timeOutSeconds) * 1000;
    }
    // Measured from sentAt, so the time-out includes the latency instead of coming on top of it.
    if (realTime_ || latencyUs > 0) NoteLate(path, WaitUntil(sentAt + std::chrono::seconds(request.timeOutSeconds)));
    return result;
  }
  if (latencyUs > 0) NoteLate(path, WaitUntil(answerAt));
  return result;
}

void SimBackend::NoteLate(const std::string& path, int64_t lateUs) {
  lateUs_ += lateUs;
  std::lock_guard lock(sleepsMutex_);
  driveTimes_[path].late += std::chrono::microseconds(lateUs);
}

// Not counted as a request, and the drive that the thread's waits count for stays the same.
platform::DeviceNumberResult SimBackend::StorageDeviceNumber(const std::string& path) {
  const sim::DeviceNumberOutcome outcome = drives_.DeviceNumber(path);
  return platform::DeviceNumberResult{outcome.opened, outcome.ok, outcome.deviceNumber, outcome.lastError};
}

std::string SimBackend::WindowsDirectory() { return machine_.windowsDirectory; }

std::unique_ptr<SimBackend> MakeSimBackend(const std::string& scenarioFile, std::string& error) {
  try {
    sim::Machine machine = scenarioFile.empty() ? sim::BuiltinMachine() : sim::LoadScenarioFile(scenarioFile);
    // Built inside the try, so a ScenarioError thrown while the machine is finalized is reported
    // like one from loading. Other exceptions pass to the caller.
    return std::make_unique<SimBackend>(std::move(machine));
  } catch (const sim::ScenarioError& e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace simplatform
