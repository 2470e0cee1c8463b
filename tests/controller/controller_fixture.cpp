/*
 * Rebuilds the vendor commands from the raw requests the simulated drive recorded, then picks the
 * page reads out of them. Commands pairs each header phase with the reply that follows it, and
 * PageReads turns those pairs into plain values a test can compare.
 */
#include "tests/controller/controller_fixture.h"

#include <cstring>

#include "foundation/registry.h"

namespace controllertest {

VendorDrive::VendorDrive(const std::function<void(sim::VendorDescription&)>& describe, sim::BridgeKind bridge)
    : drive_(bridge, vendortest::InVendorMode(describe)) {
}

std::vector<SentCommand> VendorDrive::Commands() {
  const std::vector<sim::RecordedRequest> requests = drive_.Requests();
  std::vector<SentCommand> commands;
  for (size_t i = skip_; i < requests.size(); ++i) {
    const sim::RecordedRequest& request = requests[i];
    // The first phase carries the 512-byte header block.
    if (!request.dataIn && request.dataSent.size() == 512 && request.dataSent[0] == 0xFF &&
        request.dataSent[1] == 0xE5) {
      SentCommand command;
      command.subOpcode = request.dataSent[2];
      // Starts at byte 2, so Byte and Word take offsets as counted in the block itself: Byte(3)
      // reads header[1].
      std::memcpy(command.header.data(), request.dataSent.data() + 2, command.header.size());
      commands.push_back(command);
    } else if (request.dataIn && !commands.empty() && commands.back().sectors == 0 && request.length >= 512) {
      // Only the first reply phase of 512 bytes or more sets the count: 4096 bytes give 8 sectors,
      // and a later phase finds it nonzero.
      commands.back().sectors = request.length / 512;
    }
  }
  return commands;
}

std::vector<PageRead> PageReads(const std::vector<SentCommand>& commands) {
  std::vector<PageRead> reads;
  for (const SentCommand& command : commands) {
    if (command.subOpcode != 0x04) continue;
    reads.push_back({command.Byte(3), command.Byte(4), command.Word(5), command.Word(7), command.sectors});
  }
  return reads;
}

std::vector<uint8_t> WorkBuffer() { return std::vector<uint8_t>(kWorkBufferSize, 0xEE); }

}  // namespace controllertest
