// velmar-io's request parser over any body a user's process could send, and
// the service behind it: a request the parser admits must come out of the
// encoder byte for byte, and carrying it out must stay within its bounds. The
// device calls reach no disk: the node opened is the one the request names,
// and SG_IO answers with a status from the input.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper/helper_service.h"
#include "platform/linux/helper_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  const helper::Answer answer = velmario::Carry(*request, calls);
  if (answer.data.size() > request->length || answer.sense.size() > helper::kMaxSenseLength) std::abort();
  const std::vector<uint8_t> body = helper::EncodeAnswer(answer);
  if (!helper::ParseAnswer(body.data(), body.size(), request->dataIn, request->length)) std::abort();
  return 0;
}
