/*
 * Checks the vendor commands built on the two-phase exchange: the header each sends, its result
 * code, its trace line on failure and the reply it brings back. Tables keep each call as a lambda
 * beside the header or line it must produce, and one test body per table builds the drive, runs
 * the lambda and compares. The drives start in vendor mode, so the recorded requests begin with
 * the command itself. A result of 1 means that the reply came, 2 that the command failed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/vendor_protocol/vendor_fixture.h"
#include "vendor_protocol/vendor_commands.h"

namespace {

using transporttest::Bytes;
using transporttest::kInstance;
using transporttest::OneDrive;
using vendortest::InVendorMode;
using vendortest::VendorLines;

// A drive in vendor mode with four channels and four banks, so every
// channel, bank and CE the cases name exists.
std::function<void(sim::Disk&)> FourByFour(const std::function<void(sim::VendorDescription&)>& more = {}) {
  // The lambda keeps its own copy of more, since it runs after this function has returned. more is
  // applied last, so a test can still change the channel and bank counts.
  return InVendorMode([more](sim::VendorDescription& vendor) {
    vendor.flash.channels = 4;
    vendor.flash.banks = 4;
    if (more) more(vendor);
  });
}

// send makes the call and passes on its result code; header and sectors are what the drive must
// then have received.
struct HeaderCase {
  const char* name;
  std::function<int(Drive& target, uint8_t* buffer)> send;
  std::vector<uint8_t> header;
  uint32_t sectors;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class CommandHeader : public ::testing::TestWithParam<HeaderCase> {};

// Every command's header, byte for byte, and its reply length.
TEST_P(CommandHeader, IsSentByteForByte) {
  const HeaderCase& c = GetParam();
  OneDrive drive(sim::BridgeKind::JM583, FourByFour());
  // 64 sectors is the longest reply in the table, so one buffer size serves each row.
  std::vector<uint8_t> buffer(64 * 512, 0);
  EXPECT_EQ(c.send(drive.Target(), buffer.data()), 1);
  vendortest::ExpectVendorExchange(drive.Requests(), 0, sim::BridgeKind::JM583, c.header, c.sectors);
}

// The arguments are chosen so that swapped bytes would show. ReadPage sends 0123h as 01 23 in
// bytes 5 and 6 and its last argument as A1 B2 C3 D4 in bytes 12 to 15, high byte first.
// GetUartLog sends its index 0102h the other way round, as 02 01 in bytes 3 and 4. The ReadRam
// header has 12 bytes, the others 16.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandHeader,
    ::testing::Values(
        HeaderCase{"ReadRam", [](Drive& d, uint8_t* b) { return VC_LDR_CmdReadRam(d, b, 8, 0x200); },
                   Bytes({0xFF, 0xE5, 0x86, 0, 0, 0, 0x02, 0, 0, 0, 0, 0}), 8},
        HeaderCase{"ReadPage",
                   [](Drive& d, uint8_t* b) { return VC_SYS_ReadPage(d, 1, 0, 0x0123, 0x0045, 2, 1, b, 8, 0); },
                   Bytes({0xFF, 0xE5, 0x04, 0x01, 0x00, 0x01, 0x23, 0x00, 0x45, 0x02, 0x01, 0, 0, 0, 0, 0}), 8},
        HeaderCase{"ReadPageValueBigEndian",
                   [](Drive& d, uint8_t* b) { return VC_SYS_ReadPage(d, 3, 2, 7, 41, 4, 0, b, 1, 0xA1B2C3D4); },
                   Bytes({0xFF, 0xE5, 0x04, 3, 2, 0, 7, 0, 41, 4, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}), 1},
        HeaderCase{"GetBadUnit", [](Drive& d, uint8_t* b) { return VC_SYS_GetBadUnit(d, b, 64, 0, 3); },
                   Bytes({0xFF, 0xE5, 0x00, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 64},
        HeaderCase{"GetFlashID", [](Drive& d, uint8_t* b) { return VC_SYS_GetFlashID(d, b, 1, 2, 1); },
                   Bytes({0xFF, 0xE5, 0x36, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1},
        HeaderCase{"GetEraseCount", [](Drive& d, uint8_t* b) { return VC_SYS_GetEraseCount(d, b, 64, 0, 0); },
                   Bytes({0xFF, 0xE5, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 64},
        HeaderCase{"GetUartLogIndexLittleEndian", [](Drive& d, uint8_t* b) { return VC_SYS_GetUartLog(d, b, 2, 0x0102); },
                   Bytes({0xFF, 0xE5, 0x21, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 2},
        HeaderCase{"GetPSID", [](Drive& d, uint8_t* b) { return VC_SYS_GetPSID(d, b); },
                   Bytes({0xFF, 0xE5, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The RAM address goes out big-endian: 12345678h as 12h 34h 56h 78h.
TEST(ReadRam, SendsTheAddressBigEndian) {
  OneDrive drive(sim::BridgeKind::ASM2362, InVendorMode());
  std::vector<uint8_t> buffer(512, 0);
  VC_LDR_CmdReadRam(drive.Target(), buffer.data(), 1, 0x12345678);
  const auto requests = drive.Requests();
  // Only the outgoing header matters here, so the result is ignored and two requests are enough.
  // On the ASM2362 requests[1] is the data of the first phase, which holds the header.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1].dataSent,
            vendortest::HeaderBlock(Bytes({0xFF, 0xE5, 0x86, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0})));
}

// A failed RAM read is sent again at once, both phases; only a second
// failure is the command's failure.
TEST(ReadRam, RepeatsAFailedExchangeOnce) {
  // With 1 the fault hits only the first RAM read, so the repeat works and the result is 1; with 0
  // it hits each read and the result is 2.
  for (int nth : {1, 0}) {
    OneDrive drive(sim::BridgeKind::JM583, InVendorMode([nth](sim::VendorDescription& vendor) {
                     vendor.faults.push_back(sim::VendorFault{0x86, nth, false, sim::FaultEffect::NoAnswer});
                   }));
    std::vector<uint8_t> buffer(4096, 0);
    trace::Capture trace;
    EXPECT_EQ(VC_LDR_CmdReadRam(drive.Target(), buffer.data(), 8, 0), nth == 1 ? 1 : 2);
    const auto requests = drive.Requests();
    // Each attempt runs to its fourth request, even the failed one, so both cases make 8 and the
    // repeat starts at index 4.
    ASSERT_EQ(requests.size(), 8u);
    vendortest::ExpectVendorExchange({requests.begin() + 4, requests.end()}, 0, sim::BridgeKind::JM583,
                                     Bytes({0xFF, 0xE5, 0x86, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 8);
    // A first failure that the repeat makes good leaves no line of the command's own.
    EXPECT_EQ(testsupport::CountOf(trace.Text(), "######### - VC_LDR_CmdReadRam fail!\n"), nth == 1 ? 0u : 1u);
    // The buffer began as zeros, so five zero bytes show that no reply reached it when both
    // attempts failed.
    EXPECT_EQ(std::string(buffer.begin() + 448, buffer.begin() + 453), nth == 1 ? "ZRSSD" : std::string(5, '\0'));
    // Unlike the enable, the repeat does not wait 100 ms.
    EXPECT_TRUE(drive.Sim().Sleeps().empty());
  }
}

// subOpcode places the fault on the command under test. It must equal byte 2 of the header that
// send produces, or the fault would miss and the call would return 1.
struct FailureCase {
  const char* name;
  uint8_t subOpcode;
  std::function<int(Drive& target, uint8_t* buffer)> send;
  const char* lastLine;  // the command's own line; empty: none
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CommandFailure : public ::testing::TestWithParam<FailureCase> {};

// A command whose reply never comes returns 2 with its own line after the
// dispatcher's; the PSID has none.
TEST_P(CommandFailure, Returns2WithItsLine) {
  const FailureCase& c = GetParam();
  OneDrive drive(sim::BridgeKind::ASM2362, FourByFour([&](sim::VendorDescription& vendor) {
                   vendor.faults.push_back(sim::VendorFault{c.subOpcode, 0, false, sim::FaultEffect::NoAnswer});
                 }));
  std::vector<uint8_t> buffer(64 * 512, 0);
  trace::Capture trace;
  EXPECT_EQ(c.send(drive.Target(), buffer.data()), 2);
  const std::string lines = VendorLines(trace.Text());
  EXPECT_TRUE(lines.ends_with(c.lastLine)) << lines;
  // Exactly one such line shows that these commands, unlike the RAM read, are not repeated.
  EXPECT_EQ(testsupport::CountOf(lines, "######### - VC_Bridge_VendorCmdRead - second vendor read fail!\n"), 1u);
}

// The bare "######### -" before the GetFlashID line is the reply text, empty because the buffer
// holds zeros. The PSID row names the dispatcher's line, as that command adds none.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandFailure,
    ::testing::Values(
        FailureCase{"ReadPage", 0x04,
                    [](Drive& d, uint8_t* b) { return VC_SYS_ReadPage(d, 0, 0, 0, 0, 0, 1, b, 8, 0); },
                    "######### - VC_SYS_ReadPage fail!\n"},
        FailureCase{"GetBadUnit", 0x00, [](Drive& d, uint8_t* b) { return VC_SYS_GetBadUnit(d, b, 64, 0, 0); },
                    "######### - VC_SYS_GetBadUnit fail!\n"},
        FailureCase{"GetFlashID", 0x36, [](Drive& d, uint8_t* b) { return VC_SYS_GetFlashID(d, b, 1, 0, 0); },
                    "######### -\n######### - VC_SYS_GetFlashID fail!\n"},
        FailureCase{"GetEraseCount", 0x01, [](Drive& d, uint8_t* b) { return VC_SYS_GetEraseCount(d, b, 64, 0, 0); },
                    "######### - VC_SYS_GetEraseCount fail!\n"},
        FailureCase{"GetUartLog", 0x21, [](Drive& d, uint8_t* b) { return VC_SYS_GetUartLog(d, b, 2, 0); },
                    "######### - VC_SYS_GetUartLog fail!\n"},
        FailureCase{"GetPSID", 0x41, [](Drive& d, uint8_t* b) { return VC_SYS_GetPSID(d, b); },
                    "######### - VC_Bridge_VendorCmdRead - second vendor read fail!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The failure trace of a flash ID shows the reply's text, which the drive
// need not end: never past the reply.
TEST(GetFlashID, TracesTheReplyTextNoFurtherThanTheReply) {
  // The text ends at the first zero byte or at the end of the sector, whichever comes first.
  struct Case {
    size_t zeroAt;  // where the reply has its first zero byte; 512: nowhere
    size_t shown;
  };
  for (Case c : {Case{512, 512}, Case{5, 5}, Case{0, 0}}) {
    OneDrive drive(sim::BridgeKind::JM583, InVendorMode([](sim::VendorDescription& vendor) {
                     vendor.faults.push_back(sim::VendorFault{0x36, 0, false, sim::FaultEffect::NoAnswer});
                   }));
    // The reply area is exactly one sector, with more text right behind it.
    std::vector<uint8_t> memory(1024, 'A');
    // The missing answer leaves the buffer as filled here, so the trace shows these letters. With
    // zeroAt 512 there is no zero at all and only the reply length of 512 can stop the text;
    // otherwise the second half would show too.
    if (c.zeroAt < 512) memory[c.zeroAt] = 0;
    trace::Capture trace;
    EXPECT_EQ(VC_SYS_GetFlashID(drive.Target(), memory.data(), 1, 0, 0), 2);
    const std::string expected =
        "######### -" + std::string(c.shown, 'A') + "\n######### - VC_SYS_GetFlashID fail!\n";
    EXPECT_TRUE(VendorLines(trace.Text()).ends_with(expected)) << trace.Text();
  }
}

// What the commands bring back from the emulated controller.
TEST(Replies, CarryTheControllersData) {
  OneDrive drive(sim::BridgeKind::ASM2362, FourByFour([](sim::VendorDescription& vendor) {
                   vendor.psid = "PSID0123456789ABCDEFGHIJKLMNOPQR";
                   // The exception is keyed by the same pair, 2 and 1, that the GetFlashID call
                   // below passes.
                   vendor.flash.idExceptions[{2, 1}] = {0x98, 0x3C, 0x98};
                   vendor.uartLog.chunks = {{"boot\r\n", std::nullopt, 0}};
                 }));
  std::vector<uint8_t> buffer(64 * 512, 0);
  ASSERT_EQ(VC_SYS_GetPSID(drive.Target(), buffer.data()), 1);
  // The PSID has 32 characters and the 33rd byte must be zero. The explicit length keeps that zero
  // in the expected string.
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 33), std::string("PSID0123456789ABCDEFGHIJKLMNOPQR\0", 33));
  ASSERT_EQ(VC_SYS_GetFlashID(drive.Target(), buffer.data(), 1, 2, 1), 1);
  EXPECT_EQ(Bytes({buffer[0], buffer[1], buffer[2], buffer[3]}), Bytes({0x98, 0x3C, 0x98, 0}));
  ASSERT_EQ(VC_SYS_GetUartLog(drive.Target(), buffer.data(), 2, 0), 1);
  // A chunk begins with its length in four bytes, low byte first: "boot\r\n" has 6 characters, so
  // 06 00 00 00 comes before the text.
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), std::string("\6\0\0\0boot\r\n", 10));
  ASSERT_EQ(VC_SYS_GetUartLog(drive.Target(), buffer.data(), 2, 1), 1);
  // The log has one chunk, so index 1 is past its end. The command still returns 1, and the end
  // shows only in the reply: eMVN and zeros. Bytes 4 to 7 held "boot" from the call before, so
  // those zeros did come with this reply.
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 8), std::string("eMVN\0\0\0\0", 8));
}

}  // namespace
