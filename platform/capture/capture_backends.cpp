/*
 * Records the calls made to a platform backend and later plays them back without the hardware. The
 * recorder passes a call to its inner backend and notes the outcome in three layers: distinct byte
 * strings (blobs), distinct combinations of operation, arguments and result (shapes), and a list
 * of calls that index both. The replayer sorts those calls by request and hands out each request's
 * answers in recorded order, starting over after the last. Hubs are noted by path, not by handle,
 * so handles may differ between the two runs. In both, mutex_ guards the shared tables.
 */
#include "platform/capture/capture_backends.h"

#include <chrono>
#include <cstring>
#include <condition_variable>

#include "foundation/trace.h"

namespace capture {

using nlohmann::json;

namespace {

// The entries are kept even when ok is false, so a replayed failure hands back the same partial
// list.
json EntryList(bool ok, const std::vector<platform::InterfaceEntry>& interfaces) {
  json entries = json::array();
  for (const platform::InterfaceEntry& entry : interfaces)
    entries.push_back({{"path", entry.path}, {"detailOk", entry.detailOk}});
  return {{"ok", ok}, {"entries", std::move(entries)}};
}

// The key an answer is found by.
std::string Key(const std::string& op, const json& args) {
  // The JSON library keeps object members sorted by name, so equal arguments give equal text
  // whatever order they were written in. The replace handler puts a substitute for invalid UTF-8
  // in device texts, where the default would throw.
  return op + '\n' + args.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A lock handle is this base plus its index in lockHandles_: the third one opened is 0x7002.
// Waiting and releasing subtract it again.
constexpr platform::Handle kLockHandleBase = 0x7000;
// What a request the capture does not hold fails with: the system's "a device
// attached to the system is not functioning".
constexpr uint32_t kUnansweredError = 31;

}  // namespace

// The readable form of a request, stored in the capture and shown in traces. The data sent is not
// part of it; the recorder keeps that as a blob.
json ScsiArgs(const std::string& path, const platform::ScsiPassThroughRequest& request) {
  // Cut to 16 bytes exactly as RequestKey does it, so a recorded request and the same live one
  // lead to equal keys.
  const uint8_t cdbLength = request.cdbLength > 16 ? 16 : request.cdbLength;
  json args = {{"path", path},
               {"cdb", Base64Encode(request.cdb, cdbLength)},
               {"dir", request.direction == platform::ScsiDirection::In ? "in" : "out"},
               {"length", request.length},
               {"pathId", request.pathId},
               {"targetId", request.targetId},
               {"lun", request.lun},
               {"timeout", request.timeOutSeconds}};
  return args;
}

namespace {

// What a request is matched by: every byte of its addressing, CDB,
// direction, length and timeout (binary, made without any text), followed
// by the data it sends.
std::string RequestKey(std::string_view path, std::string_view cdb, bool reads, uint32_t length, uint8_t pathId,
                       uint8_t targetId, uint8_t lun, uint32_t timeout) {
  std::string key;
  // The fixed parts add 14 bytes: the path's end, the CDB's length, the direction, two words of 4
  // and three address bytes. So the key is built with one allocation at most.
  key.reserve(path.size() + cdb.size() + 16);
  key += path;
  // The zero ends the path and the next byte gives the CDB's length, so bytes cannot move from one
  // part to the other and make two different requests look alike.
  key += '\0';
  key += static_cast<char>(cdb.size());
  key += cdb;
  key += reads ? 'i' : 'o';
  // Lowest byte first, on any machine: a length of 512 is written as 00 02 00 00.
  for (const uint32_t word : {length, timeout})
    for (int shift = 0; shift < 32; shift += 8) key += static_cast<char>((word >> shift) & 0xFF);
  key += static_cast<char>(pathId);
  key += static_cast<char>(targetId);
  key += static_cast<char>(lun);
  return key;
}

// The key of a live request. It has to match, byte for byte, the one made from recorded arguments
// below, so a change to one belongs in the other and in ScsiArgs.
std::string RequestKey(const std::string& path, const platform::ScsiPassThroughRequest& request) {
  const uint8_t cdbLength = request.cdbLength > 16 ? 16 : request.cdbLength;
  return RequestKey(path, {reinterpret_cast<const char*>(request.cdb), cdbLength},
                    request.direction == platform::ScsiDirection::In, request.length, request.pathId,
                    request.targetId, request.lun, request.timeOutSeconds);
}

// The same key from a request's recorded arguments (checked by the loader).
std::string RequestKey(const json& args) {
  // The CDB is stored as Base64 and goes into the key as raw bytes, as a live request has it.
  std::string cdb;
  Base64Decode(args.at("cdb").get_ref<const std::string&>(), cdb);
  return RequestKey(args.at("path").get_ref<const std::string&>(), cdb, args.at("dir") == "in",
                    args.at("length").get<uint32_t>(), args.at("pathId").get<uint8_t>(),
                    args.at("targetId").get<uint8_t>(), args.at("lun").get<uint8_t>(), args.at("timeout").get<uint32_t>());
}

// The bytes an Out request sends, or an empty view when there are none. The view points into the
// caller's buffer and copies nothing, so it must not outlive the request.
std::string_view SentData(const platform::ScsiPassThroughRequest& request) {
  if (request.direction != platform::ScsiDirection::Out || request.length == 0 || !request.buffer) return {};
  return {reinterpret_cast<const char*>(request.buffer), request.length};
}

}  // namespace

// --- Recording

RecordingBackend::RecordingBackend(std::unique_ptr<platform::Backend> inner)
    : owned_(std::move(inner)), inner_(owned_.get()) {}

// A copy taken under the lock, so its calls, shapes and blobs fit together and recording can go on
// meanwhile.
CaptureDocument RecordingBackend::Document() const {
  std::lock_guard lock(mutex_);
  CaptureDocument document;
  document.blobs = blobs_;
  document.shapes = shapes_;
  document.calls = calls_;
  return document;
}

// Equal byte strings share one blob. The index offered is the current count, which is right if the
// bytes are new; if they are known, emplace changes nothing and the old index comes back. The
// caller holds mutex_.
uint32_t RecordingBackend::BlobOf(std::string bytes) {
  const auto [place, added] = blobPlaces_.emplace(std::move(bytes), static_cast<uint32_t>(blobs_.size()));
  if (added) blobs_.push_back(place->first);
  return place->second;
}

// Lists and lookup maps have to be emptied together, since the maps hold indexes into the lists.
// hubs_ is kept: hubs opened before are still open, and later calls need their paths.
void RecordingBackend::Clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  shapes_.clear();
  shapePlaces_.clear();
  blobs_.clear();
  blobPlaces_.clear();
}

// The caller holds mutex_. The result is part of the key, so the same request with another outcome
// makes a new shape.
void RecordingBackend::NoteLocked(const char* op, json args, json result, uint32_t sent, uint32_t reply) {
  std::string key = op;
  key += '\n';
  key += args.dump(-1, ' ', false, json::error_handler_t::replace);
  key += '\n';
  key += result.dump(-1, ' ', false, json::error_handler_t::replace);
  const auto [place, added] = shapePlaces_.emplace(std::move(key), static_cast<uint32_t>(shapes_.size()));
  // The arguments are moved from here on, which is why the key was written out first.
  if (added) shapes_.push_back({op, std::move(args), std::move(result)});
  // Added for repeated shapes too: the order and number of the calls is what replay goes by.
  calls_.push_back({place->second, sent, reply});
}

void RecordingBackend::Note(const char* op, json args, json result) {
  // With recording off nothing is stored, though the call itself has already been passed on.
  if (!recording_) return;
  std::lock_guard lock(mutex_);
  NoteLocked(op, std::move(args), std::move(result), kNoBlob, kNoBlob);
}

// Takes the lock itself, so it is called while the arguments are being put together, before Note
// locks. An unknown handle gives an empty path.
std::string RecordingBackend::HubPath(platform::Handle hub) const {
  std::lock_guard lock(mutex_);
  const auto found = hubs_.find(hub);
  return found != hubs_.end() ? found->second : std::string();
}

bool RecordingBackend::ListDiskInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  // The pattern of the methods below: the inner backend is called first and without the lock, so a
  // slow device does not hold up other threads, and its outcome is noted afterwards.
  const bool ok = inner_->ListDiskInterfaces(interfaces);
  Note("ListDiskInterfaces", json::object(), EntryList(ok, interfaces));
  return ok;
}

