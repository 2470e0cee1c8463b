#pragma once
// The forms of the controller's vendor admin commands, shared by the vendor
// layer that sends them and the read-only guard that admits nothing else.
//
// The vendor forms (NSID 0, every field not named here 0):
//   enable vendor mode  C1h  CDW10 0        CDW14 5C81D7h             CDW15 1
//   first phase         C1h  CDW10 128      CDW14 1234FFh             CDW15 1
//   second phase        C2h  CDW10 n x 128  CDW14 123400h + sub-opcode CDW15 n
// C1h carries data to the controller, C2h from it; CDW10 is the transfer
// length in dwords. The first phase writes a vendor command header: FFh, E5h,
// the sub-opcode, then the command's parameters.

#include <cstddef>
#include <cstdint>

constexpr uint8_t kNvmeVendorWrite = 0xC1;
constexpr uint8_t kNvmeVendorRead = 0xC2;
constexpr uint32_t kVendorEnableCdw14 = 0x5C81D7;
constexpr uint32_t kVendorFirstPhaseCdw14 = 0x1234FF;
constexpr uint32_t kVendorSecondPhaseCdw14 = 0x123400;
constexpr uint32_t kVendorDwordsPerSector = 128;

constexpr uint8_t kVendorHeaderMark0 = 0xFF;
constexpr uint8_t kVendorHeaderMark1 = 0xE5;
constexpr size_t kVendorSubOpcodeOffset = 2;

// The sub-opcodes of the vendor commands velmar sends. Each only reads.
constexpr uint8_t kVendorSubReadRam = 0x86;
constexpr uint8_t kVendorSubReadPage = 0x04;
constexpr uint8_t kVendorSubGetBadUnit = 0x00;
constexpr uint8_t kVendorSubGetFlashId = 0x36;
constexpr uint8_t kVendorSubGetEraseCount = 0x01;
constexpr uint8_t kVendorSubGetUartLog = 0x21;
constexpr uint8_t kVendorSubGetPsid = 0x41;

// The reply of each vendor command, at most this many 512-byte sectors (the
// second phase's CDW15; its CDW10 is 128 dwords a sector):
//   86h  8      the parameter area and the firmware mode read 8 sectors of RAM
//   04h  512    a page read fills at most the controller's work buffer (256 KiB)
//   00h  64     the bad unit table
//   36h  1      a flash ID
//   01h  510    two sectors per sector of a page (the sector count is a byte)
//   21h  32767  a UART log chunk: as many sectors as a 24-bit byte count holds
//   41h  1      the PSID
struct VendorReplyForm {
  uint8_t subOpcode;
  uint32_t maxSectors;
};
constexpr VendorReplyForm kVendorReplyForms[] = {
    {kVendorSubReadRam, 8},      {kVendorSubReadPage, 512},     {kVendorSubGetBadUnit, 64},
    {kVendorSubGetFlashId, 1},   {kVendorSubGetEraseCount, 510}, {kVendorSubGetUartLog, 32767},
    {kVendorSubGetPsid, 1},
};
// The most sectors a vendor command's reply may hold; 0 for a sub-opcode
// velmar does not send.
constexpr uint32_t VendorReplyMaxSectors(uint8_t subOpcode) {
  for (const VendorReplyForm& form : kVendorReplyForms)
    if (form.subOpcode == subOpcode) return form.maxSectors;
  return 0;
}

// The largest reply of any vendor command, in sectors.
constexpr uint32_t VendorLargestReplySectors() {
  uint32_t largest = 0;
  for (const VendorReplyForm& form : kVendorReplyForms) largest = form.maxSectors > largest ? form.maxSectors : largest;
  return largest;
}

// A vendor command header is at most this long; the rest of the 512-byte
// block the first phase writes is zeros.
constexpr size_t kVendorHeaderMaxLength = 16;
constexpr size_t kVendorHeaderBlockSize = 512;

// The ASM2362 transfer codes: NVMe admin commands (Identify, Get Log Page)
// use 1 in both phases; the vendor exchanges use their own.
constexpr uint8_t kAsmTransferAdmin = 1;
constexpr uint8_t kAsmTransferVendorCommand = 2;  // every vendor command-block phase
constexpr uint8_t kAsmTransferEnableData = 0;
constexpr uint8_t kAsmTransferFirstPhaseData = 2;
constexpr uint8_t kAsmTransferSecondPhaseData = 1;
