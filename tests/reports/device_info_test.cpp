/*
 * Builds 4096-byte Identify buffers by hand, passes them to DeviceInfoLines and compares the
 * returned lines by their index. The first buffer sets single fields, so the checks pin down byte
 * order, number base and kept padding. The second has no zero byte, so a text field that waited
 * for a terminator would show bytes of its neighbours.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/byteorder.h"
#include "reports/device_info.h"

namespace {

TEST(DeviceInfo, ShowsEachIdentifyFieldInItsForm) {
  std::vector<uint8_t> id(4096, 0);
  PutLE16(id.data(), 0x1e4b);
  std::memcpy(id.data() + 4, "SN0001              ", 20);
  std::memcpy(id.data() + 24, "ZR VELMAR SSD 512GB                     ", 40);
  std::memcpy(id.data() + 64, "V0204   ", 8);
  // Stored low byte first: 0x38, 0xF1, 0x00 must come out reversed, as 00F138.
  id[73] = 0x38;
  id[74] = 0xF1;
  id[75] = 0x00;
  id[76] = 0x01;
  id[96] = 0xFF;
  id[97] = 0x12;  // only the low byte of the attributes is shown
  // Both limits are stored one below their meaning: 3 shows as 4, once in hex and once in decimal.
  // The 0x3F at byte 262 is shown as stored.
  id[258] = 3;
  id[259] = 3;
  id[260] = 1;
  id[262] = 0x3F;
  id[93] = 1;
  for (int i = 0; i < 16; ++i) id[112 + i] = static_cast<uint8_t>(i);
  PutLE32(id.data() + 280, 0);
  // The upper dword counts units of 2^32, and 2^40 / 2^30 gives the 1024.00 expected below.
  PutLE32(id.data() + 284, 0x100);  // 2^40 bytes

  const std::vector<std::string> lines = DeviceInfoLines(id.data());
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], "PCI Vendor ID : 0x1e4b");
  EXPECT_EQ(lines[2], "Model Name : ZR VELMAR SSD 512GB                     ");
  EXPECT_EQ(lines[3], "Serial Number : SN0001              ");
  EXPECT_EQ(lines[4], "FW Revision : V0204   ");
  EXPECT_EQ(lines[6], "IEEE OUI Identifier : 00F138");
  EXPECT_EQ(lines[7], "Controller Multi-Path I/O and Namespace Sharing Capabilities : 0x1");
  EXPECT_EQ(lines[14], "FGUID : 000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(lines[15], "Controller Attributes : 0xff");
  EXPECT_EQ(lines[16], "Abort Command Limit: 0x4");
  EXPECT_EQ(lines[17], "Asynchronous Event Request Limit: 4");
  EXPECT_EQ(lines[18], "Error Log Page Entries: 0x3f");
  EXPECT_EQ(lines[20], "Total NVM Capacity: 1024.00 GB");
  EXPECT_EQ(lines[21], "Support Namespace Attribute Notice and change log page\n");
  EXPECT_EQ(lines[22], "FW slot(slot1) is read only\n");
  EXPECT_EQ(lines[23], "Not support Security Send and Security Receive commands\n");
}

TEST(DeviceInfo, TextFieldsNeverRunPastTheirBytes) {
  std::vector<uint8_t> id(4096, 'A');  // no zero byte anywhere
  const std::vector<std::string> lines = DeviceInfoLines(id.data());
  EXPECT_EQ(lines[2], "Model Name : " + std::string(40, 'A'));
  EXPECT_EQ(lines[3], "Serial Number : " + std::string(20, 'A'));
  EXPECT_EQ(lines[4], "FW Revision : " + std::string(8, 'A'));
}

}  // namespace
