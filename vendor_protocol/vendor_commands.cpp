/*
 * Turns each vendor command into a header, an exchange and a result code. MakeVendorCmdHeader sets
 * bytes 0 to 2, the command puts its parameters from byte 3 on, Run passes the header to
 * VC_VendorCmd, and Result maps the outcome to 1 or 2. No state is kept between commands. For a
 * drive that is not a USB drive the exchange reports success without I/O, so a command returns 1
 * with buffer untouched.
 */
#include "vendor_protocol/vendor_commands.h"

#include <cstring>

#include "foundation/byteorder.h"
#include "foundation/trace.h"
#include "vendor_protocol/vendor_exchange.h"
#include "vendor_protocol/vendor_header.h"

namespace {

// The buffer must have room for sectors x 512 bytes; nothing on the way down checks its size.
bool Run(Drive& drive, const VendorCmdHeader& header, uint8_t* buffer, uint32_t sectors) {
  return VC_VendorCmd(drive, header.bytes, header.length, buffer, sectors);
}

// A null failure text keeps the command silent, as VC_SYS_GetPSID wants.
int Result(bool ok, const char* failure) {
  if (ok) return 1;
  if (failure) TracePrint("%s", failure);
  return 2;
}

// The header of the commands whose two parameters are bytes 3 and 4.
VendorCmdHeader TwoParameters(uint8_t subOpcode, uint8_t parameter3, uint8_t parameter4) {
  VendorCmdHeader header = MakeVendorCmdHeader(subOpcode, kVendorHeaderLong);
  header.bytes[3] = parameter3;
  header.bytes[4] = parameter4;
  return header;
}

// The reply's text up to its first zero byte, never past the reply (the
// drive promises no terminator); at most what one trace line can carry.
int ReplyTextLength(const uint8_t* reply, uint32_t sectors) {
  constexpr size_t kTraceRoom = 1024;
  const size_t bytes = static_cast<size_t>(sectors) * kVendorSectorSize;
  const void* zero = std::memchr(reply, 0, bytes);
  const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - reply) : bytes;
  // The cap also keeps the value within int, the type "%.*s" takes for its precision. Without a
  // zero byte, one sector gives 512 and eight sectors (4096 bytes) give 1024.
  return static_cast<int>(length < kTraceRoom ? length : kTraceRoom);
}

}  // namespace

int VC_LDR_CmdReadRam(Drive& drive, uint8_t* buffer, uint32_t sectors, uint32_t address) {
  VendorCmdHeader header = MakeVendorCmdHeader(kVendorSubReadRam, kVendorHeaderShort);
  PutBE32(header.bytes + 4, address);
  // The repeat runs both phases again, since a reply can only be read after its own header was
  // written. Only the second failure gets this command's trace line.
  if (Run(drive, header, buffer, sectors)) return 1;
  return Result(Run(drive, header, buffer, sectors), "######### - VC_LDR_CmdReadRam fail!\n");
}

int VC_SYS_ReadPage(Drive& drive, uint8_t channel, uint8_t bank, uint16_t blockUnit, uint16_t page,
                    uint8_t ldpcMode, uint8_t scramble, uint8_t* buffer, uint32_t sectors, uint32_t value) {
  VendorCmdHeader header = MakeVendorCmdHeader(kVendorSubReadPage, kVendorHeaderLong);
  header.bytes[3] = channel;
  header.bytes[4] = bank;
  // Big-endian: block unit 0123h puts 01h in byte 5 and 23h in byte 6. Byte 11 is not set and
  // stays 0.
  PutBE16(header.bytes + 5, blockUnit);
  PutBE16(header.bytes + 7, page);
  header.bytes[9] = ldpcMode;
  header.bytes[10] = scramble;
  PutBE32(header.bytes + 12, value);
  return Result(Run(drive, header, buffer, sectors), "######### - VC_SYS_ReadPage fail!\n");
}

int VC_SYS_GetBadUnit(Drive& drive, uint8_t* buffer, uint32_t sectors, uint8_t parameter3, uint8_t parameter4) {
  return Result(Run(drive, TwoParameters(kVendorSubGetBadUnit, parameter3, parameter4), buffer, sectors),
                "######### - VC_SYS_GetBadUnit fail!\n");
}

int VC_SYS_GetFlashID(Drive& drive, uint8_t* buffer, uint32_t sectors, uint8_t parameter3, uint8_t parameter4) {
  if (Run(drive, TwoParameters(kVendorSubGetFlashId, parameter3, parameter4), buffer, sectors)) return 1;
  // The exchange may have failed before writing any reply, so the caller must pass an initialized
  // buffer: its contents are read here.
  TracePrint("######### -%.*s\n", ReplyTextLength(buffer, sectors), reinterpret_cast<const char*>(buffer));
  return Result(false, "######### - VC_SYS_GetFlashID fail!\n");
}

int VC_SYS_GetEraseCount(Drive& drive, uint8_t* buffer, uint32_t sectors, uint8_t parameter3,
                         uint8_t parameter4) {
  return Result(Run(drive, TwoParameters(kVendorSubGetEraseCount, parameter3, parameter4), buffer, sectors),
                "######### - VC_SYS_GetEraseCount fail!\n");
}

int VC_SYS_GetUartLog(Drive& drive, uint8_t* buffer, uint32_t sectors, uint16_t chunk) {
  VendorCmdHeader header = MakeVendorCmdHeader(kVendorSubGetUartLog, kVendorHeaderLong);
  // Chunk 0102h puts 02h in byte 3 and 01h in byte 4, the reverse of the other multi-byte
  // parameters.
  PutLE16(header.bytes + 3, chunk);
  return Result(Run(drive, header, buffer, sectors), "######### - VC_SYS_GetUartLog fail!\n");
}

int VC_SYS_GetPSID(Drive& drive, uint8_t* buffer) {
  return Result(Run(drive, MakeVendorCmdHeader(kVendorSubGetPsid, kVendorHeaderLong), buffer, 1), nullptr);
}
