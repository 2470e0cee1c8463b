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
#include <vector>

#include "foundation/registry.h"
#include "platform/platform.h"

// What the walk of the USB tree found.
struct UsbPorts {
  int32_t TotalUSBPortCount = 0;  // ports numbered, also those past the records
  bool g_bUSBIoError = false;     // a hub query failed twice: the walk stopped there
  // The first kPortRecordCount ports' records by port index (port number - 1),
  // as the walk left them (connected, deviceDesc).
  std::vector<PortDevInfo> g_USBPortInfo = std::vector<PortDevInfo>(kPortRecordCount);
};

// What a discovery pass found: the USB ports and the disk interfaces.
struct Discovery {
  // The pass failed: a hub query failed twice (then TotalUSBPortCount is 100)
  // or the disk interfaces could not be enumerated.
  bool failed = false;
  UsbPorts usb;
  // The disk interfaces found (at most kDevInfoCount), each with its parent's
  // device instance ID; none when the pass failed.
  std::vector<DevInfoEntry> DevInfo;

  int32_t TotalUSBPortCount() const { return usb.TotalUSBPortCount; }
  int32_t deviceCount() const { return static_cast<int32_t>(DevInfo.size()); }
};

// The walk's state while it numbers the ports of one pass.
struct UsbWalk {
  platform::Backend& os;
  UsbPorts& found;
  int32_t g_StartUSBPortIndex = 0;  // the number of the port being walked
};

// Walks the USB tree and enumerates the disk interfaces through os.
Discovery DiscoverDevices(platform::Backend& os);

// Walks every root hub. TotalUSBPortCount is 0 when the hub list cannot be
// obtained.
UsbPorts SetupDi_DisplayUSB(platform::Backend& os);

// Walks one root hub. Returns 0 on success, else the platform's error code.
uint32_t EnumerateRootHub(UsbWalk& walk, const std::string& path);

// Walks the ports of one hub, recursing into the hubs attached to them.
void GetPortData(UsbWalk& walk, platform::Handle hub, uint8_t numberOfPorts, int depth);

// The driver key name of the device on a port, or nothing.
std::optional<std::string> GetDriverKeyName(platform::Backend& os, platform::Handle hub, uint32_t port);

// The device instance ID of the device node whose driver key equals key
// (case ignored), found by a depth-first walk of the device tree, or nothing.
std::optional<std::string> FindDeviceByDriverKey(platform::Backend& os, const std::string& key);

// The trace name of a port's connection status.
const char* ConnectionStatusName(uint8_t status);
