/*
 * Fixtures that bring a simulated built-in drive to the state the reports expect, and a save
 * folder to the state a save pass expects. DriveSession ties its drive object to the disk's
 * interface path, enters vendor-command mode and reads the parameters. SaveSession prepares the
 * files and reads back the unfinished part.
 */
#include "tests/window/report_drive.h"

#include <gtest/gtest.h>

#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "sim/scenario.h"
#include "tests/support/test_files.h"
#include "transport/bridge_tunnel.h"
#include "vendor_protocol/vendor_enable.h"

namespace reporttest {

namespace fs = std::filesystem;

sim::Disk& DiskOf(sim::Machine& machine, const std::string& serial) { return testsupport::DiskOf(machine, serial); }

DriveSession::DriveSession(const BuiltinDrive& drive, sim::Machine machine)
    : sim_(std::move(machine)),
      serial_(drive.serial),
      drive_(std::make_unique<Drive>(drive.instance, *sim_)),
      context_(*drive_),
      buffer_(kWorkBufferSize, 0) {
  testsupport::TieDrive(*drive_, Disk().interfacePath, drive.chipType);
  EXPECT_TRUE(VP_EnableVendorCmd(*drive_));
  EXPECT_TRUE(VP_GetSSDParameter(context_, buffer_.data()));
  // The parameter read shares this buffer, so it is zeroed again; a report then starts from zeros,
  // not from leftover reply bytes.
  std::fill(buffer_.begin(), buffer_.end(), 0);
}

sim::Disk& DriveSession::Disk() { return DiskOf(sim_->Machine(), serial_); }

SaveSession::SaveSession(int32_t driveNumber, const char* serial) {
  refresh_.saving = true;
  EXPECT_TRUE(PrepareReportFiles(root_.str(), driveNumber, serial, refresh_));
}

SaveSession::~SaveSession() = default;

// The pass has not ended: what it wrote is in the file's part.
std::string SaveSession::Written() const { return testsupport::ReadFile(reportfiles::PartName(refresh_.systemInfoFile)); }

void ExpectFixture(const std::string& text, const std::string& fixture) {
  testsupport::ExpectFixture(text, std::filesystem::path(VELMAR_FIXTURES) / fixture);
}

}  // namespace reporttest
