#include "platform/linux/device_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/sysfs.h"

namespace linuxplatform {

bool IsTheSysfsDisk(bool blockDevice, unsigned major, unsigned minor, const std::optional<std::string>& sysfsNumbers) {
  return blockDevice && sysfsNumbers && *sysfsNumbers == std::to_string(major) + ":" + std::to_string(minor);
}

DeviceCalls SystemDeviceCalls(const std::string& sysfsRoot) {
  DeviceCalls calls;
  calls.open = [sysfsRoot](const std::string& blockName) {
    const std::string node = "/dev/" + blockName;
    int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // A name that another device took since sysfs was read (or a node someone
    // made in /dev) is not the disk.
    struct stat status {};
    if (::fstat(fd, &status) != 0 ||
        !IsTheSysfsDisk(S_ISBLK(status.st_mode), major(status.st_rdev), minor(status.st_rdev),
                        sysfs::Read(sysfsRoot + "/block/" + blockName + "/dev"))) {
      ::close(fd);
      errno = ENODEV;
      return -1;
    }
    return fd;
  };
  calls.ioctl = [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); };
  calls.close = [](int fd) { ::close(fd); };
  return calls;
}

}  // namespace linuxplatform
