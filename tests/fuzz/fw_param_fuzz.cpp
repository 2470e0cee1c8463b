// The firmware parameter report's decoders: the three parameter RAM blocks
// and log C1h. Input: four chunks.

#include "tests/fuzz/fuzz_input.h"
#include "window/fw_param_tab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::Reader input(data, size);
  const std::vector<uint8_t> ram0 = input.Chunk(512);
  const std::vector<uint8_t> ram512 = input.Chunk(512);
  const std::vector<uint8_t> ram1024 = input.Chunk(512);
  const std::vector<uint8_t> logC1 = input.Chunk(4096);
  fwparamreport::FactoryIdentifyLines(ram0.data());
  fwparamreport::FlashTimingAndSystemLines(ram512.data());
  fwparamreport::ParamTableLines(ram1024.data());
  fwparamreport::IdentifierLines(logC1.data());
  fwparamreport::HexDump(ram0.data(), ram0.size());
  return 0;
}
