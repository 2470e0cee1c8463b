#pragma once
// The two-phase vendor exchange. The first phase writes the command's
// VendorCmdHeader to the controller in a 512-byte block (C1h, CDW14 1234FFh);
// the second reads the reply in whole 512-byte sectors (C2h, CDW14 123400h +
// the header's sub-opcode). The second phase belongs to the header of the
// first: nothing else may reach the drive between them.
//
// Every level traces its own failure; nothing here is retried.

#include <cstdint>

#include "transport/bridge_tunnel.h"
#include "transport/nvme_command.h"
#include "transport/drive.h"

// The largest second phase: its byte count must fit 32 bits.
constexpr uint32_t kVendorMaxSectors = 0xFFFFFFFF / 512;

// Sends the header (headerLength bytes, at most 512 are used) and, when
// sectors is not 0, reads sectors x 512 bytes of reply into reply. True on
// success; a drive that is not a USB drive gets true and nothing is sent.
bool VC_VendorCmd(Drive& drive, const uint8_t* header, uint32_t headerLength, uint8_t* reply, uint32_t sectors);

// The first phase: the 512-byte block holding the header, to the controller.
bool VC_Bridge_VendorCmdWrite(Drive& drive, uint8_t* headerBlock);

// The second phase: sectors x 512 bytes from the controller into reply, for
// the header whose sub-opcode is given.
bool VC_Bridge_VendorCmdRead(Drive& drive, uint8_t* reply, uint32_t sectors, uint8_t subOpcode);

// The command-block phase of a vendor command through the drive's tunnel
// (over an ASM2362 with the vendor command-block transfer code). True when
// the bridge took it.
bool SendVendorCommandBlock(Drive& drive, const BridgeTunnel& tunnel, const NvmeAdminCommand& command);
