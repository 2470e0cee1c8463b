// The SMART report read from the built-in machine's drives through their
// bridges, compared with the expected sections.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/registry.h"
#include "tests/support/test_files.h"
#include "tests/window/report_drive.h"
#include "reports/report_files.h"
#include "sim/scenario.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_files.h"
#include "transport/bridge_tunnel.h"
#include "window/main_form_layout.h"
#include "reports/report_files.h"
#include "window/smart_tab.h"

namespace {

namespace fs = std::filesystem;

// Ties the built-in machine's USB drive with that serial number to a drive
// object, as the scan does.
void TieDrive(Drive& drive, simplatform::SimBackend& sim, const std::string& serial, uint8_t chipType) {
  testsupport::TieDrive(drive, testsupport::DiskOf(sim.Machine(), serial).interfacePath, chipType);
}

struct DriveCase {
  const char* serial;
  int portIndex;
  uint8_t chipType;
  const char* customizeVersion;
  const char* expected;  // fixture with both sections as the file holds them
};

class SmartReportOnDrives : public ::testing::TestWithParam<DriveCase> {};

TEST_P(SmartReportOnDrives, FillsTheTabAndWritesBothSections) {
  const DriveCase& c = GetParam();
  testsupport::ScopedSimBackend sim(sim::BuiltinMachine());
  Drive drive(static_cast<uint8_t>(c.portIndex), *sim);
  TieDrive(drive, *sim, c.serial, c.chipType);
  const reporttest::SaveSession save(1, "S");
  ui::MainFormLayout form;
  std::vector<uint8_t> buffer(0x40000, 0);
  ShowSMARTInfo(form, drive, save.Refresh(), buffer.data(), c.customizeVersion);
  testsupport::ExpectFixture(save.Written(), fs::path(VELMAR_FIXTURES) / c.expected);
  EXPECT_EQ(form.SmartInfoMemo.Lines()[1].rfind("Composite Temperature : ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(BuiltinDrives, SmartReportOnDrives,
                         ::testing::Values(DriveCase{"DD564198838E3", 1, 1, "0031", "smart_jm583_port2.txt"},
                                           DriveCase{"ASM000000000003DF", 2, 2, "0003", "smart_asm2362_port3.txt"},
                                           DriveCase{"DD564198838F7", 7, 1, "0101", "smart_jm583_port8.txt"}));

TEST(SmartReport, LogsThatCannotBeReadLeaveTheirPartOut) {
  struct Case {
    int failingRequest;  // the JM583 moves each log in two requests: command, then data
    bool standard, vendor;
  };
  for (Case c : {Case{2, false, false}, Case{4, true, false}}) {
    sim::Machine machine = sim::BuiltinMachine();
    machine.hostControllers[0].rootHub.ports[1].device->disk->faults.requests.push_back(
        sim::RequestFault{c.failingRequest, std::nullopt, 0, 31});
    testsupport::ScopedSimBackend sim(std::move(machine));
    Drive drive(1, *sim);
    TieDrive(drive, *sim, "DD564198838E3", 1);
    ui::MainFormLayout form;
    form.SmartStringGrid.SetCell(0, 3, "stale");
    std::vector<uint8_t> buffer(0x40000, 0);
    ShowSMARTInfo(form, drive, RefreshContext{}, buffer.data(), "0101");
    EXPECT_EQ(form.StandardSmartInfoStringGrid.Cell(1, 2) == "Composite Temperature", c.standard);
    EXPECT_EQ(form.SmartStringGrid.Cell(0, 3), "");  // cleared in every case
    EXPECT_EQ(form.SmartStringGrid.Cell(0, 0) == "ID", c.vendor);
    EXPECT_EQ(form.SmartInfoMemo.Lines().size(), c.standard ? 23u : 0u);
  }
}

}  // namespace
