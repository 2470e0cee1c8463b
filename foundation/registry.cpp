#include "foundation/registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

PortDevInfo g_USBPortInfo[kPortRecordCount];
PortDevInfo g_PortDevInfo[kPortRecordCount];
AP_GOLBAL gJMGlobal;
InstanceRecord AP_Instance[kPortRecordCount];

int32_t TotalUSBPortCount = 0;
int32_t g_StartUSBPortIndex = 0;
uint8_t g_bUSBIoError = 0;
int32_t g_ChipConnectedNum = 0;
int32_t g_ListedPortIndex[kMaxListedDevices] = {};
int32_t g_ListedDeviceCount = 0;
uint8_t g_bInstance = kNoInstance;

namespace {

constexpr size_t kBuffersPerRecord = 4 * kTableBufferSize + kBadUnitMapSize;

// One block for all records: a single zero-filled mapping from the system,
// so untouched pages are never made resident.
uint8_t* g_instanceMemory = nullptr;

}  // namespace

int RecordedPortCount(int32_t totalPorts) {
  return std::clamp<int32_t>(totalPorts, 0, kPortRecordCount);
}

bool AllocateInstanceBuffers() {
  if (g_instanceMemory) return true;
  void* memory = std::calloc(kPortRecordCount, kBuffersPerRecord);
  if (!memory) return false;
  g_instanceMemory = static_cast<uint8_t*>(memory);
  for (int i = 0; i < kPortRecordCount; ++i) {
    uint8_t* base = g_instanceMemory + i * kBuffersPerRecord;
    InstanceRecord& record = AP_Instance[i];
    record.pEarlyTable = base;
    record.pDefectTable = base + kTableBufferSize;
    record.pRemapTable = base + 2 * kTableBufferSize;
    record.pVRemapTable = base + 3 * kTableBufferSize;
    record.pBadUnitMap = base + 4 * kTableBufferSize;
  }
  return true;
}

void ResetInstanceTables(uint8_t instance) {
  if (instance >= kPortRecordCount || !g_instanceMemory) return;
  InstanceRecord& record = AP_Instance[instance];
  for (uint8_t* table : {record.pEarlyTable, record.pDefectTable, record.pRemapTable, record.pVRemapTable})
    std::memset(table, 0, kTableBufferSize);
}

void ReleaseInstanceBuffers() {
  std::free(g_instanceMemory);
  g_instanceMemory = nullptr;
  for (InstanceRecord& record : AP_Instance) {
    record.pEarlyTable = record.pDefectTable = record.pRemapTable = record.pVRemapTable = nullptr;
    record.pBadUnitMap = nullptr;
  }
}

void ClearRegistry() {
  for (int i = 0; i < kPortRecordCount; ++i) {
    g_USBPortInfo[i] = PortDevInfo{};
    g_PortDevInfo[i] = PortDevInfo{};
    InstanceRecord& record = AP_Instance[i];
    uint8_t* buffers[5] = {record.pEarlyTable, record.pDefectTable, record.pRemapTable, record.pVRemapTable,
                           record.pBadUnitMap};
    record = InstanceRecord{};
    record.pEarlyTable = buffers[0];
    record.pDefectTable = buffers[1];
    record.pRemapTable = buffers[2];
    record.pVRemapTable = buffers[3];
    record.pBadUnitMap = buffers[4];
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
