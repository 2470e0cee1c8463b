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
    : backend_(OptionsFor(tree)), previous_(platform::Install(&backend_)) {
  ClearRegistry();
}

ScopedLinuxBackend::~ScopedLinuxBackend() {
  platform::Install(previous_);
  ClearRegistry();
}

Discovery Discover() {
  Discovery found;
  found.deviceCount = DiscoverDevices(&found.failed);
  found.totalPorts = TotalUSBPortCount;
  const int recorded = RecordedPortCount(TotalUSBPortCount);
  for (int p = 0; p < recorded; ++p) {
    found.deviceDescs.push_back(g_USBPortInfo[p].deviceDesc);
    if (g_USBPortInfo[p].connected) found.connectedPorts.push_back(p + 1);
  }
  for (int32_t j = 0; j < found.deviceCount; ++j) {
    const DevInfoEntry& entry = gJMGlobal.DevInfo[j];
    found.paths.push_back(entry.deviceInterfaceDetailData.DevicePath);
    found.parents.push_back(entry.deviceInstanceId);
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
