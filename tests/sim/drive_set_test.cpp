/*
 * Sends SCSI commands to simulated USB drives and checks the status, the byte counts and the data
 * that come back. Most tests build a Bench, which describes one disk, finalizes the machine and
 * passes CDBs through a DriveSet. A tunnelled NVMe command takes two requests in order: the first
 * hands the bridge a command, the second runs it and fetches its data, so state is carried from
 * one Send to the next. Further tests call the NVMe controller directly or check how a whole
 * machine's disks are numbered.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sim/drive_set.h"
#include "sim/nvme_controller.h"
#include "sim/scenario.h"
#include "tests/support/nvme_blocks.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::BridgeKind;
using sim::CdbKind;

// Takes ints so that the literals need no casts; each value is cut to its low byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int value : values) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

// A machine of one USB drive, its drive set, and a way to send it CDBs.
struct Bench {
  // The describe callback runs before Finalize and before the DriveSet is built, so both see the
  // changed disk. A fault or an identity has to be set here, not after construction.
  explicit Bench(BridgeKind bridge, void (*describe)(sim::Disk&) = nullptr) {
    std::vector<sim::Port> ports;
    ports.push_back(sim::DevicePort("S1", sim::DiskKind::Usbstor, bridge));
    machine = testsupport::OneRootHub(std::move(ports));
    if (describe) describe(Disk());
    machine.Finalize();
    drives = std::make_unique<sim::DriveSet>(machine);
  }
  sim::Disk& Disk() { return *machine.hostControllers[0].rootHub.ports[0].device->disk; }

  // Sends one request and returns its outcome. Data to send is padded with zeros or cut to the
  // given length, and is ignored when dataIn is true. The CDB is copied without a bounds check, so
  // it must fit command.cdb.
  sim::ScsiOutcome Send(std::vector<uint8_t> cdb, bool dataIn, uint32_t length, std::vector<uint8_t> dataOut = {}) {
    sim::ScsiCommand command;
    std::copy(cdb.begin(), cdb.end(), command.cdb);
    command.cdbLength = static_cast<uint8_t>(cdb.size());
    command.dataIn = dataIn;
    command.length = length;
    if (!dataIn) {
      dataOut.resize(length, 0);
      command.dataOut = dataOut;
    }
    // Refilled before each request, so a byte still 0xEE afterwards was not written by the drive.
    received.assign(length, 0xEE);
    return drives->PassThrough(Disk().interfacePath, {0, 1, 0, 10}, command, received.data());
  }

  // Declared before drives, so it is destroyed after the DriveSet that was built from it.
  sim::Machine machine;
  std::unique_ptr<sim::DriveSet> drives;
  std::vector<uint8_t> received;
};

std::vector<uint8_t> Block(uint8_t opcode, uint32_t nsid, uint32_t cdw10) {
  return testsupport::CommandBlock(opcode, nsid, cdw10);
}

std::vector<uint8_t> JmPayload(uint8_t opcode, uint32_t nsid, uint32_t cdw10) {
  return testsupport::JmPayload(Block(opcode, nsid, cdw10));
}

// The JM583 CDBs name their transfer length in bytes 4 and 5, high byte first: 0x02 0x00 is 512
// and 0x10 0x00 is 4096. The ASM2362 ones do so in bytes 12 and 13: 0x00 0x40 is 64 and 0x10 0x00
// is 4096. The length passed to Send has to agree with the CDB.
const std::vector<uint8_t> kJmPayloadCdb = Bytes({0xA1, 0x80, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0});
const std::vector<uint8_t> kJmRead4096 = Bytes({0xA1, 0x82, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0});
const std::vector<uint8_t> kAsmCommand = Bytes({0xEA, 0x5A, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0});
const std::vector<uint8_t> kAsmRead4096 = Bytes({0xEB, 0x5A, 0x81, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0});

struct ForeignCdbCase {
  const char* name;
  BridgeKind bridge;
  std::vector<uint8_t> cdb;
  bool dataIn;
  uint32_t length;
};

// GoogleTest finds this by overload and prints the case's name instead of dumping its bytes.
void PrintTo(const ForeignCdbCase& c, std::ostream* os) { *os << c.name; }

class ForeignTunnelCdb : public ::testing::TestWithParam<ForeignCdbCase> {};

// Each bridge decodes only its own CDB format; a disk without a bridge
// decodes neither.
TEST_P(ForeignTunnelCdb, IsAnsweredWithCheckCondition) {
  Bench bench(GetParam().bridge);
  // The same payload serves every data-out case, and Send fits it to the case's length. The
  // refusal is expected whatever the data holds.
  std::vector<uint8_t> data = GetParam().dataIn ? std::vector<uint8_t>{} : JmPayload(0x06, 0, 1);
  const sim::ScsiOutcome outcome = bench.Send(GetParam().cdb, GetParam().dataIn, GetParam().length, data);
  EXPECT_TRUE(outcome.requestOk);
  EXPECT_EQ(outcome.scsiStatus, sim::kScsiCheckCondition);
  EXPECT_EQ(outcome.transferred, 0u);
}

// The first six cases use a CDB format the disk does not decode. The last two use the bridge's own
// format, but start with the second phase, when no command is pending.
INSTANTIATE_TEST_SUITE_P(
    Bridges, ForeignTunnelCdb,
    ::testing::Values(ForeignCdbCase{"Jm583GetsAsmCommandBlock", BridgeKind::JM583, kAsmCommand, false, 64},
                      ForeignCdbCase{"Jm583GetsAsmDataPhase", BridgeKind::JM583, kAsmRead4096, true, 4096},
                      ForeignCdbCase{"Asm2362GetsJmPayload", BridgeKind::ASM2362, kJmPayloadCdb, false, 512},
                      ForeignCdbCase{"Asm2362GetsJmExecution", BridgeKind::ASM2362, kJmRead4096, true, 4096},
                      ForeignCdbCase{"NoBridgeGetsJmPayload", BridgeKind::None, kJmPayloadCdb, false, 512},
                      ForeignCdbCase{"NoBridgeGetsAsmCommandBlock", BridgeKind::None, kAsmCommand, false, 64},
                      ForeignCdbCase{"Jm583ExecutionWithoutPayload", BridgeKind::JM583, kJmRead4096, true, 4096},
                      ForeignCdbCase{"Asm2362DataPhaseWithoutCommand", BridgeKind::ASM2362, kAsmRead4096, true, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Jm583Bridge, RunsThePendingCommandOnceAndUsesItUp) {
  Bench bench(BridgeKind::JM583);
  EXPECT_EQ(bench.Send(kJmPayloadCdb, false, 512, JmPayload(0x06, 0, 1)).scsiStatus, sim::kScsiGood);
  const sim::ScsiOutcome outcome = bench.Send(kJmRead4096, true, 4096);
  EXPECT_EQ(outcome.scsiStatus, sim::kScsiGood);
  EXPECT_EQ(outcome.transferred, 4096u);
  // Identify with CNS 01h returns the controller data, whose model number starts at byte 24; the
  // 19 characters compared leave out the padding.
  EXPECT_EQ(std::string(bench.received.begin() + 24, bench.received.begin() + 43), "ZR VELMAR SSD 512GB");
  // The first execution used the pending command up, so repeating it without a new payload is
  // refused.
  EXPECT_EQ(bench.Send(kJmRead4096, true, 4096).scsiStatus, sim::kScsiCheckCondition);
}

// Linux sends a request without data as SG_DXFER_NONE, whichever phase its
// CDB names: the bridge goes by the CDB.
TEST(Asm2362Bridge, TakesADataPhaseWithoutDataWhateverTheHostsDirection) {
  // A data phase with transfer code 0 in byte 4 and length 0 moves nothing, yet it still runs the
  // pending command. The second one is therefore refused.
  const std::vector<uint8_t> asmReadNothing = Bytes({0xEB, 0x5A, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (bool dataIn : {true, false}) {
    // A new bench for each direction keeps a pending command from carrying over into the next
    // round.
    Bench bench(BridgeKind::ASM2362);
    EXPECT_EQ(bench.Send(kAsmCommand, false, 64, Block(0x06, 0, 1)).scsiStatus, sim::kScsiGood);
    EXPECT_EQ(bench.Send(asmReadNothing, dataIn, 0).scsiStatus, sim::kScsiGood) << dataIn;
    EXPECT_EQ(bench.Send(asmReadNothing, dataIn, 0).scsiStatus, sim::kScsiCheckCondition) << dataIn;
  }
}

// Each phase carries its own transfer code in byte 4: a command block 1 for
// a standard admin command and 2 for a vendor one, a data phase 1 for data
// in. Any other code is refused with CHECK CONDITION.
TEST(Asm2362Bridge, RefusesAPhaseWithAnotherTransferCode) {
  // Takes the CDB by value, so the shared constants stay unchanged.
  auto withCode = [](std::vector<uint8_t> cdb, int code) {
    cdb[4] = static_cast<uint8_t>(code);
    return cdb;
  };
  struct Case {
    std::vector<uint8_t> block;
    int blockCode, dataCode;
    uint8_t blockStatus, dataStatus;
  };
  // A refused command block leaves nothing pending, so the data phase after it fails even with the
  // right code, as in rows 2, 3 and 6. In rows 4 and 5 the block is accepted and the data phase
  // fails on its own code. The last row is a vendor opcode sent with the code of a standard one.
  const Case cases[] = {
      {Block(0x06, 0, 1), 1, 1, sim::kScsiGood, sim::kScsiGood},
      {Block(0x06, 0, 1), 2, 1, sim::kScsiCheckCondition, sim::kScsiCheckCondition},
      {Block(0x06, 0, 1), 0, 1, sim::kScsiCheckCondition, sim::kScsiCheckCondition},
      {Block(0x06, 0, 1), 1, 2, sim::kScsiGood, sim::kScsiCheckCondition},
      {Block(0x06, 0, 1), 1, 0, sim::kScsiGood, sim::kScsiCheckCondition},
      {testsupport::VendorBlock(0xC2, 8 * 128, 0x123486, 8), 1, 1, sim::kScsiCheckCondition, sim::kScsiCheckCondition},
  };
  for (const Case& c : cases) {
    Bench bench(BridgeKind::ASM2362);
    SCOPED_TRACE(testing::Message() << "opcode " << int(c.block[0]) << " codes " << c.blockCode << "/" << c.dataCode);
    EXPECT_EQ(bench.Send(withCode(kAsmCommand, c.blockCode), false, 64, c.block).scsiStatus, c.blockStatus);
    EXPECT_EQ(bench.Send(withCode(kAsmRead4096, c.dataCode), true, 4096).scsiStatus, c.dataStatus);
  }
}

TEST(Asm2362Bridge, RefusesAPhaseWhoseLengthFieldDisagrees) {
  Bench bench(BridgeKind::ASM2362);
  EXPECT_EQ(bench.Send(kAsmCommand, false, 64, Block(0x06, 0, 1)).scsiStatus, sim::kScsiGood);
  // The CDB still asks for 4096 bytes while the request offers 512, so the phase is refused
  // although a command is pending.
  EXPECT_EQ(bench.Send(kAsmRead4096, true, 512).scsiStatus, sim::kScsiCheckCondition);
}

TEST(Bridges, AnswerACommandTheControllerFailsWithCheckCondition) {
  Bench bench(BridgeKind::ASM2362);
  // Identify CNS 00h of namespace 0, and a log page the controller lacks.
  for (const std::vector<uint8_t>& block : {Block(0x06, 0, 0), Block(0x02, 0, 0x03FF00CA)}) {
    // The command block phase succeeds even for a command that will fail; the error shows in the
    // data phase, which leaves the buffer untouched.
    EXPECT_EQ(bench.Send(kAsmCommand, false, 64, block).scsiStatus, sim::kScsiGood);
    const sim::ScsiOutcome outcome = bench.Send(kAsmRead4096, true, 4096);
    EXPECT_EQ(outcome.scsiStatus, sim::kScsiCheckCondition);
    EXPECT_EQ(bench.received[0], 0xEE);
  }
}

TEST(StandardCommands, AnswerInquiryAndCapacityFromTheDisk) {
  Bench bench(BridgeKind::None, [](sim::Disk& disk) {
    disk.vendor = "Generic";
    disk.product = "Flash Disk";
    disk.sectors = 0x1CE7000;
  });
  // The request allows 40 bytes, but the inquiry data is 36 long, and the outcome reports what was
  // really moved.
  EXPECT_EQ(bench.Send(Bytes({0x12, 0, 0, 0, 40, 0}), true, 40).transferred, 36u);
  // From byte 8 come the vendor padded to 8 characters, the product padded to 16 and a revision of
  // 4.
  EXPECT_EQ(std::string(bench.received.begin() + 8, bench.received.begin() + 36),
            "Generic Flash Disk      0001");
  // READ CAPACITY returns the last block's address, not the number of blocks: 0x1CE7000 sectors
  // give 0x01CE6FFF. The block size 0x200 follows, both high byte first.
  EXPECT_EQ(bench.Send(Bytes({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, 512).transferred, 8u);
  EXPECT_EQ(std::vector<uint8_t>(bench.received.begin(), bench.received.begin() + 8),
            Bytes({0x01, 0xCE, 0x6F, 0xFF, 0, 0, 0x02, 0}));
  EXPECT_EQ(bench.Send(Bytes({0x00, 0, 0, 0, 0, 0}), false, 0).scsiStatus, sim::kScsiGood);
}

TEST(Faults, FailTheNthRequestOrEveryRequestOfAKind) {
  Bench bench(BridgeKind::JM583, [](sim::Disk& disk) {
    // This fault is picked by its position, counted from 1 over the requests sent to the disk. The
    // one below has no position and is picked by its kind.
    sim::RequestFault second;
    second.request = 2;
    second.lastError = 1117;
    sim::RequestFault capacity;
    capacity.kind = CdbKind::ReadCapacity;
    capacity.scsiStatus = 0x02;
    disk.faults.requests = {second, capacity};
  });
  const std::vector<uint8_t> tur = Bytes({0, 0, 0, 0, 0, 0}), readCapacity = Bytes({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(bench.Send(tur, false, 0).requestOk);
  const sim::ScsiOutcome second = bench.Send(tur, false, 0);
  EXPECT_FALSE(second.requestOk);
  // A fault with lastError makes the request itself fail. One with scsiStatus, as for the capacity
  // below, lets the request succeed and reports the error in the status, with no data moved.
  EXPECT_EQ(second.lastError, 1117u);
  EXPECT_TRUE(bench.Send(tur, false, 0).requestOk);
  const sim::ScsiOutcome capacity = bench.Send(readCapacity, true, 512);
  EXPECT_TRUE(capacity.requestOk);
  EXPECT_EQ(capacity.scsiStatus, 0x02);
  EXPECT_EQ(capacity.transferred, 0u);
  EXPECT_EQ(bench.received[0], 0xEE);
}

TEST(Faults, ZeroRepliesAndShortTransfersStillReachTheDevice) {
  Bench bench(BridgeKind::JM583, [](sim::Disk& disk) {
    // Each Identify takes two requests, payload and execution, so 2 and 4 are the execution phases
    // of the first and second command.
    sim::RequestFault zeros;
    zeros.request = 2;
    zeros.zeros = true;
    sim::RequestFault shortTransfer;
    shortTransfer.request = 4;
    shortTransfer.transfer = 10;
    disk.faults.requests = {zeros, shortTransfer};
  });
  const std::vector<uint8_t> identify = JmPayload(0x06, 0, 1);
  EXPECT_EQ(bench.Send(kJmPayloadCdb, false, 512, identify).scsiStatus, sim::kScsiGood);
  const sim::ScsiOutcome zeroed = bench.Send(kJmRead4096, true, 4096);
  EXPECT_TRUE(zeroed.requestOk);
  EXPECT_EQ(zeroed.transferred, 4096u);
  EXPECT_EQ(bench.received, std::vector<uint8_t>(4096, 0));
  // The controller took the command all the same: the next one is answered.
  EXPECT_EQ(bench.Send(kJmPayloadCdb, false, 512, identify).scsiStatus, sim::kScsiGood);
  const sim::ScsiOutcome cut = bench.Send(kJmRead4096, true, 4096);
  EXPECT_TRUE(cut.requestOk);
  EXPECT_EQ(cut.transferred, 10u);
  // The ten bytes hold real Identify data, which sets a short transfer apart from a zeroed reply.
  EXPECT_NE(std::vector<uint8_t>(bench.received.begin(), bench.received.begin() + 10), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(bench.received[10], 0xEE);  // nothing past the bytes moved
}

TEST(Faults, ADriveThatVanishesAtRequestNNoLongerOpens) {
  // Requests 1 and 2 still work. From the third on the drive is gone, and DeviceNumber no longer
  // opens it either.
  Bench bench(BridgeKind::JM583, [](sim::Disk& disk) { disk.faults.vanishAtRequest = 3; });
  const std::vector<uint8_t> tur = Bytes({0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(bench.Send(tur, false, 0).opened);
  EXPECT_TRUE(bench.Send(tur, false, 0).opened);
  const sim::ScsiOutcome third = bench.Send(tur, false, 0);
  EXPECT_FALSE(third.opened);
  EXPECT_EQ(third.lastError, sim::kErrorFileNotFound);
  EXPECT_FALSE(bench.drives->DeviceNumber(bench.Disk().interfacePath).opened);
}

TEST(Faults, ASilentBridgeTakesBothProtocolsAndMovesZeros) {
  Bench bench(BridgeKind::JM583, [](sim::Disk& disk) { disk.faults.silentBridge = true; });
  // A JM583 refuses this CDB in ForeignTunnelCdb; with the silent bridge fault it is accepted. A
  // good status and a full byte count therefore do not prove that a bridge understood the command;
  // here only the data being all zeros tells.
  EXPECT_EQ(bench.Send(kAsmCommand, false, 64, Block(0x06, 0, 1)).scsiStatus, sim::kScsiGood);
  const sim::ScsiOutcome outcome = bench.Send(kAsmRead4096, true, 4096);
  EXPECT_EQ(outcome.scsiStatus, sim::kScsiGood);
  EXPECT_EQ(outcome.transferred, 4096u);
  EXPECT_EQ(bench.received, std::vector<uint8_t>(4096, 0));
}

TEST(RequestRecord, KeepsWhatWasSentAndWhatCameBack) {
  Bench bench(BridgeKind::JM583);
  bench.Send(kJmPayloadCdb, false, 512, JmPayload(0x02, 0, 0x04000002));
  bench.Send(kJmRead4096, true, 4096);
  // No disk has this path, but the attempt is recorded all the same, as the third entry with
  // opened false.
  bench.drives->PassThrough("\\\\?\\usbstor#gone", {}, sim::ScsiCommand{}, nullptr);
  const std::vector<sim::RecordedRequest> record = bench.drives->Requests();
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0].Cdb(), kJmPayloadCdb);
  EXPECT_EQ(record[0].kind, CdbKind::JmPayload);
  EXPECT_EQ(record[0].dataSent, JmPayload(0x02, 0, 0x04000002));
  // Matches the 1 in the addressing that Send passes with each request.
  EXPECT_EQ(record[0].addressing.targetId, 1);
  EXPECT_EQ(record[1].kind, CdbKind::JmDataIn);
  EXPECT_TRUE(record[1].dataIn);
  // A data-in request records no sent data; only its byte count tells what came back.
  EXPECT_TRUE(record[1].dataSent.empty());
  EXPECT_EQ(record[1].transferred, 4096u);
  EXPECT_FALSE(record[2].opened);
  bench.drives->ClearRequests();
  EXPECT_TRUE(bench.drives->Requests().empty());
}

TEST(NvmeController, ServesIdentifyFromTheDescription) {
  sim::ControllerDescription description;
  description.serial = "ZR123";
  description.firmware = "VM1";
  description.namespaceSectors = 2000409264;
  // Patches are laid over the generated data: this one writes the value 7 as a single byte at
  // offset 258.
  description.identifyController = {sim::PatchLE(258, 7, 1)};
  sim::NvmeController controller(description);
  const std::vector<uint8_t> data = controller.IdentifyControllerData();
  EXPECT_EQ(std::string(data.begin() + 4, data.begin() + 24), "ZR123               ");
  EXPECT_EQ(std::string(data.begin() + 64, data.begin() + 72), "VM1     ");
  EXPECT_EQ(data[258], 7);
  uint64_t capacity = 0;
  // Reads the low eight bytes of the little-endian capacity at offset 280, highest byte first. The
  // field counts bytes, so 2000409264 sectors of 512 give 1024209543168.
  for (int i = 7; i >= 0; --i) capacity = capacity << 8 | data[280 + i];
  EXPECT_EQ(capacity, 2000409264ull * 512);

  // Byte 0 of a command is its opcode, and CDW10 starts at byte 40, since each dword takes 4 bytes
  // and 10 x 4 = 40. The CNS is its low byte.
  uint8_t list[64] = {6};
  list[40] = 2;  // CNS 02h, namespaces after 0
  const sim::AdminCompletion namespaces = controller.Execute(list, {}, 4096);
  EXPECT_EQ(namespaces.status, sim::kNvmeSuccess);
  // The list holds 4-byte namespace IDs: ID 1 comes first, and the zero in the next entry ends the
  // list.
  EXPECT_EQ(Bytes({namespaces.data[0], namespaces.data[4]}), Bytes({1, 0}));

  uint8_t unknownCns[64] = {6};
  unknownCns[40] = 0x1F;
  EXPECT_EQ(controller.Execute(unknownCns, {}, 4096).status, sim::kNvmeInvalidField);
  uint8_t format[64] = {0x80};
  EXPECT_EQ(controller.Execute(format, {}, 4096).status, sim::kNvmeInvalidOpcode);
}

TEST(NvmeController, ServesLogPagesWithTheCountTheCommandAsks) {
  sim::ControllerDescription description;
  description.smart.powerOnHours = 1187;
  description.smart.temperature = 311;
  description.logPages[0x02] = {sim::PatchLE(5, 9, 1)};
  sim::NvmeController controller(description);
  uint8_t command[64] = {0x02};
  command[40] = 0x02;
  command[42] = 0x00;
  // Bytes 42 and 43 hold the count low byte first, so 0x00 0x04 is 0x0400. The count is
  // zero-based, which makes 1025 dwords, or 4100 bytes.
  command[43] = 0x04;  // 1024 in NUMDL: 1025 dwords
  const sim::AdminCompletion whole = controller.Execute(command, {}, 8192);
  EXPECT_EQ(whole.data.size(), 4100u);
  EXPECT_EQ(whole.data[1] | whole.data[2] << 8, 311);
  EXPECT_EQ(whole.data[5], 9);
  EXPECT_EQ(whole.data[128] | whole.data[129] << 8, 1187);
  // The same command with a limit of 4096 bytes returns 4096: the data is cut to the limit rather
  // than refused.
  EXPECT_EQ(controller.Execute(command, {}, 4096).data.size(), 4096u);
  // Page C0h exists but is all zeros without a patch. An empty image means that the controller has
  // no such page, as with CAh, which the bridge test above relies on.
  EXPECT_EQ(controller.LogPageImage(0xC0), std::vector<uint8_t>(4096, 0));
  EXPECT_TRUE(controller.LogPageImage(0xCA).empty());
}

// Numbers run on over the whole machine: the internal disk takes 0, and the second host controller
// continues where the first one ends. A hub is walked when its port is reached, so the disk behind
// ports[2] gets 2, before the disk on ports[4] gets 3.
TEST(DriveSet, NumbersInternalDisksFirstThenUsbDisksInTreeOrder) {
  sim::Machine machine = sim::BuiltinMachine();
  sim::DriveSet drives(machine);
  auto numberOf = [&](const sim::Disk& disk) { return drives.DeviceNumber(disk.interfacePath).deviceNumber; };
  EXPECT_EQ(numberOf(machine.storageControllers[0].disks[0]), 0u);
  const auto& root = machine.hostControllers[0].rootHub.ports;
  EXPECT_EQ(numberOf(*root[1].device->disk), 1u);
  EXPECT_EQ(numberOf(*root[2].hub->ports[0].device->disk), 2u);
  EXPECT_EQ(numberOf(*root[4].device->disk), 3u);
  EXPECT_EQ(numberOf(*machine.hostControllers[1].rootHub.ports[1].device->disk), 4u);
}

}  // namespace
