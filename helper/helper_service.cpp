#include "helper/helper_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "transport/read_only_guard.h"

namespace velmario {

namespace helper = linuxplatform::helper;

helper::Answer Carry(const helper::Request& request, const linuxplatform::DeviceCalls& calls) {
  helper::Answer answer;
  // The same allow-list the programs apply before a CDB leaves them: a
  // process of the user's own may send anything here.
  if (!AdmitCommand(request.cdb, request.cdbLength, request.dataIn, request.data.data(), request.length)) {
    answer.error = EPERM;
    return answer;
  }
  // A partition or another kind of device is never a drive of ours.
  if (!helper::IsWholeScsiDisk(request.major, request.minor)) {
    answer.error = ENODEV;
    return answer;
  }
  const int fd = linuxplatform::OpenDisk(calls, request.disk,
                                         std::to_string(request.major) + ":" + std::to_string(request.minor));
  if (fd < 0) {
    answer.error = errno ? static_cast<uint32_t>(errno) : EIO;
    return answer;
  }
  std::vector<uint8_t> buffer = request.dataIn ? std::vector<uint8_t>(request.length) : request.data;
  platform::ScsiPassThroughRequest pass;
  std::copy(std::begin(request.cdb), std::end(request.cdb), pass.cdb);
  pass.cdbLength = request.cdbLength;
  pass.direction = request.dataIn ? platform::ScsiDirection::In : platform::ScsiDirection::Out;
  pass.buffer = buffer.data();
  pass.length = request.length;
  pass.timeOutSeconds = request.timeOutSeconds;
  const linuxplatform::CdbOutcome outcome = linuxplatform::SendCdb(calls, fd, pass);
  calls.close(fd);
  answer.opened = outcome.result.opened;
  answer.requestOk = outcome.result.requestOk;
  answer.timedOut = outcome.result.timedOut;
  answer.scsiStatus = outcome.result.scsiStatus;
  answer.error = outcome.result.lastError;
  answer.transferred = outcome.result.transferred;
  answer.sense = outcome.sense;
  // What the device returned, and not the rest of the buffer.
  if (request.dataIn) answer.data.assign(buffer.begin(), buffer.begin() + std::min<size_t>(answer.transferred, buffer.size()));
  return answer;
}

int Serve(int in, int out, const linuxplatform::DeviceCalls& calls) {
  std::vector<uint8_t> body;
  for (;;) {
    switch (helper::ReadFrame(in, helper::kMaxRequestBody, body)) {
      case helper::FrameRead::Ok:
        break;
      case helper::FrameRead::Closed:
        return 0;
      case helper::FrameRead::TooLong:
        std::fputs("velmar-io: a request longer than any; ending\n", stderr);
        return 1;
      case helper::FrameRead::Broken:
        std::fputs("velmar-io: a request cut short; ending\n", stderr);
        return 1;
    }
    std::optional<helper::Request> request = helper::ParseRequest(body.data(), body.size());
    helper::Answer answer;
    if (request) answer = Carry(*request, calls);
    else answer.error = EINVAL;
    if (!helper::WriteFrame(out, helper::EncodeAnswer(answer))) return 1;
  }
}

}  // namespace velmario
