#pragma once
// NVMe admin command blocks and JM583 payloads as the tests expect them,
// written out byte by byte from the layout (opcode at 0, NSID at 4, CDW10 at
// 40, CDW14 at 56, CDW15 at 60, dwords little-endian; a payload is "NVME",
// four zeros, the block, zeros to 512 bytes). They never use the product's
// own encoders, so an offset slip in both cannot cancel out.

#include <cstdint>
#include <vector>

namespace testsupport {

std::vector<uint8_t> CommandBlock(uint8_t opcode, uint32_t nsid, uint32_t cdw10, uint32_t cdw14 = 0,
                                  uint32_t cdw15 = 0);
// A vendor command block: NSID 0.
inline std::vector<uint8_t> VendorBlock(uint8_t opcode, uint32_t cdw10, uint32_t cdw14, uint32_t cdw15) {
  return CommandBlock(opcode, 0, cdw10, cdw14, cdw15);
}
std::vector<uint8_t> JmPayload(const std::vector<uint8_t>& block);

}  // namespace testsupport
