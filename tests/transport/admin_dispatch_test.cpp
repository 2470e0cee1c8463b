/*
 * Checks the calls above the bridge commands: whether a failed Identify or log page read is
 * repeated, and what GetPhysicalDriveNumber returns and traces. Each test builds a OneDrive on a
 * simulated bridge, where needed with a callback that puts faults or data on the disk, then makes
 * the call. The recorded CDB kinds then show how many attempts ran and how far each one got.
 */
#include <gtest/gtest.h>

#include "tests/transport/transport_fixture.h"
#include "transport/admin_dispatch.h"
#include "transport/drive_number.h"
#include "transport/standard_commands.h"

namespace {

using transporttest::FailKind;
using transporttest::kInstance;
using transporttest::OneDrive;
using Kind = sim::CdbKind;

TEST(IdentifyDispatch, RepeatsAFailedAttemptOnceAtOnce) {
  OneDrive drive(sim::BridgeKind::JM583, [](sim::Disk& disk) {
    sim::RequestFault first;
    // Only the first request fails, so the first attempt ends in its payload phase and the second
    // runs both phases: three requests, not four.
    first.request = 1;
    disk.faults.requests.push_back(first);
  });
  std::vector<uint8_t> buffer(4096, 0);
  trace::Capture trace;
  EXPECT_EQ(VC_STD_IdentifyCmd(drive.Target(), buffer.data(), 1), 1);
  EXPECT_EQ(drive.Kinds(), (std::vector<Kind>{Kind::JmPayload, Kind::JmPayload, Kind::JmDataIn}));
  EXPECT_EQ(testsupport::CountOf(trace.Text(), "######### - VC_Bridge_IdentifyCmd fail[0]!\n"), 1u);
  EXPECT_EQ(std::string(buffer.begin() + 24, buffer.begin() + 43), "ZR VELMAR SSD 512GB");
  // The second attempt follows without a wait.
  EXPECT_TRUE(drive.Sim().Sleeps().empty());
}

TEST(IdentifyDispatch, FailsAfterTwoFailedAttempts) {
  OneDrive drive(sim::BridgeKind::ASM2362, [](sim::Disk& disk) {
    // The fault goes by kind, not by request number, so it hits the second attempt too. Both get
    // their command block through and stop at the read, and no third attempt follows.
    disk.faults.requests.push_back(FailKind(Kind::AsmDataIn));
  });
  std::vector<uint8_t> buffer(4096, 0);
  EXPECT_EQ(VC_STD_IdentifyCmd(drive.Target(), buffer.data(), 1), 2);
  EXPECT_EQ(drive.Kinds(),
            (std::vector<Kind>{Kind::AsmCommandBlock, Kind::AsmDataIn, Kind::AsmCommandBlock, Kind::AsmDataIn}));
}

TEST(LogPageDispatch, DoesNotRepeatAFailure) {
  OneDrive drive(sim::BridgeKind::JM583, [](sim::Disk& disk) {
    disk.faults.requests.push_back(FailKind(Kind::JmDataIn));
  });
  std::vector<uint8_t> buffer(4096, 0);
  // Unlike Identify, the failed read is not followed by a second payload.
  EXPECT_EQ(GetLogPage(drive.Target(), buffer.data(), 0x02, 1024), 2);
  EXPECT_EQ(drive.Kinds(), (std::vector<Kind>{Kind::JmPayload, Kind::JmDataIn}));
}

TEST(LogPageDispatch, ReadsTheVendorLogs) {
  OneDrive drive(sim::BridgeKind::JM583, [](sim::Disk& disk) {
    // Stored low byte first: 52h at 128 and 5Ah at 129. The buffer starts as EEh, so the zero at
    // offset 0 shows that the log's unpatched bytes were copied as well.
    disk.controller.logPages[0xC1] = {sim::PatchLE(128, 0x5A52, 2)};
  });
  std::vector<uint8_t> buffer(4096, 0xEE);
  EXPECT_EQ(GetLogPage(drive.Target(), buffer.data(), 0xC1, 1024), 1);
  EXPECT_EQ(buffer[128] | buffer[129] << 8, 0x5A52);
  EXPECT_EQ(buffer[0], 0);
}

TEST(Dispatch, AnInstanceThatIsNoUsbDriveFailsWithoutIo) {
  OneDrive drive(sim::BridgeKind::JM583);
  // The drive would answer otherwise, so the failure comes from this flag alone, and the empty
  // record shows it is checked before a CDB goes out.
  drive.Target().bUSBDevice = 0;
  std::vector<uint8_t> buffer(4096, 0);
  EXPECT_EQ(VC_STD_IdentifyCmd(drive.Target(), buffer.data(), 1), 2);
  EXPECT_EQ(GetLogPage(drive.Target(), buffer.data(), 0x02, 1024), 2);
  EXPECT_TRUE(drive.Requests().empty());
}

struct DriveNumberCase {
  const char* name;
  std::function<void(sim::Disk&)> describe;
  int32_t number;
  std::string trace;  // "@" stands for the drive's path
};

// Lets a failing case show its name instead of the raw bytes of the struct.
void PrintTo(const DriveNumberCase& c, std::ostream* os) { *os << c.name; }

class DriveNumber : public ::testing::TestWithParam<DriveNumberCase> {};

TEST_P(DriveNumber, GivesTheNumberOrMinusOneWithOneLine) {
  OneDrive drive(sim::BridgeKind::JM583, GetParam().describe);
  trace::Capture trace;
  EXPECT_EQ(GetPhysicalDriveNumber(drive.Sim(), drive.Path()), GetParam().number);
  std::string expected = GetParam().trace;
  // The path is known only once the drive is built, so the expected line gets it here.
  if (size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, drive.Path());
  EXPECT_EQ(trace.Text(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DriveNumber,
    ::testing::Values(
        DriveNumberCase{"Number", [](sim::Disk& disk) { disk.deviceNumber = 3; }, 3,
                        "######### - diskNumber.DeviceNumber is 3\n"},
        DriveNumberCase{"PathDoesNotOpen", [](sim::Disk& disk) { disk.faults.vanished = true; }, -1,
                        "######### - INVALID_HANDLE_VALUE!\n"},
        DriveNumberCase{"QueryFails", [](sim::Disk& disk) { disk.faults.failDeviceNumber = true; }, -1,
                        "DeviceIoControl @ failed:1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
