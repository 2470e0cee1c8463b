/*
 * Checks how VP_GetBridgeChipType finds out which bridge a simulated drive sits behind. Each test
 * sets a chip type by hand, makes the call, then compares the returned code, the drive's
 * ucChipType, the kinds of CDB the drive recorded and the trace text. The first table lets the
 * three standard commands succeed and follows the JM583 trial and, where that gives nothing, the
 * ASM2362 trial. The second makes one standard command fail and expects the call to stop there.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/transport/transport_fixture.h"
#include "transport/bridge_identify.h"
#include "transport/bridge_tunnel.h"

namespace {

using transporttest::FailKind;
using transporttest::kInstance;
using transporttest::OneDrive;
using Kind = sim::CdbKind;

// The order counts: the first table's request lists start with these three, and the failure test
// cuts the list just after the kind that fails.
const std::vector<Kind> kStandard = {Kind::Inquiry, Kind::TestUnitReady, Kind::ReadCapacity};

std::vector<Kind> StandardThen(std::initializer_list<Kind> tunnel) {
  std::vector<Kind> kinds = kStandard;
  kinds.insert(kinds.end(), tunnel);
  return kinds;
}

struct IdentifyCase {
  const char* name;
  sim::BridgeKind bridge;
  // Changes the simulated disk for the case; cases that need no change leave it empty.
  std::function<void(sim::Disk&)> describe;
  uint32_t code;
  std::vector<Kind> requests;
  const char* line;  // the identification's own line, or nullptr
};

void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.name; }

class BridgeIdentification : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(BridgeIdentification, TriesJm583ThenAsm2362) {
  const IdentifyCase& c = GetParam();
  OneDrive drive(c.bridge, c.describe);
  // With ucChipType set beforehand, the check below sees what the call itself wrote.
  AssignBridge(drive.Target(), 7);  // whatever the last scan left
  trace::Capture trace;
  EXPECT_EQ(VP_GetBridgeChipType(drive.Target()), c.code);
  EXPECT_EQ(drive.Target().ucChipType, ChipTypeOfBridgeCode(c.code));
  // Whole lists are compared, so an extra retry, a missing request or a changed order fails the
  // case.
  EXPECT_EQ(drive.Kinds(), c.requests);
  if (c.line) {
    EXPECT_EQ(testsupport::CountOf(trace.Text(), c.line), 1u);
  }
  // Counting the bare prefix as well catches a line that names the other chip; cases without a
  // line must have none.
  EXPECT_EQ(testsupport::CountOf(trace.Text(), "CHIP_TYPE_"), c.line ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, BridgeIdentification,
    ::testing::Values(
        // A JM583 answers the first trial: no ASM2362 CDB is sent.
        IdentifyCase{"JM583", sim::BridgeKind::JM583, {}, 0x1000, StandardThen({Kind::JmPayload, Kind::JmDataIn}),
                     "######### - CHIP_TYPE_JM583\n"},
        // An ASM2362 refuses the JM583 payload twice (the dispatcher's retry).
        IdentifyCase{"ASM2362", sim::BridgeKind::ASM2362, {}, 0x2000,
                     StandardThen({Kind::JmPayload, Kind::JmPayload, Kind::AsmCommandBlock, Kind::AsmDataIn}),
                     "######### - CHIP_TYPE_ASM2362\n"},
        // A bridge that passes both protocols but hands back zeros: one
        // exchange each, no retry after a transfer that succeeded.
        IdentifyCase{"AllZeroBothWays", sim::BridgeKind::JM583,
                     [](sim::Disk& disk) { disk.faults.silentBridge = true; }, 0,
                     StandardThen({Kind::JmPayload, Kind::JmDataIn, Kind::AsmCommandBlock, Kind::AsmDataIn}), nullptr},
        IdentifyCase{"JM583WithAllZeroIdentify", sim::BridgeKind::JM583,
                     [](sim::Disk& disk) { disk.controller.allZeroIdentify = true; }, 0,
                     StandardThen({Kind::JmPayload, Kind::JmDataIn, Kind::AsmCommandBlock, Kind::AsmCommandBlock}),
                     nullptr},
        IdentifyCase{"NoBridge", sim::BridgeKind::None, {}, 0,
                     StandardThen({Kind::JmPayload, Kind::JmPayload, Kind::AsmCommandBlock, Kind::AsmCommandBlock}),
                     nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct StandardFailureCase {
  const char* name;
  Kind failing;
  const char* line;  // nullptr: no line of the identification's own
};

void PrintTo(const StandardFailureCase& c, std::ostream* os) { *os << c.name; }

class StandardCommandFailure : public ::testing::TestWithParam<StandardFailureCase> {};

TEST_P(StandardCommandFailure, GivesZeroWithoutIdentifyAndKeepsTheChipType) {
  OneDrive drive(sim::BridgeKind::ASM2362, [](sim::Disk& disk) {
    // GetParam() is a static member, so the lambda needs no capture to reach it.
    disk.faults.requests.push_back(FailKind(GetParam().failing));
  });
  AssignBridge(drive.Target(), 2);
  trace::Capture trace;
  EXPECT_EQ(VP_GetBridgeChipType(drive.Target()), 0u);
  EXPECT_EQ(drive.Target().ucChipType, 2);
  const std::vector<Kind> kinds = drive.Kinds();
  const auto failing = std::find(kStandard.begin(), kStandard.end(), GetParam().failing);
  // failing + 1 makes the range include the failing command: for TestUnitReady the list is
  // Inquiry, TestUnitReady. The failing kind must be one of kStandard, or find would return end().
  EXPECT_EQ(kinds, std::vector<Kind>(kStandard.begin(), failing + 1));
  const std::string text = trace.Text();
  EXPECT_EQ(testsupport::CountOf(text, "VC_STD_"), GetParam().line ? 1u : 0u);
  if (GetParam().line) {
    EXPECT_EQ(testsupport::CountOf(text, GetParam().line), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StandardCommandFailure,
    ::testing::Values(StandardFailureCase{"Inquiry", Kind::Inquiry, nullptr},
                      StandardFailureCase{"TestUnitReady", Kind::TestUnitReady, "VC_STD_TestUnitReady Fail\n"},
                      StandardFailureCase{"ReadCapacity", Kind::ReadCapacity, "VC_STD_ReadCapacity Fail\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