bool RecordingBackend::ListHubInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  const bool ok = inner_->ListHubInterfaces(interfaces);
  Note("ListHubInterfaces", json::object(), EntryList(ok, interfaces));
  return ok;
}

bool RecordingBackend::ListDiskDriveNodes(std::vector<platform::DevNode>& nodes) {
  const bool ok = inner_->ListDiskDriveNodes(nodes);
  Note("ListDiskDriveNodes", json::object(), {{"ok", ok}, {"nodes", nodes}});
  return ok;
}

bool RecordingBackend::LocateRootNode(platform::DevNode& root, uint32_t& status) {
  const bool ok = inner_->LocateRootNode(root, status);
  Note("LocateRootNode", json::object(), {{"ok", ok}, {"node", root}, {"status", status}});
  return ok;
}

bool RecordingBackend::GetChildNode(platform::DevNode node, platform::DevNode& child) {
  const bool ok = inner_->GetChildNode(node, child);
  Note("GetChildNode", {{"node", node}}, {{"ok", ok}, {"node", child}});
  return ok;
}

bool RecordingBackend::GetSiblingNode(platform::DevNode node, platform::DevNode& sibling) {
  const bool ok = inner_->GetSiblingNode(node, sibling);
  Note("GetSiblingNode", {{"node", node}}, {{"ok", ok}, {"node", sibling}});
  return ok;
}

