// A capture file as --replay reads it from a file a user names: any bytes.
// The first byte picks what the rest is: the file's compressed bytes (even),
// or its document text (odd), so that the document's structure is reached
// without zlib in the way. A refusal always says why; what is read writes out
// as a document that reads back the same, and a replay of it answers each of
// its calls, every request into a buffer exactly its length.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture/capture_backends.h"
#include "platform/capture/capture_file.h"

namespace {

// Each recorded call made again on the replay.
void CallAgain(capture::ReplayBackend& replay, const capture::CaptureDocument& document, const capture::Call& made) {
  const capture::Shape& call = document.ShapeOf(made);
  const nlohmann::json& args = call.args;
  if (call.op == "ScsiPassThrough") {
    platform::ScsiPassThroughRequest request;
    std::string cdb;
    capture::Base64Decode(args.at("cdb").get<std::string>(), cdb);
    std::copy(cdb.begin(), cdb.end(), request.cdb);
    request.cdbLength = static_cast<uint8_t>(cdb.size());
    request.length = args.at("length").get<uint32_t>();
    if (request.length > (1u << 20)) return;
    std::vector<uint8_t> buffer(request.length);
    if (made.sent != capture::kNoBlob) {
      const std::string& sent = document.blobs.at(made.sent);
      std::copy(sent.begin(), sent.end(), buffer.begin());
    }
    request.direction = args.at("dir") == "in" ? platform::ScsiDirection::In : platform::ScsiDirection::Out;
    request.pathId = args.at("pathId").get<uint8_t>();
    request.targetId = args.at("targetId").get<uint8_t>();
    request.lun = args.at("lun").get<uint8_t>();
    request.timeOutSeconds = args.at("timeout").get<uint32_t>();
    request.buffer = buffer.data();
    (void)replay.ScsiPassThrough(args.at("path").get<std::string>(), request);
    return;
  }
  std::vector<platform::InterfaceEntry> entries;
  std::vector<platform::DevNode> nodes;
  platform::DevNode node = 0;
  uint32_t status = 0;
  std::string text;
  uint8_t ports = 0;
  platform::HubConnection connection;
  if (call.op == "ListDiskInterfaces") replay.ListDiskInterfaces(entries);
  if (call.op == "ListHubInterfaces") replay.ListHubInterfaces(entries);
  if (call.op == "ListDiskDriveNodes") replay.ListDiskDriveNodes(nodes);
  if (call.op == "LocateRootNode") replay.LocateRootNode(node, status);
  if (call.op == "GetChildNode") replay.GetChildNode(args.at("node").get<uint32_t>(), node);
  if (call.op == "GetSiblingNode") replay.GetSiblingNode(args.at("node").get<uint32_t>(), node);
  if (call.op == "GetParentNode") replay.GetParentNode(args.at("node").get<uint32_t>(), node);
  if (call.op == "GetNodeDeviceId") replay.GetNodeDeviceId(args.at("node").get<uint32_t>(), text);
  if (call.op == "GetNodeDriverKey") replay.GetNodeDriverKey(args.at("node").get<uint32_t>(), text);
  if (call.op == "ReenumerateNode") replay.ReenumerateNode(args.at("node").get<uint32_t>(), status);
  if (call.op == "StorageDeviceNumber") replay.StorageDeviceNumber(args.at("path").get<std::string>());
  if (call.op == "WindowsDirectory") replay.WindowsDirectory();
  if (call.op == "OpenHub" || call.op.rfind("Hub", 0) == 0) {
    const std::string path = args.contains("path") ? args.at("path").get<std::string>() : args.at("hub").get<std::string>();
    const platform::Handle hub = replay.OpenHub(path, status);
    const uint32_t port = args.contains("port") ? args.at("port").get<uint32_t>() : 1;
    replay.HubNodeInformation(hub, ports, status);
    replay.HubConnectionInformation(hub, port, connection);
    replay.HubConnectionName(hub, port, text);
    replay.HubDriverKeyName(hub, port, text);
    if (hub != platform::kInvalidHandle) replay.CloseHub(hub);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  capture::CaptureDocument document;
  std::string problem;
  const bool read = (data[0] & 1) ? capture::ParseDocumentText(rest, document, problem)
                                  : capture::ParseCaptureBytes(rest, document, problem, 16u << 20);
  if (!read) {
    if (problem.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const std::string written = capture::DocumentText(document);
  capture::CaptureDocument again;
  if (!capture::ParseDocumentText(written, again, problem) || capture::DocumentText(again) != written) std::abort();
  capture::ReplayBackend replay(document);
  for (const capture::Call& call : document.calls) CallAgain(replay, document, call);
  return 0;
}
