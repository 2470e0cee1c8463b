/*
 * Polls the controller for its UART log, one numbered chunk per request, until an end marker, a
 * stop request or an error. Each chunk's text is appended to the record and passed to onChunk, if
 * set; the other callbacks are called unchecked and must be set. Text gathered before a failure is
 * kept and returned.
 */
#include "reports/uart_log.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/byteorder.h"
#include "foundation/trace.h"

namespace uartlog {

namespace {
constexpr size_t kMinReplyBytes = 65536;
constexpr size_t kMaxTextBytes = 65536;
}  // namespace

std::string ParseUartLog(const Channel& channel, uint64_t sectors, records::UartLog* record) {
  TracePrint("######### - ParseUartLogInfo\n");
  records::UartLog own;
  records::UartLog& result = record ? *record : own;
  result = records::UartLog{};
  result.Read();
  std::string& joined = result.text;
  if (sectors == 0 || sectors > kMaxSectors) {
    // A request the bridges cannot carry is a failed read.
    TracePrint("######### - UART read of %llu sectors refused\n", static_cast<unsigned long long>(sectors));
    channel.showMessage("FAIL!!! VC_SYS_GetUartLog Fail!.");
    result.Fail("the UART log request does not fit the bridges");
    return "NO UART LOG INFO!";
  }
  const size_t replyBytes = std::max<size_t>(kMinReplyBytes, sectors * 512);
  // A chunk starts with a 4 byte size, so the text limit leaves room for it: 64 sectors give a
  // 65536 byte buffer and a limit of 65532.
  const size_t maxSize = std::min<size_t>(kMaxTextBytes, replyBytes - 4);
  // Only the first sectors x 512 bytes are ever written; the rest stays zero.
  std::vector<uint8_t> reply(replyBytes);
  const char* text = reinterpret_cast<const char*>(reply.data() + 4);
  uint16_t index = 0;
  int notReady = 0;
  for (;;) {
    std::memset(reply.data(), 0, sectors * 512);
    // A stop sets no error, so the record looks like a log that ended normally.
    if (channel.stopRequested()) break;
    if (channel.readChunk(reply.data(), static_cast<uint32_t>(sectors), index) != 1) {
      channel.showMessage("FAIL!!! VC_SYS_GetUartLog Fail!.");
      result.error = "VC_SYS_GetUartLog failed";
      break;
    }
    if (index > kLastChunkIndex) {
      TracePrint("ParseUARTLog Time Out!\n");
      result.error = "the log did not end within 2049 chunks";
      break;
    }
    // The marker takes the place of the size field. Read as a number it far exceeds maxSize, so it
    // cannot be confused with a valid size.
    if (std::memcmp(reply.data(), "eMVN", 4) == 0) {
      if (GetLE32(reply.data() + 4) == 0) {
        TracePrint("End of ParseUARTLog!\n");
        break;
      }
      // Not ready yet: ask again for the same chunk, a pause apart, for a while.
      if (++notReady >= kMaxNotReadyAnswers) {
        TracePrint("ParseUARTLog Time Out!\n");
        result.error = "the controller kept answering that the next chunk is not ready";
        break;
      }
      channel.sleep(kChunkPauseMs);
      continue;
    }
    // Only consecutive not-ready answers count towards the limit.
    notReady = 0;
    const uint32_t dwSize = GetLE32(reply.data());
    TracePrint("######### - ucIndex is %d, pUartLogData->dwSize is %u\n", index, dwSize);
    if (dwSize > maxSize) {
      TracePrint("pUartLogData->dwSize is incorrect!\n");
      channel.showMessage("UART log size is incorrect!");
      result.error = "a chunk's size is out of range";
      break;
    }
    // The text ends at its first zero byte or at dwSize. An empty chunk still counts and advances
    // the index.
    const std::string_view chunk(text, strnlen(text, dwSize));
    joined.append(chunk);
    ++result.chunks;
    if (channel.onChunk) channel.onChunk(chunk);
    channel.sleep(kChunkPauseMs);
    ++index;
  }
  return joined.empty() ? "NO UART LOG INFO!" : joined;
}

}  // namespace uartlog
