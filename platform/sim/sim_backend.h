#pragma once
// The simulated machine served through the platform interface. Compiled into
// every build, so --simulate works everywhere.
//
// Waits advance a virtual clock unless real time is switched on, so retries
// and pauses cost tests nothing.
//
// A scenario's plug timeline pulls USB devices from their ports and plugs
// them back while the program runs: played in real time on a thread of the
// backend's own, or stepped by a test. Every operation may be called from
// any thread while an event applies: a listing or a tree query sees the
// machine before the event or after it, never half of it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "sim/device_tree.h"
#include "sim/drive_set.h"
#include "sim/machine.h"

namespace simplatform {

class SimBackend : public platform::Backend {
public:
  explicit SimBackend(sim::Machine machine);
  ~SimBackend() override;
  SimBackend(const SimBackend&) = delete;
  SimBackend& operator=(const SimBackend&) = delete;

  // The machine, for tests that change it by hand while nothing else runs.
  sim::Machine& Machine() { return machine_; }

  // Plays the rest of the machine's plug timeline in real time on a thread
  // of its own, each event at its time after this call, and calls listener
  // on that thread after each one. The listener must not wait for the thread
  // that stops the playing (hand its work over instead). Playing again
  // first stops the thread playing now.
  void PlayPlugTimeline(std::function<void()> listener);
  // Ends the playing thread promptly, even in the middle of a wait; the
  // destructor does too. Not from the listener.
  void StopPlugTimeline();
  // Applies the timeline's next event now, on the calling thread (tests step
  // through the timeline without waiting); no listener is called. False when
  // no event is left.
  bool ApplyNextPlugEvent();
  size_t PlugEventsLeft() const;
  // What the playing thread does now, for tests that wait for it: the event
  // whose time it waits for, or nothing (not waiting: applying one, or not
  // started); ended once it has returned.
  struct PlayerState {
    std::optional<size_t> waitingFor;
    bool ended = false;
  };
  PlayerState Player();

  // Real time makes every wait really elapse (for interactive use).
  void SetRealTime(bool realTime) { realTime_ = realTime; }
  // The time all waits and request time-outs have taken, in milliseconds of
  // the virtual clock.
  uint64_t ElapsedMs() const;
  // Every wait asked for, in order.
  std::vector<uint32_t> Sleeps() const;
  // How long each SCSI request takes, in real time (the machine's
  // requestLatencyUs to start with).
  void SetRequestLatency(std::chrono::microseconds latency) { latencyUs_ = latency.count(); }
  std::chrono::microseconds RequestLatency() const { return std::chrono::microseconds(latencyUs_); }
  // SCSI requests received since the backend started.
  uint64_t RequestCount() const { return requests_; }
  // How much later than due the real-time waits and round trips ended,
  // summed: the time a busy machine's scheduler added, not the program.
  std::chrono::microseconds Lateness() const { return std::chrono::microseconds(lateUs_); }
  // What one drive's own time was made of: its requests, the waits of the
  // threads that sent to it (a wait counts for the drive the waiting thread
  // sent its last request to) and how late those ended. With drives read at
  // once, each drive's own time is requests x latency + waits.
  struct DriveTime {
    uint64_t requests = 0;
    uint64_t waitsMs = 0;
    std::chrono::microseconds late{};
  };
  // By interface path, since the backend started.
  std::map<std::string, DriveTime> DriveTimes() const;
  // Hubs opened and not closed yet.
  size_t OpenHubCount() const;
  // The machine's drives on the storage path, with the record of every SCSI
  // request they received.
  sim::DriveSet& Drives() { return drives_; }

  void SleepMs(uint32_t ms) override;
  platform::Handle OpenOrCreateNamedMutex(const std::string& name) override;
  platform::MutexWait WaitNamedMutex(platform::Handle mutex, uint32_t timeoutMs) override;
  void ReleaseNamedMutex(platform::Handle mutex) override;

