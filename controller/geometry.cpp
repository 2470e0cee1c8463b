/*
 * Holds the counts a drive reports to the sizes of the fixed tables and the 256 KiB work buffer,
 * and keeps access to the bad unit map within its bounds. A guard copies the flash settings, but
 * one built with a drive points at that drive's trace flags, so such guards trace a limit once
 * between them until BeginGeometryReadout resets the flags. Lookups and marks go through MapEntry,
 * whose null result reads as unmarked or refuses the mark.
 */
#include "controller/geometry.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/trace.h"

void BeginGeometryReadout(Drive& drive) {
  TracedLimits& traced = drive.tracedLimits;
  for (std::atomic<bool>* flag : {&traced.channels, &traced.codeBlockBanks, &traced.mapBanks, &traced.channelSlots})
    *flag = false;
}

GeometryGuard::GeometryGuard(const FlashSet& flash, Drive& drive)
    : flash_(flash), traced_(&drive.tracedLimits) {}

int GeometryGuard::Channels() {
  TraceLimit(traced_->channels, "ucChannel", flash_.ucChannel, kMaxChannels);
  return std::min<int>(flash_.ucChannel, kMaxChannels);
}

int GeometryGuard::CodeBlockBanks() {
  TraceLimit(traced_->codeBlockBanks, "ucBankNum", flash_.ucBankNum, kMaxCodeBlockBanks);
  return std::min<int>(flash_.ucBankNum, kMaxCodeBlockBanks);
}

// Has its own flag because CodeBlockBanks limits the same ucBankNum to 4: 6 banks give 6 here and
// 4 there, traced only there.
int GeometryGuard::MapBanks() {
  TraceLimit(traced_->mapBanks, "ucBankNum", flash_.ucBankNum, kMaxMapRows);
  return std::min<int>(flash_.ucBankNum, kMaxMapRows);
}

bool GeometryGuard::SlotFits(int m) {
  if (SlotFitsBuffer(m, flash_.ucSectorsPerPage)) return true;
  if (!traced_->channelSlots.exchange(true)) {
    TracePrint("######### - channel slot %d of %d sectors does not fit the 256 KiB buffer\n", m,
               flash_.ucSectorsPerPage);
  }
  return false;
}

void GeometryGuard::TraceLimit(std::atomic<bool>& traced, const char* what, int value, int limit) {
  // A value within its limit must leave the flag unset; exchange lets only one of several
  // concurrent callers trace.
  if (value <= limit || traced.exchange(true)) return;
  TracePrint("######### - %s %d out of range, limited to %d\n", what, value, limit);
}

bool SlotFitsBuffer(int m, uint8_t sectorsPerPage) {
  // With 128 sectors per page a slot takes 65536 bytes: slot 3 ends at 262144 and fits, slot 4
  // would end at 327680.
  return m >= 0 && (static_cast<size_t>(m) + 1) * sectorsPerPage * 512 <= kWorkBufferSize;
}

namespace {

// Clearing a map nothing marked would touch all its 512 KiB: the first scan
// would fault in 8 MiB of pages for 16 drives (Drive::mapMarked).
uint16_t* MapEntry(const Drive& drive, int channel, int ce, int unit) {
  uint8_t* map = drive.pBadUnitMap;
  if (map == nullptr || channel < 0 || channel >= kMaxChannels || ce < 0 || ce >= kMaxMapRows || unit < 0 ||
      unit >= kMaxMapUnits) {
    return nullptr;
  }
  // The map comes from the allocator, aligned for any type.
  return reinterpret_cast<uint16_t*>(map) + (static_cast<size_t>(channel) * kMaxMapRows + ce) * kMaxMapUnits + unit;
}

}  // namespace

bool IsBadUnitMarked(const Drive& drive, int channel, int ce, int unit) {
  const uint16_t* entry = MapEntry(drive, channel, ce, unit);
  return entry != nullptr && *entry == 1;
}

bool MarkBadUnit(Drive& drive, int channel, int ce, int unit) {
  uint16_t* entry = MapEntry(drive, channel, ce, unit);
  if (entry == nullptr) return false;
  *entry = 1;
  drive.mapMarked = true;
  return true;
}

void ClearBadUnitMap(Drive& drive) {
  uint8_t* map = drive.pBadUnitMap;
  if (map == nullptr || !drive.mapMarked) return;
  std::memset(map, 0, kBadUnitMapSize);
  drive.mapMarked = false;
}
