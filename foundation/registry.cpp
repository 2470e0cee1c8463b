#include "foundation/registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

PortDevInfo g_USBPortInfo[kPortRecordCount];
PortDevInfo g_PortDevInfo[kPortRecordCount];
AP_GOLBAL gJMGlobal;

int32_t TotalUSBPortCount = 0;
int32_t g_StartUSBPortIndex = 0;
uint8_t g_bUSBIoError = 0;
int32_t g_ChipConnectedNum = 0;
int32_t g_ListedPortIndex[kMaxListedDevices] = {};
int32_t g_ListedDeviceCount = 0;
uint8_t g_bInstance = kNoInstance;

int RecordedPortCount(int32_t totalPorts) {
  return std::clamp<int32_t>(totalPorts, 0, kPortRecordCount);
}

void ClearRegistry() {
  for (int i = 0; i < kPortRecordCount; ++i) {
    g_USBPortInfo[i] = PortDevInfo{};
    g_PortDevInfo[i] = PortDevInfo{};
  }
  for (DevInfoEntry& entry : gJMGlobal.DevInfo) entry = DevInfoEntry{};
  TotalUSBPortCount = 0;
  g_StartUSBPortIndex = 0;
  g_bUSBIoError = 0;
  g_ChipConnectedNum = 0;
  std::fill(std::begin(g_ListedPortIndex), std::end(g_ListedPortIndex), 0);
  g_ListedDeviceCount = 0;
  g_bInstance = kNoInstance;
}