bool RecordingBackend::GetParentNode(platform::DevNode node, platform::DevNode& parent) {
  const bool ok = inner_->GetParentNode(node, parent);
  Note("GetParentNode", {{"node", node}}, {{"ok", ok}, {"node", parent}});
  return ok;
}

bool RecordingBackend::GetNodeDeviceId(platform::DevNode node, std::string& id) {
  const bool ok = inner_->GetNodeDeviceId(node, id);
  Note("GetNodeDeviceId", {{"node", node}}, {{"ok", ok}, {"text", id}});
  return ok;
}

bool RecordingBackend::GetNodeDriverKey(platform::DevNode node, std::string& key) {
  const bool ok = inner_->GetNodeDriverKey(node, key);
  Note("GetNodeDriverKey", {{"node", node}}, {{"ok", ok}, {"text", key}});
  return ok;
}

bool RecordingBackend::ReenumerateNode(platform::DevNode node, uint32_t& status) {
  const bool ok = inner_->ReenumerateNode(node, status);
  Note("ReenumerateNode", {{"node", node}}, {{"ok", ok}, {"status", status}});
  return ok;
}

platform::Handle RecordingBackend::OpenHub(const std::string& path, uint32_t& lastError) {
  const platform::Handle hub = inner_->OpenHub(path, lastError);
  const bool ok = hub != platform::kInvalidHandle;
  // Kept whether or not recording is on, so a recording started later can still name this hub.
  if (ok) {
    std::lock_guard lock(mutex_);
    hubs_[hub] = path;
  }
  // On success the error is noted as 0, so a value left over in lastError does not split equal
  // calls into several shapes.
  Note("OpenHub", {{"path", path}}, {{"ok", ok}, {"lastError", ok ? 0 : lastError}});
  return hub;
}

void RecordingBackend::CloseHub(platform::Handle hub) {
  {
    // The entry goes before the hub is closed: once closed, its handle may be given out again, and
    // a late erase would drop the new hub's path. Closing is not noted, as it has no answer to
    // replay.
    std::lock_guard lock(mutex_);
    hubs_.erase(hub);
  }
  inner_->CloseHub(hub);
}

bool RecordingBackend::HubNodeInformation(platform::Handle hub, uint8_t& numberOfPorts, uint32_t& lastError) {
  const bool ok = inner_->HubNodeInformation(hub, numberOfPorts, lastError);
  // An output that means nothing for this outcome is noted as 0: the ports after a failure, the
  // error after a success.
  Note("HubNodeInformation", {{"hub", HubPath(hub)}},
       {{"ok", ok}, {"ports", ok ? numberOfPorts : 0}, {"lastError", ok ? 0 : lastError}});
  return ok;
}

bool RecordingBackend::HubConnectionInformation(platform::Handle hub, uint32_t port,
                                                platform::HubConnection& connection) {
  const bool ok = inner_->HubConnectionInformation(hub, port, connection);
  Note("HubConnectionInformation", {{"hub", HubPath(hub)}, {"port", port}},
       {{"ok", ok}, {"status", connection.connectionStatus}, {"isHub", connection.deviceIsHub}});
  return ok;
}

