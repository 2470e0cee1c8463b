#pragma once
// The registry: what the last scan found on the USB ports and what the device
// list shows of it. The scan's result holds one (reader/scan.h): the window's
// form keeps its scan, velmar-cli its own; nothing below the reader keeps a
// table by port.

#include <array>
#include <cstdint>
#include <vector>

#include "discovery/usb_walk.h"
#include "foundation/registry.h"

struct PortRegistry {
  // The last scan's discovery: the walk's port records (g_USBPortInfo), the
  // disk interfaces (DevInfo, each marked portAssigned once tied) and
  // TotalUSBPortCount.
  Discovery found;
  // Each port's drive as the scan left it: tied to a disk, its bridge, and
  // qualified when it took vendor mode; by port index.
  std::array<PortDevInfo, kPortRecordCount> g_PortDevInfo;
  // The ports that qualified in the last scan, listed or not.
  int32_t g_ChipConnectedNum = 0;
  // The port index of each row of the device list, in row order.
  std::vector<int32_t> g_ListedPortIndex;

  int32_t g_ListedDeviceCount() const { return static_cast<int32_t>(g_ListedPortIndex.size()); }
  int32_t TotalUSBPortCount() const { return found.TotalUSBPortCount(); }
  // The ports a loop over the walk's records visits.
  int RecordedPorts() const { return RecordedPortCount(found.TotalUSBPortCount()); }
  // Whether the list shows the drive on port index port.
  bool Listed(int port) const {
    for (int32_t listed : g_ListedPortIndex)
      if (listed == port) return true;
    return false;
  }
};
