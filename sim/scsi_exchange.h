#pragma once
// One SCSI command as an emulated device receives it, and its answer.

#include <cstdint>
#include <utility>
#include <vector>

namespace sim {

constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;

struct ScsiCommand {
  uint8_t cdb[16] = {};
  uint8_t cdbLength = 0;
  bool dataIn = false;
  uint32_t length = 0;               // the transfer length the host set up
  std::vector<uint8_t> dataOut;      // what the host sends (length bytes when !dataIn)
};

struct ScsiAnswer {
  uint8_t status = kScsiGood;
  std::vector<uint8_t> dataIn;  // what the device hands back; the host keeps at most length bytes
};

inline ScsiAnswer Good(std::vector<uint8_t> data = {}) { return ScsiAnswer{kScsiGood, std::move(data)}; }
inline ScsiAnswer CheckCondition() { return ScsiAnswer{kScsiCheckCondition, {}}; }

}  // namespace sim