bool RecordingBackend::HubConnectionName(platform::Handle hub, uint32_t port, std::string& name) {
  const bool ok = inner_->HubConnectionName(hub, port, name);
  Note("HubConnectionName", {{"hub", HubPath(hub)}, {"port", port}}, {{"ok", ok}, {"text", name}});
  return ok;
}

bool RecordingBackend::HubDriverKeyName(platform::Handle hub, uint32_t port, std::string& key) {
  const bool ok = inner_->HubDriverKeyName(hub, port, key);
  Note("HubDriverKeyName", {{"hub", HubPath(hub)}, {"port", port}}, {{"ok", ok}, {"text", key}});
  return ok;
}

platform::ScsiPassThroughResult RecordingBackend::ScsiPassThrough(const std::string& path,
                                                                  const platform::ScsiPassThroughRequest& request) {
  // Passes straight through, without building JSON or copying buffers.
  if (!recording_) return inner_->ScsiPassThrough(path, request);
  json args = ScsiArgs(path, request);
  const platform::ScsiPassThroughResult result = inner_->ScsiPassThrough(path, request);
  // The transferred count is capped at the request's length: 520 reported for a 512 byte request
  // is noted as 512.
  json answer = {{"opened", result.opened},           {"ok", result.requestOk},
                 {"status", result.scsiStatus},       {"transferred", std::min(result.transferred, request.length)},
                 {"lastError", result.lastError},     {"timedOut", result.timedOut}};
  // Locked only after the device has answered. Both blobs and the call are added under this one
  // lock, so a Document() taken by another thread holds either all of them or none.
  std::lock_guard lock(mutex_);
  uint32_t sent = kNoBlob, reply = kNoBlob;
  if (const std::string_view data = SentData(request); !data.empty()) sent = BlobOf(std::string(data));
  if (request.direction == platform::ScsiDirection::In && request.buffer) {
    // The whole buffer as the request left it; trailing zeros are implied.
    size_t used = request.length;
    while (used > 0 && request.buffer[used - 1] == 0) --used;
    // A 512 byte reply whose last non-zero byte is at index 99 is stored as 100 bytes. A reply of
    // nothing but zeros gets no blob, and replay fills the buffer with zeros for it.
    if (used > 0) reply = BlobOf(std::string(reinterpret_cast<const char*>(request.buffer), used));
  }
  NoteLocked("ScsiPassThrough", std::move(args), std::move(answer), sent, reply);
  return result;
}

platform::DeviceNumberResult RecordingBackend::StorageDeviceNumber(const std::string& path) {
  const platform::DeviceNumberResult result = inner_->StorageDeviceNumber(path);
  Note("StorageDeviceNumber", {{"path", path}},
       {{"opened", result.opened}, {"ok", result.ok}, {"number", result.deviceNumber}, {"lastError", result.lastError}});
  return result;
}

std::string RecordingBackend::WindowsDirectory() {
  std::string folder = inner_->WindowsDirectory();
  Note("WindowsDirectory", json::object(), {{"text", folder}});
  return folder;
}

// --- Replay

struct ReplayBackend::Lock {
  // Guards held alone. Whether the named lock is taken is the flag and not this mutex, which is
  // what lets a wait end after a timeout.
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
};

ReplayBackend::ReplayBackend(CaptureDocument document)
    : blobs_(std::move(document.blobs)), shapes_(std::move(document.shapes)) {
  // Each shape's key once; then each call, in order, is one more answer to its key.
  std::vector<std::string> keys(shapes_.size());
  // Runs parallel to shapes_, so a shape's index finds its outcome. Entries of other operations
  // stay at their defaults and are not read.
  requests_.resize(shapes_.size());
  for (size_t i = 0; i < shapes_.size(); ++i) {
    const Shape& shape = shapes_[i];
    // SCSI requests get a table and a binary key of their own, so answering one needs no JSON. The
    // other operations are found by their JSON text.
    if (shape.op != "ScsiPassThrough") {
      keys[i] = Key(shape.op, shape.args);
      continue;
    }
    keys[i] = RequestKey(shape.args);
    const json& r = shape.result;
    // Read out once here; at() throws on a missing field, so a faulty shape shows up while loading
    // and not in the middle of a replay.
    requests_[i] = {r.at("opened").get<bool>(),           r.at("ok").get<bool>(),
                    r.at("status").get<uint8_t>(),        r.at("transferred").get<uint32_t>(),
                    r.at("lastError").get<uint32_t>(),    r.at("timedOut").get<bool>()};
  }
  // The indexes in a call are used without a range check, so the document must hold valid ones.
  // Going through the calls in order is what keeps each key's answers in recorded order.
  for (const Call& call : document.calls) {
    if (shapes_[call.shape].op != "ScsiPassThrough") {
      answers_[keys[call.shape]].results.push_back(call.shape);
      continue;
    }
    std::string key = keys[call.shape];
    // The sent data is part of the key: two writes with the same CDB but different data have
    // separate answers.
    if (call.sent != kNoBlob) key += blobs_[call.sent];
    requestAnswers_[std::move(key)].results.push_back(call);
  }
}

