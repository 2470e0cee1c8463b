#pragma once
// The read-only guard. velmar never writes to a drive's media or firmware, so
// every CDB passes this one check on its way to a device, below the
// pass-through wrapper and above the platform (and again inside velmar-io,
// whose descriptor would carry any CDB). It admits exactly the requests velmar
// builds, field for field; every byte a form does not name must be 0:
//
// - the standard commands in 12-byte CDBs: TEST UNIT READY without data,
//   INQUIRY reading its 40 bytes (allocation length 40), READ CAPACITY(10)
//   reading one sector;
// - JM583 CDBs (12 bytes: A1h, an action of 80h to 83h, the 24-bit length of
//   the transfer): 80h writes a 512-byte payload ("NVME", four zeros, a
//   command block the admin list admits, zeros), 81h moves no data, 82h reads
//   whole sectors, no more than the largest reply, 83h writes a vendor
//   command header block;
// - ASM2362 CDBs (16 bytes: EAh writes, EBh reads, 5Ah, a phase, a transfer
//   code, the 32-bit length of the transfer): phase 80h writes a 64-byte
//   command block the admin list admits, with the transfer code of its
//   command (1 standard, 2 vendor); phase 81h reads a reply with code 1,
//   executes the vendor-mode enable with code 0 and no data, or writes a
//   vendor command header block with code 2;
// - inside a tunnel, the NVMe admin commands of the admin list: Identify
//   (of namespace 1, of the controller, or CNS 0 with namespace 0; no
//   pointers), Get Log Page (only of logs 02h, C0h and C1h, 1024 dwords,
//   every other field 0), and the vendor
//   commands C1h (only the vendor-mode enable and the first phase of the
//   vendor exchange, field for field) and C2h (n sectors in CDW15 and n x 128
//   dwords in CDW10 of the reply of a sub-opcode velmar sends, named in CDW14,
//   n at most that reply's size in transport/vendor_forms.h);
// - the only data sent to a device besides a command is a vendor command
//   header block: 512 bytes, FFh, E5h, a sub-opcode of that table, its
//   parameters and zeros from byte 16.
//
// Anything else is refused before it reaches the platform, with a trace line
// naming the refused command. To admit another NVMe admin command, add it to
// the admin list in read_only_guard.cpp with a rule that vets its fields.

#include <cstdint>

// True when the command may be sent. data holds length bytes the command
// sends to the device (ignored when dataIn). On refusal traces why and
// returns false.
bool AdmitCommand(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length);

// The number of commands refused since the program started, from any thread.
uint64_t RefusedCommandCount();
