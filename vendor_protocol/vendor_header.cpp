/*
 * Starts a vendor header with its marks and sub-opcode, leaving the parameter bytes zero for the
 * command to fill.
 */
#include "vendor_protocol/vendor_header.h"

VendorCmdHeader MakeVendorCmdHeader(uint8_t subOpcode, uint8_t length) {
  VendorCmdHeader header;
  // The exchange copies length bytes from the 16-byte array, so a larger value would read past it.
  header.length = length < kVendorHeaderLong ? length : kVendorHeaderLong;
  header.bytes[0] = kVendorHeaderMark0;
  header.bytes[1] = kVendorHeaderMark1;
  header.bytes[kVendorSubOpcodeOffset] = subOpcode;
  return header;
}