  bool ListDiskInterfaces(std::vector<platform::InterfaceEntry>& interfaces) override;
  bool ListHubInterfaces(std::vector<platform::InterfaceEntry>& interfaces) override;
  bool ListDiskDriveNodes(std::vector<platform::DevNode>& nodes) override;
  bool LocateRootNode(platform::DevNode& root, uint32_t& status) override;
  bool GetChildNode(platform::DevNode node, platform::DevNode& child) override;
  bool GetSiblingNode(platform::DevNode node, platform::DevNode& sibling) override;
  bool GetParentNode(platform::DevNode node, platform::DevNode& parent) override;
  bool GetNodeDeviceId(platform::DevNode node, std::string& id) override;
  bool GetNodeDriverKey(platform::DevNode node, std::string& key) override;
  bool ReenumerateNode(platform::DevNode node, uint32_t& status) override;

  platform::Handle OpenHub(const std::string& path, uint32_t& lastError) override;
  void CloseHub(platform::Handle hub) override;
  bool HubNodeInformation(platform::Handle hub, uint8_t& numberOfPorts, uint32_t& lastError) override;
  bool HubConnectionInformation(platform::Handle hub, uint32_t port, platform::HubConnection& connection) override;
  bool HubConnectionName(platform::Handle hub, uint32_t port, std::string& name) override;
  bool HubDriverKeyName(platform::Handle hub, uint32_t port, std::string& key) override;

  platform::ScsiPassThroughResult ScsiPassThrough(const std::string& path,
                                                  const platform::ScsiPassThroughRequest& request) override;
  platform::DeviceNumberResult StorageDeviceNumber(const std::string& path) override;

  std::string WindowsDirectory() override;

private:
  // One event of the timeline, its port found.
  struct PlugStep {
    uint32_t atMs = 0;
    bool plug = false;
    sim::Port* port = nullptr;
  };

  // The rest under machineMutex_.
  // Applies event index of the timeline when it is the next one.
  bool ApplyPlugEvent(size_t index);
  const sim::TreeNode* Node(platform::DevNode node) const;
  sim::Hub* OpenedHub(platform::Handle hub) const;
  sim::Port* PortOf(platform::Handle hub, uint32_t port) const;
  // Adds how late a drive's round trip ended.
  void NoteLate(const std::string& path, int64_t lateUs);

  // Guards what a plug or a pull changes (the ports, the tree), the open
  // hubs, the port fault counts and the timeline's position. Taken before
  // the drive set's own lock, never after it.
  mutable std::mutex machineMutex_;
  sim::Machine machine_;
  sim::DeviceTree tree_;
  sim::DriveSet drives_;
  std::map<platform::Handle, sim::Hub*> openHubs_;
  platform::Handle nextHandle_ = 0x1a0;
  std::vector<PlugStep> timeline_;
  size_t nextEvent_ = 0;
  std::mutex playerMutex_;
  std::condition_variable playerWake_;
  bool stopPlaying_ = false;
  PlayerState playerState_;  // under playerMutex_
  std::thread player_;
  std::vector<std::string> mutexNames_;
  std::atomic<bool> realTime_ = false;
  std::atomic<int64_t> latencyUs_ = 0;
  std::atomic<uint64_t> requests_ = 0;
  std::atomic<int64_t> lateUs_ = 0;
  mutable std::mutex sleepsMutex_;  // the worker and the user-interface thread both wait; guards the drive times too
  uint64_t elapsedMs_ = 0;
  std::vector<uint32_t> sleeps_;
  std::map<std::string, DriveTime> driveTimes_;
};

// The machine a scenario file describes, or the built-in one when the path is
// empty. Null, with the reason in error, when the file cannot be read or
// describes no valid machine.
std::unique_ptr<SimBackend> MakeSimBackend(const std::string& scenarioFile, std::string& error);

}  // namespace simplatform
