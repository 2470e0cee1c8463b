#pragma once
// The "Device Info" tab: the drive's NVMe Identify Controller data, one line
// per item.

#include <cstdint>
#include <string>
#include <vector>

// The 24 Device Info lines of a 4096-byte Identify Controller buffer. The
// last three end in "\n" inside their line.
std::vector<std::string> DeviceInfoLines(const uint8_t* identify);
