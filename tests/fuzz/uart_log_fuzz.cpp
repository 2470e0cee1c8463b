// The UART pass over a controller whose every chunk reply comes from the
// input. Input: a byte choosing the chunk size, then per request a status
// byte (odd: the read fails) and a chunk.

#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "reports/uart_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::Reader input(data, size);
  const uint64_t sectors = input.Byte() % 130;  // 0 included: a request that cannot be sent
  uartlog::Channel channel;
  channel.readChunk = [&](uint8_t* reply, uint32_t requested, uint16_t) {
    if (input.AtEnd() || input.Byte() % 2 == 1) return 2;
    input.ChunkInto(reply, static_cast<size_t>(requested) * 512);
    return 1;
  };
  channel.stopRequested = [] { return false; };
  channel.sleep = [](uint32_t) {};
  channel.showMessage = [](const std::string&) {};
  uartlog::ParseUartLog(channel, sectors);
  return 0;
}