uint64_t ReplayBackend::Unanswered() const {
  std::lock_guard lock(mutex_);
  return unanswered_;
}

// The caller holds mutex_, which guards the counter.
void ReplayBackend::NoAnswer(const char* op, const json& args) {
  ++unanswered_;
  TracePrint("Replay: the capture holds no answer to %s %s\n", op,
             args.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
}

// Returns null when the capture holds no such request. The pointer leads into shapes_, which the
// methods here leave unchanged after construction, so it stays good once the lock is gone.
const json* ReplayBackend::Answer(const char* op, const json& args) {
  const std::string key = Key(op, args);
  std::lock_guard lock(mutex_);
  const auto found = answers_.find(key);
  if (found == answers_.end()) {
    NoAnswer(op, args);
    return nullptr;
  }
  Answers<uint32_t>& answers = found->second;
  // After the last answer the first comes again: with A, B and C recorded, the fourth call gets A.
  // The list is not empty, because a key is created together with its first answer.
  if (answers.next >= answers.results.size()) answers.next = 0;
  return &shapes_[answers.results[answers.next++]].result;
}

// Locks mutex_ itself; callers use it while building the arguments, before Answer takes the same
// lock.
std::string ReplayBackend::HubPath(platform::Handle hub) const {
  std::lock_guard lock(mutex_);
  const auto found = hubs_.find(hub);
  return found != hubs_.end() ? found->second : std::string();
}

platform::Handle ReplayBackend::OpenOrCreateNamedMutex(const std::string& name) {
  std::lock_guard lock(mutex_);
  // The first open of a name finds a null pointer here and makes the lock; later ones share it.
  // Each open still gets a handle of its own.
  std::shared_ptr<Lock>& named = locks_[name];
  if (!named) named = std::make_shared<Lock>();
  lockHandles_.push_back(named);
  return kLockHandleBase + static_cast<platform::Handle>(lockHandles_.size() - 1);
}

platform::MutexWait ReplayBackend::WaitNamedMutex(platform::Handle mutex, uint32_t timeoutMs) {
  // The pointer is copied so that mutex_ is free during the wait. Holding it would shut out
  // ReleaseNamedMutex, which needs it to find the lock.
  std::shared_ptr<Lock> named;
  {
    std::lock_guard lock(mutex_);
    const platform::Handle index = mutex - kLockHandleBase;
    if (index < 0 || static_cast<size_t>(index) >= lockHandles_.size()) return platform::MutexWait::Failed;
    named = lockHandles_[static_cast<size_t>(index)];
  }
  std::unique_lock lock(named->mutex);
  // The condition is checked before waiting and after every wake-up, so a free lock is taken at
  // once, a false wake-up goes back to waiting, and a timeout of 0 is a single try.
  if (!named->released.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !named->held; }))
    return platform::MutexWait::Timeout;
  named->held = true;
  return platform::MutexWait::Acquired;
}

void ReplayBackend::ReleaseNamedMutex(platform::Handle mutex) {
  std::shared_ptr<Lock> named;
  {
    std::lock_guard lock(mutex_);
    const platform::Handle index = mutex - kLockHandleBase;
    if (index < 0 || static_cast<size_t>(index) >= lockHandles_.size()) return;
    named = lockHandles_[static_cast<size_t>(index)];
  }
  {
    std::lock_guard lock(named->mutex);
    named->held = false;
  }
  // Sent after the flag's mutex is unlocked, so the woken thread can go on directly. One is
  // enough, as just one waiter can take the lock.
  named->released.notify_one();
}

