/*
 * Both builders start from a zeroed vector, so bytes nobody writes stay zero.
 */
#include "tests/support/nvme_blocks.h"

#include <algorithm>

namespace testsupport {

namespace {
void PutDword(std::vector<uint8_t>& block, size_t at, uint32_t value) {
  // Low byte first: 0x04000002 put at 40 gives 02 00 00 04.
  for (size_t i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

std::vector<uint8_t> CommandBlock(uint8_t opcode, uint32_t nsid, uint32_t cdw10, uint32_t cdw14, uint32_t cdw15) {
  std::vector<uint8_t> block(64, 0);
  block[0] = opcode;
  PutDword(block, 4, nsid);
  PutDword(block, 40, cdw10);
  PutDword(block, 56, cdw14);
  PutDword(block, 60, cdw15);
  return block;
}

std::vector<uint8_t> JmPayload(const std::vector<uint8_t>& block) {
  std::vector<uint8_t> payload(512, 0);
  std::copy_n("NVME", 4, payload.begin());
  // The block must fit the 504 bytes after offset 8; 64 bytes end at 71.
  std::copy(block.begin(), block.end(), payload.begin() + 8);
  return payload;
}

}  // namespace testsupport
