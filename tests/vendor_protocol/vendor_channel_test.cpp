/*
 * Checks the channel that vendor commands travel on: the enable that switches a controller to
 * vendor mode, and the exchange that sends a header in one phase and reads the reply in a second.
 * The main tests run on both bridges, since the JM583 takes a 512-byte payload where the ASM2362
 * takes a bare 64-byte command block. Each phase is two requests, a command and its execution or
 * data. The simulated drive records them, and faults are placed by request number, so the number
 * and order of requests are part of what is checked.
 */
#include <gtest/gtest.h>

#include "sim/nvme_controller.h"
#include "sim/vendor_controller.h"
#include "tests/vendor_protocol/vendor_fixture.h"
#include "transport/bridge_tunnel.h"
#include "vendor_protocol/vendor_enable.h"
#include "vendor_protocol/vendor_exchange.h"

namespace {

using transporttest::Bytes;
using transporttest::ExpectRequest;
using transporttest::kInstance;
using transporttest::OneDrive;
using vendortest::InVendorMode;
using vendortest::VendorLines;

const char* Name(sim::BridgeKind bridge) { return bridge == sim::BridgeKind::JM583 ? "JM583" : "ASM2362"; }

// Looks the controller up by device path, so a test sees the mode and stored header the simulator
// itself holds, apart from what the code under test reported. The path must name a drive of this
// simulation, since the result of Find is dereferenced at once.
sim::VendorController& ControllerOf(OneDrive& drive) {
  return drive.Sim().Drives().Find(drive.Path())->Controller().Vendor();
}

class Enable : public ::testing::TestWithParam<sim::BridgeKind> {};

// The enable command travels as a command block and an execution without
// data, and it is what switches the controller's mode on.
TEST_P(Enable, SendsTheEnableCommandAndExecutesItWithoutData) {
  OneDrive drive(GetParam());
  // Vendor mode must be off here, or the check after the enable would prove nothing.
  ASSERT_FALSE(ControllerOf(drive).VendorMode());
  trace::Capture trace;
  EXPECT_TRUE(VP_EnableVendorCmd(drive.Target()));
  EXPECT_EQ(trace.Text(), "######### - Enable Vendor Cmd\n######### - Enable Vendor Cmd success\n");
  EXPECT_TRUE(ControllerOf(drive).VendorMode());
  const std::vector<uint8_t> block = vendortest::VendorBlock(0xC1, 0, 0x5C81D7, 1);
  // 5C81D7h goes out low byte first, as D7 81 5C 00 in bytes 56 to 59, which are CDW14 of an NVMe
  // command. The 1 opens CDW15 at byte 60.
  EXPECT_EQ(Bytes({block[56], block[57], block[58], block[59], block[60]}), Bytes({0xD7, 0x81, 0x5C, 0, 1}));
  const auto requests = drive.Requests();
  ASSERT_EQ(requests.size(), 2u);
  if (GetParam() == sim::BridgeKind::JM583) {
    // The 02h in byte 4 counts 256-byte units: 2 * 256 = 512, the payload length. The execution
    // that follows has no data, so its length bytes are zero.
    ExpectRequest(requests[0], Bytes({0xA1, 0x80, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), false, 512);
    EXPECT_EQ(requests[0].dataSent, vendortest::JmPayload(block));
    ExpectRequest(requests[1], Bytes({0xA1, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, 0);
  } else {
    // The 40h in byte 13 is the length, 64 bytes, as this bridge gets the command block with no
    // payload round it.
    ExpectRequest(requests[0], Bytes({0xEA, 0x5A, 0x80, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0}), false, 64);
    EXPECT_EQ(requests[0].dataSent, block);
    ExpectRequest(requests[1], Bytes({0xEB, 0x5A, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, 0);
  }
  // The 100 ms wait belongs to a retry; an enable that works at once must not sleep.
  EXPECT_TRUE(drive.Sim().Sleeps().empty());
}

// Before the enable the controller refuses the first phase, so a vendor
// command fails; after it the same command works.
TEST_P(Enable, IsWhatMakesVendorCommandsWork) {
  OneDrive drive(GetParam());
  // The bytes not listed are zero, so this asks for RAM address 0.
  const uint8_t header[12] = {0xFF, 0xE5, 0x86};
  std::vector<uint8_t> reply(4096, 0);
  trace::Capture trace;
  EXPECT_FALSE(VC_VendorCmd(drive.Target(), header, 12, reply.data(), 8));
  EXPECT_TRUE(VendorLines(trace.Text()).ends_with("######### - VC_Bridge_VendorCmdWrite - first vendor write fail!\n"));
  // Both requests belong to the refused first phase; the second phase was not sent.
  EXPECT_EQ(drive.Requests().size(), 2u);
  ASSERT_TRUE(VP_EnableVendorCmd(drive.Target()));
  EXPECT_TRUE(VC_VendorCmd(drive.Target(), header, 12, reply.data(), 8));
  // The signature at bytes 448 to 452 shows that real RAM data came back, not just a success
  // result.
  EXPECT_EQ(std::string(reply.begin() + 448, reply.begin() + 453), "ZRSSD");
}

// A controller that leaves the enable unanswered is a drive that refuses
// vendor mode: the procedure says so.
TEST_P(Enable, ReportsADriveThatRefusesTheMode) {
  // The command block still gets through and the missing answer shows in the execution, so the
  // lines say fail[1-1] and fail[1-2] on either bridge.
  OneDrive drive(GetParam(), [](sim::Disk& disk) { disk.controller.vendor.refuseEnable = sim::FaultEffect::NoAnswer; });
  trace::Capture trace;
  EXPECT_FALSE(VP_EnableVendorCmd(drive.Target()));
  EXPECT_EQ(VendorLines(trace.Text()),
            "######### - Enable Vendor Cmd\n######### - VC_Bridge_EnableVendorCmd fail[1-1]!\n"
            "######### - VC_Bridge_EnableVendorCmd fail[1-2]!\n######### - VC_EnableVendorCmd USB fail!\n");
  EXPECT_FALSE(ControllerOf(drive).VendorMode());
}

INSTANTIATE_TEST_SUITE_P(Bridges, Enable, ::testing::Values(sim::BridgeKind::JM583, sim::BridgeKind::ASM2362),
                         [](const auto& info) { return std::string(Name(info.param)); });

// Faults go by request number, counted from 1, and a retry takes a number of its own. On the JM583
// {1, 2} therefore means the payload and its retry, so the execution is not reached, while {2, 3}
// means the execution and its retry.
struct RetryCase {
  const char* name;
  sim::BridgeKind bridge;
  std::vector<int> failing;  // request numbers that fail
  int result;
  size_t requests;
  std::vector<uint32_t> sleeps;
  const char* lines;  // between "Enable Vendor Cmd" and the end
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class EnableRetry : public ::testing::TestWithParam<RetryCase> {};

// Each phase of the enable is tried again once after 100 ms, except the
// ASM2362 command block; the lines name the phase and the attempt.
TEST_P(EnableRetry, TriesAgainAfter100Ms) {
  const RetryCase& c = GetParam();
  OneDrive drive(c.bridge, [&](sim::Disk& disk) {
    for (int request : c.failing) disk.faults.requests.push_back(sim::RequestFault{request, std::nullopt, 0, 31});
  });
  trace::Capture trace;
  // 1 is success and 2 a failure on the bridge.
  EXPECT_EQ(VC_EnableVendorCmd(drive.Target()), c.result);
  EXPECT_EQ(VendorLines(trace.Text()), c.lines);
  EXPECT_EQ(drive.Sim().Sleeps(), c.sleeps);
  const auto requests = drive.Requests();
  ASSERT_EQ(requests.size(), c.requests);
  // A retry sends the very same CDB and data again.
  if (c.failing.size() && static_cast<size_t>(c.failing[0]) < requests.size()) {
    const sim::RecordedRequest& failed = requests[c.failing[0] - 1];
    const sim::RecordedRequest& again = requests[c.failing[0]];
    EXPECT_EQ(failed.Cdb(), again.Cdb());
    EXPECT_EQ(failed.dataSent, again.dataSent);
  }
  // A failed enable must leave the mode off, even where the command block arrived and only its
  // execution failed.
  EXPECT_EQ(ControllerOf(drive).VendorMode(), c.result == 1);
}

// A retry repeats one request, not the whole enable. JmExecutionOnce sends the payload, the failed
// execution and the execution again, which makes 3 requests and one sleep; a restart from the
// payload would make 4.
INSTANTIATE_TEST_SUITE_P(
    Faults, EnableRetry,
    ::testing::Values(
        RetryCase{"JmPayloadOnce", sim::BridgeKind::JM583, {1}, 1, 3, {100},
                  "######### - VC_Bridge_JM_SetPayloadCmd fail[0-0]!\n"},
        RetryCase{"JmPayloadTwice", sim::BridgeKind::JM583, {1, 2}, 2, 2, {100},
                  "######### - VC_Bridge_JM_SetPayloadCmd fail[0-0]!\n"
                  "######### - VC_Bridge_JM_SetPayloadCmd fail[0-1]!\n######### - VC_EnableVendorCmd USB fail!\n"},
        RetryCase{"JmExecutionOnce", sim::BridgeKind::JM583, {2}, 1, 3, {100},
                  "######### - VC_Bridge_EnableVendorCmd fail[1-1]!\n"},
        RetryCase{"JmExecutionTwice", sim::BridgeKind::JM583, {2, 3}, 2, 3, {100},
                  "######### - VC_Bridge_EnableVendorCmd fail[1-1]!\n"
                  "######### - VC_Bridge_EnableVendorCmd fail[1-2]!\n######### - VC_EnableVendorCmd USB fail!\n"},
        RetryCase{"AsmCommandBlockNotRetried", sim::BridgeKind::ASM2362, {1}, 2, 1, {},
                  "######### - VC_Bridge_EnableVendorCmd fail[0]!\n######### - VC_EnableVendorCmd USB fail!\n"},
        RetryCase{"AsmDataOnce", sim::BridgeKind::ASM2362, {2}, 1, 3, {100},
                  "######### - VC_Bridge_EnableVendorCmd fail[1-1]!\n"},
        RetryCase{"AsmDataTwice", sim::BridgeKind::ASM2362, {2, 3}, 2, 3, {100},
                  "######### - VC_Bridge_EnableVendorCmd fail[1-1]!\n"
                  "######### - VC_Bridge_EnableVendorCmd fail[1-2]!\n######### - VC_EnableVendorCmd USB fail!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// This plain test shares the name Enable with the parameterized suite. The Bridges/ prefix keeps
// the two apart in GoogleTest, which wants one fixture class for each suite.
TEST(Enable, NeedsAUsbDrive) {
  OneDrive drive(sim::BridgeKind::JM583);
  // The bridge stays a JM583 and only the flag changes, so the early return can come from nothing
  // else.
  drive.Target().bUSBDevice = 0;
  trace::Capture trace;
  EXPECT_EQ(VC_EnableVendorCmd(drive.Target()), 3);
  EXPECT_FALSE(VP_EnableVendorCmd(drive.Target()));
  const uint8_t header[16] = {0xFF, 0xE5, 0x41};
  uint8_t reply[512] = {};
  // Without the USB flag this returns true though nothing is sent, so true does not mean here that
  // a drive answered.
  EXPECT_TRUE(VC_VendorCmd(drive.Target(), header, 16, reply, 1));
  // The one line comes from VP_EnableVendorCmd; result 3 adds no failure line.
  EXPECT_EQ(trace.Text(), "######### - Enable Vendor Cmd\n");
  EXPECT_TRUE(drive.Requests().empty());
}

// A chip type velmar does not speak is a failure, without I/O.
TEST(UnknownChipType, FailsTheEnableAndEveryPhaseWithoutIo) {
  for (uint8_t chipType : {0, 3}) {
    OneDrive drive(sim::BridgeKind::JM583, InVendorMode());
    // The drive is a working JM583 already in vendor mode, so only the changed chip type can make
    // the calls fail.
    AssignBridge(drive.Target(), chipType);
    const std::string unknown = "######### - unknown chip type " + std::to_string(chipType) + "\n";
    trace::Capture trace;
    EXPECT_EQ(VC_EnableVendorCmd(drive.Target()), 2);
    EXPECT_EQ(trace.Text(), unknown + "######### - VC_EnableVendorCmd USB fail!\n");
    // Clearing the trace between calls lets each expected text cover one call alone.
    trace.Clear();
    const uint8_t header[16] = {0xFF, 0xE5, 0x41};
    uint8_t reply[512] = {};
    EXPECT_FALSE(VC_VendorCmd(drive.Target(), header, 16, reply, 1));
    EXPECT_EQ(trace.Text(), unknown + "######### - VC_Bridge_VendorCmdWrite - first vendor write fail!\n");
    trace.Clear();
    // Called directly, the second phase leaves just the unknown-chip line, with no "second vendor
    // read fail" line after it.
    EXPECT_FALSE(VC_Bridge_VendorCmdRead(drive.Target(), reply, 1, 0x41));
    EXPECT_EQ(trace.Text(), unknown);
    EXPECT_TRUE(drive.Requests().empty());
  }
}

// One exchange to send: the header as the caller passes it and the reply length in 512-byte
// sectors.
struct ExchangeCase {
  const char* name;
  sim::BridgeKind bridge;
  std::vector<uint8_t> header;  // 12 or 16 bytes
  uint32_t sectors;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class Exchange : public ::testing::TestWithParam<ExchangeCase> {};

// The header goes out in a 512-byte block of zeros; the second phase names
// the header's sub-opcode and reads n sectors; n = 0 sends the first phase
// alone.
TEST_P(Exchange, SendsBothPhasesByteForByte) {
  const ExchangeCase& c = GetParam();
  OneDrive drive(c.bridge, InVendorMode());
  // The 16 extra bytes of EEh are a guard behind the reply. With n = 0 the buffer is the guard
  // alone, so its first byte must stay EEh.
  std::vector<uint8_t> reply(c.sectors * 512 + 16, 0xEE);
  trace::Capture trace;
  EXPECT_TRUE(VC_VendorCmd(drive.Target(), c.header.data(), static_cast<uint32_t>(c.header.size()), reply.data(),
                           c.sectors));
  EXPECT_EQ(trace.Text(), "");
  const auto requests = drive.Requests();
  vendortest::ExpectVendorExchange(requests, 0, c.bridge, c.header, c.sectors);
  EXPECT_EQ(reply[c.sectors * 512], 0xEE);  // nothing past the n sectors
  // The controller keeps the header of the first phase until a second phase fetches the reply, so
  // one is left over only when n is 0.
  EXPECT_EQ(ControllerOf(drive).HasStoredHeader(), c.sectors == 0);
}

// Both headers carry their sub-opcode in byte 2, 86h and 36h, and the second phase must name the
// same value. One has 12 bytes and the other 16, which covers both header lengths.
const std::vector<uint8_t> kReadRam = Bytes({0xFF, 0xE5, 0x86, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const std::vector<uint8_t> kFlashId = Bytes({0xFF, 0xE5, 0x36, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

INSTANTIATE_TEST_SUITE_P(Headers, Exchange,
                         ::testing::Values(ExchangeCase{"JmHeader12", sim::BridgeKind::JM583, kReadRam, 8},
                                           ExchangeCase{"AsmHeader12", sim::BridgeKind::ASM2362, kReadRam, 8},
                                           ExchangeCase{"JmHeader16", sim::BridgeKind::JM583, kFlashId, 1},
                                           ExchangeCase{"AsmHeader16", sim::BridgeKind::ASM2362, kFlashId, 1},
                                           ExchangeCase{"JmFirstPhaseOnly", sim::BridgeKind::JM583, kReadRam, 0},
                                           ExchangeCase{"AsmFirstPhaseOnly", sim::BridgeKind::ASM2362, kFlashId, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second phase of a RAM read carries CDW14 123486h.
TEST(Exchange, NamesTheSubOpcodeInTheSecondPhase) {
  OneDrive drive(sim::BridgeKind::JM583, InVendorMode());
  std::vector<uint8_t> reply(512, 0);
  ASSERT_TRUE(VC_VendorCmd(drive.Target(), kReadRam.data(), 12, reply.data(), 1));
  const auto requests = drive.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // Requests 0 and 1 are the first phase, so request 2 holds the payload of the second. The
  // command block starts 8 bytes into it, which puts its opcode C2h at byte 8 and CDW14 at 8 + 56
  // = 64. There 86 34 12 00 reads as 00123486h, with the sub-opcode as the low byte.
  const std::vector<uint8_t>& payload = requests[2].dataSent;
  EXPECT_EQ(Bytes({payload[8], payload[8 + 56], payload[8 + 57], payload[8 + 58], payload[8 + 59]}),
            Bytes({0xC2, 0x86, 0x34, 0x12, 0x00}));
}

// The four requests of an exchange are numbered from 1: command and data of the first phase, then
// command and data of the second.
struct PhaseFailureCase {
  const char* name;
  sim::BridgeKind bridge;
  int failing;  // the request that fails
  const char* lines;
};

void PrintTo(const PhaseFailureCase& c, std::ostream* os) { *os << c.name; }

class ExchangeFailure : public ::testing::TestWithParam<PhaseFailureCase> {};

// A failed CDB ends the exchange at once; its bridge operation and the
// dispatcher each add their line, and a failed first phase skips the second.
TEST_P(ExchangeFailure, EndsTheExchangeWithTheLinesOfEachLevel) {
  const PhaseFailureCase& c = GetParam();
  OneDrive drive(c.bridge, [&](sim::Disk& disk) {
    // Vendor mode is set in the description because an enable command would take up request
    // numbers and shift the faults.
    disk.controller.vendor.vendorModeOn = true;
    disk.faults.requests.push_back(sim::RequestFault{c.failing, std::nullopt, 0, 31});
  });
  std::vector<uint8_t> reply(512, 0);
  trace::Capture trace;
  EXPECT_FALSE(VC_VendorCmd(drive.Target(), kFlashId.data(), 16, reply.data(), 1));
  EXPECT_EQ(VendorLines(trace.Text()), c.lines);
  // The count equals the number of the failed request: nothing follows it and, unlike in the
  // enable, nothing is tried again.
  EXPECT_EQ(drive.Requests().size(), static_cast<size_t>(c.failing));
}

// Requests 1 and 2 must end with the write line, 3 and 4 with the read line. A failed JM583
// payload gives the same first line in both phases, so only the second line tells which phase it
// was.
INSTANTIATE_TEST_SUITE_P(
    Requests, ExchangeFailure,
    ::testing::Values(
        PhaseFailureCase{"JmFirstPayload", sim::BridgeKind::JM583, 1,
                         "######### - VC_Bridge_JM_SetPayloadCmd fail!\n"
                         "######### - VC_Bridge_VendorCmdWrite - first vendor write fail!\n"},
        PhaseFailureCase{"JmFirstData", sim::BridgeKind::JM583, 2,
                         "######### - [First Write] VC_Bridge_JM_DataOutCmd fail!\n"
                         "######### - VC_Bridge_VendorCmdWrite - first vendor write fail!\n"},
        PhaseFailureCase{"JmSecondPayload", sim::BridgeKind::JM583, 3,
                         "######### - VC_Bridge_JM_SetPayloadCmd fail!\n"
                         "######### - VC_Bridge_VendorCmdRead - second vendor read fail!\n"},
        PhaseFailureCase{"JmSecondData", sim::BridgeKind::JM583, 4,
                         "######### - [Second Read] VC_Bridge_JM_DataInCmd fail!\n"
                         "######### - VC_Bridge_VendorCmdRead - second vendor read fail!\n"},
        PhaseFailureCase{"AsmFirstCommand", sim::BridgeKind::ASM2362, 1,
                         "######### - [First Write] VC_Bridge_ASM_DataOutCmd fail[0]!\n"
                         "######### - VC_Bridge_VendorCmdWrite - first vendor write fail!\n"},
        PhaseFailureCase{"AsmFirstData", sim::BridgeKind::ASM2362, 2,
                         "######### - [First Write] VC_Bridge_ASM_DataOutCmd fail[1]!\n"
                         "######### - VC_Bridge_VendorCmdWrite - first vendor write fail!\n"},
        PhaseFailureCase{"AsmSecondCommand", sim::BridgeKind::ASM2362, 3,
                         "######### - [Second Read] VC_Bridge_ASM_DataOutCmd fail[0]!\n"
                         "######### - VC_Bridge_VendorCmdRead - second vendor read fail!\n"},
        PhaseFailureCase{"AsmSecondData", sim::BridgeKind::ASM2362, 4,
                         "######### - [Second Read] VC_Bridge_ASM_DataInCmd fail[1]!\n"
                         "######### - VC_Bridge_VendorCmdRead - second vendor read fail!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second phase whose length would not fit the 32-bit transfer length is
// not sent.
TEST(Exchange, RefusesASecondPhaseTooLongToDescribe) {
  OneDrive drive(sim::BridgeKind::ASM2362, InVendorMode());
  uint8_t reply[512] = {};
  trace::Capture trace;
  // One sector over the limit is 8388608, or 2^23; times 512 that is 2^32 bytes, which would wrap
  // to 0 in a 32-bit length. The reply here has room for one sector, so the refusal must come
  // before any transfer.
  EXPECT_FALSE(VC_Bridge_VendorCmdRead(drive.Target(), reply, kVendorMaxSectors + 1, 0x21));
  EXPECT_EQ(trace.Text(), "######### - vendor read of 8388608 sectors is too long\n");
  EXPECT_TRUE(drive.Requests().empty());
}

}  // namespace
