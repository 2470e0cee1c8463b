#pragma once
// The records of the device registry: a USB port's record as the walk and
// the scan fill it, and a disk interface's, with the sizes of their tables.
// The tables themselves are the discovery's result (discovery/usb_walk.h) and
// the scan's registry (reader/port_registry.h); a drive is an object of its
// own (transport/drive.h) kept per port by whoever scans.
//
// Texts that come from the platform or a drive (instance IDs, interface paths)
// are strings of any length and are compared in full.
//
// Return convention of the foundation: a call that can fail returns bool,
// true on success; nothing here throws.

#include <cstdint>
#include <string>

constexpr int kPortRecordCount = 128;     // g_USBPortInfo, g_PortDevInfo, the form's drives
constexpr int kDevInfoCount = 256;        // the disk interfaces a discovery keeps (DevInfo)
constexpr uint8_t kNoInstance = 0xFF;     // no drive (the form's g_bInstance when none is selected)

struct PortDevInfo {
  int32_t connected = 0;   // a device that is not a hub is attached
  int32_t qualified = 0;   // g_PortDevInfo only: tied to a disk and in vendor mode
  int32_t chipType = 0;    // g_PortDevInfo only: (bridgeCode >> 12) & 0Fh
  int32_t bridgeCode = 0;  // g_PortDevInfo only: 1000h, 2000h or 0
  std::string deviceDesc;  // device instance ID of the attached USB device
  std::string devicePath;  // g_PortDevInfo only: the tied disk interface path
};

struct DeviceInterfaceDetailData {
  std::string DevicePath;  // the disk interface path, whole
};

struct DevInfoEntry {
  std::string deviceInstanceId;  // parent of the disk's device node, lower case
  DeviceInterfaceDetailData deviceInterfaceDetailData;
  int32_t portAssigned = 0;
};

// The number of port records a loop over the walk's ports may visit: the walk
// keeps numbering past the table, but only the first 128 ports are recorded.
int RecordedPortCount(int32_t totalPorts);
