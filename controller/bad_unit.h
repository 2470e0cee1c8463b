#pragma once
// The controller's bad block bookkeeping: the four table pages per channel
// from the code block, the bad unit lists per CE, and from them the summary
// counters, the detailed text and the bad unit map.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controller/drive_context.h"

class GeometryGuard;

// Summary counters, signed 32-bit, indexed by channel, CE and column:
// 0..4 distinct units by error code (device-wide, the same in every row),
// 5 factory bad blocks of the channel and CE, 6 later bad hits.
class BadUnitCounters {
public:
  static constexpr int kColumns = 7;
  BadUnitCounters() = default;
  BadUnitCounters(int channels, int ces) { Resize(channels, ces); }
  void Resize(int channels, int ces);
  int Channels() const { return channels_; }
  int Ces() const { return ces_; }
  int32_t& At(int channel, int ce, int column) { return cells_[Index(channel, ce, column)]; }
  int32_t At(int channel, int ce, int column) const { return cells_[Index(channel, ce, column)]; }

private:
  size_t Index(int channel, int ce, int column) const {
    return (static_cast<size_t>(channel) * ces_ + ce) * kColumns + column;
  }
  int channels_ = 0;
  int ces_ = 0;
  std::vector<int32_t> cells_;
};

// What the analysis found, in the order the detailed text lists it.
struct BadUnitFindings {
  // A bad unit list entry whose hit mask names the channel of the CE.
  struct Hit {
    int channel, ce;
    uint16_t unit;
    uint8_t code;
  };
  struct Block {
    uint32_t block;  // flash block: unit x planes + plane
    int plane;
  };
  // The factory bad blocks of one CE of a channel's defect table, up to the
  // separator or end record that closes the CE.
  struct PhysicalCe {
    int channel, ce;
    bool endOfTable;
    std::vector<Block> blocks;
  };
  uint8_t planes = 0;
  std::vector<Hit> hits;
  std::vector<PhysicalCe> physical;
};

// The detailed text of the findings: the error type legend, one line per
// hit, the physical bad blocks with a per-CE count line on 2- and 4-plane
// flash, and the heading of the (empty) later bad section.
std::string BadUnitDetailText(const BadUnitFindings& findings);

// The column an error code counts in (code 1 and unlisted codes: 0).
int BadUnitColumn(uint8_t code);

// Reads the defect, early, remap and virtual-remap pages of every channel
// into the drive's table buffers from the first signed code block copy.
// False when no copy is signed.
bool VP_ReadDefectTables(const DriveContext& drive, uint8_t* buffer);

// The whole analysis. counters is sized here to the drive's channels (at
// most 8) and CE count; totals[t] sums column t over them; text receives the
// detailed text, findings (when given) what the text is made from. False
// when no code block is signed or a bad unit list cannot be read; the map
// marks made until then stay.
bool VP_SysGetBadUnit(const DriveContext& drive, uint8_t* buffer, BadUnitCounters& counters, int32_t totals[7],
                      std::string& text, BadUnitFindings* findings = nullptr);

// The analysis over table pages already in the drive's defect table buffer,
// under the guard of the whole analysis. readList reads the bad unit list of
// one CE into the buffer (its first 32 KiB cleared) and returns false when it cannot.
bool AnalyseBadUnits(Drive& drive, GeometryGuard& guard, uint8_t* buffer,
                     const std::function<bool(uint8_t ce, uint8_t* reply)>& readList, BadUnitCounters& counters,
                     int32_t totals[7], std::string& text, BadUnitFindings* findings = nullptr);
