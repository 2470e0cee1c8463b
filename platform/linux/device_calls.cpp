#include "platform/linux/device_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace linuxplatform {

bool IsTheSysfsDisk(bool blockDevice, unsigned major, unsigned minor, const std::optional<std::string>& sysfsNumbers) {
  return blockDevice && sysfsNumbers && *sysfsNumbers == std::to_string(major) + ":" + std::to_string(minor);
}

int OpenDisk(const DeviceCalls& calls, const std::string& blockName, const std::optional<std::string>& sysfsNumbers) {
  const int fd = calls.open(blockName);
  if (fd < 0) return -1;
  const std::optional<NodeStatus> node = calls.status(fd);
  if (!node || !IsTheSysfsDisk(node->blockDevice, node->major, node->minor, sysfsNumbers)) {
    calls.close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

DeviceCalls SystemDeviceCalls() {
  DeviceCalls calls;
  calls.open = [](const std::string& blockName) {
    const std::string node = "/dev/" + blockName;
    return ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  };
  calls.status = [](int fd) -> std::optional<NodeStatus> {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return NodeStatus{S_ISBLK(status.st_mode), major(status.st_rdev), minor(status.st_rdev)};
  };
  calls.ioctl = [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); };
  calls.close = [](int fd) { ::close(fd); };
  return calls;
}

}  // namespace linuxplatform
