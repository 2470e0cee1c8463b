/*
 * Decodes raw NVMe Identify data at fixed byte offsets and formats it for the Device Info tab and
 * the device list. The tab goes in two steps, DecodeIdentifyController into a record and
 * DeviceInfoLines from that record, while DeviceListRowCells takes its few fields straight from
 * the buffer. The capacity functions all go through CapacityText, so the text and the number
 * cannot disagree.
 */
#include "reports/device_info.h"

#include <algorithm>
#include <charconv>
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
  // The fields need not end in a zero byte: a serial number that fills its 20 bytes would
  // otherwise run on into the model name.
  return std::string(text, strnlen(text, length));
}

// Takes an unsigned char so that bytes from 0x80 up count as text; as negative chars they would
// pass the first test and be trimmed.
bool IsBlankOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// Strips the two ends and leaves inner blanks alone; a text of nothing but blanks becomes empty.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string hex;
  for (size_t i = 0; i < count; ++i) hex += StringPrintf("%02X", bytes[i]);
  return hex;
}

}  // namespace

// Reads up to byte 295, so the buffer must hold at least 296 bytes. The content is not checked: a
// zeroed buffer also gives a record marked as read.
records::IdentifyController DecodeIdentifyController(const uint8_t* id) {
  records::IdentifyController r;
  r.Read();
  r.vid = GetLE16(id + 0);
  r.ssvid = GetLE16(id + 2);
  r.serial = Field(id, 4, 20);
  r.model = Field(id, 24, 40);
  r.firmware = Field(id, 64, 8);
  r.rab = id[72];
  // Kept in the drive's byte order; DeviceInfoLines turns it round for display.
  r.ieeeOui = {id[73], id[74], id[75]};
  r.cmic = id[76];
  r.mdts = id[77];
  r.cntlid = GetLE16(id + 78);
  r.ver = GetLE32(id + 80);
  r.rtd3r = GetLE32(id + 84);
  r.rtd3e = GetLE32(id + 88);
  r.oaes = GetLE32(id + 92);
  std::copy(id + 112, id + 128, r.fguid.begin());
  r.ctratt = id[96];
  r.acl = id[258];
  r.aerl = id[259];
  r.elpe = id[262];
  r.mtfa = GetLE16(id + 270);
  r.tnvmcap = {GetLE64(id + 280), GetLE64(id + 288)};
  // Byte 93 is the second byte of the little-endian field read from 92, so this is bit 8 of oaes.
  r.namespaceAttributeNotices = id[93] & 1;
  r.firmwareSlot1ReadOnly = id[260] & 1;
  r.securitySendReceive = id[256] & 1;
  return r;
}

std::vector<std::string> DeviceInfoLines(const records::IdentifyController& id) {
  // The tab shows the capacity's low 64 bits.
  const double tnvmcap = static_cast<double>(id.tnvmcap.low) / 1024 / 1024 / 1024;
  // The identifier is stored with its lowest byte first: stored bytes 01 02 03 print as 030201.
  const uint8_t oui[] = {id.ieeeOui[2], id.ieeeOui[1], id.ieeeOui[0]};
  // The two limits are stored as one less than their value, hence the + 1: a stored 3 prints as
  // 0x4 or 4. The sum is an int, so 255 gives 256 and does not wrap to 0.
  return {
      StringPrintf("PCI Vendor ID : 0x%x", id.vid),
      StringPrintf("PCI Subsystem Vendor ID : 0x%x", id.ssvid),
      "Model Name : " + id.model,
      "Serial Number : " + id.serial,
      "FW Revision : " + id.firmware,
      StringPrintf("Recommended Arbitration Burst : 0x%x", id.rab),
      "IEEE OUI Identifier : " + HexBytes(oui, 3),
      StringPrintf("Controller Multi-Path I/O and Namespace Sharing Capabilities : 0x%x", id.cmic),
      StringPrintf("Maximum Data Transfer Size: 0x%x", id.mdts),
      StringPrintf("Controller ID: 0x%x", id.cntlid),
      StringPrintf("Version : 0x%x", id.ver),
      StringPrintf("RTD3 Resume Latency: 0x%x", id.rtd3r),
      StringPrintf("RTD3 Entry Latency: 0x%x", id.rtd3e),
      StringPrintf("Optional Asynchronous Event Supported : 0x%x", id.oaes),
      "FGUID : " + HexBytes(id.fguid.data(), id.fguid.size()),
      StringPrintf("Controller Attributes : 0x%x", id.ctratt),
      StringPrintf("Abort Command Limit: 0x%x", id.acl + 1),
      StringPrintf("Asynchronous Event Request Limit: %d", id.aerl + 1),
      StringPrintf("Error Log Page Entries: 0x%x", id.elpe),
      StringPrintf("Maximum Time for FW Activation: 0x%x", id.mtfa),
      StringPrintf("Total NVM Capacity: %.2f GB", tnvmcap),
      id.namespaceAttributeNotices ? "Support Namespace Attribute Notice and change log page\n"
                                   : "Not support Namespace Attribute Notice and change log page\n",
      id.firmwareSlot1ReadOnly ? "FW slot(slot1) is read only\n" : "FW slot(slot1) is read/write\n",
      id.securitySendReceive ? "Support Security Send and Security Receive commands\n"
                             : "Not support Security Send and Security Receive commands\n",
  };
}

DeviceListCells DeviceListRowCells(const uint8_t* identify) {
  DeviceListCells cells;
  cells.model = Trimmed(Field(identify, 24, 40));
  // Left with its padding: the scan compares this text with the port's previous serial number, so
  // both sides must stay untrimmed.
  cells.serialNumber = Field(identify, 4, 20);
  cells.serialCell = Trimmed(cells.serialNumber);
  cells.firmware = Field(identify, 64, 8);
  return cells;
}

std::string CapacityText(uint64_t sectors) {
  // The cast comes before the multiplication, so a huge sector count cannot overflow 64 bits.
  // 1953525168 sectors give 931.51.
  return StringPrintf("%.2f", static_cast<double>(sectors) * 512 / 1024 / 1024 / 1024);
}

double CapacityGiB(uint64_t sectors) {
  // The number the text shows, read back without the locale's say.
  const std::string text = CapacityText(sectors);
  // Stays 0 if the text does not parse. The result carries the text's rounding, 931.51 for the
  // size above, not the full quotient.
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The namespace size is the first eight bytes, little-endian.
std::string CapacityCell(const uint8_t* identifyNamespace) { return CapacityText(GetLE64(identifyNamespace)); }
