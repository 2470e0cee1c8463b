/*
 * Pins down what the Identify and Get Log Page commands send through each bridge and how they end.
 * A command takes two requests: a write that carries the NVMe command block, inside a 512-byte
 * payload for the JM583 and bare for the ASM2362, and then a read of the answer. The tests run a
 * command on a simulated drive and compare the recorded CDBs and sent bytes with values written
 * out here. The result is 1 on success and 2 on failure, and the number of requests shows where a
 * failed command stopped.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/transport/transport_fixture.h"
#include "transport/bridge_admin.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_tunnel.h"

namespace {

using transporttest::Bytes;
using transporttest::CommandBlock;
using transporttest::ExpectRequest;
using transporttest::FailKind;
using transporttest::JmPayload;
using transporttest::kInstance;
using transporttest::OneDrive;

// The JM583 CDBs hold the transfer length in bytes 3 to 5, high byte first: 00 02 00 is the
// 512-byte payload, 00 10 00 the 4096-byte read.
const std::vector<uint8_t> kJmPayloadCdb = Bytes({0xA1, 0x80, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0});
const std::vector<uint8_t> kJmRead4096Cdb = Bytes({0xA1, 0x82, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0});
// The ASM2362 CDBs hold the length high byte first, ending just before the last two bytes: 00 40
// is the 64-byte command block, 10 00 the 4096-byte read.
const std::vector<uint8_t> kAsmCommandCdb = Bytes({0xEA, 0x5A, 0x80, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0});
const std::vector<uint8_t> kAsmRead4096Cdb = Bytes({0xEB, 0x5A, 0x81, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0});

struct ExchangeCase {
  const char* name;
  sim::BridgeKind bridge;
  bool identify;  // else Get Log Page 02h, dword count 1024
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class TunnelledExchange : public ::testing::TestWithParam<ExchangeCase> {};

// Identify Controller and Get Log Page, through either bridge, byte for byte.
TEST_P(TunnelledExchange, SendsBothCdbsAndTheCommandBlockByteForByte) {
  const ExchangeCase& c = GetParam();
  OneDrive drive(c.bridge);
  std::vector<uint8_t> buffer(4096, 0);
  const int result = c.identify ? VC_Bridge_IdentifyCmd(drive.Target(), buffer.data(), 1)
                                : VC_Bridge_GetLogPageCmd(drive.Target(), buffer.data(), 0x02, 1024);
  EXPECT_EQ(result, 1);

  // CDW10 of Get Log Page has the dword count in its upper half and the log in its low byte: 1024
  // is 0400h, so log 02h gives 0x04000002. For Identify the 1 is the CNS value that asks for the
  // controller.
  const std::vector<uint8_t> block =
      c.identify ? CommandBlock(0x06, 0, 0x00000001) : CommandBlock(0x02, 0, 0x04000002);
  const auto requests = drive.Requests();
  // An ASSERT, because the checks below index both requests and must not run on a shorter record.
  ASSERT_EQ(requests.size(), 2u);
  if (c.bridge == sim::BridgeKind::JM583) {
    ExpectRequest(requests[0], kJmPayloadCdb, false, 512);
    EXPECT_EQ(requests[0].dataSent, JmPayload(block));
    ExpectRequest(requests[1], kJmRead4096Cdb, true, 4096);
  } else {
    ExpectRequest(requests[0], kAsmCommandCdb, false, 64);
    EXPECT_EQ(requests[0].dataSent, block);
    ExpectRequest(requests[1], kAsmRead4096Cdb, true, 4096);
  }
  // Guards against a short read that still reports success.
  EXPECT_EQ(requests[1].transferred, 4096u);
  if (c.identify) {
    EXPECT_EQ(std::string(buffer.begin() + 24, buffer.begin() + 43), "ZR VELMAR SSD 512GB");
  } else {
    // The two bytes are unaligned and low byte first: 34h and 01h make 0134h, which is 308.
    EXPECT_EQ(buffer[1] | buffer[2] << 8, 308);  // composite temperature, kelvin
  }
}

INSTANTIATE_TEST_SUITE_P(Bridges, TunnelledExchange,
                         ::testing::Values(ExchangeCase{"IdentifyJM583", sim::BridgeKind::JM583, true},
                                           ExchangeCase{"IdentifyASM2362", sim::BridgeKind::ASM2362, true},
                                           ExchangeCase{"LogPageJM583", sim::BridgeKind::JM583, false},
                                           ExchangeCase{"LogPageASM2362", sim::BridgeKind::ASM2362, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here cns is the flag handed to the command, not the CNS that is sent; that one is in cdw10. Flag
// 9, for example, is sent as 0.
struct CnsCase {
  uint8_t cns;
  uint32_t nsid;
  uint32_t cdw10;
};

void PrintTo(const CnsCase& c, std::ostream* os) { *os << "flag " << int(c.cns); }

class IdentifyForms : public ::testing::TestWithParam<CnsCase> {};

TEST_P(IdentifyForms, SetNamespaceAndCnsFromTheFlag) {
  OneDrive drive(sim::BridgeKind::JM583);
  std::vector<uint8_t> buffer(4096, 0);
  EXPECT_EQ(VC_Bridge_IdentifyCmd(drive.Target(), buffer.data(), GetParam().cns), 1);
  const auto requests = drive.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The whole payload is compared, so a stray value in another dword fails the case too.
  EXPECT_EQ(requests[0].dataSent, JmPayload(CommandBlock(0x06, GetParam().nsid, GetParam().cdw10)));
}

// Flag 0 reads namespace 1; flag 1 the controller; any other flag asks for
// CNS 00h with namespace 0.
INSTANTIATE_TEST_SUITE_P(Flags, IdentifyForms,
                         ::testing::Values(CnsCase{0, 1, 0}, CnsCase{1, 0, 1}, CnsCase{2, 0, 0}, CnsCase{9, 0, 0}));

TEST(IdentifyNamespace, ReadsTheNamespaceSize) {
  OneDrive drive(sim::BridgeKind::ASM2362);
  std::vector<uint8_t> buffer(4096, 0);
  EXPECT_EQ(VC_Bridge_IdentifyCmd(drive.Target(), buffer.data(), 0), 1);
  uint64_t size = 0;
  // The size is the first eight bytes, low byte first, so the loop starts at byte 7 and shifts
  // down to byte 0. B0 12 9E 3B and four zeros give 3B9E12B0h, which is 1000215216.
  for (int i = 7; i >= 0; --i) size = size << 8 | buffer[i];
  EXPECT_EQ(size, 1000215216u);
}

TEST(AsmLogPage, ReadsExactly4096BytesForACountOf1024) {
  OneDrive drive(sim::BridgeKind::ASM2362, [](sim::Disk& disk) {
    // Puts 44 33 22 11 into the last four bytes of the 4096, so a read that ends early misses
    // them.
    disk.controller.logPages[0xC1] = {sim::PatchLE(4092, 0x11223344, 4)};
  });
  // The 16 extra bytes are a guard: the first and last of them, 4096 and 4111, must still be EEh
  // after the read.
  std::vector<uint8_t> buffer(4096 + 16, 0xEE);
  EXPECT_EQ(VC_Bridge_GetLogPageCmd(drive.Target(), buffer.data(), 0xC1, 1024), 1);
  const auto requests = drive.Requests();
  ASSERT_EQ(requests.size(), 2u);
  ExpectRequest(requests[1], kAsmRead4096Cdb, true, 4096);
  EXPECT_EQ(requests[1].transferred, 4096u);
  EXPECT_EQ(Bytes({buffer[4092], buffer[4095], buffer[4096], buffer[4111]}), Bytes({0x44, 0x11, 0xEE, 0xEE}));
}

TEST(UnknownChipType, FailsBothCommandsWithoutIo) {
  for (uint8_t chipType : {0, 3}) {
    OneDrive drive(sim::BridgeKind::JM583);
    // Only the chip type of the target changes; the simulated bridge stays a JM583 that would
    // answer. The empty record therefore shows that the type is checked before anything is sent.
    AssignBridge(drive.Target(), chipType);
    std::vector<uint8_t> buffer(4096, 0xEE);
    trace::Capture trace;
    EXPECT_EQ(VC_Bridge_IdentifyCmd(drive.Target(), buffer.data(), 1), 2);
    EXPECT_EQ(VC_Bridge_GetLogPageCmd(drive.Target(), buffer.data(), 0x02, 1024), 2);
    const std::string line = "######### - unknown chip type " + std::to_string(chipType) + "\n";
    // One line for each of the two commands and nothing more, so the phase lines with "[0]" or
    // "[1]" must not appear here.
    EXPECT_EQ(trace.Text(), line + line);
    EXPECT_TRUE(drive.Requests().empty());
    EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xEE));
  }
}

// The requests field is 1 when the write phase fails, as the read is then never sent, and 2 when
// the read fails. The trace field holds only the last two lines; the test builds the ones before
// them.
struct PhaseFailureCase {
  const char* name;
  sim::BridgeKind bridge;
  bool identify;
  sim::CdbKind failing;
  size_t requests;
  const char* trace;
};

void PrintTo(const PhaseFailureCase& c, std::ostream* os) { *os << c.name; }

class PhaseFailure : public ::testing::TestWithParam<PhaseFailureCase> {};

// A failed phase ends the command at once with the primitive's line and the
// command's "[0]" or "[1]" line.
TEST_P(PhaseFailure, EndsTheCommandWithTwoLines) {
  const PhaseFailureCase& c = GetParam();
  OneDrive drive(c.bridge, [&](sim::Disk& disk) {
    sim::RequestFault fault = FailKind(c.failing);
    // The value must come back in the first trace line, which shows that the request's own error
    // code is reported.
    fault.lastError = 31;
    disk.faults.requests.push_back(fault);
  });
  std::vector<uint8_t> buffer(4096, 0);
  trace::Capture trace;
  const int result = c.identify ? VC_Bridge_IdentifyCmd(drive.Target(), buffer.data(), 1)
                                : VC_Bridge_GetLogPageCmd(drive.Target(), buffer.data(), 0x02, 1024);
  EXPECT_EQ(result, 2);
  // The count also shows that nothing is repeated at this level: a second attempt would add
  // requests.
  EXPECT_EQ(drive.Requests().size(), c.requests);
  // The data-in kinds go through the read primitive and the others through the write primitive,
  // and each names itself in its error line.
  const bool read = c.failing == sim::CdbKind::JmDataIn || c.failing == sim::CdbKind::AsmDataIn;
  EXPECT_EQ(trace.Text(), std::string(read ? "LastError(ReadSCSICommandWithTimeOutValue)[1] = 31\r\n"
                                           : "LastError(WriteSCSICommandWithTimeOutValue)[1] = 31\r\n") +
                              "ScsiCdbPassThrough -2 \r\n" + c.trace);
}

// Two bridges, two commands and two phases make eight rows. In each, the first line names the
// bridge step that failed and the second the command, with 0 for the write phase and 1 for the
// read.
INSTANTIATE_TEST_SUITE_P(
    Phases, PhaseFailure,
    ::testing::Values(
        PhaseFailureCase{"JmIdentifyPayload", sim::BridgeKind::JM583, true, sim::CdbKind::JmPayload, 1,
                         "FAILED(VC_Bridge_JM_SetPayloadCmd)\r\n######### - VC_Bridge_IdentifyCmd fail[0]!\n"},
        PhaseFailureCase{"JmIdentifyData", sim::BridgeKind::JM583, true, sim::CdbKind::JmDataIn, 2,
                         "FAILED(VC_Bridge_JM_DataInCmd)\r\n######### - VC_Bridge_IdentifyCmd fail[1]!\n"},
        PhaseFailureCase{"JmLogPayload", sim::BridgeKind::JM583, false, sim::CdbKind::JmPayload, 1,
                         "FAILED(VC_Bridge_JM_SetPayloadCmd)\r\n######### - VC_Bridge_GetLogPageCmd fail[0]!\n"},
        PhaseFailureCase{"JmLogData", sim::BridgeKind::JM583, false, sim::CdbKind::JmDataIn, 2,
                         "FAILED(VC_Bridge_JM_DataInCmd)\r\n######### - VC_Bridge_GetLogPageCmd fail[1]!\n"},
        PhaseFailureCase{"AsmIdentifyCommand", sim::BridgeKind::ASM2362, true, sim::CdbKind::AsmCommandBlock, 1,
                         "FAILED(VC_Bridge_ASM_DataOutCmd)\r\n######### - VC_Bridge_IdentifyCmd fail[0]!\n"},
        PhaseFailureCase{"AsmIdentifyData", sim::BridgeKind::ASM2362, true, sim::CdbKind::AsmDataIn, 2,
                         "FAILED(VC_Bridge_ASM_DataInCmd)\r\n######### - VC_Bridge_IdentifyCmd fail[1]!\n"},
        PhaseFailureCase{"AsmLogCommand", sim::BridgeKind::ASM2362, false, sim::CdbKind::AsmCommandBlock, 1,
                         "FAILED(VC_Bridge_ASM_DataOutCmd)\r\n######### - VC_Bridge_GetLogPageCmd fail[0]]!\n"},
        PhaseFailureCase{"AsmLogData", sim::BridgeKind::ASM2362, false, sim::CdbKind::AsmDataIn, 2,
                         "FAILED(VC_Bridge_ASM_DataInCmd)\r\n######### - VC_Bridge_GetLogPageCmd fail[1]]!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