namespace {

// The list is emptied first, so without an answer the caller sees no old entries. A recorded
// failure returns false but still fills in what was recorded.
bool Entries(const json* answer, std::vector<platform::InterfaceEntry>& interfaces) {
  interfaces.clear();
  if (!answer) return false;
  for (const json& entry : answer->at("entries"))
    interfaces.push_back({entry.at("path").get<std::string>(), entry.at("detailOk").get<bool>()});
  return answer->at("ok").get<bool>();
}

}  // namespace

bool ReplayBackend::ListDiskInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  return Entries(Answer("ListDiskInterfaces", json::object()), interfaces);
}

bool ReplayBackend::ListHubInterfaces(std::vector<platform::InterfaceEntry>& interfaces) {
  return Entries(Answer("ListHubInterfaces", json::object()), interfaces);
}

bool ReplayBackend::ListDiskDriveNodes(std::vector<platform::DevNode>& nodes) {
  nodes.clear();
  const json* answer = Answer("ListDiskDriveNodes", json::object());
  if (!answer) return false;
  for (const json& node : answer->at("nodes")) nodes.push_back(node.get<platform::DevNode>());
  return answer->at("ok").get<bool>();
}

bool ReplayBackend::LocateRootNode(platform::DevNode& root, uint32_t& status) {
  const json* answer = Answer("LocateRootNode", json::object());
  if (!answer) {
    // The caller gets an error code it can report; root is left as it was.
    status = kUnansweredError;
    return false;
  }
  root = answer->at("node").get<platform::DevNode>();
  status = answer->at("status").get<uint32_t>();
  return answer->at("ok").get<bool>();
}

// The three tree steps differ only in op. Without an answer other stays untouched; a recorded
// failure still sets it to the recorded node.
bool ReplayBackend::NodeRelation(const char* op, platform::DevNode node, platform::DevNode& other) {
  const json* answer = Answer(op, {{"node", node}});
  if (!answer) return false;
  other = answer->at("node").get<platform::DevNode>();
  return answer->at("ok").get<bool>();
}

bool ReplayBackend::GetChildNode(platform::DevNode node, platform::DevNode& child) {
  return NodeRelation("GetChildNode", node, child);
}
bool ReplayBackend::GetSiblingNode(platform::DevNode node, platform::DevNode& sibling) {
  return NodeRelation("GetSiblingNode", node, sibling);
}
bool ReplayBackend::GetParentNode(platform::DevNode node, platform::DevNode& parent) {
  return NodeRelation("GetParentNode", node, parent);
}

// Shared by the operations whose outcome is one text. The text is left alone when there is no
// answer.
bool ReplayBackend::TextAnswer(const char* op, const json& args, std::string& text) {
  const json* answer = Answer(op, args);
  if (!answer) return false;
  text = answer->at("text").get<std::string>();
  return answer->at("ok").get<bool>();
}

bool ReplayBackend::GetNodeDeviceId(platform::DevNode node, std::string& id) {
  return TextAnswer("GetNodeDeviceId", {{"node", node}}, id);
}
bool ReplayBackend::GetNodeDriverKey(platform::DevNode node, std::string& key) {
  return TextAnswer("GetNodeDriverKey", {{"node", node}}, key);
}

bool ReplayBackend::ReenumerateNode(platform::DevNode node, uint32_t& status) {
  const json* answer = Answer("ReenumerateNode", {{"node", node}});
  if (!answer) {
    status = kUnansweredError;
    return false;
  }
  status = answer->at("status").get<uint32_t>();
  return answer->at("ok").get<bool>();
}

platform::Handle ReplayBackend::OpenHub(const std::string& path, uint32_t& lastError) {
  const json* answer = Answer("OpenHub", {{"path", path}});
  // Joins two cases, no answer and a recorded failure; the line below picks the error that belongs
  // to each.
  if (!answer || !answer->at("ok").get<bool>()) {
    lastError = answer ? answer->at("lastError").get<uint32_t>() : kUnansweredError;
    return platform::kInvalidHandle;
  }
  // Taken after Answer has returned, because Answer locks the same mutex.
  std::lock_guard lock(mutex_);
  // A fresh number, not the handle of the recorded run. That is enough, since later hub calls turn
  // it back into the path they were recorded by.
  const platform::Handle hub = nextHub_++;
  hubs_[hub] = path;
  return hub;
}

void ReplayBackend::CloseHub(platform::Handle hub) {
  std::lock_guard lock(mutex_);
  hubs_.erase(hub);
}

