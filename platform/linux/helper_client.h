#pragma once
// The programs' end of velmar-io: starts the helper when it is first needed
// and hands it one request at a time over a socket (see helper_protocol.h).
// The helper runs as the user who started it, with CAP_SYS_RAWIO from its file
// capability; it is started with an empty environment and ends when the socket
// closes.

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/helper_protocol.h"

namespace linuxplatform {

class HelperClient {
public:
  explicit HelperClient(std::string path) : path_(std::move(path)) {}
  ~HelperClient();
  HelperClient(const HelperClient&) = delete;
  HelperClient& operator=(const HelperClient&) = delete;

  // Sends the request and waits for its answer (its time-out and a margin for
  // the kernel's error handling); requests from several threads take turns.
  // Nothing, with why set, when the helper cannot be started, ended, or
  // answered out of bounds: it is then ended and not started again.
  std::optional<helper::Answer> Exchange(const helper::Request& request, std::string& why);
  // The running helper's process, or -1.
  pid_t Pid() const;

private:
  bool Start(std::string& why);
  void Stop();

  const std::string path_;
  mutable std::mutex mutex_;
  int socket_ = -1;
  pid_t pid_ = -1;
  std::string failure_;  // why the helper is not used any more
};

}  // namespace linuxplatform
