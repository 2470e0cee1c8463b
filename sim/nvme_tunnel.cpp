/*
 * Runs an admin command carried in a SCSI request and turns its completion into a SCSI answer.
 */
#include "sim/nvme_tunnel.h"

namespace sim {

ScsiAnswer ExecuteTunnelled(NvmeController& controller, const uint8_t* commandBlock, const ScsiCommand& command) {
  const auto direction = static_cast<int>(DataDirectionOf(commandBlock[0]));
  if (command.length != 0) {
    const int wanted = static_cast<int>(command.dataIn ? NvmeDataDirection::FromController
                                                       : NvmeDataDirection::ToController);
    // Direction values are bit masks, so Both passes either way and None fails. Without a data
    // phase, nothing is compared.
    if ((direction & wanted) == 0) return CheckCondition();
  }
  AdminCompletion completion =
      controller.Execute(commandBlock, command.dataIn ? std::vector<uint8_t>{} : command.dataOut,
                         command.dataIn ? command.length : 0);
  if (completion.status != kNvmeSuccess) return CheckCondition();
  return Good(std::move(completion.data));
}

}  // namespace sim
