#pragma once
// What both emulated bridges do with a tunnelled admin command once its
// execution CDB arrives: hand it to the controller with the data phase the
// CDB sets up. A data phase that runs against the command's own direction,
// or a command the controller completes with an error, is answered with
// CHECK CONDITION and no data.

#include <cstdint>

#include "sim/nvme_controller.h"
#include "sim/scsi_exchange.h"

namespace sim {

ScsiAnswer ExecuteTunnelled(NvmeController& controller, const uint8_t* commandBlock, const ScsiCommand& command);

}  // namespace sim
