/*
 * Checks that the read-only guard stops requests outside its accepted forms and lets through the
 * ones the system sends. Some tests go through the pass-through and bridge functions and then look
 * at what the simulated drive recorded; others hand CDBs and data straight to AdmitCommand. A
 * refusal shows as a failed result, as a trace line naming the reason and as a step in
 * RefusedCommandCount, a running count that tests read before and after. The later tables start
 * from accepted forms and change fields in them, using small builders for CDBs, command blocks and
 * headers.
 */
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
  // The count takes no drive and may already include refusals from earlier tests, so only the
  // difference across the call means anything.
  const uint64_t refused = RefusedCommandCount();
  EXPECT_EQ(ScsiCdbPassThrough(drive.Target(), 0, cdb, 10, buffer, 512), -2);
  EXPECT_EQ(RefusedCommandCount(), refused + 1);
  char line[64];
  std::snprintf(line, sizeof line, "Read-only guard: refused SCSI command %02Xh\n", opcode);
  // The full text is compared: the guard writes its line first, then ScsiCdbPassThrough reports
  // the -2 it returns.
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
  // The arguments are opcode, namespace and CDW10. A C1h or C2h built this way lacks the vendor
  // fields that VendorBlocks sets, so it is refused as well.
  std::vector<uint8_t> block = CommandBlock(c.opcode, 0xFFFFFFFF, 0);
  trace::Capture trace;
  bool sent;
  const char* bridge;
  if (c.bridge == sim::BridgeKind::JM583) {
    // The JM583 takes the command block wrapped in a payload sector. The temporary lives until the
    // call returns, so its data pointer stays valid.
    sent = VC_Bridge_JM_SetPayloadCmd(drive.Target(), JmPayload(block).data(), 1);
    bridge = "JM583";
  } else {
    sent = VC_Bridge_ASM_DataOutCmd(drive.Target(), block.data(), 64, 0x80, 1);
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
  // Picks the read or the write function, whatever the CDB itself says; a case can make the two
  // disagree.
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
  // A valid Identify in the data means the refusal must come from the CDB, its direction or its
  // length.
  if (c.nvmePayload) {
    const std::vector<uint8_t> identify = JmPayload(CommandBlock(0x06, 0, 0));
    std::copy(identify.begin(), identify.end(), data.begin());
  }
  trace::Capture trace;
  uint32_t transferred = 0;
  const uint8_t length = static_cast<uint8_t>(c.cdb.size());
  const int result = c.dataIn ? ReadSCSICommandWithTimeOutValue(drive.Sim(), drive.Path(), c.cdb.data(), length, data.data(),
                                                                c.length, transferred, 10)
                              : WriteSCSICommandWithTimeOutValue(drive.Sim(), drive.Path(), c.cdb.data(), length, data.data(),
                                                                 c.length, transferred, 10);
  EXPECT_EQ(result, 0);
  // Here the guard's line is the whole trace: unlike ScsiCdbPassThrough, these two functions add
  // nothing of their own after a refusal.
  EXPECT_EQ(trace.Text(), std::string("Read-only guard: refused ") + c.line + "\n");
  EXPECT_TRUE(drive.Requests().empty());
}

