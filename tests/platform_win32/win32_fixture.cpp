/*
 * Builds the machine, the emulated Windows calls over it and the backend over those, in that
 * order, then finds hub and disk through the backend's own listings.
 */
#include "tests/platform_win32/win32_fixture.h"

#include <vector>

#include "sim/scenario.h"

namespace win32test {

BuiltinWindows::BuiltinWindows() : machine_(sim::BuiltinMachine()) {
  machine_.Finalize();
  windows_ = std::make_unique<EmulatedWindows>(machine_);
  backend_ = std::make_unique<win32platform::Win32Backend>(*windows_);
}

platform::Handle BuiltinWindows::OpenRootHub() {
  std::vector<platform::InterfaceEntry> hubs;
  EXPECT_TRUE(backend_->ListHubInterfaces(hubs));
  uint32_t lastError = 0;
  // An empty list yields the invalid handle, so the test records a failure instead of reading
  // hubs[0].
  platform::Handle hub = hubs.empty() ? platform::kInvalidHandle : backend_->OpenHub(hubs[0].path, lastError);
  EXPECT_NE(hub, platform::kInvalidHandle);
  return hub;
}

std::string BuiltinWindows::FirstDiskPath() {
  std::vector<platform::InterfaceEntry> disks;
  EXPECT_TRUE(backend_->ListDiskInterfaces(disks));
  return disks.empty() ? std::string() : disks[0].path;
}

}  // namespace win32test
