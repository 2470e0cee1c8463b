#include "sim/asm2362_bridge.h"

#include <algorithm>

#include "foundation/byteorder.h"
#include "sim/nvme_tunnel.h"

namespace sim {

namespace {

constexpr uint8_t kOpcodeOut = 0xEA;
constexpr uint8_t kOpcodeIn = 0xEB;
constexpr size_t kCdbLength = 16;

}  // namespace

ScsiAnswer Asm2362Bridge::Handle(const ScsiCommand& command, NvmeController& controller) {
  const uint8_t* cdb = command.cdb;
  // A phase that moves no data reaches the bridge with no direction: only
  // its CDB tells which phase it is.
  const bool wrongDirection = command.length != 0 && command.dataIn != (cdb[0] == kOpcodeIn);
  if ((cdb[0] != kOpcodeOut && cdb[0] != kOpcodeIn) || command.cdbLength < kCdbLength || cdb[1] != 0x5A ||
      cdb[4] > 2 || wrongDirection || GetBE32(cdb + 10) != command.length)
    return CheckCondition();
  switch (cdb[2]) {
    case 0x80: {
      if (command.dataIn || command.dataOut.size() < kNvmeCommandSize) return CheckCondition();
      std::array<uint8_t, kNvmeCommandSize> block;
      std::copy_n(command.dataOut.begin(), kNvmeCommandSize, block.begin());
      pending_ = block;
      return Good();
    }
    case 0x81: {
      if (!pending_) return CheckCondition();
      const std::array<uint8_t, kNvmeCommandSize> block = *pending_;
      pending_.reset();
      return ExecuteTunnelled(controller, block.data(), command);
    }
    default:
      return CheckCondition();
  }
}

}  // namespace sim
