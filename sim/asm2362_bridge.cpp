#include "sim/asm2362_bridge.h"

#include <algorithm>

#include "foundation/byteorder.h"
#include "sim/nvme_tunnel.h"

namespace sim {

namespace {

constexpr uint8_t kOpcodeOut = 0xEA;
constexpr uint8_t kOpcodeIn = 0xEB;
constexpr size_t kCdbLength = 16;

// The transfer code (byte 4) each phase must carry: a command block 1 for a
// standard admin command and 2 for a vendor one (C0h and up); a data phase 0
// without data, 1 for data from the device, 2 for data to it.
uint8_t CommandBlockTransferCode(uint8_t opcode) { return opcode >= 0xC0 ? 2 : 1; }
uint8_t DataTransferCode(const ScsiCommand& command) {
  if (command.length == 0) return 0;
  return command.dataIn ? 1 : 2;
}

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
      if (cdb[4] != CommandBlockTransferCode(command.dataOut[0])) return CheckCondition();
      std::array<uint8_t, kNvmeCommandSize> block;
      std::copy_n(command.dataOut.begin(), kNvmeCommandSize, block.begin());
      pending_ = block;
      return Good();
    }
    case 0x81: {
      if (!pending_ || cdb[4] != DataTransferCode(command)) return CheckCondition();
      const std::array<uint8_t, kNvmeCommandSize> block = *pending_;
      pending_.reset();
      return ExecuteTunnelled(controller, block.data(), command);
    }
    default:
      return CheckCondition();
  }
}

}  // namespace sim
