#pragma once
// The programs' end of velmar-io. Each drive has a channel of its own: one
// helper process and one socket (see helper_protocol.h), started when the
// drive first needs it and handed one request at a time. The helper runs as
// the user who started it, with CAP_SYS_RAWIO from its file capability; it is
// started with an empty environment and ends when its socket closes.
//
// Why a process per drive rather than one helper serving a thread per
// connection: a drive that stops answering holds up only its own process (an
// SG_IO the kernel has not given up on cannot be interrupted), and a helper
// that dies takes only its own drive's current request with it: the drive's
// next request starts a new helper, so a window that runs for days goes on
// working. The helper stays a single-threaded program that does one thing
// at a time with its capability. Sixteen small processes cost little next to
// a drive's round trips.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/helper_protocol.h"

namespace linuxplatform {

// One drive's channel: a helper process and its socket.
class HelperClient {
public:
  explicit HelperClient(std::string path) : path_(std::move(path)) {}
  ~HelperClient();
  HelperClient(const HelperClient&) = delete;
  HelperClient& operator=(const HelperClient&) = delete;

  // Sends the request and waits for its answer (its time-out and a margin for
  // the kernel's error handling); requests from several threads take turns.
  // Nothing, with why set, when the helper cannot be started, ended, or
  // answered out of bounds: that helper is then ended, and the next request
  // starts another.
  std::optional<helper::Answer> Exchange(const helper::Request& request, std::string& why);
  // The running helper's process, or -1.
  pid_t Pid() const;

private:
  bool Start(std::string& why);
  void Stop();

  const std::string path_;
  mutable std::mutex mutex_;
  int socket_ = -1;
  std::atomic<pid_t> pid_{-1};  // read without the lock, while a request waits
  uint32_t waitSeconds_ = 0;     // the request time-out the socket's receive time-out was set for
};

// The channels of the drives, one per disk name. Channels of different disks
// never wait for each other.
class HelperChannels {
public:
  explicit HelperChannels(std::string path) : path_(std::move(path)) {}

  // The disk's channel, made when first asked for. It stays valid while held,
  // even after Keep drops it here.
  std::shared_ptr<HelperClient> For(const std::string& disk);
  // Ends the channels of disks no longer present (their helpers end once the
  // last request in flight is answered).
  void Keep(const std::set<std::string>& disks);
  // The helpers running now, one per channel that has one.
  std::vector<pid_t> Pids() const;

private:
  const std::string path_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<HelperClient>> channels_;
};

}  // namespace linuxplatform
