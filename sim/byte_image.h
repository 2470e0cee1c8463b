#pragma once
// Byte images described compactly: a zero-filled image of a fixed size with
// explicit bytes placed at offsets. Scenarios describe Identify data, log
// pages and other controller contents this way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct BytePatch {
  size_t at = 0;
  std::vector<uint8_t> bytes;
};

using BytePatches = std::vector<BytePatch>;

// Writes each patch into image, in order; bytes past the image's end are
// dropped (the scenario loader refuses such patches).
void ApplyPatches(std::vector<uint8_t>& image, const BytePatches& patches);

// Little-endian patches, for building images in code.
BytePatch PatchLE(size_t at, uint64_t value, size_t width);
BytePatch PatchText(size_t at, const std::string& text);

}  // namespace sim
