#pragma once
// The standard admin command dispatchers every report uses: NVMe Identify and
// Get Log Page through the drive's USB bridge. Each returns 1 on success and
// 2 on failure; a drive that is not a USB drive gets 2 and nothing is
// sent.

#include <cstdint>
#include "transport/drive.h"

// Identify into a 4096-byte buffer (cns 0 namespace 1, cns 1 the controller).
// A failed attempt is repeated once at once.
int VC_STD_IdentifyCmd(Drive& drive, uint8_t* buffer, uint8_t cns);

// Get Log Page into a buffer of at least 4096 bytes (the callers ask for log
// 02h, C0h or C1h with dword count 1024). Not repeated.
int GetLogPage(Drive& drive, uint8_t* buffer, uint8_t logId, uint16_t dwordCount);
