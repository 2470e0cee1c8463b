/*
 * Opens a file per mutex name and takes an exclusive flock on it by polling. The lock belongs to
 * the open descriptor, so two opens of one name exclude each other even within one process. Wait
 * and release must use the same descriptor, and release leaves it open and the file in place.
 */
#include "platform/linux/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace linuxplatform {

namespace {
constexpr uint32_t kPollMs = 10;
constexpr size_t kMaxNameLength = 200;
}  // namespace

std::string DefaultLockFolder() {
  if (::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : temporary.string();
}

int OpenLockFile(const std::string& folder, const std::string& name) {
  // A slash could lead out of the folder, and a NUL would cut the path short at c_str().
  if (name.empty() || name.size() > kMaxNameLength || name == "." || name == ".." ||
      name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return -1;
  const std::string path = folder + "/" + name;
  // Read-only is enough for flock, so a lock file another user created works
  // too; never follow a link someone planted in the shared folder.
  return ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

platform::MutexWait WaitLockFile(int fd, uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Tried before the clock is checked, so a timeout of 0 still gets one attempt.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return platform::MutexWait::Acquired;
    if (errno != EWOULDBLOCK && errno != EINTR) return platform::MutexWait::Failed;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return platform::MutexWait::Timeout;
    // With 25 ms allowed, the tries fall at about 0, 10, 20 and 25 ms.
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(kPollMs)));
  }
}

void ReleaseLockFile(int fd) { ::flock(fd, LOCK_UN); }

}  // namespace linuxplatform
