// A stand-in for velmar-io that speaks its frames and answers by the disk
// named, for the tests of the programs' channels to it. It takes its cues from
// files in the folder it is started from (the path it is started by), since
// the programs start a helper with no arguments and no environment:
//   disk "sdq" stalls: it writes a line to the FIFO "stalled", then answers
//     only once something has been written to the FIFO "release" (a time-out);
//   disk "sdx" dies without answering when it can remove the file "die-once";
//   any other request is answered as carried out, its data the disk's name.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/helper_protocol.h"

namespace helper = linuxplatform::helper;

int main(int, char** argv) {
  const std::string self = argv[0];
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  std::vector<uint8_t> body;
  while (helper::ReadFrame(0, helper::kMaxRequestBody, body) == helper::FrameRead::Ok) {
    const std::optional<helper::Request> request = helper::ParseRequest(body.data(), body.size());
    helper::Answer answer;
    answer.opened = true;
    if (!request) {
      answer.error = 22;
    } else if (request->disk == "sdq") {
      const int stalled = ::open((folder + "stalled").c_str(), O_WRONLY);
      if (stalled < 0 || ::write(stalled, "stalled\n", 8) != 8) return 3;
      ::close(stalled);
      const int release = ::open((folder + "release").c_str(), O_RDONLY);
      char byte = 0;
      if (release < 0 || ::read(release, &byte, 1) != 1) return 3;
      ::close(release);
      answer.timedOut = true;
    } else {
      if (request->disk == "sdx" && ::unlink((folder + "die-once").c_str()) == 0) _exit(1);
      answer.requestOk = true;
      if (request->dataIn) {
        answer.data.assign(request->disk.begin(), request->disk.end());
        answer.data.resize(std::min<size_t>(answer.data.size(), request->length));
        answer.transferred = static_cast<uint32_t>(answer.data.size());
      }
    }
    if (!helper::WriteFrame(1, helper::EncodeAnswer(answer))) return 1;
  }
  return 0;
}
