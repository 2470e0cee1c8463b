/*
 * Carves one zero-filled allocation per drive into four tables and the bad unit map, and keeps the
 * disk path the drive is tied to. PortDrives normally lends every drive a slice of one block; a
 * drive given none allocates and frees its own.
 */
#include "transport/drive.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kBufferBytes = Drive::kBufferBytes;
}  // namespace

bool DriveBuffersFit(int drives) {
  void* memory = std::calloc(static_cast<size_t>(drives), kBufferBytes);
  std::free(memory);
  return memory != nullptr;
}

Drive::Drive(uint8_t port, platform::Backend& backend, uint8_t* buffers) : port_(port), backend_(&backend) {
  memory_ = buffers;
  if (!memory_) {
    memory_ = static_cast<uint8_t*>(std::calloc(1, kBufferBytes));
    ownsMemory_ = memory_ != nullptr;
  }
  if (!memory_) return;
  pEarlyTable = memory_;
  pDefectTable = memory_ + kTableBufferSize;
  pRemapTable = memory_ + 2 * kTableBufferSize;
  pVRemapTable = memory_ + 3 * kTableBufferSize;
  // The map starts at byte 1048576, past four tables of 262144 bytes.
  pBadUnitMap = memory_ + 4 * kTableBufferSize;
}

Drive::~Drive() {
  if (ownsMemory_) std::free(memory_);
}

PortDrives::PortDrives(int count, platform::Backend& backend) {
  // One block far above the allocator's largest reuse size: always fresh
  // pages from the system.
  block_ = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), kBufferBytes));
  drives_.reserve(static_cast<size_t>(count));
  // If the shared block could not be had, each drive is handed null and tries its own allocation.
  for (int i = 0; i < count; ++i)
    drives_.push_back(std::make_unique<Drive>(static_cast<uint8_t>(i), backend,
                                              block_ ? block_ + static_cast<size_t>(i) * kBufferBytes : nullptr));
}

PortDrives::~PortDrives() {
  // Drives go first, since their table pointers lead into the block.
  drives_.clear();
  std::free(block_);
}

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
