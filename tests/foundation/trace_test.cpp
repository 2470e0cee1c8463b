/*
 * Checks that trace text reaches its receivers as formatted, cut at a fixed length, and unmixed
 * when threads print at once. Tests attach a receiver before printing, since they compare only
 * what arrives while it is attached: a Capture for joined text, a sink for separate calls, a file
 * for raw bytes.
 */
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/trace.h"

namespace {

TEST(TracePrint, SendsTheFormattedTextWithNothingAdded) {
  trace::Capture capture;
  TracePrint("Port[%d] = g_StartUSBPortIndex %d", 1, 1);
  TracePrint("Port %d : %s\n", 1, "No device connected");
  EXPECT_EQ(capture.Text(), "Port[1] = g_StartUSBPortIndex 1Port 1 : No device connected\n");
}

TEST(TracePrint, CutsLongOutputAfter1023Characters) {
  trace::Capture capture;
  const std::string path(1960, 'p');
  TracePrint("######### - deviceInterfaceDetailData->DevicePath is %s\n", path.c_str());
  const std::string text = capture.Text();
  // The full text would be 53 + 1960 + 1 = 2014 characters; the cut keeps 970 of the p's and loses
  // the line end.
  ASSERT_EQ(text.size(), 1023u);
  EXPECT_EQ(text.substr(0, 53), "######### - deviceInterfaceDetailData->DevicePath is ");
  EXPECT_EQ(text.back(), 'p');
}

TEST(TracePrint, PrintsDeviceTextArgumentsLiterally) {
  trace::Capture capture;
  // The argument's %s and %n would act as conversions if the finished text were formatted a second
  // time.
  TracePrint("######### - AP_Instance[%d].pDevicePath is %s\n", 3, "a%s%nb");
  EXPECT_EQ(capture.Text(), "######### - AP_Instance[3].pDevicePath is a%s%nb\n");
}

TEST(TracePrint, CallsFromTwoThreadsArriveWhole) {
  std::vector<std::string> calls;
  // The vector has no lock, so this relies on sink calls never overlapping.
  int sink = trace::AddSink([&calls](std::string_view text) { calls.emplace_back(text); });
  auto writer = [](char mark) {
    const std::string body(200, mark);
    for (int i = 0; i < 5000; ++i) TracePrint("%s\n", body.c_str());
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  trace::RemoveSink(sink);
  ASSERT_EQ(calls.size(), 10000u);
  for (const std::string& call : calls) {
    ASSERT_EQ(call.size(), 201u);
    // Index 200 is the line end; a letter from the other thread would give a smaller index.
    EXPECT_EQ(call.find_first_not_of(call[0]), 200u) << call;
  }
}

TEST(TraceFileSink, WritesTheBytesUnchanged) {
  const std::string path = ::testing::TempDir() + "velmar_trace_test.txt";
  ASSERT_TRUE(trace::OpenFileSink(path));
  TracePrint("no line end");
  TracePrint(" then one\r\n");
  trace::CloseFileSink();
  TracePrint("after closing\n");
  // Binary mode keeps \r\n untranslated on Windows.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char buffer[64] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, n), "no line end then one\r\n");
  EXPECT_FALSE(trace::OpenFileSink(::testing::TempDir() + "no/such/folder/trace.txt"));
}

}  // namespace
