#pragma once
// NVMe Identify and Get Log Page through the drive's bridge tunnel: over a
// JM583 a payload CDB then an execution CDB, over an ASM2362 a command-block
// phase then a data phase, both with transfer code 1. Each returns 1 on
// success and 2 on failure; a drive without a tunnel (no JM583 or ASM2362
// found) is a failure and sends nothing. The NVMe completion status cannot be read back
// through the bridges: success means both CDBs passed.

#include <cstdint>
#include "transport/drive.h"

// Identify into a 4096-byte buffer. cns 0: Identify Namespace of namespace
// 1; cns 1: Identify Controller; any other value: Identify with CNS 00h and
// namespace 0.
int VC_Bridge_IdentifyCmd(Drive& drive, uint8_t* buffer, uint8_t cns);

// Get Log Page of a log identifier. The dword count goes into the command as
// given (its low 12 bits; the callers pass 1024 for a 4096-byte page). A
// JM583 reads count / 128 whole sectors, an ASM2362 count x 4 bytes.
int VC_Bridge_GetLogPageCmd(Drive& drive, uint8_t* buffer, uint8_t logId, uint16_t dwordCount);
