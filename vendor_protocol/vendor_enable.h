#pragma once
// Switching a controller into vendor-command mode. The controller answers its
// private command set only after the enable command (C1h, CDW14 5C81D7h,
// executed without data) has reached it; the mode then stays on, and velmar
// never switches it off. Each retry of the enable sequence waits 100 ms first,
// through the platform's sleep.

#include <cstdint>
#include "transport/drive.h"

// Traces the attempt; true when the mode was switched on.
bool VP_EnableVendorCmd(Drive& drive);

// 1 success, 2 failure, 3 when the drive is not a USB drive (nothing is
// sent then).
int VC_EnableVendorCmd(Drive& drive);

// The enable exchange through the drive's bridge: 1 success, 2 failure.
// JM583: the payload, tried twice; then the execution without data, tried
// twice. ASM2362: the command block, tried once; then the empty data phase,
// tried twice. A chip type other than those two fails without I/O.
int VC_Bridge_EnableVendorCmd(Drive& drive);
