#pragma once
// The JM583 bridge's NVMe tunnel. A payload CDB (A1h 80h, a write) leaves a
// command block behind the "NVME" signature; the next execution CDB (A1h
// 81h no data, 82h data in, 83h data out) runs it and uses it up. Every CDB
// carries its transfer length as a big-endian 24-bit value at bytes 3-5,
// which must equal the transfer. Anything else, the other bridge's CDBs
// included, is answered with CHECK CONDITION.

#include <array>
#include <cstdint>
#include <optional>

#include "sim/nvme_controller.h"
#include "sim/scsi_exchange.h"

namespace sim {

class Jm583Bridge {
public:
  ScsiAnswer Handle(const ScsiCommand& command, NvmeController& controller);

private:
  std::optional<std::array<uint8_t, kNvmeCommandSize>> pending_;
};

}  // namespace sim
