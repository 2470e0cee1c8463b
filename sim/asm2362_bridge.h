#pragma once
// The ASM2362 bridge's NVMe tunnel. EAh moves data to the device and EBh
// from it; byte 1 is 5Ah, byte 2 the phase, byte 4 the transfer code of the
// phase (a command block: 1 standard, 2 vendor; a data phase: 0 none, 1 in,
// 2 out) and bytes 10-13 the transfer length, big-endian, which must equal
// the transfer. The command-block phase (80h, an EAh write of 64 bytes) leaves
// a bare command block behind; the next data phase (81h) runs it and uses
// it up. Anything else, the other bridge's CDBs included, is answered with
// CHECK CONDITION.

#include <array>
#include <cstdint>
#include <optional>

#include "sim/nvme_controller.h"
#include "sim/scsi_exchange.h"

namespace sim {

class Asm2362Bridge {
public:
  ScsiAnswer Handle(const ScsiCommand& command, NvmeController& controller);

private:
  std::optional<std::array<uint8_t, kNvmeCommandSize>> pending_;
};

}  // namespace sim
