/*
 * Overlays byte runs on an image, later runs winning where they overlap, and makes such runs from
 * integers and text.
 */
#include "sim/byte_image.h"

namespace sim {

void ApplyPatches(std::vector<uint8_t>& image, const BytePatches& patches) {
  for (const BytePatch& patch : patches) {
    for (size_t i = 0; i < patch.bytes.size() && patch.at + i < image.size(); ++i) image[patch.at + i] = patch.bytes[i];
  }
}

BytePatch PatchLE(size_t at, uint64_t value, size_t width) {
  BytePatch patch{at, {}};
  // Bytes from the ninth on are 0, as shifting a 64-bit value by 64 or more is undefined; 1234h at
  // width 4 gives 34 12 00 00.
  for (size_t i = 0; i < width; ++i) patch.bytes.push_back(static_cast<uint8_t>(i < 8 ? value >> (8 * i) : 0));
  return patch;
}

BytePatch PatchText(size_t at, const std::string& text) { return BytePatch{at, {text.begin(), text.end()}}; }

}  // namespace sim
