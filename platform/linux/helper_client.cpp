#include "platform/linux/helper_client.h"

#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace linuxplatform {

namespace {

// What the kernel may add to a request's own time-out before it gives up.
constexpr int kAnswerMarginMs = 60'000;

// Who may start the helper: as installed, its folder lets only one group in.
std::string StartersOnly(const std::string& path) {
  struct stat status {};
  const std::string folder = path.substr(0, path.rfind('/'));
  if (folder.empty() || ::stat(folder.c_str(), &status) != 0) return "";
  group entry{};
  group* owner = nullptr;
  char text[4096];  // drives start their helpers from several threads: the reentrant call
  if (status.st_gid == 0 || ::getgrgid_r(status.st_gid, &entry, text, sizeof text, &owner) != 0 || !owner) return "";
  return std::string(" (only members of the group ") + owner->gr_name + " may start it: sudo adduser $USER " +
         owner->gr_name + ", then log in again)";
}

}  // namespace

HelperClient::~HelperClient() { Stop(); }

pid_t HelperClient::Pid() const { return pid_; }

bool HelperClient::Start(std::string& why) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    why = std::string("no socket for the helper: ") + std::strerror(errno);
    return false;
  }
  // The helper's standard input and output are its end of the socket; its
  // standard error stays ours, so what it says reaches the user.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  char* argv[] = {const_cast<char*>(path_.c_str()), nullptr};
  // Nothing of ours reaches a process that holds a capability.
  char* envp[] = {nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, path_.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (error != 0) {
    ::close(ends[0]);
    why = "cannot start " + path_ + ": " + std::strerror(error);
    if (error == EACCES) why += StartersOnly(path_);
    return false;
  }
  socket_ = ends[0];
  pid_ = pid;
  waitSeconds_ = 0;  // no receive time-out set on the new socket yet
  return true;
}

void HelperClient::Stop() {
  if (socket_ >= 0) ::close(socket_);  // the helper ends when its socket closes
  socket_ = -1;
  if (const pid_t pid = pid_; pid > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

std::optional<helper::Answer> HelperClient::Exchange(const helper::Request& request, std::string& why) {
  std::lock_guard lock(mutex_);
  auto fail = [&](std::string text) -> std::optional<helper::Answer> {
    if (pid_ > 0) ::kill(pid_, SIGKILL);  // it may be stuck; it runs as the user, so this is allowed
    Stop();
    why = std::move(text);
    return std::nullopt;
  };
  if (socket_ < 0 && !Start(why)) return std::nullopt;
  if (!helper::WriteFrame(socket_, helper::EncodeRequest(request))) return fail(path_ + " ended (is it installed with its capability?)");
  // The socket's receive time-out bounds the wait (set when it changes: one
  // call less per request than a poll).
  if (request.timeOutSeconds != waitSeconds_) {
    const int64_t waitMs = static_cast<int64_t>(request.timeOutSeconds) * 1000 + kAnswerMarginMs;
    const timeval wait{static_cast<time_t>(waitMs / 1000), static_cast<suseconds_t>(waitMs % 1000 * 1000)};
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
      return fail(std::string("cannot bound the wait for ") + path_ + ": " + std::strerror(errno));
    waitSeconds_ = request.timeOutSeconds;
  }
  std::vector<uint8_t> body;
  errno = 0;
  switch (helper::ReadFrame(socket_, helper::kMaxAnswerBody, body)) {
    case helper::FrameRead::Ok:
      break;
    case helper::FrameRead::TooLong:
      return fail(path_ + " sent an answer longer than any");
    default:
      if (errno == EAGAIN || errno == EWOULDBLOCK) return fail(path_ + " did not answer in time");
      return fail(path_ + " ended without answering (is it installed with its capability?)");
  }
  std::string fault;
  std::optional<helper::Answer> answer =
      helper::ParseAnswer(body.data(), body.size(), request.dataIn, request.length, &fault);
  if (!answer) return fail(path_ + " sent a bad answer: " + fault);
  return answer;
}

std::shared_ptr<HelperClient> HelperChannels::For(const std::string& disk) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<HelperClient>& channel = channels_[disk];
  if (!channel) channel = std::make_shared<HelperClient>(path_);
  return channel;
}

void HelperChannels::Keep(const std::set<std::string>& disks) {
  std::vector<std::shared_ptr<HelperClient>> gone;  // ended after the lock is released
  {
    std::lock_guard lock(mutex_);
    for (auto it = channels_.begin(); it != channels_.end();) {
      if (disks.count(it->first)) {
        ++it;
        continue;
      }
      gone.push_back(std::move(it->second));
      it = channels_.erase(it);
    }
  }
}

std::vector<pid_t> HelperChannels::Pids() const {
  std::vector<std::shared_ptr<HelperClient>> channels;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [disk, channel] : channels_) channels.push_back(channel);
  }
  std::vector<pid_t> pids;
  for (const auto& channel : channels)
    if (const pid_t pid = channel->Pid(); pid > 0) pids.push_back(pid);
  return pids;
}

}  // namespace linuxplatform
