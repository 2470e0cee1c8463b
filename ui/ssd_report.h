#pragma once
// The "SSD Info" tab: the drive's settings and flash geometry from the
// parameter readout, its capacity, NGUID and EUI64 from Identify Namespace,
// its PSID and full firmware name, and the flash ID of every channel and bank.

#include <cstdint>
#include <functional>

#include "main_form_layout.h"

// Fills SSDSettingMemo and FlashInfoMemo (in save mode also their sections of
// the system information file) and puts the flash ID lines into a cleared
// FwInfoMemo. buffer: the refresh's 256 KiB work buffer. processMessages, when
// given, lets the window run its pending messages after each flash ID byte.
void ShowSSDInfo(ui::MainFormLayout& form, uint8_t instance, uint8_t* buffer,
                 const std::function<void()>& processMessages = {});

// Reads page 41 of the first signed code block copy that can be read; true
// when one could, the name then being the 16 bytes at 0x380 of buffer.
bool VP_GetFullFWName(uint8_t instance, uint8_t* buffer);
