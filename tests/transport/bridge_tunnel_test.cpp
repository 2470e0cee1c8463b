/*
 * Checks that a call to one phase of a bridge tunnel reaches the simulated drive as exactly one
 * CDB with the expected bytes, direction, length and data, and that chip types other than JM583
 * and ASM2362 get no tunnel. The table test takes the tunnel already set on the drive, runs the
 * phase named by the case and inspects the recorded request. The two plain tests cover the lookup
 * from chip type to tunnel, the way AssignBridge keeps type and tunnel in step, and what TunnelOf
 * does for a drive without one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/trace.h"
#include "tests/transport/transport_fixture.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_tunnel.h"

namespace {

using transporttest::Bytes;
using transporttest::CommandBlock;
using transporttest::ExpectRequest;
using transporttest::kInstance;
using transporttest::OneDrive;

enum class Phase { Block, In, Out };

struct TunnelCase {
  const char* name;
  sim::BridgeKind bridge;
  Phase phase;
  // Unused by the Block phase, which sends a command block of fixed size.
  uint32_t length;       // of the data phase
  // Shows up in byte 4 of the ASM2362 CDBs. In the JM583 ones byte 4 belongs to the 24-bit length
  // in bytes 3 to 5: 02h there means 000200h, or 512 bytes.
  uint8_t transferCode;
  std::vector<uint8_t> cdb;
  bool dataIn;
  // Can be less than length: the JM583 tunnel cuts 1000 bytes to one whole sector, 512.
  uint32_t sent;         // the transfer length the drive sees
};

void PrintTo(const TunnelCase& c, std::ostream* os) { *os << c.name; }

class TunnelPhase : public ::testing::TestWithParam<TunnelCase> {};

// Each phase of each tunnel is one CDB, byte for byte; the command block
// travels in a JM583 payload or bare, and a header goes out as it is.
TEST_P(TunnelPhase, SendsOneCdbByteForByte) {
  const TunnelCase& c = GetParam();
  OneDrive drive(c.bridge);
  const BridgeTunnel* tunnel = drive.Target().tunnel;
  ASSERT_NE(tunnel, nullptr);
  const std::vector<uint8_t> block = CommandBlock(0x06, 0, 1);  // Identify Controller
  // As long as the largest length in the table, so no phase runs past it.
  std::vector<uint8_t> data(4096, 0);
  const uint8_t header[] = {0xFF, 0xE5, 0x86};  // a vendor command header: the only data that goes out
  std::memcpy(data.data(), header, sizeof header);
  switch (c.phase) {
    case Phase::Block: tunnel->CommandBlock(drive.Target(), block.data(), c.transferCode); break;
    case Phase::In: tunnel->DataIn(drive.Target(), data.data(), c.length, c.transferCode); break;
    case Phase::Out: tunnel->DataOut(drive.Target(), data.data(), c.length, c.transferCode); break;
  }
  const auto requests = drive.Requests();
  // Must be fatal, since requests[0] is read next.
  ASSERT_EQ(requests.size(), 1u);
  ExpectRequest(requests[0], c.cdb, c.dataIn, c.sent);
  if (c.phase == Phase::Block) {
    std::vector<uint8_t> expected = block;
    if (c.bridge == sim::BridgeKind::JM583) {
      // A JM583 payload is a full sector: the signature at 0, four zero bytes, the 64-byte command
      // block at 8 to 71, then zeros.
      expected.assign(512, 0);
      std::memcpy(expected.data(), "NVME", 4);
      std::copy(block.begin(), block.end(), expected.begin() + 8);
    }
    EXPECT_EQ(requests[0].dataSent, expected);
  } else if (c.phase == Phase::Out) {
    // For 512 bytes sent this is the three header bytes followed by 509 zeros.
    EXPECT_EQ(requests[0].dataSent, std::vector<uint8_t>(data.begin(), data.begin() + c.sent));
  }
}

constexpr auto JM = sim::BridgeKind::JM583;
constexpr auto ASM = sim::BridgeKind::ASM2362;

INSTANTIATE_TEST_SUITE_P(
    Bridges, TunnelPhase,
    ::testing::Values(
        TunnelCase{"Jm583BlockIsAOneSectorPayload", JM, Phase::Block, 0, 2,
                   Bytes({0xA1, 0x80, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), false, 512},
        TunnelCase{"Asm2362BlockIsBareWithItsTransferCode", ASM, Phase::Block, 0, 1,
                   Bytes({0xEA, 0x5A, 0x80, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0}), false, 64},
        TunnelCase{"Jm583ReadsWholeSectors", JM, Phase::In, 4096, 1,
                   Bytes({0xA1, 0x82, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0}), true, 4096},
        TunnelCase{"Jm583CutsALengthToWholeSectors", JM, Phase::In, 1000, 1,
                   Bytes({0xA1, 0x82, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), true, 512},
        TunnelCase{"Asm2362ReadsBytes", ASM, Phase::In, 4096, 1,
                   Bytes({0xEB, 0x5A, 0x81, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}), true, 4096},
        TunnelCase{"Jm583ExecutesWithoutData", JM, Phase::In, 0, 0,
                   Bytes({0xA1, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, 0},
        TunnelCase{"Asm2362ExecutesWithoutData", ASM, Phase::In, 0, 0,
                   Bytes({0xEB, 0x5A, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, 0},
        TunnelCase{"Jm583WritesAHeaderSector", JM, Phase::Out, 512, 2,
                   Bytes({0xA1, 0x83, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), false, 512},
        TunnelCase{"Asm2362WritesAHeaderBlock", ASM, Phase::Out, 512, 2,
                   Bytes({0xEA, 0x5A, 0x81, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0}), false, 512}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeTunnel, IsChosenOnceForTheTwoBridgesOnly) {
  EXPECT_EQ(TunnelForChipType(CHIP_TYPE_JM583)->Name(), std::string("JM583"));
  EXPECT_EQ(TunnelForChipType(CHIP_TYPE_ASM2362)->Name(), std::string("ASM2362"));
  EXPECT_TRUE(TunnelForChipType(CHIP_TYPE_JM583)->RetriesEnableBlock());
  EXPECT_FALSE(TunnelForChipType(CHIP_TYPE_ASM2362)->RetriesEnableBlock());
  for (uint8_t other : {CHIP_TYPE_NONE, uint8_t{3}, uint8_t{0xFF}}) EXPECT_EQ(TunnelForChipType(other), nullptr);

  testsupport::ScopedSimBackend sim(testsupport::OneRootHub({}));
  Drive record(0, *sim);
  // Type and tunnel must change together; the second call below also has to clear the tunnel the
  // first one set.
  AssignBridge(record, CHIP_TYPE_ASM2362);
  EXPECT_EQ(record.ucChipType, CHIP_TYPE_ASM2362);
  EXPECT_EQ(record.tunnel, TunnelForChipType(CHIP_TYPE_ASM2362));
  AssignBridge(record, 7);
  EXPECT_EQ(record.ucChipType, 7);
  EXPECT_EQ(record.tunnel, nullptr);
}

TEST(BridgeTunnel, ADriveWithoutOneSendsNothingAndSaysWhy) {
  OneDrive drive(JM);
  // The unknown type is kept in ucChipType, which is how the trace line can name it.
  AssignBridge(drive.Target(), 7);
  trace::Capture trace;
  EXPECT_EQ(TunnelOf(drive.Target()), nullptr);
  Drive untied(1, drive.Sim());  // no bridge identified yet
  EXPECT_EQ(TunnelOf(untied), nullptr);
  EXPECT_EQ(trace.Text(), "######### - unknown chip type 7\n######### - unknown chip type 0\n");
  EXPECT_TRUE(drive.Requests().empty());
}

}  // namespace
