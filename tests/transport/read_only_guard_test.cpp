#include <gtest/gtest.h>

#include <cstring>

#include "tests/transport/transport_fixture.h"
#include "transport/admin_dispatch.h"
#include "transport/bridge_identify.h"
#include "transport/bridge_primitives.h"
#include "transport/read_only_guard.h"
#include "transport/scsi_pass_through.h"

namespace {

using transporttest::Bytes;
using transporttest::CommandBlock;
using transporttest::JmPayload;
using transporttest::kInstance;
using transporttest::OneDrive;

class ForgedScsiCommand : public ::testing::TestWithParam<int> {};

// Writes, formats, firmware downloads, unmaps, sanitizes and raw ATA: none
// reaches the drive.
TEST_P(ForgedScsiCommand, IsRefusedBeforeTheDrive) {
  OneDrive drive(sim::BridgeKind::JM583);
  const uint8_t opcode = static_cast<uint8_t>(GetParam());
  uint8_t cdb[16] = {opcode};
  uint8_t buffer[512] = {};
  trace::Capture trace;
  const uint64_t refused = RefusedCommandCount();
  EXPECT_EQ(ScsiCdbPassThrough(kInstance, 0, cdb, 10, buffer, 512), -2);
  EXPECT_EQ(RefusedCommandCount(), refused + 1);
  char line[64];
  std::snprintf(line, sizeof line, "Read-only guard: refused SCSI command %02Xh\n", opcode);
  EXPECT_EQ(trace.Text(), std::string(line) + "ScsiCdbPassThrough -2 \r\n");
  EXPECT_TRUE(drive.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Opcodes, ForgedScsiCommand,
                         ::testing::Values(0x2A, 0x8A, 0xAA, 0x04, 0x3B, 0x42, 0x48, 0x85, 0xA2, 0x15, 0x55, 0xB5,
                                           0x35, 0x9E));

struct ForgedAdminCase {
  sim::BridgeKind bridge;
  uint8_t opcode;
};

void PrintTo(const ForgedAdminCase& c, std::ostream* os) {
  *os << (c.bridge == sim::BridgeKind::JM583 ? "JM583" : "ASM2362") << " opcode " << int(c.opcode);
}

class ForgedAdminCommand : public ::testing::TestWithParam<ForgedAdminCase> {};

// Format NVM, Firmware Commit and Image Download, Sanitize, Set Features,
// Namespace Management and Attachment, Security Send, Device Self-test, an
// NVM Write and the vendor commands not admitted yet: refused inside either
// tunnel, so neither bridge ever holds them.
TEST_P(ForgedAdminCommand, IsRefusedInsideTheTunnel) {
  const ForgedAdminCase& c = GetParam();
  OneDrive drive(c.bridge);
  std::vector<uint8_t> block = CommandBlock(c.opcode, 0xFFFFFFFF, 0);
  trace::Capture trace;
  bool sent;
  const char* bridge;
  if (c.bridge == sim::BridgeKind::JM583) {
    sent = VC_Bridge_JM_SetPayloadCmd(kInstance, JmPayload(block).data(), 1);
    bridge = "JM583";
  } else {
    sent = VC_Bridge_ASM_DataOutCmd(kInstance, block.data(), 64, 0x80, 1);
    bridge = "ASM2362";
  }
  EXPECT_FALSE(sent);
  char line[96];
  std::snprintf(line, sizeof line, "Read-only guard: refused NVMe admin command %02Xh through the %s tunnel\n", c.opcode,
                bridge);
  EXPECT_EQ(testsupport::CountOf(trace.Text(), line), 1u);
  EXPECT_TRUE(drive.Requests().empty());
}

std::vector<ForgedAdminCase> ForgedAdminCases() {
  std::vector<ForgedAdminCase> cases;
  for (sim::BridgeKind bridge : {sim::BridgeKind::JM583, sim::BridgeKind::ASM2362})
    for (uint8_t opcode : {0x80, 0x10, 0x11, 0x84, 0x09, 0x0D, 0x15, 0x81, 0x14, 0x01, 0xC1, 0xC2, 0x00})
      cases.push_back({bridge, opcode});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Opcodes, ForgedAdminCommand, ::testing::ValuesIn(ForgedAdminCases()));

struct MalformedCase {
  const char* name;
  std::vector<uint8_t> cdb;
  bool dataIn;
  uint32_t length;
  bool nvmePayload;  // the data is a JM583 payload holding an Identify
  const char* line;  // the guard's line
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedTunnelCdb : public ::testing::TestWithParam<MalformedCase> {};

// Tunnel CDBs whose fields the guard cannot vouch for.
TEST_P(MalformedTunnelCdb, IsRefused) {
  const MalformedCase& c = GetParam();
  OneDrive drive(sim::BridgeKind::JM583);
  std::vector<uint8_t> data(4096, 0);
  if (c.nvmePayload) {
    const std::vector<uint8_t> identify = JmPayload(CommandBlock(0x06, 0, 0));
    std::copy(identify.begin(), identify.end(), data.begin());
  }
  trace::Capture trace;
  uint32_t transferred = 0;
  const uint8_t length = static_cast<uint8_t>(c.cdb.size());
  const int result = c.dataIn ? ReadSCSICommandWithTimeOutValue(drive.Path(), c.cdb.data(), length, data.data(),
                                                                c.length, transferred, 10)
                              : WriteSCSICommandWithTimeOutValue(drive.Path(), c.cdb.data(), length, data.data(),
                                                                 c.length, transferred, 10);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(trace.Text(), std::string("Read-only guard: refused ") + c.line + "\n");
  EXPECT_TRUE(drive.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cdbs, MalformedTunnelCdb,
    ::testing::Values(
        MalformedCase{"JmUnknownAction", Bytes({0xA1, 0x84, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), false, 512, true,
                      "SCSI command A1h with action 84h"},
        MalformedCase{"JmPayloadWithoutSignature", Bytes({0xA1, 0x80, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), false, 512,
                      false, "SCSI command A1h 80h whose payload holds no NVMe command"},
        MalformedCase{"JmShortPayload", Bytes({0xA1, 0x80, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0}), false, 64, true,
                      "SCSI command A1h 80h whose payload holds no NVMe command"},
        MalformedCase{"JmPayloadRead", Bytes({0xA1, 0x80, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), true, 512, true,
                      "SCSI command A1h 80h whose direction or length does not match its transfer"},
        MalformedCase{"JmLengthFieldDisagrees", Bytes({0xA1, 0x80, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0}), false, 512,
                      true, "SCSI command A1h 80h whose direction or length does not match its transfer"},
        MalformedCase{"JmDataInAsWrite", Bytes({0xA1, 0x82, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), false, 512, false,
                      "SCSI command A1h 82h whose direction or length does not match its transfer"},
        MalformedCase{"JmNoDataWithData", Bytes({0xA1, 0x81, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), true, 512, false,
                      "SCSI command A1h 81h whose direction or length does not match its transfer"},
        MalformedCase{"JmShortCdb", Bytes({0xA1, 0x82, 0, 0, 0x02, 0}), true, 512, false,
                      "SCSI command A1h in a CDB of 6 bytes"},
        MalformedCase{"AsmWrongSignature", Bytes({0xEB, 0x5B, 0x81, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0}), true,
                      512, false, "SCSI command EBh 5Bh phase 81h"},
        MalformedCase{"AsmUnknownPhase", Bytes({0xEB, 0x5A, 0x82, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0}), true,
                      512, false, "SCSI command EBh 5Ah phase 82h"},
        MalformedCase{"AsmCommandBlockRead", Bytes({0xEB, 0x5A, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0}),
                      true, 64, false, "SCSI command EBh phase 80h that carries no NVMe command"},
        MalformedCase{"AsmShortCommandBlock", Bytes({0xEA, 0x5A, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}),
                      false, 16, false, "SCSI command EAh phase 80h that carries no NVMe command"},
        MalformedCase{"AsmWriteOpcodeAsRead", Bytes({0xEA, 0x5A, 0x81, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0}),
                      true, 512, false, "SCSI command EAh phase 81h whose direction or length does not match its transfer"},
        MalformedCase{"AsmLengthFieldDisagrees", Bytes({0xEB, 0x5A, 0x81, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0}),
                      true, 512, false, "SCSI command EBh phase 81h whose direction or length does not match its transfer"},
        MalformedCase{"AsmShortCdb", Bytes({0xEB, 0x5A, 0x81, 0, 1, 0, 0, 0, 0, 0, 0, 0}), true, 512, false,
                      "SCSI command EBh in a CDB of 12 bytes"},
        MalformedCase{"EmptyCdb", Bytes({}), true, 512, false, "a CDB of 0 bytes"},
        MalformedCase{"CdbOf17Bytes", Bytes({0x12, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, 40, false,
                      "a CDB of 17 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// Everything the system sends gets through: the identification, Identify in
// every form and the log pages, over both bridges, and the execution forms
// the vendor channel will use.
TEST(ReadOnlyGuard, AdmitsEveryCommandTheSystemSends) {
  const uint64_t refused = RefusedCommandCount();
  for (sim::BridgeKind bridge : {sim::BridgeKind::JM583, sim::BridgeKind::ASM2362}) {
    OneDrive drive(bridge);
    trace::Capture trace;
    EXPECT_NE(VP_GetBridgeChipType(kInstance), 0u);
    std::vector<uint8_t> buffer(4096, 0);
    for (uint8_t cns : {0, 1, 2}) EXPECT_EQ(VC_STD_IdentifyCmd(kInstance, buffer.data(), cns), 1);
    for (uint8_t log : {0x02, 0xC0, 0xC1}) EXPECT_EQ(GetLogPage(kInstance, buffer.data(), log, 1024), 1);
    EXPECT_EQ(testsupport::CountOf(trace.Text(), "Read-only guard"), 0u) << trace.Text();
    EXPECT_EQ(RefusedCommandCount(), refused);
    for (const sim::RecordedRequest& request : drive.Requests()) EXPECT_TRUE(request.opened);
  }
  const uint8_t jmNoData[12] = {0xA1, 0x81}, jmOut[12] = {0xA1, 0x83, 0, 0, 0x02};
  const uint8_t asmNoData[16] = {0xEB, 0x5A, 0x81};
  const uint8_t asmOut[16] = {0xEA, 0x5A, 0x81, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0};
  uint8_t data[512] = {0xFF, 0xE5, 0x86};  // a vendor command header
  EXPECT_TRUE(AdmitCommand(jmNoData, 12, true, data, 0));
  EXPECT_TRUE(AdmitCommand(jmNoData, 12, false, data, 0));
  EXPECT_TRUE(AdmitCommand(jmOut, 12, false, data, 512));
  EXPECT_TRUE(AdmitCommand(asmNoData, 16, true, data, 0));
  EXPECT_TRUE(AdmitCommand(asmOut, 16, false, data, 512));
}

// The vendor command blocks the system sends: the enable, the first phase,
// and the second phase of each of the seven commands.
std::vector<std::vector<uint8_t>> VendorBlocks() {
  const auto block = testsupport::VendorBlock;
  std::vector<std::vector<uint8_t>> blocks = {block(0xC1, 0, 0x5C81D7, 1), block(0xC1, 128, 0x1234FF, 1)};
  for (uint8_t sub : {0x86, 0x04, 0x00, 0x36, 0x01, 0x21, 0x41}) blocks.push_back(block(0xC2, 8 * 128, 0x123400u + sub, 8));
  return blocks;
}

// Sends a command block through the tunnel of a bridge: true when it got to
// the drive.
bool SendBlock(sim::BridgeKind bridge, std::vector<uint8_t> block) {
  if (bridge == sim::BridgeKind::JM583) return VC_Bridge_JM_SetPayloadCmd(kInstance, JmPayload(block).data(), 1);
  // The ASM2362 takes a vendor command block with transfer code 2, a standard one with 1.
  return VC_Bridge_ASM_DataOutCmd(kInstance, block.data(), 64, 0x80, block[0] >= 0xC0 ? 2 : 1);
}

// Sends data to the drive in the bridge's data-out phase.
bool SendData(sim::BridgeKind bridge, std::vector<uint8_t> data) {
  return bridge == sim::BridgeKind::JM583
             ? VC_Bridge_JM_DataOutCmd(kInstance, data.data(), static_cast<uint32_t>(data.size() / 512))
             : VC_Bridge_ASM_DataOutCmd(kInstance, data.data(), static_cast<uint32_t>(data.size()), 0x81, 2);
}

class VendorGuard : public ::testing::TestWithParam<sim::BridgeKind> {
protected:
  const char* Bridge() const { return GetParam() == sim::BridgeKind::JM583 ? "JM583" : "ASM2362"; }
};

TEST_P(VendorGuard, AdmitsTheVendorFormsTheSystemSends) {
  OneDrive drive(GetParam());
  trace::Capture trace;
  for (const std::vector<uint8_t>& block : VendorBlocks()) EXPECT_TRUE(SendBlock(GetParam(), block));
  for (uint8_t sub : {0x86, 0x04, 0x00, 0x36, 0x01, 0x21, 0x41}) {
    std::vector<uint8_t> header(512, 0);
    header[0] = 0xFF;
    header[1] = 0xE5;
    header[2] = sub;
    SendData(GetParam(), header);
  }
  EXPECT_EQ(testsupport::CountOf(trace.Text(), "Read-only guard"), 0u) << trace.Text();
  EXPECT_EQ(drive.Requests().size(), VendorBlocks().size() + 7);
}

// Every other C1h (the one vendor command that writes) and every C2h for a
// sub-opcode the system does not send are refused inside the tunnel.
TEST_P(VendorGuard, RefusesForgedVendorCommands) {
  OneDrive drive(GetParam());
  std::vector<std::vector<uint8_t>> forged;
  for (const std::vector<uint8_t>& allowed : VendorBlocks()) {
    if (allowed[0] == 0xC1) {
      for (size_t at : {1, 4, 40, 44, 48, 52, 56, 60}) {  // any other byte or dword changed
        std::vector<uint8_t> block = allowed;
        block[at] ^= 0x01;
        forged.push_back(block);
      }
    }
  }
  std::vector<uint8_t> secondPhase = VendorBlocks().back();
  for (uint8_t sub : {0x02, 0x05, 0x22, 0x85, 0xFF}) {  // sub-opcodes the system never sends
    secondPhase[56] = sub;
    forged.push_back(secondPhase);
  }
  secondPhase[56] = 0x86;
  secondPhase[57] = 0x35;  // not 1234xxh
  forged.push_back(secondPhase);
  for (const std::vector<uint8_t>& block : forged) {
    trace::Capture trace;
    EXPECT_FALSE(SendBlock(GetParam(), block));
    char line[96];
    std::snprintf(line, sizeof line, "Read-only guard: refused NVMe admin command %02Xh through the %s tunnel\n",
                  block[0], Bridge());
    EXPECT_EQ(testsupport::CountOf(trace.Text(), line), 1u) << trace.Text();
  }
  EXPECT_TRUE(drive.Requests().empty());
}

// Get Log Page only of the logs the system reads, in the form it sends them:
// any other log, dword count, namespace or field is refused inside the
// tunnel (some logs clear what they report when read).
TEST_P(VendorGuard, RefusesForgedLogPageReads) {
  OneDrive drive(GetParam());
  auto logPage = [](uint32_t cdw10) { return CommandBlock(0x02, 0, cdw10); };
  const uint32_t page = 1024u << 16;
  std::vector<std::vector<uint8_t>> forged;
  for (uint32_t log : {0x01, 0x03, 0x05, 0x06, 0x80, 0xC2, 0xFF}) forged.push_back(logPage(page | log));
  for (uint32_t count : {100u, 200u, 1000u, 1023u, 0xFFFu}) forged.push_back(logPage(count << 16 | 0x02));
  forged.push_back(logPage(page | 0x8000 | 0x02));  // "retain asynchronous event" set
  forged.push_back(CommandBlock(0x02, 0xFFFFFFFF, page | 0x02));
  for (size_t at : {44, 48, 52, 56, 60}) {  // CDW11 to CDW15: count upper, offset, UUID
    std::vector<uint8_t> block = logPage(page | 0xC0);
    block[at] = 1;
    forged.push_back(block);
  }
  for (const std::vector<uint8_t>& block : forged) {
    trace::Capture trace;
    EXPECT_FALSE(SendBlock(GetParam(), block));
    const std::string line =
        std::string("Read-only guard: refused NVMe admin command 02h through the ") + Bridge() + " tunnel\n";
    EXPECT_EQ(testsupport::CountOf(trace.Text(), line), 1u) << trace.Text();
  }
  EXPECT_TRUE(drive.Requests().empty());
  for (uint32_t log : {0x02, 0xC0, 0xC1}) EXPECT_TRUE(SendBlock(GetParam(), logPage(page | log)));
  EXPECT_EQ(drive.Requests().size(), 3u);
}

// The only data the system sends is a vendor header: anything else in a
// data-out phase is refused.
TEST_P(VendorGuard, RefusesDataThatIsNotAVendorHeader) {
  OneDrive drive(GetParam());
  const std::string line = GetParam() == sim::BridgeKind::JM583
                               ? "Read-only guard: refused SCSI command A1h 83h whose data is not a vendor command header\n"
                               : "Read-only guard: refused SCSI command EAh phase 81h whose data is not a vendor command "
                                 "header\n";
  for (std::vector<uint8_t> start : {Bytes({0xFF, 0xE5, 0x07}), Bytes({0xFF, 0xE5, 0xFF}), Bytes({0xFF, 0xE4, 0x86}),
                                     Bytes({0x00, 0xE5, 0x86}), Bytes({0, 0, 0})}) {
    std::vector<uint8_t> data(512, 0);
    std::copy(start.begin(), start.end(), data.begin());
    trace::Capture trace;
    EXPECT_FALSE(SendData(GetParam(), data));
    EXPECT_EQ(testsupport::CountOf(trace.Text(), line), 1u) << trace.Text();
  }
  EXPECT_TRUE(drive.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Bridges, VendorGuard, ::testing::Values(sim::BridgeKind::JM583, sim::BridgeKind::ASM2362),
                         [](const auto& info) {
                           return std::string(info.param == sim::BridgeKind::JM583 ? "JM583" : "ASM2362");
                         });

// A data-out phase too short to hold a header is refused too.
TEST(ReadOnlyGuard, RefusesADataOutPhaseWithoutAHeader) {
  const uint8_t asmOut[16] = {0xEA, 0x5A, 0x81, 0, 2};
  const uint8_t header[2] = {0xFF, 0xE5};
  trace::Capture trace;
  EXPECT_FALSE(AdmitCommand(asmOut, 16, false, header, 0));
  const uint8_t asmTwo[16] = {0xEA, 0x5A, 0x81, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  EXPECT_FALSE(AdmitCommand(asmTwo, 16, false, header, 2));
  EXPECT_EQ(testsupport::CountOf(trace.Text(), "whose data is not a vendor command header"), 2u);
}

}  // namespace
