#pragma once
// The two backends of a capture.
//
// RecordingBackend wraps the backend in use and passes every call through to
// it, noting each call and its answer (hubs by their path rather than their
// handle). Named mutexes, waits and the trace's debugger output pass through
// unrecorded.
//
// ReplayBackend answers from a capture alone and reaches no device. A call is
// matched by its operation and arguments (a request by every byte of its
// CDB, addressing, direction, length and the data it sends); repeated
// identical calls get their recorded answers in order, and once those are
// used the next such call starts again from the first (a second scan sees the
// machine the first saw). A call the capture does not hold gets a trace line
// and fails: a request as a read error would. Waits do not elapse; named
// mutexes are the process's own.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/capture/capture_file.h"
#include "platform/platform.h"

namespace capture {

// A request's arguments as the file holds them, less the data it sends.
nlohmann::json ScsiArgs(const std::string& path, const platform::ScsiPassThroughRequest& request);

class RecordingBackend : public platform::Backend {
public:
  explicit RecordingBackend(std::unique_ptr<platform::Backend> inner);
  // Records a backend the caller keeps.
  explicit RecordingBackend(platform::Backend& inner) : inner_(&inner) {}

  platform::Backend& Inner() { return *inner_; }
  // The calls noted so far, in order, with the bytes they name.
  CaptureDocument Document() const;
  // Noting is on from the start; off, every call only passes through.
  void SetRecording(bool on) { recording_ = on; }
  // Forgets every call noted so far.
  void Clear();

  void DebugOut(std::string_view text) override { inner_->DebugOut(text); }
  void SleepMs(uint32_t ms) override { inner_->SleepMs(ms); }
  platform::Handle OpenOrCreateNamedMutex(const std::string& name) override {
    return inner_->OpenOrCreateNamedMutex(name);
  }
  platform::MutexWait WaitNamedMutex(platform::Handle mutex, uint32_t timeoutMs) override {
    return inner_->WaitNamedMutex(mutex, timeoutMs);
  }
  void ReleaseNamedMutex(platform::Handle mutex) override { inner_->ReleaseNamedMutex(mutex); }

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
  std::string AccessHint() const override { return inner_->AccessHint(); }
  std::string WindowsDirectory() override;

private:
  void Note(const char* op, nlohmann::json args, nlohmann::json result);
  // Notes a call: its shape (added when new) and the places of its bytes (under mutex_).
  void NoteLocked(const char* op, nlohmann::json args, nlohmann::json result, uint32_t sent, uint32_t reply);
  // The place of bytes in the document's list (under mutex_).
  uint32_t BlobOf(std::string bytes);
  std::string HubPath(platform::Handle hub) const;

  std::atomic<bool> recording_ = true;
  std::unique_ptr<platform::Backend> owned_;
  platform::Backend* inner_;
  mutable std::mutex mutex_;  // guards the calls and the hubs
  std::vector<Call> calls_;
  std::vector<Shape> shapes_;
  std::map<std::string, uint32_t> shapePlaces_;  // by operation, arguments and answer
  std::vector<std::string> blobs_;
  std::map<std::string, uint32_t> blobPlaces_;
  std::map<platform::Handle, std::string> hubs_;
};

class ReplayBackend : public platform::Backend {
public:
  explicit ReplayBackend(CaptureDocument document);

  // Calls that found no answer in the capture so far.
  uint64_t Unanswered() const;

  void SleepMs(uint32_t) override {}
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
  template <typename Result>
  struct Answers {
    std::vector<Result> results;  // in the order recorded
    size_t next = 0;
  };
  // A request's recorded outcome, taken out of its shape once.
  struct RequestOutcome {
    bool opened = false, ok = false;
    uint8_t status = 0;
    uint32_t transferred = 0, lastError = 0;
    bool timedOut = false;
  };
  // The next recorded answer to the call; null, with a trace line, when the
  // capture holds none.
  const nlohmann::json* Answer(const char* op, const nlohmann::json& args);
  void NoAnswer(const char* op, const nlohmann::json& args);  // under mutex_
  std::string HubPath(platform::Handle hub) const;
  bool NodeRelation(const char* op, platform::DevNode node, platform::DevNode& other);
  bool TextAnswer(const char* op, const nlohmann::json& args, std::string& text);

  const std::vector<std::string> blobs_;
  const std::vector<Shape> shapes_;
  std::vector<RequestOutcome> requests_;  // by shape, for the requests' shapes
  mutable std::mutex mutex_;  // guards everything below
  std::map<std::string, Answers<uint32_t>> answers_;  // shapes by operation and arguments
  std::unordered_map<std::string, Answers<Call>> requestAnswers_;  // calls by their request's bytes
  std::map<platform::Handle, std::string> hubs_;
  platform::Handle nextHub_ = 0x100;
  uint64_t unanswered_ = 0;
  struct Lock;
  std::map<std::string, std::shared_ptr<Lock>> locks_;
  std::vector<std::shared_ptr<Lock>> lockHandles_;
};

}  // namespace capture
