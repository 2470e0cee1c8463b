/*
 * Runs the bridge's two-step tunnel: one request stores an NVMe command in pending_, and a later
 * one takes it out and passes it to the controller. A request that fails a check leaves pending_
 * as it was.
 */
#include "sim/jm583_bridge.h"

#include <algorithm>
#include <cstring>

#include "foundation/byteorder.h"
#include "sim/nvme_tunnel.h"

namespace sim {

namespace {

constexpr uint8_t kOpcode = 0xA1;
constexpr size_t kCdbLength = 12;
constexpr size_t kCommandOffset = 8;

}  // namespace

ScsiAnswer Jm583Bridge::Handle(const ScsiCommand& command, NvmeController& controller) {
  const uint8_t* cdb = command.cdb;
  if (cdb[0] != kOpcode || command.cdbLength < kCdbLength) return CheckCondition();
  // Bytes 00h 02h 00h give 512.
  const uint32_t length = static_cast<uint32_t>(cdb[3]) << 16 | GetBE16(cdb + 4);
  if (length != command.length) return CheckCondition();
  switch (cdb[1]) {
    case 0x80: {
      if (command.dataIn || command.dataOut.size() < kCommandOffset + kNvmeCommandSize ||
          std::memcmp(command.dataOut.data(), "NVME", 4) != 0)
        return CheckCondition();
      std::array<uint8_t, kNvmeCommandSize> block;
      std::copy_n(command.dataOut.begin() + kCommandOffset, kNvmeCommandSize, block.begin());
      // A second payload before any execution replaces the first.
      pending_ = block;
      return Good();
    }
    case 0x81:
    case 0x82:
    case 0x83: {
      // 81h needs a zero length, 82h a data-in request and 83h one that is not data-in.
      const bool fits = cdb[1] == 0x81 ? length == 0 : command.dataIn == (cdb[1] == 0x82);
      if (!pending_ || !fits) return CheckCondition();
      const std::array<uint8_t, kNvmeCommandSize> block = *pending_;
      // Cleared before the command runs, so a repeated execution needs a new payload whatever the
      // outcome.
      pending_.reset();
      return ExecuteTunnelled(controller, block.data(), command);
    }
    default:
      return CheckCondition();
  }
}

}  // namespace sim
