/*
 * Turns raw NVMe Identify data into display text, working only on the bytes it is given and
 * sending nothing to a drive. Field cuts out a text field, Trimmed strips its padding, and
 * HexBytes prints chosen bytes in a chosen order. DeviceInfoLines and DeviceListRowCells read an
 * Identify Controller buffer, while CapacityCell reads an Identify Namespace buffer, so the two
 * buffers must not be swapped.
 */
#include "ui/device_info.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "foundation/byteorder.h"
#include "foundation/text.h"

namespace {

// An Identify text field as "%s" of its bytes shows it: up to its first zero
// byte, never past the field.
std::string Field(const uint8_t* identify, size_t offset, size_t length) {
  const char* text = reinterpret_cast<const char*>(identify + offset);
  return std::string(text, strnlen(text, length));
}

// Blanks are 00h to 20h and 7Fh; the unsigned parameter keeps bytes from 80h up from comparing as
// negative, so they are not trimmed.
bool IsBlankOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }

std::string Trimmed(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// The caller's order is the printed order: {75, 74, 73} shows a little-endian field with its
// highest byte first.
std::string HexBytes(const uint8_t* identify, std::initializer_list<size_t> offsets) {
  std::string hex;
  for (size_t offset : offsets) hex += StringPrintf("%02X", identify[offset]);
  return hex;
}

}  // namespace

std::vector<std::string> DeviceInfoLines(const uint8_t* id) {
  // Bytes become units of 1024 x 1024 x 1024, so 1000204886016 bytes print as 931.51 GB.
  const double tnvmcap = static_cast<double>(GetLE64(id + 280)) / 1024 / 1024 / 1024;
  // Bytes 258 and 259 hold limits counted from zero, hence the + 1: a stored 3 is shown as 4.
  return {
      StringPrintf("PCI Vendor ID : 0x%x", GetLE16(id + 0)),
      StringPrintf("PCI Subsystem Vendor ID : 0x%x", GetLE16(id + 2)),
      "Model Name : " + Field(id, 24, 40),
      "Serial Number : " + Field(id, 4, 20),
      "FW Revision : " + Field(id, 64, 8),
      StringPrintf("Recommended Arbitration Burst : 0x%x", id[72]),
      "IEEE OUI Identifier : " + HexBytes(id, {75, 74, 73}),
      StringPrintf("Controller Multi-Path I/O and Namespace Sharing Capabilities : 0x%x", id[76]),
      StringPrintf("Maximum Data Transfer Size: 0x%x", id[77]),
      StringPrintf("Controller ID: 0x%x", GetLE16(id + 78)),
      StringPrintf("Version : 0x%x", GetLE32(id + 80)),
      StringPrintf("RTD3 Resume Latency: 0x%x", GetLE32(id + 84)),
      StringPrintf("RTD3 Entry Latency: 0x%x", GetLE32(id + 88)),
      StringPrintf("Optional Asynchronous Event Supported : 0x%x", GetLE32(id + 92)),
      "FGUID : " + HexBytes(id, {112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127}),
      StringPrintf("Controller Attributes : 0x%x", id[96]),
      StringPrintf("Abort Command Limit: 0x%x", id[258] + 1),
      StringPrintf("Asynchronous Event Request Limit: %d", id[259] + 1),
      StringPrintf("Error Log Page Entries: 0x%x", id[262]),
      StringPrintf("Maximum Time for FW Activation: 0x%x", GetLE16(id + 270)),
      StringPrintf("Total NVM Capacity: %.2f GB", tnvmcap),
      id[93] & 1 ? "Support Namespace Attribute Notice and change log page\n"
                 : "Not support Namespace Attribute Notice and change log page\n",
      id[260] & 1 ? "FW slot(slot1) is read only\n" : "FW slot(slot1) is read/write\n",
      id[256] & 1 ? "Support Security Send and Security Receive commands\n"
                  : "Not support Security Send and Security Receive commands\n",
  };
}

DeviceListCells DeviceListRowCells(const uint8_t* identify) {
  DeviceListCells cells;
  cells.model = Trimmed(Field(identify, 24, 40));
  // serialNumber keeps its padding and serialCell is the trimmed copy; firmware keeps its padding
  // too.
  cells.serialNumber = Field(identify, 4, 20);
  cells.serialCell = Trimmed(cells.serialNumber);
  cells.firmware = Field(identify, 64, 8);
  return cells;
}

std::string CapacityCell(const uint8_t* identifyNamespace) {
  // The first 8 bytes are a size in blocks, each taken as 512 bytes: 1953525168 blocks give
  // 931.51.
  return StringPrintf("%.2f", static_cast<double>(GetLE64(identifyNamespace)) * 512 / 1024 / 1024 / 1024);
}
