#include "tests/ui/report_drive.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "foundation/registry.h"
#include "sim/scenario.h"
#include "tests/support/test_files.h"
#include "transport/bridge_tunnel.h"
#include "vendor_protocol/vendor_enable.h"

namespace reporttest {

namespace fs = std::filesystem;

sim::Disk& DiskOf(sim::Machine& machine, const std::string& serial) {
  sim::Disk* found = nullptr;
  for (sim::HostController& controller : machine.hostControllers) {
    sim::ForEachHub(controller.rootHub, 0, [&](sim::Hub& hub, int) {
      for (sim::Port& port : hub.ports)
        if (port.device && port.device->serial == serial && port.device->disk) found = &*port.device->disk;
    });
  }
  if (!found) throw std::runtime_error("no disk with serial " + serial);
  return *found;
}

DriveSession::DriveSession(const BuiltinDrive& drive, sim::Machine machine)
    : sim_(std::move(machine)), serial_(drive.serial), instance_(drive.instance), buffer_(kWorkBufferSize, 0) {
  AP_FlashSet = {};
  AP_FwSet = {};
  AP_Variable = {};
  AllocateInstanceBuffers();
  ResetInstanceTables(instance_);
  ClearBadUnitMap(instance_);
  g_PortDevInfo[instance_].devicePath = Disk().interfacePath;
  AP_Instance[instance_].pDevicePath = &g_PortDevInfo[instance_].devicePath;
  AP_Instance[instance_].bUSBDevice = 1;
  AssignBridge(AP_Instance[instance_], drive.chipType);
  EXPECT_TRUE(VP_EnableVendorCmd(instance_));
  EXPECT_TRUE(VP_GetSSDParameter(instance_, buffer_.data()));
  std::fill(buffer_.begin(), buffer_.end(), 0);
}

sim::Disk& DriveSession::Disk() { return DiskOf(sim_->Machine(), serial_); }

SaveSession::SaveSession(int32_t driveNumber, const char* serial) {
  root_ = fs::path(::testing::TempDir()) /
          ("velmar_reports_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(root_);
  fs::create_directories(root_);
  previous_ = reportfiles::SetClock([] { return reportfiles::DateTimeTexts{"2026/12/16", "9:30:00"}; });
  g_bSaveMode = 1;
  EXPECT_TRUE(PrepareReportFiles(root_.string(), driveNumber, serial));
}

SaveSession::~SaveSession() {
  g_bSaveMode = 0;
  SystemInfoFilePath.clear();
  UARTlogfilepath.clear();
  reportfiles::SetClock(previous_);
  fs::remove_all(root_);
}

std::string SaveSession::Written() const { return testsupport::ReadFile(SystemInfoFilePath); }

void ExpectFixture(const std::string& text, const std::string& fixture) {
  const fs::path expected = fs::path(VELMAR_FIXTURES) / fixture;
  if (std::getenv("VELMAR_UPDATE_FIXTURES")) std::ofstream(expected, std::ios::binary) << text;
  EXPECT_EQ(text, testsupport::ReadFile(expected)) << fixture;
}

}  // namespace reporttest
