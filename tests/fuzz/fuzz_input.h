#pragma once
// The fuzzers' inputs: a stream of bytes read as single bytes, 16-bit
// little-endian words and chunks (a 16-bit little-endian length, then that
// many bytes, or what is left). Past the end everything reads as zero, so
// any input is a valid one. seed_corpus.cpp writes the same layout.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzinput {

class Reader {
public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() {
    const uint8_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  // The next chunk, copied into a zero-filled image of size bytes (longer
  // chunks are cut there).
  std::vector<uint8_t> Chunk(size_t size) {
    std::vector<uint8_t> image(size, 0);
    const size_t length = std::min<size_t>(Word(), size_ - at_);
    std::memcpy(image.data(), data_ + at_, std::min(length, size));
    at_ += length;
    return image;
  }
  // Copies the next chunk to out (room for size bytes); returns its length.
  size_t ChunkInto(uint8_t* out, size_t size) {
    const size_t length = std::min<size_t>(Word(), size_ - at_);
    std::memcpy(out, data_ + at_, std::min(length, size));
    at_ += length;
    return std::min(length, size);
  }
  bool AtEnd() const { return at_ >= size_; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The writer side, for seeds.
inline void PutChunk(std::vector<uint8_t>& out, const uint8_t* bytes, size_t length) {
  // Trailing zeros read back as zeros: leave them out.
  while (length > 0 && bytes[length - 1] == 0) --length;
  length = std::min<size_t>(length, 0xFFFF);
  out.push_back(static_cast<uint8_t>(length));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.insert(out.end(), bytes, bytes + length);
}

}  // namespace fuzzinput
