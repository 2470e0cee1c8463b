/*
 * Builds the state that the report tests run against: one simulated drive tied to its instance
 * slot with vendor commands enabled, and a save pass with real files under a root folder. A
 * DriveSession clears shared globals and the instance's tables before it enables vendor commands
 * and reads the SSD parameters, so two sessions must not overlap. A SaveSession holds the global
 * save flag on for its lifetime and clears the flag and both file paths when it ends.
 */
#include "tests/ui/report_drive.h"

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

sim::Disk& DiskOf(sim::Machine& machine, const std::string& serial) { return testsupport::DiskOf(machine, serial); }

DriveSession::DriveSession(const BuiltinDrive& drive, sim::Machine machine)
    : sim_(std::move(machine)), serial_(drive.serial), instance_(drive.instance), buffer_(kWorkBufferSize, 0) {
  AP_FlashSet = {};
  AP_FwSet = {};
  AP_Variable = {};
  AllocateInstanceBuffers();
  ResetInstanceTables(instance_);
  ClearBadUnitMap(instance_);
  testsupport::TieDrive(instance_, Disk().interfacePath, drive.chipType);
  EXPECT_TRUE(VP_EnableVendorCmd(instance_));
  EXPECT_TRUE(VP_GetSSDParameter(instance_, buffer_.data()));
  // The parameter read was given this buffer too; zeroing it keeps those bytes out of what a test
  // finds there later.
  std::fill(buffer_.begin(), buffer_.end(), 0);
}

sim::Disk& DriveSession::Disk() { return DiskOf(sim_->Machine(), serial_); }

SaveSession::SaveSession(int32_t driveNumber, const char* serial) {
  g_bSaveMode = 1;
  EXPECT_TRUE(PrepareReportFiles(root_.str(), driveNumber, serial));
}

SaveSession::~SaveSession() {
  g_bSaveMode = 0;
  SystemInfoFilePath.clear();
  UARTlogfilepath.clear();
}

std::string SaveSession::Written() const { return testsupport::ReadFile(SystemInfoFilePath); }

void ExpectFixture(const std::string& text, const std::string& fixture) {
  testsupport::ExpectFixture(text, std::filesystem::path(VELMAR_FIXTURES) / fixture);
}

}  // namespace reporttest
