/*
 * Drives uartlog::ParseUartLog against a scripted controller and checks the text it returns, the
 * messages it shows and the reads it makes. Each read takes one reply from the front of the script
 * and records the index asked for, so a test sets the script first, runs one pass, then compares
 * the records. The cases cover the ways a pass ends: an end marker, a failed read, a wrong size, a
 * timeout, the index limit and a stop request.
 */
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/byteorder.h"
#include "foundation/trace.h"
#include "reports/uart_log.h"

namespace {

using Lines = std::vector<std::string>;

// A controller answering from a script of replies, one per read.
struct ScriptedController {
  struct Reply {
    std::string text;     // a chunk's bytes (dwSize is its length unless set)
    int64_t dwSize = -1;  // -1: the text's length
    bool notReady = false;
    bool end = false;
    bool fail = false;
  };
  std::deque<Reply> script;
  std::vector<uint16_t> indexes;
  std::vector<uint32_t> sleeps;
  Lines messages;
  std::string saved;
  int stopAfterReads = -1;

  // The callbacks capture this, so the controller must outlive the channel and must not be moved
  // while the channel is in use.
  uartlog::Channel Channel() {
    uartlog::Channel channel;
    channel.readChunk = [this](uint8_t* reply, uint32_t, uint16_t index) {
      indexes.push_back(index);
      // An empty script answers with the end marker, so a test that leaves the marker out still
      // ends its pass.
      Reply next = script.empty() ? Reply{"", -1, false, true} : script.front();
      if (!script.empty()) script.pop_front();
      if (next.fail) return 2;
      if (next.end || next.notReady) {
        // The marker takes the four bytes that hold the size in an ordinary chunk; the next dword
        // tells not ready (1) from the end (0).
        std::memcpy(reply, "eMVN", 4);
        PutLE32(reply + 4, next.notReady ? 1 : 0);
        return 1;
      }
      PutLE32(reply, static_cast<uint32_t>(next.dwSize >= 0 ? next.dwSize : static_cast<int64_t>(next.text.size())));
      // The cap keeps the size dword and the text within 64 KiB: 4 + 65532 = 65536 bytes. A dwSize
      // set apart from the text changes only the announced size, not the bytes copied.
      std::memcpy(reply + 4, next.text.data(), std::min<size_t>(next.text.size(), 65532));
      return 1;
    };
    // Counts every read, including not-ready and failed ones; a negative limit never stops the
    // pass.
    channel.stopRequested = [this] { return stopAfterReads >= 0 && static_cast<int>(indexes.size()) >= stopAfterReads; };
    channel.sleep = [this](uint32_t ms) { sleeps.push_back(ms); };
    channel.showMessage = [this](const std::string& text) { messages.push_back(text); };
    channel.onChunk = [this](std::string_view text) { saved.append(text); };
    return channel;
  }
};

TEST(UartLog, JoinsChunksAndEndsAtTheEndMarker) {
  ScriptedController controller;
  controller.script = {{"A"}, {"", -1, true}, {"B"}, {"C"}, {"", -1, false, true}};
  trace::Capture trace;
  EXPECT_EQ(uartlog::ParseUartLog(controller.Channel(), 32), "ABC");
  EXPECT_EQ(controller.saved, "ABC");
  EXPECT_EQ(controller.indexes, (std::vector<uint16_t>{0, 1, 1, 2, 3}));  // a not-ready answer is asked again
  // Five reads give four sleeps: the pass waits after a chunk or a not-ready answer, but not after
  // the end marker.
  EXPECT_EQ(controller.sleeps, (std::vector<uint32_t>{10, 10, 10, 10}));
  EXPECT_NE(trace.Text().find("End of ParseUARTLog!\n"), std::string::npos);
  EXPECT_TRUE(controller.messages.empty());
}

TEST(UartLog, NoChunkAtAllIsSaidSo) {
  ScriptedController controller;
  EXPECT_EQ(uartlog::ParseUartLog(controller.Channel(), 32), "NO UART LOG INFO!");
  // The placeholder text is returned only; it does not reach onChunk, so nothing is saved.
  EXPECT_EQ(controller.saved, "");
}

TEST(UartLog, AChunkEndsAtItsFirstZeroByte) {
  ScriptedController controller;
  // The explicit length 10 keeps the bytes after the zero, which a plain literal would lose. The
  // announced size is therefore 10, yet only 3 characters come back.
  controller.script = {{std::string("abc\0efghij", 10)}};
  EXPECT_EQ(uartlog::ParseUartLog(controller.Channel(), 32), "abc");
}

TEST(UartLog, FailuresEndThePassKeepingWhatWasRead) {
  struct Case {
    ScriptedController::Reply bad;
    uint64_t sectors;
    const char* message;
  };
  const Case cases[] = {
      {{"", -1, false, false, true}, 32, "FAIL!!! VC_SYS_GetUartLog Fail!."},
      {{"x", 65537}, 32, "UART log size is incorrect!"},
      {{"x", 65533}, 32, "UART log size is incorrect!"},  // would reach past a 64 KiB reply
  };
  for (const Case& c : cases) {
    ScriptedController controller;
    // The last reply would show up in the result if the pass went on after the bad one.
    controller.script = {{"first "}, c.bad, {"never"}};
    EXPECT_EQ(uartlog::ParseUartLog(controller.Channel(), c.sectors), "first ") << c.message;
    EXPECT_EQ(controller.messages, Lines{c.message});
  }
  // A request of 0 sectors, or more than the bridges carry, is a failed read.
  for (uint64_t sectors : {uint64_t{0}, uint64_t{32768}}) {
    ScriptedController controller;
    EXPECT_EQ(uartlog::ParseUartLog(controller.Channel(), sectors), "NO UART LOG INFO!");
    EXPECT_EQ(controller.messages, Lines{"FAIL!!! VC_SYS_GetUartLog Fail!."});
    EXPECT_TRUE(controller.indexes.empty());
  }
}

TEST(UartLog, ALargerReplyAllowsAFullSizeChunk) {
  ScriptedController controller;
  controller.script = {{std::string(65532, 'u'), 65536}};
  // 256 sectors make a 128 KiB reply, so a chunk of 64 KiB fits.
  EXPECT_EQ(uartlog::ParseUartLog(controller.Channel(), 256).size(), 65532u);
  EXPECT_TRUE(controller.messages.empty());
}

TEST(UartLog, EndlessNotReadyAnswersTimeOut) {
  ScriptedController controller;
  // 1500 answers outlast the limit of 1000 reads, so the pass cannot end on the empty script's end
  // marker instead.
  for (int i = 0; i < 1500; ++i) controller.script.push_back({"", -1, true});
  trace::Capture trace;
  EXPECT_EQ(uartlog::ParseUartLog(controller.Channel(), 32), "NO UART LOG INFO!");
  EXPECT_EQ(controller.indexes.size(), 1000u);
  EXPECT_NE(trace.Text().find("ParseUARTLog Time Out!\n"), std::string::npos);
}

TEST(UartLog, IndexesPast2048AreNotUsed) {
  ScriptedController controller;
  for (int i = 0; i < 2100; ++i) controller.script.push_back({"c"});
  // Indexes 0 to 2048 give 2049 characters. Index 2049 is still read, as the next check shows, but
  // its chunk is dropped.
  EXPECT_EQ(uartlog::ParseUartLog(controller.Channel(), 32), std::string(2049, 'c'));
  EXPECT_EQ(controller.indexes.back(), 2049);
}

TEST(UartLog, AStopRequestTakesNoFurtherChunk) {
  ScriptedController controller;
  controller.script = {{"A"}, {"B"}, {"C"}};
  controller.stopAfterReads = 2;
  // The chunk of the second read is kept although the stop is already requested by then; only the
  // third read is not made.
  EXPECT_EQ(uartlog::ParseUartLog(controller.Channel(), 32), "AB");
}

}  // namespace
