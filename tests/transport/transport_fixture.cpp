/*
 * Builds a simulated machine with one USB disk and ties a drive object to it for the transport
 * tests. The constructor describes the machine, starts the simulator from it, reads the disk's
 * path back and ties the drive by that path. The helpers below it put recorded requests and
 * expected bytes into comparable form and make fault rules.
 */
#include "tests/transport/transport_fixture.h"

#include "transport/bridge_cdb.h"
#include "transport/bridge_tunnel.h"

namespace transporttest {

namespace {

sim::Machine Build(sim::BridgeKind bridge, const std::function<void(sim::Disk&)>& describe) {
  std::vector<sim::Port> ports;
  ports.push_back(sim::DevicePort("DD000000000001", sim::DiskKind::Usbstor, bridge));
  sim::Machine machine = testsupport::OneRootHub(std::move(ports));
  // describe is optional, and calling an empty std::function would throw.
  if (describe) describe(*machine.hostControllers[0].rootHub.ports[0].device->disk);
  return machine;
}

uint8_t ChipTypeOf(sim::BridgeKind bridge) {
  switch (bridge) {
    case sim::BridgeKind::JM583: return CHIP_TYPE_JM583;
    case sim::BridgeKind::ASM2362: return CHIP_TYPE_ASM2362;
    case sim::BridgeKind::None: break;
  }
  return CHIP_TYPE_NONE;
}

}  // namespace

// The members initialise in their declared order, which matters: path_ and target_ both use sim_,
// and target_ is destroyed before it.
OneDrive::OneDrive(sim::BridgeKind bridge, const std::function<void(sim::Disk&)>& describe)
    : sim_(Build(bridge, describe)),
      path_(sim_->Machine().hostControllers[0].rootHub.ports[0].device->disk->interfacePath),
      target_(std::make_unique<::Drive>(kInstance, *sim_)) {
  testsupport::TieDrive(*target_, Path(), ChipTypeOf(bridge));
}

std::vector<sim::CdbKind> OneDrive::Kinds() {
  std::vector<sim::CdbKind> kinds;
  for (const sim::RecordedRequest& request : Requests()) kinds.push_back(request.kind);
  return kinds;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int value : values) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

void ExpectRequest(const sim::RecordedRequest& request, const std::vector<uint8_t>& cdb, bool dataIn, uint32_t length) {
  // The comparison covers 16 CDB bytes, so a 12-byte CDB gets four zeros added, while cdbLength is
  // checked against the unpadded 12.
  std::vector<uint8_t> padded = cdb;
  padded.resize(16, 0);
  EXPECT_EQ(std::vector<uint8_t>(request.cdb.begin(), request.cdb.end()), padded);
  EXPECT_EQ(request.cdbLength, cdb.size());
  EXPECT_EQ(request.dataIn, dataIn);
  EXPECT_EQ(request.length, length);
  EXPECT_EQ(request.addressing.pathId, 0);
  EXPECT_EQ(request.addressing.targetId, 1);
  EXPECT_EQ(request.addressing.lun, 0);
  EXPECT_EQ(request.addressing.timeOutSeconds, 10u);
}

sim::RequestFault FailKind(sim::CdbKind kind, uint8_t scsiStatus) {
  sim::RequestFault fault;
  fault.kind = kind;
  fault.scsiStatus = scsiStatus;
  return fault;
}

}  // namespace transporttest
