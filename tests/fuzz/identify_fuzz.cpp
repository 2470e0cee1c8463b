// Identify Controller data as the Device Info tab decodes it. Input: one
// chunk.

#include "tests/fuzz/fuzz_input.h"
#include "ui/device_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::Reader input(data, size);
  const std::vector<uint8_t> identify = input.Chunk(4096);
  DeviceInfoLines(identify.data());
  return 0;
}
