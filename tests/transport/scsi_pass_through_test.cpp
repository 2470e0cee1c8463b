/*
 * Runs the SCSI pass-through functions against a simulated USB drive and compares the return
 * value, the requests the simulator recorded and the trace text. Each test builds its own
 * OneDrive, so the recorded requests and faults start fresh. Faults go in through the describe
 * callback before the machine starts, except in the last test, which switches them between
 * commands. Captured trace text is compared whole, so a changed or extra line fails the test.
 */
#include <gtest/gtest.h>

#include "tests/transport/transport_fixture.h"
#include "transport/scsi_pass_through.h"
#include "transport/standard_commands.h"

namespace {

using transporttest::Bytes;
using transporttest::ExpectRequest;
using transporttest::FailKind;
using transporttest::kInstance;
using transporttest::OneDrive;

TEST(StandardCommands, SendTheirCdbsAndReadTheDrivesAnswers) {
  OneDrive drive(sim::BridgeKind::JM583);
  // The inquiry buffer's size reappears in the CDB: 40 bytes is 28h in byte 4.
  uint8_t inquiry[40] = {}, capacity[512] = {}, unused[1] = {};
  EXPECT_EQ(VC_STD_Inquiry(drive.Target(), inquiry), 1);
  EXPECT_EQ(VC_STD_TestUnitReady(drive.Target(), unused), 1);
  EXPECT_EQ(VC_STD_ReadCapacity(drive.Target(), capacity, 1), 1);

  const auto requests = drive.Requests();
  ASSERT_EQ(requests.size(), 3u);
  ExpectRequest(requests[0], Bytes({0x12, 0, 0, 0, 0x28, 0, 0, 0, 0, 0, 0, 0}), true, 40);
  // TEST UNIT READY is a write of no data.
  ExpectRequest(requests[1], Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false, 0);
  EXPECT_TRUE(requests[1].dataSent.empty());
  ExpectRequest(requests[2], Bytes({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, 512);

  // INQUIRY data holds the 8-byte vendor at offset 8 and the 16-byte product at offset 16, padded
  // with spaces and not null-terminated, so the string is built with an explicit length of 24.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 24), "ZR      VELMAR          ");
  // 1000215216 sectors: the last LBA is 3B9E12AFh, the block 512 bytes.
  EXPECT_EQ(Bytes({capacity[0], capacity[1], capacity[2], capacity[3], capacity[6], capacity[7]}),
            Bytes({0x3B, 0x9E, 0x12, 0xAF, 0x02, 0x00}));
}

// A return of 1 does not prove that a command ran: with bUSBDevice at 0 all three calls still give
// 1, and the empty request record shows that nothing was sent.
TEST(StandardCommands, AnInstanceThatIsNoUsbDriveSendsNothingAndSucceeds) {
  OneDrive drive(sim::BridgeKind::JM583);
  drive.Target().bUSBDevice = 0;
  uint8_t buffer[512] = {};
  EXPECT_EQ(VC_STD_Inquiry(drive.Target(), buffer), 1);
  EXPECT_EQ(VC_STD_TestUnitReady(drive.Target(), buffer), 1);
  EXPECT_EQ(VC_STD_ReadCapacity(drive.Target(), buffer, 1), 1);
  EXPECT_TRUE(drive.Requests().empty());
}

TEST(PassThrough, AOneByteReadTravelsAsTwoAndHandsBackTheFirst) {
  OneDrive drive(sim::BridgeKind::JM583);
  const uint8_t cdb[12] = {0x12, 0, 0, 0, 1};  // INQUIRY of one byte, in the standard commands' 12-byte CDB
  // EEh marks untouched bytes: the first must become 00h while the second must stay, which shows
  // that the extra byte fetched from the drive does not spill past the caller's one-byte length.
  uint8_t buffer[2] = {0xEE, 0xEE};
  uint32_t transferred = 0;
  EXPECT_EQ(ReadSCSICommandWithTimeOutValue(drive.Sim(), drive.Path(), cdb, 12, buffer, 1, transferred, 10), 1);

  const auto requests = drive.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].dataIn);
  EXPECT_EQ(requests[0].length, 2u);
  EXPECT_EQ(buffer[0], 0x00);  // peripheral device type: direct access
  EXPECT_EQ(buffer[1], 0xEE);
  EXPECT_EQ(transferred, 1u);  // the allocation length in the CDB is 1
}

// No form velmar sends writes a single byte (its smallest write is a 64-byte
// command block), so a one-byte write never reaches the drive.
TEST(PassThrough, AOneByteWriteIsRefusedBeforeTheDrive) {
  OneDrive drive(sim::BridgeKind::JM583);
  const uint8_t cdb[12] = {};
  const uint8_t byte = 0x5A;
  uint32_t transferred = 0;
  trace::Capture trace;
  EXPECT_EQ(WriteSCSICommandWithTimeOutValue(drive.Sim(), drive.Path(), cdb, 12, &byte, 1, transferred, 10), 0);
  EXPECT_EQ(trace.Text(),
            "Read-only guard: refused SCSI command 00h whose direction or length does not match its transfer\n");
  EXPECT_TRUE(drive.Requests().empty());
}

TEST(PassThrough, AWriteAnsweredWithAScsiStatusFails) {
  OneDrive drive(sim::BridgeKind::JM583, [](sim::Disk& disk) {
    disk.faults.requests.push_back(FailKind(sim::CdbKind::TestUnitReady, 0x02));
  });
  trace::Capture trace;
  uint8_t buffer[1] = {};
  // The request itself completes, so the traced last error is 0 and the SCSI status alone makes it
  // fail. ScsiCdbPassThrough traces -2, but VC_STD_TestUnitReady returns 2, a positive value.
  EXPECT_EQ(VC_STD_TestUnitReady(drive.Target(), buffer), 2);
  EXPECT_EQ(trace.Text(),
            "SCSI Status Fail = 2\n"
            "LastError(WriteSCSICommandWithTimeOutValue)[0] = 0\n"
            "ScsiCdbPassThrough -2 \r\n");
}

// Unlike a write, a read gives 1 and traces nothing when the drive reports a status, so its
// success does not vouch for the data in the buffer.
TEST(PassThrough, AReadAnsweredWithAScsiStatusStillSucceeds) {
  OneDrive drive(sim::BridgeKind::JM583, [](sim::Disk& disk) {
    disk.faults.requests.push_back(FailKind(sim::CdbKind::Inquiry, 0x02));
  });
  trace::Capture trace;
  uint8_t buffer[40] = {};
  EXPECT_EQ(VC_STD_Inquiry(drive.Target(), buffer), 1);
  // Confirms that the fault was applied; without this the test would also pass on a healthy drive.
  EXPECT_EQ(drive.Requests().at(0).scsiStatus, 0x02);
  EXPECT_EQ(trace.Text(), "");
}

// One direction of the failing request. The trace field holds just the first expected line, as the
// test appends the closing one that both directions share.
struct FailedRequestCase {
  const char* name;
  bool read;
  const char* trace;
};

void PrintTo(const FailedRequestCase& c, std::ostream* os) { *os << c.name; }

class FailedRequest : public ::testing::TestWithParam<FailedRequestCase> {};

TEST_P(FailedRequest, TracesTheErrorCodeAndGivesMinusTwo) {
  OneDrive drive(sim::BridgeKind::JM583, [](sim::Disk& disk) {
    // No kind is set, so the same rule hits both the INQUIRY and the TEST UNIT READY case.
    sim::RequestFault fault;
    fault.lastError = 1117;
    disk.faults.requests.push_back(fault);
  });
  trace::Capture trace;
  uint8_t buffer[40] = {};
  const bool read = GetParam().read;
  const uint8_t inquiry[12] = {0x12, 0, 0, 0, 40}, testUnitReady[12] = {};
  const uint8_t* cdb = read ? inquiry : testUnitReady;
  EXPECT_EQ(ScsiCdbPassThrough(drive.Target(), read, cdb, 12, buffer, read ? 40 : 0), -2);
  EXPECT_EQ(trace.Text(), std::string(GetParam().trace) + "ScsiCdbPassThrough -2 \r\n");
}

INSTANTIATE_TEST_SUITE_P(
    PassThrough, FailedRequest,
    ::testing::Values(FailedRequestCase{"Read", true, "LastError(ReadSCSICommandWithTimeOutValue)[1] = 1117\r\n"},
                      FailedRequestCase{"Write", false, "LastError(WriteSCSICommandWithTimeOutValue)[1] = 1117\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PassThrough, ADriveWithoutADevicePathSendsNothingAndGivesMinusOne) {
  OneDrive drive(sim::BridgeKind::JM583);
  const uint8_t cdb[12] = {0x12, 0, 0, 0, 40};
  uint8_t buffer[40] = {};
  Drive untied(1, drive.Sim());  // never tied to a disk
  drive.Target().SetDevicePath(std::string());  // its port lost its disk
  // Both ways of having no path must give the same result. The traced value is 0 although the call
  // returns -1. A new Capture per pass keeps the two targets' texts apart.
  for (Drive* target : {&untied, &drive.Target()}) {
    trace::Capture trace;
    EXPECT_EQ(ScsiCdbPassThrough(*target, 1, cdb, 12, buffer, 40), -1);
    EXPECT_EQ(trace.Text(), "ScsiCdbPassThrough 0 \r\n");
  }
  EXPECT_TRUE(drive.Requests().empty());
}

TEST(PassThrough, APathThatDoesNotOpenGivesMinusTwo) {
  OneDrive drive(sim::BridgeKind::JM583, [](sim::Disk& disk) { disk.faults.vanished = true; });
  const uint8_t inquiry[12] = {0x12, 0, 0, 0, 40}, testUnitReady[12] = {};
  uint8_t buffer[40] = {};
  {
    trace::Capture trace;
    EXPECT_EQ(ScsiCdbPassThrough(drive.Target(), 1, inquiry, 12, buffer, 40), -2);
    EXPECT_EQ(trace.Text(), "ReadSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = " + drive.Path() +
                                "\r\nScsiCdbPassThrough -2 \r\n");
  }
  {
    trace::Capture trace;
    EXPECT_EQ(ScsiCdbPassThrough(drive.Target(), 0, testUnitReady, 12, buffer, 0), -2);
    EXPECT_EQ(trace.Text(), "WriteSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = " + drive.Path() +
                                "\r\nScsiCdbPassThrough -2 \r\n");
  }
  const auto requests = drive.Requests();
  // Unlike a missing path, a path that fails to open is still recorded, once per attempt, with
  // opened false.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].opened);
}

}  // namespace

namespace {

// A drive that stops answering: three time-outs in a row and nothing more is
// sent to it, each command failing at once with a line of its own, until it
// is tried again. An answer between time-outs breaks the run.
TEST(PassThrough, ADriveThatTimesOutThreeTimesInARowGetsNothingMoreUntilTriedAgain) {
  OneDrive drive(sim::BridgeKind::JM583);
  // A reference to the live disk's faults, so the assignments below take effect between commands:
  // 1 makes the drive stall, 0 lets it answer again.
  sim::DiskFaults& faults = drive.Sim().Drives().Find(drive.Path())->Description().faults;
  const uint8_t testUnitReady[12] = {};
  uint8_t none[1] = {};
  auto send = [&] { return ScsiCdbPassThrough(drive.Target(), 0, testUnitReady, 12, none, 0); };
  auto sent = [&] { return drive.Requests().size(); };

  faults.stallFromRequest = 1;
  EXPECT_EQ(send(), -2);
  EXPECT_EQ(send(), -2);
  faults.stallFromRequest = 0;
  EXPECT_EQ(send(), 1);  // it answered: the two time-outs before no longer count
  faults.stallFromRequest = 1;
  EXPECT_EQ(send(), -2);
  EXPECT_EQ(send(), -2);
  EXPECT_FALSE(DriveStoppedAnswering(drive.Target()));
  // Read after four failures, so the check below counts two more: the third time-out in the run
  // and the command that is not sent.
  const uint64_t failedBefore = FailedCommandCount(drive.Target());
  {
    trace::Capture trace;
    EXPECT_EQ(send(), -2);
    EXPECT_EQ(trace.Text(), "LastError(WriteSCSICommandWithTimeOutValue)[1] = 121\r\n"
                            "######### - [0] 3 time-outs in a row: nothing more is sent to the drive\n"
                            "ScsiCdbPassThrough -2 \r\n");
  }
  EXPECT_TRUE(DriveStoppedAnswering(drive.Target()));
  // Two time-outs, one answer, two time-outs and one more make six requests; the five that timed
  // out account for all the simulated time.
  EXPECT_EQ(sent(), 6u);
  EXPECT_EQ(drive.Sim().ElapsedMs(), 5u * kScsiTimeOutSeconds * 1000);

  // The drive would answer again from here, so the next failure comes from the remembered stop
  // alone.
  faults.stallFromRequest = 0;
  {
    trace::Capture trace;
    EXPECT_EQ(send(), -2);
    EXPECT_EQ(trace.Text(), "######### - [0] stopped answering: SCSI command 00h not sent\n");
  }
  EXPECT_EQ(sent(), 6u);
  EXPECT_EQ(FailedCommandCount(drive.Target()), failedBefore + 2);
  EXPECT_EQ(drive.Sim().ElapsedMs(), 5u * kScsiTimeOutSeconds * 1000);  // a command not sent costs nothing

  // Trying again clears the stop without sending anything: the count goes from 6 to 7 with the one
  // send that follows.
  TryDriveAgain(drive.Target());
  EXPECT_FALSE(DriveStoppedAnswering(drive.Target()));
  EXPECT_EQ(send(), 1);
  EXPECT_EQ(sent(), 7u);
}

}  // namespace
