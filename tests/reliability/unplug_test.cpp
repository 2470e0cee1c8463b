// A drive pulled out at each stage of the work: during a refresh, during the
// worker's bad block pass, during its UART pass, during a save pass. Nothing
// crashes or hangs, the other drives' files are complete, and the read-only
// guard refuses nothing.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/scenario.h"
#include "tests/reliability/save_run.h"
#include "tests/support/request_check.h"
#include "tests/window/main_form_fixture.h"
#include "transport/read_only_guard.h"

namespace {

using reliability::SaveRun;

const std::string kFirstDrive = "1_ZR22110A00013A42(0)/";
const std::string kSecondDrive = "2_ZR22090B00007C15(0)/";

struct Stage {
  const char* name;
  uint8_t subOpcode;  // the first command of the stage
};

class PulledDuringSave : public ::testing::TestWithParam<Stage> {};

// The first drive disappears at the first command of a stage of its save:
// the erase counts of its refresh, the bad unit lists of its worker's bad
// block pass, the first chunk of its UART pass.
TEST_P(PulledDuringSave, LeavesTheOtherDrivesFilesCompleteAndSaysSo) {
  static const SaveRun clean = reliability::RunSave(sim::BuiltinMachine(), nullptr, "the clean run");
  ASSERT_EQ(clean.status, 0);
  const std::string path = reliability::FirstDrivePath(clean);
  ASSERT_FALSE(path.empty());
  const int at = reliability::FirstVendorRequest(clean.requests, path, GetParam().subOpcode);
  ASSERT_GT(at, 0);
  const SaveRun run = reliability::RunSave(
      sim::BuiltinMachine(),
      [&](simplatform::SimBackend& backend) { backend.Drives().Find(path)->Description().faults.vanishAtRequest = at; },
      std::string("pulled during ") + GetParam().name);
  EXPECT_EQ(run.status, 1) << run.messages;
  EXPECT_EQ(run.refused, 0u);
  EXPECT_EQ(run.disallowed, std::vector<std::string>{});
  EXPECT_EQ(run.FilesUnder(kSecondDrive), clean.FilesUnder(kSecondDrive));
  EXPECT_EQ(run.FilesUnder("3_"), clean.FilesUnder("3_"));
  // What the drive gave before it went stays written.
  const auto pulled = run.FilesUnder(kFirstDrive);
  ASSERT_EQ(pulled.size(), 2u);
  for (const auto& [name, bytes] : pulled) EXPECT_EQ(clean.files.at(name).rfind(bytes.substr(0, 200), 0), 0u) << name;
}

INSTANTIATE_TEST_SUITE_P(Stages, PulledDuringSave,
                         ::testing::Values(Stage{"the refresh", 0x01}, Stage{"the bad block pass", 0x00},
                                           Stage{"the UART pass", 0x21}),
                         [](const auto& info) { return std::to_string(info.index); });

// Selected in the window, the drive goes 20 requests into its refresh, just
// after its parameter readout: the reports after it stay empty, the worker
// says the UART log could not be read, and the other drive still refreshes
// completely.
TEST(PulledDuringRefresh, TheNextDriveStillRefreshes) {
  using mainformtest::DrivePort;
  using mainformtest::FormOnMachine;
  using mainformtest::Scenario;
  FormOnMachine m(Scenario({DrivePort("A", R"("serial":"SA")"), DrivePort("B", R"("serial":"SB")", "ASM2362")}));
  m.form.FormShow();
  ASSERT_EQ(m.form.Registry().g_ListedDeviceCount(), 2);
  const uint64_t refused = RefusedCommandCount();
  const std::string path = m.form.PortDrive(static_cast<uint8_t>(m.form.Registry().g_ListedPortIndex[0])).DevicePath();
  sim::Drive* drive = m.sim->Drives().Find(path);
  ASSERT_NE(drive, nullptr);
  int sent = 0;
  for (const sim::RecordedRequest& request : m.sim->Drives().Requests()) sent += request.opened && request.path == path;
  drive->Description().faults.vanishAtRequest = sent + 20;
  m.form.DeviceListViewSelectItem(0, true);
  m.form.WaitForWorkers();
  EXPECT_EQ(m.layout().DeviceInfoMemo.Lines().size(), 24u);  // Identify came before
  EXPECT_TRUE(m.layout().EraseCountMemo.Lines().empty());
  EXPECT_EQ(m.view.messages, std::vector<std::string>{"FAIL!!! VC_SYS_GetUartLog Fail!."});

  m.view.messages.clear();
  m.form.DeviceListViewSelectItem(0, false);
  m.form.DeviceListViewSelectItem(1, true);
  m.form.WaitForWorkers();
  EXPECT_TRUE(m.view.messages.empty());
  EXPECT_EQ(m.layout().DeviceInfoMemo.Lines().size(), 24u);
  EXPECT_NE(m.layout().UartLogMemo.Text().find("NO UART LOG INFO!"), std::string::npos);
  EXPECT_EQ(RefusedCommandCount(), refused);
  EXPECT_EQ(testsupport::DisallowedRequests(m.sim->Drives().Requests()), std::vector<std::string>{});
}

}  // namespace
