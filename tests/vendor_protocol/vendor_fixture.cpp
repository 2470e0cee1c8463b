/*
 * Builds the inputs and expectations that vendor layer tests share. A test opens a drive through
 * InVendorMode, runs an exchange and hands the recorded requests to ExpectVendorExchange, which
 * compares command bytes, direction, length and payload for the bridge in use.
 */
#include "tests/vendor_protocol/vendor_fixture.h"

#include <sstream>

namespace vendortest {

using transporttest::Bytes;
using transporttest::ExpectRequest;

std::function<void(sim::Disk&)> InVendorMode(const std::function<void(sim::VendorDescription&)>& more) {
  // The callback is captured by copy, so the returned function may outlive the argument. It runs
  // after the flag is set and can therefore change the flag too.
  return [more](sim::Disk& disk) {
    disk.controller.vendor.vendorModeOn = true;
    if (more) more(disk.controller.vendor);
  };
}

std::vector<uint8_t> HeaderBlock(const std::vector<uint8_t>& header) {
  std::vector<uint8_t> block(512, 0);
  std::copy(header.begin(), header.end(), block.begin());
  return block;
}

void ExpectVendorExchange(const std::vector<sim::RecordedRequest>& requests, size_t first, sim::BridgeKind bridge,
                          const std::vector<uint8_t>& header, uint32_t sectors) {
  // An exact count makes a surplus request fail as well, and stops this helper before it indexes
  // past the record.
  ASSERT_EQ(requests.size(), first + (sectors ? 4 : 2));
  const std::vector<uint8_t> write = VendorBlock(0xC1, 128, 0x1234FF, 1);
  // The third header byte becomes the low byte of the third argument. It is read even when sectors
  // is 0, so header needs at least three bytes.
  const std::vector<uint8_t> read = VendorBlock(0xC2, sectors * 128, 0x123400 + header[2], sectors);
  const uint32_t length = sectors * 512;
  const auto& r = requests;
  if (bridge == sim::BridgeKind::JM583) {
    ExpectRequest(r[first], Bytes({0xA1, 0x80, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), false, 512);
    EXPECT_EQ(r[first].dataSent, JmPayload(write));
    ExpectRequest(r[first + 1], Bytes({0xA1, 0x83, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), false, 512);
    EXPECT_EQ(r[first + 1].dataSent, HeaderBlock(header));
    if (!sectors) return;
    ExpectRequest(r[first + 2], Bytes({0xA1, 0x80, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}), false, 512);
    EXPECT_EQ(r[first + 2].dataSent, JmPayload(read));
    // The length sits high byte first in bytes 3 to 5: 2 sectors are 1024 bytes, sent as 00 04 00.
    ExpectRequest(r[first + 3],
                  Bytes({0xA1, 0x82, 0, int(length >> 16 & 0xFF), int(length >> 8 & 0xFF), int(length & 0xFF), 0, 0, 0,
                         0, 0, 0}),
                  true, length);
  } else {
    // Here the command block travels bare as 64 bytes, and lengths end at byte 13: 0x40 for the
    // block, 0x02 0x00 for the 512-byte header.
    ExpectRequest(r[first], Bytes({0xEA, 0x5A, 0x80, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0}), false, 64);
    EXPECT_EQ(r[first].dataSent, write);
    ExpectRequest(r[first + 1], Bytes({0xEA, 0x5A, 0x81, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0}), false, 512);
    EXPECT_EQ(r[first + 1].dataSent, HeaderBlock(header));
    if (!sectors) return;
    ExpectRequest(r[first + 2], Bytes({0xEA, 0x5A, 0x80, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0}), false, 64);
    EXPECT_EQ(r[first + 2].dataSent, read);
    ExpectRequest(r[first + 3],
                  Bytes({0xEB, 0x5A, 0x81, 0, 1, 0, 0, 0, 0, 0, int(length >> 24), int(length >> 16 & 0xFF),
                         int(length >> 8 & 0xFF), int(length & 0xFF), 0, 0}),
                  true, length);
  }
}

std::string VendorLines(const std::string& trace) {
  std::istringstream lines(trace);
  std::string line, kept;
  // getline drops the line break, so each kept line gets one back, even a last line that had none.
  while (std::getline(lines, line))
    if (line.rfind("######### -", 0) == 0) kept += line + "\n";
  return kept;
}

}  // namespace vendortest