// JmLengthFieldDisagrees has 00 10 00 in bytes 3 to 5, which is 4096, for a transfer of 512.
// JmShortPayload has 00 00 40, which is 64 and agrees, so it gets as far as the payload check and
// fails there. AsmLengthFieldDisagrees has 00 00 04 00 in bytes 10 to 13, which is 1024, against
// 512. For the ASM2362 the opcode fixes the direction, EBh to read and EAh to write, so
// AsmWriteOpcodeAsRead is refused though its length field fits.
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
  // Read once, before both bridges run, so a refusal on either one would show in the check inside
  // the loop.
  const uint64_t refused = RefusedCommandCount();
  for (sim::BridgeKind bridge : {sim::BridgeKind::JM583, sim::BridgeKind::ASM2362}) {
    OneDrive drive(bridge);
    trace::Capture trace;
    // On the ASM2362 this also sends the JM583 trial first, so the guard has to admit a payload
    // that the bridge will refuse.
    EXPECT_NE(VP_GetBridgeChipType(drive.Target()), 0u);
    std::vector<uint8_t> buffer(4096, 0);
    for (uint8_t cns : {0, 1, 2}) EXPECT_EQ(VC_STD_IdentifyCmd(drive.Target(), buffer.data(), cns), 1);
    // 1024 is a count of dwords, so each page fills the 4096-byte buffer exactly.
    for (uint8_t log : {0x02, 0xC0, 0xC1}) EXPECT_EQ(GetLogPage(drive.Target(), buffer.data(), log, 1024), 1);
    EXPECT_EQ(testsupport::CountOf(trace.Text(), "Read-only guard"), 0u) << trace.Text();
    EXPECT_EQ(RefusedCommandCount(), refused);
    for (const sim::RecordedRequest& request : drive.Requests()) EXPECT_TRUE(request.opened);
  }
  // Bytes not listed are zero. In jmOut the 02h at byte 4 is the middle of the 24-bit length
  // 000200h, 512 bytes, which has to match the length passed to AdmitCommand below.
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
  // VendorBlock takes the opcode, CDW10, CDW14 and CDW15. The enable asks for no dwords, the first
  // phase for 128, which is one 512-byte sector. These two must match exactly:
  // RefusesForgedVendorCommands changes one field at a time and expects each change to be refused.
  std::vector<std::vector<uint8_t>> blocks = {block(0xC1, 0, 0x5C81D7, 1), block(0xC1, 128, 0x1234FF, 1)};
  // CDW14 carries 1234h above the sub-opcode: 86h gives 123486h, whose low byte lands at offset 56
  // of the block.
  for (uint8_t sub : {0x86, 0x04, 0x00, 0x36, 0x01, 0x21, 0x41}) blocks.push_back(block(0xC2, 128, 0x123400u + sub, 1));
  return blocks;
}

// Sends a command block through the tunnel of a bridge: true when it got to
// the drive.
bool SendBlock(Drive& target, sim::BridgeKind bridge, std::vector<uint8_t> block) {
  // The JM583 CDB has no transfer code, so only the ASM2362 path has to choose one.
  if (bridge == sim::BridgeKind::JM583) return VC_Bridge_JM_SetPayloadCmd(target, JmPayload(block).data(), 1);
  // The ASM2362 takes a vendor command block with transfer code 2, a standard one with 1.
  return VC_Bridge_ASM_DataOutCmd(target, block.data(), 64, 0x80, block[0] >= 0xC0 ? 2 : 1);
}

// Sends data to the drive in the bridge's data-out phase.
bool SendData(Drive& target, sim::BridgeKind bridge, std::vector<uint8_t> data) {
  // The JM583 function counts in sectors and the ASM2362 one in bytes: a 512-byte header is 1 for
  // the first and 512 for the second. Data shorter than a sector would give the JM583 a count of
  // 0.
  return bridge == sim::BridgeKind::JM583
             ? VC_Bridge_JM_DataOutCmd(target, data.data(), static_cast<uint32_t>(data.size() / 512))
             : VC_Bridge_ASM_DataOutCmd(target, data.data(), static_cast<uint32_t>(data.size()), 0x81, 2);
}

// Runs its tests once per bridge, because the guard has to find the command block both inside a
// JM583 payload and as bare ASM2362 data.
class VendorGuard : public ::testing::TestWithParam<sim::BridgeKind> {
protected:
  const char* Bridge() const { return GetParam() == sim::BridgeKind::JM583 ? "JM583" : "ASM2362"; }
};

TEST_P(VendorGuard, AdmitsTheVendorFormsTheSystemSends) {
  OneDrive drive(GetParam());
  trace::Capture trace;
  for (const std::vector<uint8_t>& block : VendorBlocks()) EXPECT_TRUE(SendBlock(drive.Target(), GetParam(), block));
  for (uint8_t sub : {0x86, 0x04, 0x00, 0x36, 0x01, 0x21, 0x41}) {
    std::vector<uint8_t> header(512, 0);
    header[0] = 0xFF;
    header[1] = 0xE5;
    header[2] = sub;
    SendData(drive.Target(), GetParam(), header);
  }
  EXPECT_EQ(testsupport::CountOf(trace.Text(), "Read-only guard"), 0u) << trace.Text();
  // Nine command blocks and seven headers make 16 requests; fewer would mean one stopped on the
  // way, more would mean a retry.
  EXPECT_EQ(drive.Requests().size(), VendorBlocks().size() + 7);
}

