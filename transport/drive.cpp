#include "transport/drive.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kBufferBytes = 4 * kTableBufferSize + kBadUnitMapSize;
}  // namespace

bool DriveBuffersFit(int drives) {
  void* memory = std::calloc(static_cast<size_t>(drives), kBufferBytes);
  std::free(memory);
  return memory != nullptr;
}

Drive::Drive(uint8_t port, platform::Backend& backend) : port_(port), backend_(&backend) {
  memory_ = static_cast<uint8_t*>(std::calloc(1, kBufferBytes));
  if (!memory_) return;
  pEarlyTable = memory_;
  pDefectTable = memory_ + kTableBufferSize;
  pRemapTable = memory_ + 2 * kTableBufferSize;
  pVRemapTable = memory_ + 3 * kTableBufferSize;
  pBadUnitMap = memory_ + 4 * kTableBufferSize;
}

Drive::~Drive() { std::free(memory_); }

bool Drive::TieTo(const std::string& path) {
  bUSBDevice = 1;
  if (path == devicePath_) return false;
  devicePath_ = path;
  return true;
}

void Drive::ResetTables() {
  if (!memory_) return;
  for (uint8_t* table : {pEarlyTable, pDefectTable, pRemapTable, pVRemapTable})
    std::memset(table, 0, kTableBufferSize);
}
