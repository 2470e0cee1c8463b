// velmar-io's request parser over any body a user's process could send, and
// the service behind it: a request the parser admits must come out of the
// encoder byte for byte, and carrying it out must stay within its bounds. The
// device calls reach no disk: the node opened is the one the request names,
// SG_IO answers without touching the header, and a small sysfs tree puts
// 8:16 behind a bridge.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helper/helper_service.h"
#include "platform/linux/helper_protocol.h"

namespace {

// A sysfs tree in which 8:16 is a disk behind a JM583, as in the seeds.
std::string BridgeTree() {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("velmar_helper_fuzz_" + std::to_string(::getpid()));
  const fs::path device = root / "devices/usb1/1-2";
  const fs::path block = device / "1-2:1.0/host0/target0:0:0/0:0:0:0/block/sdb";
  fs::create_directories(block);
  fs::create_directories(root / "dev/block");
  std::ofstream(device / "idVendor") << "152d\n";
  std::ofstream(device / "idProduct") << "0583\n";
  std::error_code ignored;
  fs::create_directory_symlink(fs::relative(block, root / "dev/block"), root / "dev/block/8:16", ignored);
  return root.string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string sysRoot = BridgeTree();
  namespace helper = linuxplatform::helper;
  const std::optional<helper::Request> request = helper::ParseRequest(data, size);
  if (!request) return 0;
  const std::vector<uint8_t> again = helper::EncodeRequest(*request);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();

  linuxplatform::DeviceCalls calls;
  calls.open = [](const std::string&) { return 3; };
  calls.status = [&](int) -> std::optional<linuxplatform::NodeStatus> {
    return linuxplatform::NodeStatus{true, request->major, request->minor};
  };
  calls.ioctl = [&](int, unsigned long, void*) {
    errno = size % 3 == 0 ? EPERM : 0;
    return size % 3 == 0 ? -1 : 0;
  };
  calls.close = [](int) {};
  const helper::Answer answer = velmario::Carry(*request, calls, sysRoot);
  if (answer.data.size() > request->length || answer.sense.size() > helper::kMaxSenseLength) std::abort();
  const std::vector<uint8_t> body = helper::EncodeAnswer(answer);
  if (!helper::ParseAnswer(body.data(), body.size(), request->dataIn, request->length)) std::abort();
  return 0;
}
