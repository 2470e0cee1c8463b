#pragma once
// The standard SCSI commands velmar sends, each a 12-byte CDB through
// ScsiCdbPassThrough. Each returns 1 on success and 2 on failure; a drive
// that is not a USB drive gets 1 at once and nothing is sent.

#include <cstdint>
#include "transport/drive.h"

// INQUIRY with an allocation length of 40: buffer receives 40 bytes.
int VC_STD_Inquiry(Drive& drive, uint8_t* buffer);

// TEST UNIT READY, sent as a write of no data; buffer is not used.
int VC_STD_TestUnitReady(Drive& drive, uint8_t* buffer);

// READ CAPACITY(10) into sectors x 512 bytes of buffer.
int VC_STD_ReadCapacity(Drive& drive, uint8_t* buffer, uint32_t sectors);
