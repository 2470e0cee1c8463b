#pragma once
// The USB topology walk: numbers every downstream port of every host
// controller, depth first into external hubs, and records for each port
// whether a device (not a hub) is attached and its device instance ID. A port
// with a hub gives its number to the hub's own ports.
//
// Return convention of discovery, the routines' own: an enumeration returns
// int 1 on success and 0 on failure; a walk returns the count it found, 0 on
// failure; the walk of one root hub returns 0 or the platform's error code; a
// test of a single fact returns bool.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

// Clears the port table, walks the USB tree and enumerates the disk
// interfaces. Returns the number of disk interfaces found, 0 on failure; when
// failed is given it tells a failure apart from an empty machine.
int32_t DiscoverDevices(bool* failed = nullptr);

// Walks every root hub. Returns the number of ports numbered, 0 when the hub
// list cannot be obtained.
int32_t SetupDi_DisplayUSB();

// Walks one root hub. Returns 0 on success, else the platform's error code.
uint32_t EnumerateRootHub(const std::string& path);

// Walks the ports of one hub, recursing into the hubs attached to them.
void GetPortData(platform::Handle hub, uint8_t numberOfPorts, int depth);

// The driver key name of the device on a port, or nothing.
std::optional<std::string> GetDriverKeyName(platform::Handle hub, uint32_t port);

// The device instance ID of the device node whose driver key equals key
// (case ignored), found by a depth-first walk of the device tree, or nothing.
std::optional<std::string> FindDeviceByDriverKey(const std::string& key);

// The trace name of a port's connection status.
const char* ConnectionStatusName(uint8_t status);
