// A drive that stops answering in the middle of a save pass of the built-in
// machine: after three time-outs in a row nothing more is sent to it, the
// pass goes on with the other drives, and its end names the drive.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/reliability/save_run.h"
#include "sim/scenario.h"
#include "tests/support/sim_fixture.h"

namespace {

using reliability::SaveRun;

const std::string kStalledDrive = "1_ZR22110A00013A42(0)/";
constexpr uint64_t kTimeOutMs = 10000;

struct Stage {
  const char* name;
  uint8_t subOpcode;  // the vendor command the drive stops answering at
  int timeOuts;       // the requests that wait out their time-out before the drive's work ends
};

void PrintTo(const Stage& stage, std::ostream* os) { *os << stage.name; }

class StalledDuringSave : public ::testing::TestWithParam<Stage> {};

TEST_P(StalledDuringSave, GivesUpOnTheDriveAfterThreeTimeOutsAndNamesIt) {
  static const SaveRun clean = reliability::RunSave(sim::BuiltinMachine(), nullptr, "the clean run");
  ASSERT_EQ(clean.status, 0) << clean.messages;
  const std::string path = reliability::FirstDrivePath(clean);
  const int at = reliability::FirstVendorRequest(clean.requests, path, GetParam().subOpcode);
  ASSERT_GT(at, 0);
  const SaveRun run = reliability::RunSave(
      sim::BuiltinMachine(),
      [&](simplatform::SimBackend& backend) { backend.Drives().Find(path)->Description().faults.stallFromRequest = at; },
      std::string("stalled during ") + GetParam().name);

  EXPECT_EQ(run.status, 1) << run.messages;
  EXPECT_NE(run.messages.find("The drive PhyN 1 (serial number ZR22110A00013A42) stopped answering"),
            std::string::npos)
      << run.messages;
  // At most three requests waited out their time-out, nothing was sent after
  // them, and after the third each command skipped left its own line. (A
  // failed read ends the bad block and UART passes before that.)
  int stalled = 0, sent = 0;
  for (const sim::RecordedRequest& request : run.requests) {
    if (request.path != path) continue;
    ++sent;
    stalled += request.timedOut;
  }
  EXPECT_EQ(stalled, GetParam().timeOuts);
  EXPECT_EQ(sent, at + stalled - 1);
  const bool givenUp = stalled == 3;
  EXPECT_EQ(testsupport::CountOf(run.trace, "time-outs in a row: nothing more is sent to the drive\n"), givenUp ? 1u : 0u);
  EXPECT_EQ(testsupport::CountOf(run.trace, "stopped answering: SCSI command") > 0, givenUp);
  // The other drives' files are those of a clean run.
  for (const std::string other : {"2_ZR22090B00007C15(0)/", "3_(0)/"}) {
    EXPECT_FALSE(clean.FilesUnder(other).empty());
    EXPECT_EQ(run.FilesUnder(other), clean.FilesUnder(other)) << other;
  }
  EXPECT_EQ(run.FilesUnder(kStalledDrive).size(), 2u);
  // The three time-outs are what the stall cost, less the work not done.
  EXPECT_LT(run.elapsedMs, clean.elapsedMs + 3 * kTimeOutMs);
  EXPECT_GE(run.elapsedMs, stalled * kTimeOutMs);
  EXPECT_EQ(run.refused, 0u);
  EXPECT_EQ(run.disallowed, std::vector<std::string>{});
  std::printf("stalled during %s at its request %d: %d time-out(s), the save took %llu ms of the simulated clock, "
              "a clean one %llu ms\n",
              GetParam().name, at, stalled, static_cast<unsigned long long>(run.elapsedMs),
              static_cast<unsigned long long>(clean.elapsedMs));
}

// The erase counts of its refresh, the bad unit lists of its worker's bad
// block pass, the first chunk of its UART pass.
INSTANTIATE_TEST_SUITE_P(Stages, StalledDuringSave,
                         ::testing::Values(Stage{"the refresh", 0x01, 3}, Stage{"the bad block pass", 0x00, 2},
                                           Stage{"the UART pass", 0x21, 1}),
                         [](const auto& info) { return std::to_string(info.index); });

// The window's save pass, one drive after another (save --jobs 1): the drive
// that stopped answering is named at the end of the pass, after the message
// of a drive read later, and the pass waits for each drive's worker.
TEST(StalledDuringSaveOneAfterAnother, NamesTheDriveAtTheEndOfThePass) {
  const SaveRun clean = reliability::RunSave(sim::BuiltinMachine(), nullptr, "the clean run, one after another", 1);
  ASSERT_EQ(clean.status, 0) << clean.messages;
  const std::string path = reliability::FirstDrivePath(clean);
  const int at = reliability::FirstVendorRequest(clean.requests, path, 0x01);
  ASSERT_GT(at, 0);
  const SaveRun run = reliability::RunSave(
      sim::BuiltinMachine(),
      [&](simplatform::SimBackend& backend) { backend.Drives().Find(path)->Description().faults.stallFromRequest = at; },
      "stalled, one after another", 1);

  EXPECT_EQ(run.status, 1) << run.messages;
  const std::string loader = "FAIL!!! The SSD doesn't run on system mode now.\n";
  const std::string stopped = "The drive PhyN 1 (serial number ZR22110A00013A42) stopped answering";
  ASSERT_EQ(clean.messages, loader);
  // Its own messages as they came, the later drive's, then its stopping: the last message of the pass.
  const size_t loaderAt = run.messages.find(loader), stoppedAt = run.messages.find(stopped);
  ASSERT_NE(stoppedAt, std::string::npos) << run.messages;
  EXPECT_NE(loaderAt, std::string::npos) << run.messages;
  EXPECT_LT(loaderAt, stoppedAt) << run.messages;
  EXPECT_EQ(run.messages.find('\n', stoppedAt), run.messages.size() - 1) << run.messages;
  for (const std::string line : {"count = 2\n", "thread(0) Wait start!\n", "thread(0) Wait End!\n",
                                 "thread(1) Wait start!\n", "thread(1) Wait End!\n"})
    EXPECT_EQ(testsupport::CountOf(run.trace, line), 1u) << line;
  EXPECT_EQ(testsupport::CountOf(run.trace, "thread(2) Wait"), 0u);
  EXPECT_EQ(run.FilesUnder("2_ZR22090B00007C15(0)/"), clean.FilesUnder("2_ZR22090B00007C15(0)/"));
}

}  // namespace
