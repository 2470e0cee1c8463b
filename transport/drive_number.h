#pragma once
// The physical drive number of a disk interface: the N the system names the
// disk by, shown in the device list and used in the save folder's name.

#include <cstdint>
#include <string>

#include "platform/platform.h"

// The storage device number of the path, or -1 when the path cannot be
// opened or the system does not answer.
int32_t GetPhysicalDriveNumber(platform::Backend& backend, const std::string& devicePath);
