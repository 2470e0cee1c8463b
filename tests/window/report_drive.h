#pragma once
// The built-in machine's vendor drives as the reports meet them: tied to a
// drive object as the scan ties them, in vendor-command mode, parameters read;
// save mode into a fresh folder; and the expected files of the reports.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controller/drive_context.h"
#include "sim/machine.h"
#include "sim/scenario.h"
#include "tests/support/save_folder.h"
#include "tests/support/sim_fixture.h"
#include "reports/report_files.h"

namespace reporttest {

struct BuiltinDrive {
  const char* serial;
  uint8_t instance;
  uint8_t chipType;
  const char* stem;  // names its expected files
};
// 4 channels, 2 banks, 2 dies per CE, 2 planes, customize "0031".
inline constexpr BuiltinDrive kJm583{"DD564198838E3", 1, 1, "jm583_port2"};
// 8 channels, 1 bank, 1 die per CE, 4 planes, customize "0003".
inline constexpr BuiltinDrive kAsm2362{"ASM000000000003DF", 2, 2, "asm2362_port3"};

// The disk of the machine's USB device with that serial number.
sim::Disk& DiskOf(sim::Machine& machine, const std::string& serial);

// A built-in drive ready for the reports, a drive object of its own with
// fresh tables and the parameter records read from it, as the refresh has them.
class DriveSession {
public:
  explicit DriveSession(const BuiltinDrive& drive, sim::Machine machine = sim::BuiltinMachine());
  // The drive object, on the built-in drive's port index.
  Drive& Target() { return *drive_; }
  // The drive's context, its parameter records read.
  DriveContext& Context() { return context_; }
  uint8_t* Buffer() { return buffer_.data(); }
  simplatform::SimBackend& Sim() { return *sim_; }
  // The drive's description; its vendor faults and reply patches act at once.
  sim::Disk& Disk();

private:
  testsupport::ScopedSimBackend sim_;
  std::string serial_;
  std::unique_ptr<Drive> drive_;
  DriveContext context_;
  std::vector<uint8_t> buffer_;
};

// Save mode for the life of the object, with the drive's folder and both
// files made in a fresh folder.
class SaveSession {
public:
  explicit SaveSession(int32_t driveNumber = 1, const char* serial = "SN0001");
  ~SaveSession();
  std::filesystem::path Root() const { return root_.path(); }
  // The save state of a refresh in the pass, its files made.
  const RefreshContext& Refresh() const { return refresh_; }
  // The system information file as written so far.
  std::string Written() const;

private:
  testsupport::TempFolder root_{"velmar_reports"};
  testsupport::FixedClock clock_;
  RefreshContext refresh_;
};

// Expects text to equal the file under tests/fixtures (see
// testsupport::ExpectFixture).
void ExpectFixture(const std::string& text, const std::string& fixture);

}  // namespace reporttest
