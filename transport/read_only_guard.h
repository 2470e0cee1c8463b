#pragma once
// The read-only guard. velmar never writes to a drive's media or firmware, so
// every CDB passes this one allow-list on its way to a device, below the
// pass-through wrapper and above the platform:
//
// - the standard commands INQUIRY, TEST UNIT READY and READ CAPACITY(10);
// - JM583 tunnel CDBs (A1h with an action of 80h to 83h) whose length field
//   matches the transfer; a payload (80h) must be a write holding "NVME" and a
//   command block the admin list admits;
// - ASM2362 tunnel CDBs (EAh writes, EBh reads, 5Ah, phase 80h or 81h) whose
//   length field matches the transfer; a command-block phase (80h) must be an
//   EAh write of a whole command block the admin list admits;
// - inside a tunnel, the NVMe admin commands of the admin list: Identify,
//   Get Log Page (only of logs 02h, C0h and C1h, 1024 dwords, every other
//   field 0), and the vendor commands C1h (only the vendor-mode enable
//   and the first phase of the vendor exchange, field for field) and C2h
//   (only for the vendor sub-opcodes velmar sends, named in its CDW14);
// - data to the device (JM583 A1h 83h, ASM2362 EAh phase 81h) only when it
//   is a vendor command header: FFh, E5h and one of those sub-opcodes.
//
// Anything else is refused before it reaches the platform, with a trace line
// naming the refused opcode. To admit another NVMe admin command, add it to
// the admin list in read_only_guard.cpp with a rule that vets its fields.

#include <cstdint>

// True when the command may be sent. data holds length bytes the command
// sends to the device (ignored when dataIn). On refusal traces why and
// returns false.
bool AdmitCommand(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, const uint8_t* data, uint32_t length);

// The number of commands refused since the program started, from any thread.
uint64_t RefusedCommandCount();
