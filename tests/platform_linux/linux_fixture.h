#pragma once
// Test helpers: the Linux backend over a generated sysfs tree for one test,
// with its lock files in the tree's own folder.

#include <string>
#include <vector>

#include "platform/linux/linux_backend.h"
#include "tests/platform_linux/sysfs_tree.h"

namespace sysfstest {

class ScopedLinuxBackend {
public:
  explicit ScopedLinuxBackend(const SysfsTree& tree);
  ~ScopedLinuxBackend();
  ScopedLinuxBackend(const ScopedLinuxBackend&) = delete;
  ScopedLinuxBackend& operator=(const ScopedLinuxBackend&) = delete;
  linuxplatform::LinuxBackend& operator*() { return backend_; }
  linuxplatform::LinuxBackend* operator->() { return &backend_; }

private:
  linuxplatform::LinuxBackend backend_;
};

// What a discovery pass found, in the terms the scan ties drives by.
struct Discovery {
  int32_t deviceCount = 0;
  bool failed = false;
  int32_t totalPorts = 0;
  std::vector<int> connectedPorts;       // port numbers (1-based) with a device
  std::vector<std::string> deviceDescs;  // per numbered port
  std::vector<std::string> paths;        // disk interface paths
  std::vector<std::string> parents;      // their parent device instance IDs
  std::vector<int> tiedPorts;            // per interface: the port number it ties to, 0 none
};

// Runs DiscoverDevices on os and collects the result.
Discovery Discover(platform::Backend& os);

}  // namespace sysfstest
