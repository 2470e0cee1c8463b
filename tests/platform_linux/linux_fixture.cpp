/*
 * Sets up a Linux backend over a generated sysfs tree and flattens a discovery pass into plain
 * vectors that tests can compare. The lock folder is made inside the tree before the backend is
 * constructed, and the device calls are left empty. Discover ties a disk to the first connected
 * port whose descriptor equals the disk's parent instance ID.
 */
#include "tests/platform_linux/linux_fixture.h"

#include <filesystem>

#include "discovery/usb_walk.h"
#include "foundation/registry.h"
#include "foundation/text.h"

namespace sysfstest {

namespace {
linuxplatform::LinuxBackendOptions OptionsFor(const SysfsTree& tree) {
  const std::string locks = tree.Root() + "/run-lock";
  std::filesystem::create_directories(locks);
  return {tree.Root(), locks, {}};
}
}  // namespace

ScopedLinuxBackend::ScopedLinuxBackend(const SysfsTree& tree)
    : backend_(OptionsFor(tree)) {}

ScopedLinuxBackend::~ScopedLinuxBackend() = default;

Discovery Discover(platform::Backend& os) {
  const ::Discovery result = DiscoverDevices(os);
  const std::vector<PortDevInfo>& g_USBPortInfo = result.usb.g_USBPortInfo;
  Discovery found;
  found.deviceCount = result.deviceCount();
  found.failed = result.failed;
  found.totalPorts = result.TotalUSBPortCount();
  const int recorded = RecordedPortCount(found.totalPorts);
  for (int p = 0; p < recorded; ++p) {
    found.deviceDescs.push_back(g_USBPortInfo[p].deviceDesc);
    if (g_USBPortInfo[p].connected) found.connectedPorts.push_back(p + 1);
  }
  for (int32_t j = 0; j < found.deviceCount; ++j) {
    const DevInfoEntry& entry = result.DevInfo[static_cast<size_t>(j)];
    found.paths.push_back(entry.deviceInterfaceDetailData.DevicePath);
    found.parents.push_back(entry.deviceInstanceId);
    // Port numbers start at 1, so 0 can mean no tie, and a nonzero value ends the search. The
    // descriptor is lowered first because the instance IDs are in lower case.
    int tied = 0;
    for (int p = 0; p < recorded && !tied; ++p)
      if (g_USBPortInfo[p].connected && !entry.deviceInstanceId.empty() &&
          AsciiLower(g_USBPortInfo[p].deviceDesc) == entry.deviceInstanceId)
        tied = p + 1;
    found.tiedPorts.push_back(tied);
  }
  return found;
}

}  // namespace sysfstest
