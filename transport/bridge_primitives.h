#pragma once
// The five bridge primitives: one vendor CDB each, sent through
// ScsiCdbPassThrough. Each returns true on success; on failure it traces its
// own line and returns false.
//
// JM583 primitives count in 512-byte sectors; a transfer must fit the CDB's
// 24-bit length field (less than 16 MiB). A data primitive called with 0
// sectors becomes the execution without data (action 81h).

#include <cstdint>
#include "transport/drive.h"

// Sends the 512-byte-per-sector payload that holds the NVMe command (A1h 80h).
bool VC_Bridge_JM_SetPayloadCmd(Drive& drive, uint8_t* payload, uint32_t sectors);
// Executes the pending command with data to the device (A1h 83h).
bool VC_Bridge_JM_DataOutCmd(Drive& drive, uint8_t* data, uint32_t sectors);
// Executes the pending command with data from the device (A1h 82h).
bool VC_Bridge_JM_DataInCmd(Drive& drive, uint8_t* data, uint32_t sectors);

// ASM2362: length bytes to the device (EAh) or from it (EBh), with the phase
// code (80h command block, 81h data) and the transfer code of the exchange.
bool VC_Bridge_ASM_DataOutCmd(Drive& drive, uint8_t* data, uint32_t length, uint8_t phase,
                              uint8_t transferCode);
bool VC_Bridge_ASM_DataInCmd(Drive& drive, uint8_t* data, uint32_t length, uint8_t phase, uint8_t transferCode);
