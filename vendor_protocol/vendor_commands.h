#pragma once
// The controller's vendor commands velmar sends. Each builds its
// VendorCmdHeader (sub-opcode and big-endian parameters, unless a command
// says otherwise) and runs the two-phase exchange, reading sectors x 512
// bytes of reply into buffer. Each returns 1 on success and 2 on failure; a
// failed command leaves its trace line, and buffer may hold part of a reply.
// They assume vendor-command mode is on.
//
// Return convention of the vendor protocol, the routines' own: a vendor command
// (VC_*) returns int 1 on success and 2 on failure; a procedure (VP_*) and an
// exchange phase return bool, true on success. A failure leaves its trace line.

#include <cstdint>
#include "transport/drive.h"

// 86h, 12-byte header: n sectors of controller RAM from a byte address
// (bytes 4-7). A failed exchange is repeated once at once.
int VC_LDR_CmdReadRam(Drive& drive, uint8_t* buffer, uint32_t sectors, uint32_t address);

// 04h: n sectors of the flash page at channel (byte 3), bank (4), block unit
// (5-6) and page (7-8), read with an LDPC mode (9) and scramble flag (10);
// value goes to bytes 12-15 (every caller gives 0).
int VC_SYS_ReadPage(Drive& drive, uint8_t channel, uint8_t bank, uint16_t blockUnit, uint16_t page,
                    uint8_t ldpcMode, uint8_t scramble, uint8_t* buffer, uint32_t sectors, uint32_t value);

// 00h: the bad unit table (velmar asks with 0 and the CE index).
int VC_SYS_GetBadUnit(Drive& drive, uint8_t* buffer, uint32_t sectors, uint8_t parameter3, uint8_t parameter4);

// 36h: the flash ID of a channel (byte 3) and bank (byte 4), as text. On
// failure the reply's text, up to its first zero byte within the reply, is
// traced before the failure line.
int VC_SYS_GetFlashID(Drive& drive, uint8_t* buffer, uint32_t sectors, uint8_t parameter3, uint8_t parameter4);

// 01h: the erase counts (velmar asks with 0 and 0).
int VC_SYS_GetEraseCount(Drive& drive, uint8_t* buffer, uint32_t sectors, uint8_t parameter3,
                         uint8_t parameter4);

// 21h: one chunk of the UART log; the chunk index is little-endian (byte 3
// low, byte 4 high).
int VC_SYS_GetUartLog(Drive& drive, uint8_t* buffer, uint32_t sectors, uint16_t chunk);

// 41h: one sector whose first 32 bytes are the PSID text, into a 512-byte
// buffer. A failure leaves no trace line of its own.
int VC_SYS_GetPSID(Drive& drive, uint8_t* buffer);
