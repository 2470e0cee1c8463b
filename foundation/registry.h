#pragma once
// The device registry: the tables of the USB walk and the scan, indexed by
// USB port index (port number - 1). A drive itself is an object of its own
// (transport/drive.h) that the window keeps per port.
//
// Texts that come from the platform or a drive (instance IDs, interface paths)
// are strings of any length and are compared in full.
//
// Return convention of the foundation: a call that can fail returns bool,
// true on success; nothing here throws.

#include <cstdint>
#include <string>

constexpr int kPortRecordCount = 128;     // g_USBPortInfo, g_PortDevInfo, the form's drives
constexpr int kDevInfoCount = 256;        // gJMGlobal.DevInfo
constexpr int kMaxListedDevices = kPortRecordCount;  // one listed drive per port at most
constexpr uint8_t kNoInstance = 0xFF;     // g_bInstance when no drive is selected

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

struct AP_GOLBAL {
  DevInfoEntry DevInfo[kDevInfoCount];
};

extern PortDevInfo g_USBPortInfo[kPortRecordCount];
extern PortDevInfo g_PortDevInfo[kPortRecordCount];
extern AP_GOLBAL gJMGlobal;

extern int32_t TotalUSBPortCount;
extern int32_t g_StartUSBPortIndex;
extern uint8_t g_bUSBIoError;
extern int32_t g_ChipConnectedNum;
extern int32_t g_ListedPortIndex[kMaxListedDevices];
extern int32_t g_ListedDeviceCount;
extern uint8_t g_bInstance;

// The number of port records a loop over the walk's ports may visit: the walk
// keeps numbering past the table, but only the first 128 ports are recorded.
int RecordedPortCount(int32_t totalPorts);

// Returns every table, counter and the selection to its start-up state. Tests
// start from here.
void ClearRegistry();
