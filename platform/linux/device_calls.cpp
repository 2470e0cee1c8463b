#include "platform/linux/device_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/linux/sysfs.h"

namespace linuxplatform {

namespace {

// The "major:minor" numbers sysfs gives a block device.
bool SameDeviceNumbers(const std::string& sysfsRoot, const std::string& blockName, dev_t device) {
  std::optional<std::string> text = sysfs::Read(sysfsRoot + "/block/" + blockName + "/dev");
  const std::string expected = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  return text && *text == expected;
}

}  // namespace

DeviceCalls SystemDeviceCalls(const std::string& sysfsRoot) {
  DeviceCalls calls;
  calls.open = [sysfsRoot](const std::string& blockName) {
    const std::string node = "/dev/" + blockName;
    int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISBLK(status.st_mode) ||
        !SameDeviceNumbers(sysfsRoot, blockName, status.st_rdev)) {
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
