#pragma once
// The device registry: the process-wide tables through which every layer names
// a drive. A drive is named by its USB port index (port number - 1), which is
// also the index of its port records and of its AP_Instance record.
//
// Texts that come from the platform or a drive (instance IDs, interface paths)
// are strings of any length and are compared in full.
//
// Return convention of the foundation: a call that can fail returns bool,
// true on success; nothing here throws.

#include <cstdint>
#include <string>

constexpr int kPortRecordCount = 128;     // g_USBPortInfo, g_PortDevInfo, AP_Instance
constexpr int kDevInfoCount = 256;        // gJMGlobal.DevInfo
constexpr int kMaxListedDevices = kPortRecordCount;  // one listed drive per port at most
constexpr uint8_t kNoInstance = 0xFF;     // g_bInstance when no drive is selected
constexpr size_t kTableBufferSize = 262144;
constexpr size_t kBadUnitMapSize = 524288;  // uint16_t [8 channels][8 CEs][4096 units]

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

// A bridge's way of carrying NVMe commands (transport/bridge_tunnel.h).
class BridgeTunnel;

struct InstanceRecord {
  const std::string* pDevicePath = nullptr;  // devicePath of the port's g_PortDevInfo record
  uint8_t bUSBDevice = 0;
  uint8_t ucChipType = 0;
  const BridgeTunnel* tunnel = nullptr;  // the tunnel of ucChipType's bridge, set with it
  uint16_t wCodeBlock[8][4][2] = {};
  uint8_t* pDefectTable = nullptr;
  uint8_t* pEarlyTable = nullptr;
  uint8_t* pRemapTable = nullptr;
  uint8_t* pVRemapTable = nullptr;
  uint8_t* pBadUnitMap = nullptr;
  int32_t dwPhysicalDriveNo = 0;
};

extern PortDevInfo g_USBPortInfo[kPortRecordCount];
extern PortDevInfo g_PortDevInfo[kPortRecordCount];
extern AP_GOLBAL gJMGlobal;
extern InstanceRecord AP_Instance[kPortRecordCount];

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

// Allocates the five buffers of every instance record, zero-filled by the
// operating system, so pages nobody touches cost no memory. Returns false when
// the memory cannot be had; nothing is allocated then.
bool AllocateInstanceBuffers();

// Clears the four table buffers of one drive in full before a refresh, so a
// page read that fails never shows another drive's page. The bad unit map is
// left alone: the bad block analysis clears it before it marks.
void ResetInstanceTables(uint8_t instance);

// Frees the buffers of every record.
void ReleaseInstanceBuffers();

// Returns every table, counter and the selection to its start-up state (the
// instance buffers stay allocated). Tests start from here.
void ClearRegistry();
