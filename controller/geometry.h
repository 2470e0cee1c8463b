#pragma once
// Bounds on the geometry a drive reports. The records keep the drive's raw
// values (the reports show them as they are); every loop or index into a
// fixed table goes through a guard, which traces each limit it applies once
// per readout or analysis of the drive: the guards of one drive share what
// they traced until the next BeginGeometryReadout.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <functional>

#include "controller/ssd_parameter.h"

constexpr int kMaxChannels = 8;     // wCodeBlock, ucChannelMap, table slots, the bad unit map
constexpr int kMaxCodeBlockBanks = 4;  // wCodeBlock
constexpr int kMaxMapRows = 8;      // CE rows of the bad unit map
constexpr int kMaxMapUnits = 4096;  // block units of the bad unit map

// Starts a readout (the parameter readout and the reports of a refresh) or an
// analysis (the bad block pass) of the drive: its guards trace
// each limit once again.
void BeginGeometryReadout(Drive& drive);

class GeometryGuard {
public:
  // A guard that traces each limit once while it lives.
  explicit GeometryGuard(const FlashSet& flash) : flash_(flash), traced_(&own_) {}
  // A guard of the drive's current readout or analysis (its TracedLimits).
  GeometryGuard(const FlashSet& flash, Drive& drive);
  explicit GeometryGuard(const DriveContext& drive) : GeometryGuard(drive.flashSet, drive.drive) {}
  GeometryGuard(const GeometryGuard&) = delete;
  GeometryGuard& operator=(const GeometryGuard&) = delete;

  const FlashSet& Flash() const { return flash_; }
  // min(ucChannel, 8): the channels a per-channel table or slot is kept for.
  int Channels();
  // min(ucBankNum, 4): the banks of the code block probe.
  int CodeBlockBanks();
  // min(ucBankNum, 8): the banks of the bank map and the flash ID loop.
  int MapBanks();
  // ucBankNum x ucDiePerCE, kept to 8 bits.
  int CeCount() const { return static_cast<uint8_t>(flash_.ucBankNum * flash_.ucDiePerCE); }
  // Bytes of one page (ucSectorsPerPage x 512).
  size_t PageBytes() const { return static_cast<size_t>(flash_.ucSectorsPerPage) * 512; }
  // Whether channel slot m of a 256 KiB buffer fits; traces once when not.
  bool SlotFits(int m);

private:
  static void TraceLimit(std::atomic<bool>& traced, const char* what, int value, int limit);

  FlashSet flash_;
  TracedLimits own_;
  TracedLimits* traced_;
};

// Whether channel slot m of sectors-per-page pages fits a 256 KiB buffer.
bool SlotFitsBuffer(int m, uint8_t sectorsPerPage);

// The drive's bad unit map: uint16_t [channel 8][CE 8][unit 4096], 1 marks a
// later bad unit. Lookups outside it read as unmarked; marks outside it are
// refused (false).
bool IsBadUnitMarked(const Drive& drive, int channel, int ce, int unit);
bool MarkBadUnit(Drive& drive, int channel, int ce, int unit);
// Clearing leaves a map MarkBadUnit never wrote untouched.
void ClearBadUnitMap(Drive& drive);

// VA_SysReadPage and VP_FindCodeBlock under a guard the caller keeps for a
// whole readout or analysis, so each limit is traced once.
bool ReadPage(Drive& drive, GeometryGuard& guard, uint8_t ucChMap, uint8_t ucBank, uint16_t wBlockUnit,
              uint16_t wBlock, uint16_t wPageNo, uint8_t bLDPCmode, uint8_t bScramble, uint8_t* buffer,
              uint32_t sectors);
bool FindCodeBlock(Drive& drive, GeometryGuard& guard, uint8_t* buffer,
                   const std::function<bool(const CodeBlockHit&)>& visit);
