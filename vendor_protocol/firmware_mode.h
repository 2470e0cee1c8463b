#pragma once
// Which firmware a controller runs, and Identify as a yes-or-no question.
//
// The firmware names itself in controller RAM: the five bytes at offset 448
// of the parameter area are "ZRSSD" (the system firmware), "ZRGDP" or
// "ZRRDT"; anything else is a loader. The controller also says it is a
// loader by the text "Loader" in the end of its Identify model number or in
// its firmware revision.

#include <cstdint>
#include "transport/drive.h"

constexpr uint8_t kFirmwareModeNone = 0;  // the RAM read failed
constexpr uint8_t kFirmwareModeLoader = 1;
constexpr uint8_t kFirmwareModeGdp = 2;
constexpr uint8_t kFirmwareModeRdt = 3;
constexpr uint8_t kFirmwareModeSysFw = 4;

// The firmware mode code, from 8 sectors of RAM at address 0.
uint8_t VP_GetCurrentMode(Drive& drive);

// True when Identify Controller bytes 32 to 71 (the last 32 bytes of the
// model number and the firmware revision), read up to their first zero byte,
// contain "Loader". False also when Identify fails.
bool VP_IsLoaderMode(Drive& drive);

// Identify into a 4096-byte buffer (cns 0 namespace 1, cns 1 the controller);
// true when the standard dispatcher succeeded.
bool VP_ReadIdentify(Drive& drive, uint8_t* buffer, uint8_t cns);

// "SYS FW", "GDP", "RDT", "Loader", or "read failed" for 0.
const char* FirmwareModeName(uint8_t mode);