// Every other C1h (the one vendor command that writes) and every C2h for a
// sub-opcode the system does not send are refused inside the tunnel.
TEST_P(VendorGuard, RefusesForgedVendorCommands) {
  OneDrive drive(GetParam());
  std::vector<std::vector<uint8_t>> forged;
  for (const std::vector<uint8_t>& allowed : VendorBlocks()) {
    // Only the C1h blocks are changed field by field. Doing the same to a C2h could yield another
    // admitted form: sub-opcode 00h with its lowest bit flipped is 01h, which the system does
    // send.
    if (allowed[0] == 0xC1) {
      // Offset 1 lies in the first dword, 4 is the namespace, and 40 to 60 are CDW10 to CDW15. Two
      // blocks with eight offsets give 16 forgeries.
      for (size_t at : {1, 4, 40, 44, 48, 52, 56, 60}) {  // any other byte or dword changed
        std::vector<uint8_t> block = allowed;
        // Flipping a bit changes the byte whatever it held; writing a fixed value might leave it
        // as it was.
        block[at] ^= 0x01;
        forged.push_back(block);
      }
    }
  }
  // The last block is an admitted C2h; only the byte at 56, the low byte of CDW14, is replaced in
  // the loop.
  std::vector<uint8_t> secondPhase = VendorBlocks().back();
  for (uint8_t sub : {0x02, 0x05, 0x22, 0x85, 0xFF}) {  // sub-opcodes the system never sends
    secondPhase[56] = sub;
    forged.push_back(secondPhase);
  }
  // Back to a sub-opcode that is sent, so that the wrong byte at 57 is the one thing left to
  // refuse: CDW14 becomes 123586h.
  secondPhase[56] = 0x86;
  secondPhase[57] = 0x35;  // not 1234xxh
  forged.push_back(secondPhase);
  for (const std::vector<uint8_t>& block : forged) {
    // A new capture per block, so the count of 1 below belongs to this block alone.
    trace::Capture trace;
    EXPECT_FALSE(SendBlock(drive.Target(), GetParam(), block));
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
  // The dword count sits in the upper 16 bits of CDW10 and the log number in the low byte: 1024
  // dwords of log 02h is 04000002h.
  const uint32_t page = 1024u << 16;
  std::vector<std::vector<uint8_t>> forged;
  for (uint32_t log : {0x01, 0x03, 0x05, 0x06, 0x80, 0xC2, 0xFF}) forged.push_back(logPage(page | log));
  // The shift binds tighter than the or: 100 dwords of log 02h is 00640002h. 1023 is one short of
  // the accepted count.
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
    EXPECT_FALSE(SendBlock(drive.Target(), GetParam(), block));
    const std::string line =
        std::string("Read-only guard: refused NVMe admin command 02h through the ") + Bridge() + " tunnel\n";
    EXPECT_EQ(testsupport::CountOf(trace.Text(), line), 1u) << trace.Text();
  }
  EXPECT_TRUE(drive.Requests().empty());
  // The same drive and helper now send the accepted forms, which shows that the refusals above
  // came from the changed fields and not from the setup. The three requests counted next are
  // these.
  for (uint32_t log : {0x02, 0xC0, 0xC1}) EXPECT_TRUE(SendBlock(drive.Target(), GetParam(), logPage(page | log)));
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
  // The starts are two sub-opcodes the system does not send, a wrong second mark, a wrong first
  // mark, and all zeros, which lack both marks even though 00h is a sub-opcode in use.
  for (std::vector<uint8_t> start : {Bytes({0xFF, 0xE5, 0x07}), Bytes({0xFF, 0xE5, 0xFF}), Bytes({0xFF, 0xE4, 0x86}),
                                     Bytes({0x00, 0xE5, 0x86}), Bytes({0, 0, 0})}) {
    std::vector<uint8_t> data(512, 0);
    std::copy(start.begin(), start.end(), data.begin());
    trace::Capture trace;
    EXPECT_FALSE(SendData(drive.Target(), GetParam(), data));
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
  // Bytes 10 to 13 are zero, so the length field agrees with the 0 bytes passed and the request
  // gets as far as the header check.
  const uint8_t asmOut[16] = {0xEA, 0x5A, 0x81, 0, 2};
  const uint8_t header[2] = {0xFF, 0xE5};
  trace::Capture trace;
  EXPECT_FALSE(AdmitCommand(asmOut, 16, false, header, 0));
  // Byte 13 makes the length 2, matching the transfer. The array ends after the two marks, so the
  // guard has to look at the length before it reads a sub-opcode at offset 2.
  const uint8_t asmTwo[16] = {0xEA, 0x5A, 0x81, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  EXPECT_FALSE(AdmitCommand(asmTwo, 16, false, header, 2));
  EXPECT_EQ(testsupport::CountOf(trace.Text(), "whose data is not a vendor command header"), 2u);
}

// ----- the refusal table: requests shaped like velmar's but not one of its forms -----

// The CDBs written out byte by byte (JM583: A1h, action, 0, 24-bit length;
// ASM2362: opcode, 5Ah, phase, 0, transfer code, zeros, 32-bit length at 10).
std::vector<uint8_t> JmCdb(uint8_t action, uint32_t length) {
  // For 4096, which is 001000h, bytes 3 to 5 are 00 10 00. Only 24 bits are kept, so a length of
  // 16 MiB or more would lose its top bits. The int() casts are needed because braces do not
  // accept the narrowing from uint32_t to int.
  return Bytes({0xA1, action, 0, int(length >> 16 & 0xFF), int(length >> 8 & 0xFF), int(length & 0xFF), 0, 0, 0, 0,
                0, 0});
}
std::vector<uint8_t> AsmCdb(uint8_t opcode, uint8_t phase, uint8_t code, uint32_t length) {
  // The length goes high byte first into bytes 10 to 13: 16777216, which is 01000000h, gives 01 00
  // 00 00, a size the JM583 field could not hold.
  return Bytes({opcode, 0x5A, phase, 0, code, 0, 0, 0, 0, 0, int(length >> 24), int(length >> 16 & 0xFF),
                int(length >> 8 & 0xFF), int(length & 0xFF), 0, 0});
}
// Works on a copy and returns it, so a shared base form stays unchanged. An offset past the end
// grows the vector with zeros: setting byte 15 of a 12-byte CDB to 0 still turns it into a 16-byte
// CDB, which is how JmInSixteenBytes is made. Pairs apply in order, and a later one wins at the
// same offset.
std::vector<uint8_t> With(std::vector<uint8_t> bytes, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  for (const auto& [at, value] : set) {
    if (bytes.size() <= at) bytes.resize(at + 1, 0);
    bytes[at] = value;
  }
  return bytes;
}
// Twelve bytes even for commands whose SCSI form has six: the guard refuses an Inquiry in 6 bytes.
// Byte 4 is the Inquiry's allocation length and stays 0 for the other commands.
std::vector<uint8_t> Standard(uint8_t opcode, uint8_t allocation = 0) { return With(std::vector<uint8_t>(12, 0), {{0, opcode}, {4, allocation}}); }
// A vendor command header block: FFh, E5h, the sub-opcode, zeros to 512.
std::vector<uint8_t> HeaderBlock(uint8_t sub) { return With(std::vector<uint8_t>(512, 0), {{0, 0xFF}, {1, 0xE5}, {2, sub}}); }
std::vector<uint8_t> Identify() { return CommandBlock(0x06, 0, 1); }
// CDW10 counts dwords and CDW15 sectors of 128 dwords, so the two agree by construction: 8 sectors
// of 86h give CDW10 1024, CDW14 123486h and CDW15 8. A case that wants them to disagree patches
// the result through With.
std::vector<uint8_t> SecondPhase(uint8_t sub, uint32_t sectors) {
  return testsupport::VendorBlock(0xC2, sectors * 128, 0x123400u + sub, sectors);
}

constexpr uint32_t kMiB = 1u << 20;

struct RefusalCase {
  const char* name;
  std::vector<uint8_t> cdb;
  bool dataIn;
  uint32_t length;
  std::vector<uint8_t> data;  // data out (resized to length)
  const char* line;           // after "Read-only guard: refused "
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// The rows depart from accepted forms, and the expected lines pin the order of the guard's checks.
// A CDB of the wrong size is reported before the bytes in it, a reserved byte before the transfer
// code, and the first reserved byte before later ones: the ASM2362 read with bytes 3, 7 and 15 set
// and code FFh is refused for byte 3.
std::vector<RefusalCase> RefusalCases() {
  // These three CDBs are valid in themselves, so rows built on them are refused for the command
  // block or payload they carry, or for a transfer code that does not fit its opcode.
  const std::vector<uint8_t> jmPayloadCdb = JmCdb(0x80, 512);
  const std::vector<uint8_t> asmBlockCdb = AsmCdb(0xEA, 0x80, 1, 64);
  const std::vector<uint8_t> asmVendorBlockCdb = AsmCdb(0xEA, 0x80, 2, 64);
  // Identify with the data pointers (PRP1 at 24, PRP2 at 32), the metadata
  // pointer (16) and the namespace set.
  const std::vector<uint8_t> pointedIdentify =
      With(Identify(), {{4, 0xFF}, {5, 0xFF}, {16, 0x10}, {24, 0x20}, {31, 0x7F}, {32, 0x30}});
  // The first 512 bytes are a whole payload and the extra mebibyte is A5h. The CDB's length says
  // 512 + 1 MiB as well, so the sizes agree and the payload check itself must refuse the surplus.
  std::vector<uint8_t> bigPayload = JmPayload(pointedIdentify);
  bigPayload.resize(512 + kMiB, 0xA5);
  std::vector<uint8_t> bigBlock = pointedIdentify;
  bigBlock.resize(64 + kMiB, 0xA5);
  std::vector<uint8_t> allOnesRead = SecondPhase(0x86, 1);
  // Fills CDW10 to CDW13 and, in the next loop, CDW15. Bytes 56 to 59 are skipped, so CDW14 still
  // names the admitted sub-opcode 86h and the other dwords are what gets refused.
  for (size_t at = 40; at < 56; ++at) allOnesRead[at] = 0xFF;
  for (size_t at = 60; at < 64; ++at) allOnesRead[at] = 0xFF;
  const std::vector<uint8_t> junkTur = Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  // Some rows sit just past a limit that AdmitsTheFormsTheTableDepartsFrom meets: nine sectors of
  // 86h where eight pass, two of 41h where one passes, 32768 of 21h where 32767 pass.
  // InquiryWithAWideAllocation has 1 in byte 3 and 40 in byte 4; as one 16-bit field that is 296,
  // the length passed, yet byte 3 has to stay 0. VendorReadWhoseDwordsDisagree sets the low byte
  // of CDW10, giving 1025 where 8 sectors need 1024.
  return {
      // The forged requests that reached an emulated drive.
      {"AtaPassThroughThroughTheJmOpcode", With(Bytes({0xA1, 0x81}), {{2, 0x0E}, {9, 0xCA}, {11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}}),
       false, 0, {}, "SCSI command A1h in a CDB of 16 bytes"},
      {"AtaPassThroughInTwelveBytes", With(JmCdb(0x81, 0), {{2, 0x0E}, {9, 0xCA}, {11, 0xE0}}), false, 0, {},
       "SCSI command A1h 81h with byte 2 set outside its form"},
      {"AsmReadWithTransferCodeFFAndReservedBytes", With(AsmCdb(0xEB, 0x81, 0xFF, 512), {{3, 1}, {7, 2}, {15, 3}}), true,
       512, {}, "SCSI command EBh phase 81h with byte 3 set outside its form"},
      {"AsmReadWithTransferCodeFF", AsmCdb(0xEB, 0x81, 0xFF, 512), true, 512, {},
       "SCSI command EBh phase 81h with transfer code FFh for 512 bytes"},
      {"JmIdentifyWithPointersAndAMebibyteAfter", JmCdb(0x80, 512 + kMiB), false, 512 + kMiB, bigPayload,
       "SCSI command A1h 80h whose payload holds no NVMe command"},
      {"AsmIdentifyWithPointersAndAMebibyteAfter", AsmCdb(0xEA, 0x80, 1, 64 + kMiB), false, 64 + kMiB, bigBlock,
       "SCSI command EAh phase 80h that carries no NVMe command"},
      {"JmIdentifyWithPointers", jmPayloadCdb, false, 512, JmPayload(pointedIdentify),
       "NVMe admin command 06h through the JM583 tunnel"},
      {"AsmIdentifyWithPointers", asmBlockCdb, false, 64, pointedIdentify,
       "NVMe admin command 06h through the ASM2362 tunnel"},
      {"JmVendorReadAllOnes", jmPayloadCdb, false, 512, JmPayload(allOnesRead),
       "NVMe admin command C2h through the JM583 tunnel"},
      {"AsmVendorReadAllOnes", asmVendorBlockCdb, false, 64, allOnesRead,
       "NVMe admin command C2h through the ASM2362 tunnel"},
      {"InquiryWithAMebibyteOut", Standard(0x12, 40), false, kMiB, {},
       "SCSI command 12h whose direction or length does not match its transfer"},
      {"TestUnitReadyWithJunkAnd64KiBOut", junkTur, false, 65536, {}, "SCSI command 00h in a CDB of 16 bytes"},
      {"TestUnitReadyWithJunkInTwelveBytes", With(Standard(0), {{1, 1}, {11, 0xFF}}), false, 0, {},
       "SCSI command 00h with byte 1 set outside its form"},
      {"TestUnitReadyWith64KiBOut", Standard(0), false, 65536, {},
       "SCSI command 00h whose direction or length does not match its transfer"},

      // The standard commands: 12-byte CDBs, data in or none, their own lengths.
      {"InquiryInSixBytes", Bytes({0x12, 0, 0, 0, 40, 0}), true, 40, {}, "SCSI command 12h in a CDB of 6 bytes"},
      {"InquiryOfAVitalProductPage", With(Standard(0x12, 40), {{1, 1}, {2, 0x80}}), true, 40, {},
       "SCSI command 12h with byte 1 set outside its form"},
      {"InquiryReadingPastItsAllocation", Standard(0x12, 40), true, 4096, {},
       "SCSI command 12h whose direction or length does not match its transfer"},
      {"InquiryWithAWideAllocation", With(Standard(0x12, 40), {{3, 1}}), true, 296, {},
       "SCSI command 12h with byte 3 set outside its form"},
      {"TestUnitReadyReading", Standard(0), true, 512, {},
       "SCSI command 00h whose direction or length does not match its transfer"},
      {"ReadCapacityWriting", Standard(0x25), false, 512, {},
       "SCSI command 25h whose direction or length does not match its transfer"},
      {"ReadCapacityOfAnotherLength", Standard(0x25), true, 4096, {},
       "SCSI command 25h whose direction or length does not match its transfer"},
      {"ReadCapacityWithAnAddress", With(Standard(0x25), {{5, 8}}), true, 512, {},
       "SCSI command 25h with byte 5 set outside its form"},
      {"ReadCapacity16Bytes", With(std::vector<uint8_t>(16, 0), {{0, 0x25}}), true, 512, {},
       "SCSI command 25h in a CDB of 16 bytes"},

      // JM583: 12 bytes, the action and the length the only fields.
      {"JmByteElevenSet", With(JmCdb(0x82, 4096), {{11, 1}}), true, 4096, {},
       "SCSI command A1h 82h with byte 11 set outside its form"},
      {"JmInSixteenBytes", With(JmCdb(0x82, 4096), {{15, 0}}), true, 4096, {}, "SCSI command A1h in a CDB of 16 bytes"},
      {"JmReadOfPartOfASector", JmCdb(0x82, 1000), true, 1000, {},
       "SCSI command A1h 82h whose direction or length does not match its transfer"},
      {"JmReadOfNothing", JmCdb(0x82, 0), true, 0, {},
       "SCSI command A1h 82h whose direction or length does not match its transfer"},
      {"JmPayloadWithAByteBetweenSignatureAndBlock", jmPayloadCdb, false, 512, With(JmPayload(Identify()), {{5, 1}}),
       "SCSI command A1h 80h whose payload holds no NVMe command"},
      {"JmPayloadWithAByteAfterTheBlock", jmPayloadCdb, false, 512, With(JmPayload(Identify()), {{511, 1}}),
       "SCSI command A1h 80h whose payload holds no NVMe command"},
      {"JmPayloadOfTwoSectors", JmCdb(0x80, 1024), false, 1024, JmPayload(Identify()),
       "SCSI command A1h 80h whose payload holds no NVMe command"},
      {"JmHeaderOfTwoSectors", JmCdb(0x83, 1024), false, 1024, HeaderBlock(0x86),
       "SCSI command A1h 83h whose data is not a vendor command header"},
      {"JmHeaderWithAByteAfterSixteen", JmCdb(0x83, 512), false, 512, With(HeaderBlock(0x86), {{16, 1}}),
       "SCSI command A1h 83h whose data is not a vendor command header"},

      // ASM2362: 16 bytes, each phase its transfer codes.
      {"AsmByteFifteenSet", With(AsmCdb(0xEB, 0x81, 1, 4096), {{15, 1}}), true, 4096, {},
       "SCSI command EBh phase 81h with byte 15 set outside its form"},
      {"AsmByteFiveSet", With(AsmCdb(0xEA, 0x80, 1, 64), {{5, 1}}), false, 64, Identify(),
       "SCSI command EAh phase 80h with byte 5 set outside its form"},
      {"AsmIdentifyWithTheVendorCode", asmVendorBlockCdb, false, 64, Identify(),
       "SCSI command EAh phase 80h with transfer code 02h for NVMe admin command 06h"},
      {"AsmVendorBlockWithTheAdminCode", asmBlockCdb, false, 64, SecondPhase(0x86, 8),
       "SCSI command EAh phase 80h with transfer code 01h for NVMe admin command C2h"},
      {"AsmBlockOfTwice64Bytes", AsmCdb(0xEA, 0x80, 1, 128), false, 128, Identify(),
       "SCSI command EAh phase 80h that carries no NVMe command"},
      {"AsmReadWithTheWriteCode", AsmCdb(0xEB, 0x81, 2, 4096), true, 4096, {},
       "SCSI command EBh phase 81h with transfer code 02h for 4096 bytes"},
      {"AsmEnableCodeWithData", AsmCdb(0xEB, 0x81, 0, 512), true, 512, {},
       "SCSI command EBh phase 81h with transfer code 00h for 512 bytes"},
      {"AsmHeaderWithTheReadCode", AsmCdb(0xEA, 0x81, 1, 512), false, 512, HeaderBlock(0x86),
       "SCSI command EAh phase 81h with transfer code 01h for 512 bytes"},
      {"AsmReadLargerThanAnyReply", AsmCdb(0xEB, 0x81, 1, 32768u * 512), true, 32768u * 512, {},
       "SCSI command EBh phase 81h with transfer code 01h for 16777216 bytes"},
      {"AsmReadOfPartOfASector", AsmCdb(0xEB, 0x81, 1, 100), true, 100, {},
       "SCSI command EBh phase 81h with transfer code 01h for 100 bytes"},
      {"AsmHeaderOfTwoSectors", AsmCdb(0xEA, 0x81, 2, 1024), false, 1024, HeaderBlock(0x21),
       "SCSI command EAh phase 81h whose data is not a vendor command header"},
      {"AsmHeaderWithAByteAtTheEnd", AsmCdb(0xEA, 0x81, 2, 512), false, 512, With(HeaderBlock(0x21), {{511, 1}}),
       "SCSI command EAh phase 81h whose data is not a vendor command header"},

      // Identify: CNS 0 or 1, namespace 0 or 1, nothing else.
      {"IdentifyWithAMetadataPointer", jmPayloadCdb, false, 512, JmPayload(With(Identify(), {{16, 1}})),
       "NVMe admin command 06h through the JM583 tunnel"},
      {"IdentifyWithADataPointer", asmBlockCdb, false, 64, With(Identify(), {{24, 1}}),
       "NVMe admin command 06h through the ASM2362 tunnel"},
      {"IdentifyOfAnotherStructure", asmBlockCdb, false, 64, CommandBlock(0x06, 0, 0x10),
       "NVMe admin command 06h through the ASM2362 tunnel"},
      {"IdentifyOfAnotherNamespace", jmPayloadCdb, false, 512, JmPayload(CommandBlock(0x06, 2, 0)),
       "NVMe admin command 06h through the JM583 tunnel"},
      {"IdentifyWithACommandIdentifier", jmPayloadCdb, false, 512, JmPayload(With(Identify(), {{2, 1}})),
       "NVMe admin command 06h through the JM583 tunnel"},

      // The second phase: CDW10 = CDW15 x 128, CDW15 within the reply of its sub-opcode.
      {"VendorReadOfTwoPsidSectors", asmVendorBlockCdb, false, 64, SecondPhase(0x41, 2),
       "NVMe admin command C2h through the ASM2362 tunnel"},
      {"VendorReadOfNineRamSectors", jmPayloadCdb, false, 512, JmPayload(SecondPhase(0x86, 9)),
       "NVMe admin command C2h through the JM583 tunnel"},
      {"VendorReadLongerThanAUartChunk", asmVendorBlockCdb, false, 64, SecondPhase(0x21, 32768),
       "NVMe admin command C2h through the ASM2362 tunnel"},
      {"VendorReadOfNoSectors", asmVendorBlockCdb, false, 64, SecondPhase(0x86, 0),
       "NVMe admin command C2h through the ASM2362 tunnel"},
      {"VendorReadWhoseDwordsDisagree", asmVendorBlockCdb, false, 64, With(SecondPhase(0x86, 8), {{40, 1}}),
       "NVMe admin command C2h through the ASM2362 tunnel"},
      {"VendorReadWithANamespace", jmPayloadCdb, false, 512, JmPayload(With(SecondPhase(0x86, 8), {{4, 1}})),
       "NVMe admin command C2h through the JM583 tunnel"},
      {"VendorReadWithCdw12", jmPayloadCdb, false, 512, JmPayload(With(SecondPhase(0x86, 8), {{48, 1}})),
       "NVMe admin command C2h through the JM583 tunnel"},
  };
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Each request is refused by the guard itself, counted, with its line.
TEST_P(Refusal, IsRefusedWithItsLine) {
  const RefusalCase& c = GetParam();
  std::vector<uint8_t> data = c.data;
  // Pads with zeros so the buffer is as long as the length claims. For AsmBlockOfTwice64Bytes this
  // adds 64 zero bytes, and the row is still refused for its size.
  data.resize(c.length, 0);
  trace::Capture trace;
  const uint64_t refused = RefusedCommandCount();
  EXPECT_FALSE(AdmitCommand(c.cdb.data(), static_cast<uint8_t>(c.cdb.size()), c.dataIn, data.data(), c.length));
  EXPECT_EQ(RefusedCommandCount(), refused + 1);
  // An exact match: one line for one refusal, with nothing before or after it.
  EXPECT_EQ(trace.Text(), std::string("Read-only guard: refused ") + c.line + "\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, Refusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The forms the refusal table departs from, one byte or field each, are
// admitted: each row above is refused for what it changes.
TEST(ReadOnlyGuard, AdmitsTheFormsTheTableDepartsFrom) {
  struct Form {
    std::vector<uint8_t> cdb;
    bool dataIn;
    uint32_t length;
    std::vector<uint8_t> data;
  };
  // The upper limits met here are 32767 sectors, just under 16 MiB, for a JM583 read and for
  // sub-opcode 21h, 8 sectors for 86h, 1 for 41h and 510 for 01h. The header row with byte 15 set
  // to FFh passes, while JmHeaderWithAByteAfterSixteen is refused for a byte at 16, so the zeros
  // are required from offset 16 on.
  const std::vector<Form> forms = {
      {Standard(0x12, 40), true, 40, {}},
      {Standard(0), false, 0, {}},
      {Standard(0x25), true, 512, {}},
      {JmCdb(0x81, 0), false, 0, {}},
      {JmCdb(0x82, 4096), true, 4096, {}},
      {JmCdb(0x82, 32767u * 512), true, 32767u * 512, {}},
      {JmCdb(0x80, 512), false, 512, JmPayload(Identify())},
      {JmCdb(0x80, 512), false, 512, JmPayload(CommandBlock(0x06, 1, 0))},
      {JmCdb(0x80, 512), false, 512, JmPayload(SecondPhase(0x86, 8))},
      {JmCdb(0x80, 512), false, 512, JmPayload(SecondPhase(0x21, 32767))},
      {JmCdb(0x83, 512), false, 512, With(HeaderBlock(0x04), {{15, 0xFF}})},
      {AsmCdb(0xEB, 0x81, 1, 4096), true, 4096, {}},
      {AsmCdb(0xEB, 0x81, 0, 0), true, 0, {}},
      {AsmCdb(0xEA, 0x80, 1, 64), false, 64, Identify()},
      {AsmCdb(0xEA, 0x80, 2, 64), false, 64, SecondPhase(0x41, 1)},
      {AsmCdb(0xEA, 0x80, 2, 64), false, 64, SecondPhase(0x01, 510)},
      {AsmCdb(0xEA, 0x81, 2, 512), false, 512, HeaderBlock(0x21)},
  };
  trace::Capture trace;
  for (const Form& form : forms) {
    std::vector<uint8_t> data = form.data;
    data.resize(form.length, 0);
    EXPECT_TRUE(AdmitCommand(form.cdb.data(), static_cast<uint8_t>(form.cdb.size()), form.dataIn, data.data(),
                             form.length));
  }
  // One capture covers all the forms, so a single guard line for one of them fails the test.
  EXPECT_EQ(trace.Text(), "");
}

}  // namespace