bool ReplayBackend::HubNodeInformation(platform::Handle hub, uint8_t& numberOfPorts, uint32_t& lastError) {
  const json* answer = Answer("HubNodeInformation", {{"hub", HubPath(hub)}});
  if (!answer) {
    lastError = kUnansweredError;
    return false;
  }
  // numberOfPorts is written on success only, and lastError on failure only.
  if (!answer->at("ok").get<bool>()) {
    lastError = answer->at("lastError").get<uint32_t>();
    return false;
  }
  numberOfPorts = answer->at("ports").get<uint8_t>();
  return true;
}

bool ReplayBackend::HubConnectionInformation(platform::Handle hub, uint32_t port,
                                             platform::HubConnection& connection) {
  const json* answer = Answer("HubConnectionInformation", {{"hub", HubPath(hub)}, {"port", port}});
  if (!answer) return false;
  connection.connectionStatus = answer->at("status").get<uint8_t>();
  connection.deviceIsHub = answer->at("isHub").get<bool>();
  return answer->at("ok").get<bool>();
}

bool ReplayBackend::HubConnectionName(platform::Handle hub, uint32_t port, std::string& name) {
  return TextAnswer("HubConnectionName", {{"hub", HubPath(hub)}, {"port", port}}, name);
}

bool ReplayBackend::HubDriverKeyName(platform::Handle hub, uint32_t port, std::string& key) {
  return TextAnswer("HubDriverKeyName", {{"hub", HubPath(hub)}, {"port", port}}, key);
}

platform::ScsiPassThroughResult ReplayBackend::ScsiPassThrough(const std::string& path,
                                                               const platform::ScsiPassThroughRequest& request) {
  platform::ScsiPassThroughResult result;
  std::string key = RequestKey(path, request);
  // Added in the same way as the constructor adds the sent blob, or Out requests would find no
  // answer.
  key += SentData(request);
  Call call;
  {
    std::lock_guard lock(mutex_);
    const auto found = requestAnswers_.find(key);
    if (found == requestAnswers_.end()) {
      NoAnswer("ScsiPassThrough", ScsiArgs(path, request));
      // Reported as a device that could be opened but whose request failed, with kUnansweredError
      // as the reason.
      result.opened = true;
      result.lastError = kUnansweredError;
      return result;
    }
    Answers<Call>& answers = found->second;
    if (answers.next >= answers.results.size()) answers.next = 0;
    // Copied so the lock can be released; requests_ and blobs_ are read below without it, as they
    // do not change after construction.
    call = answers.results[answers.next++];
  }
  const RequestOutcome& outcome = requests_[call.shape];
  result.opened = outcome.opened;
  result.requestOk = outcome.ok;
  result.scsiStatus = outcome.status;
  result.transferred = outcome.transferred;
  result.lastError = outcome.lastError;
  result.timedOut = outcome.timedOut;
  if (request.direction == platform::ScsiDirection::In && request.buffer && request.length > 0) {
    // Something for the reference below to bind to when the call has no reply; static, so it is
    // made once.
    static const std::string kNoReply;
    const std::string& reply = call.reply != kNoBlob ? blobs_[call.reply] : kNoReply;
    // The loader refused a reply longer than its request's buffer.
    const size_t used = std::min<size_t>(reply.size(), request.length);
    std::memcpy(request.buffer, reply.data(), used);
    // Puts back the zeros the recorder cut off: 100 stored bytes for a 512 byte request are
    // followed by 412 zeros, so nothing the caller had in the buffer remains.
    std::memset(request.buffer + used, 0, request.length - used);
  }
  return result;
}

platform::DeviceNumberResult ReplayBackend::StorageDeviceNumber(const std::string& path) {
  platform::DeviceNumberResult result;
  const json* answer = Answer("StorageDeviceNumber", {{"path", path}});
  // Without an answer the caller gets a result with its default values.
  if (!answer) return result;
  result.opened = answer->at("opened").get<bool>();
  result.ok = answer->at("ok").get<bool>();
  result.deviceNumber = answer->at("number").get<uint32_t>();
  result.lastError = answer->at("lastError").get<uint32_t>();
  return result;
}

std::string ReplayBackend::WindowsDirectory() {
  const json* answer = Answer("WindowsDirectory", json::object());
  // Without an answer a usual folder stands in, though the call still counts as unanswered.
  return answer ? answer->at("text").get<std::string>() : std::string("C:\\Windows");
}

}  // namespace capture
