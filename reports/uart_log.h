#pragma once
// The UART pass: reads the controller's UART log chunk by chunk and joins the
// chunks' texts.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "reports/report_records.h"

namespace uartlog {

// What the pass needs from the worker that runs it.
struct Channel {
  // Reads chunk index into reply (room for sectors x 512 bytes); 1 on success.
  std::function<int(uint8_t* reply, uint32_t sectors, uint16_t index)> readChunk;
  std::function<bool()> stopRequested;
  std::function<void(uint32_t ms)> sleep;
  // Shows a message box and returns when it is closed.
  std::function<void(const std::string& text)> showMessage;
  // Receives each chunk's text as it is read (a save pass appends it to the file).
  std::function<void(std::string_view text)> onChunk;
};

constexpr uint32_t kChunkPauseMs = 10;
constexpr int kMaxNotReadyAnswers = 1000;
constexpr uint16_t kLastChunkIndex = 2048;
// The largest request the bridges' length fields carry, in sectors.
constexpr uint64_t kMaxSectors = 32767;

// Runs the pass with a request of sectors per chunk (2 x page size in KiB x
// planes) and returns the joined text, "NO UART LOG INFO!" when there was none.
// record, when given, receives the joined text, the chunk count and, when the
// pass ended on a failure, why.
std::string ParseUartLog(const Channel& channel, uint64_t sectors, records::UartLog* record = nullptr);

}  // namespace uartlog
