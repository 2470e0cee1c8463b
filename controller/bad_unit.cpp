/*
 * Collects a drive's bad block units from two sources and turns them into counters per channel and
 * CE, totals and a text listing. One source is the defect tables, copied from flash pages into the
 * drive object's memory; the other is a list the drive returns for each CE. The tables must be
 * loaded first, because the factory pass parses that memory and reads nothing itself. The
 * later-bad pass runs before it and also marks the drive's bad unit map. Both passes append to the
 * findings, from which the text is built, and the caller's one buffer is scratch space throughout.
 */
#include "controller/bad_unit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "foundation/byteorder.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "vendor_protocol/vendor_commands.h"

namespace {

// Both markers sit in the field that otherwise holds a block value and are tested first, so
// neither number can be listed as a block.
constexpr uint16_t kCeSeparator = 0xA0FB;
constexpr uint16_t kTableEnd = 0xD1FE;
constexpr size_t kRecordsOffset = 0x10;
constexpr uint32_t kBadUnitSectors = 64;
constexpr int kMaxBadUnitEntries = 4095;  // as far as the 32 KiB reply reaches
// Columns 0 to 4 hold drive-wide unit counts chosen by error code; columns 5 and 6 hold counts
// that differ by channel and CE.
constexpr int kSystemColumns = 5;
constexpr int kFactoryColumn = 5;
constexpr int kLaterColumn = 6;

// A channel's defect page is parsed only if it starts with exactly these 16 bytes; the records
// follow directly at kRecordsOffset.
const uint8_t kDefectTableSignature[16] = {0xE9, 0x86, 0xAA, 0x55, 'V', 'L', 'X', '0',
                                           '7',  'A',  '0',  'V',  '0', '0', '0', 0};

const char* const kDashes = "----------------------------------------\r\n";

// Copies four tables into the drive's buffers, one page per channel, with channel m at m *
// pageBytes. Each page's address comes from the info word at the table's base index plus m.
bool ReadDefectTables(Drive& drive, GeometryGuard& guard, uint8_t* buffer) {
  Drive& record = drive;
  if (!record.HasBuffers()) return false;
  const struct {
    uint8_t* table;
    int word;
  } tables[] = {{record.pDefectTable, kDefectTableWord},
                {record.pEarlyTable, kEarlyTableWord},
                {record.pRemapTable, kRemapTableWord},
                {record.pVRemapTable, kVRemapTableWord}};
  return FindCodeBlock(drive, guard, buffer, [&](const CodeBlockHit& hit) {
    const FlashSet& flash = guard.Flash();
    const size_t pageBytes = guard.PageBytes();
    const int channels = guard.Channels();
    for (const auto& table : tables) {
      for (int m = 0; m < channels; ++m) {
        if (!guard.SlotFits(m)) continue;
        if (!ReadPage(drive, guard, hit.channel, hit.bank, hit.blockUnit, hit.block, flash.wInfoWords[table.word + m],
                      flash.ucLdpcMode, 1, buffer, flash.ucSectorsPerPage)) {
          // A page that can't be read leaves its slot as it was, and the remaining channels and
          // tables are still tried.
          continue;
        }
        std::memcpy(table.table + m * pageBytes, buffer, pageBytes);
      }
    }
    return true;
  });
}

void AppendLine(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& text, const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length the whole line would have had, so it is capped at what was
  // stored: a 200-character line appends 159.
  if (length > 0) text.append(line, std::min<size_t>(length, sizeof line - 1));
}

// Traces a limit the first time it applies in one analysis.
void TraceOnce(bool& traced, const char* line) {
  if (traced) return;
  traced = true;
  TracePrint("%s", line);
}

// Serves a single analysis: the traced flags start false, and the references must outlive the
// object. LaterBad assigns columns 0 to 4 and adds to column 6, while PhysicalBad writes only
// column 5.
class Analysis {
public:
  Analysis(Drive& drive, GeometryGuard& guard, BadUnitCounters& counters, BadUnitFindings& findings)
      : drive_(drive), guard_(guard), flash_(guard.Flash()), counters_(counters), findings_(findings) {}

  bool LaterBad(uint8_t* buffer, const std::function<bool(uint8_t ce, uint8_t* reply)>& readList);
  void PhysicalBad();

private:
  bool HitsChannel(uint32_t mask, int channel, int ce) const;
  void ParseDefectPage(int channel, const uint8_t* page, size_t pageBytes);
  void CloseCe(int channel, int ce, bool endOfTable);
  void SetFactoryCount(int channel, int ce, int32_t count);

  Drive& drive_;
  GeometryGuard& guard_;
  const FlashSet& flash_;
  BadUnitCounters& counters_;
  BadUnitFindings& findings_;
  BadUnitFindings::PhysicalCe run_;  // the CE being read from a defect page
  int planeCounts_[4] = {};
  bool countLimitTraced_ = false;
  bool mapTraced_ = false;
  bool rowTraced_ = false;
  bool noBanksTraced_ = false;
};

// Only the CE's offset wraps at 32, not the sum. With 8 channels, CE 5 starts at 40 % 32 = 8, so
// channel 3 tests bit 11. With 10 channels, CE 3 starts at 30 and channel 5 gives 35, which counts
// as no hit and avoids an oversized shift.
bool Analysis::HitsChannel(uint32_t mask, int channel, int ce) const {
  const uint64_t bit = channel + (static_cast<uint64_t>(flash_.ucChannel) * ce) % 32;
  return bit < 32 && (mask >> bit & 1) != 0;
}

// Stops with false at the first CE whose list can't be read; counts, findings and map marks from
// earlier CEs stay in place.
bool Analysis::LaterBad(uint8_t* buffer, const std::function<bool(uint8_t ce, uint8_t* reply)>& readList) {
  const int channels = counters_.Channels();
  const int ces = counters_.Ces();
  // Which block units were named, per system column: each unit counts once
  // however many CEs and channels report it.
  std::vector<uint8_t> seen(65536, 0);
  int32_t units[kSystemColumns] = {};
  for (int ce = 0; ce < ces; ++ce) {
    // Only the reply's 32 KiB are ever decoded.
    std::memset(buffer, 0, kBadUnitSectors * 512);
    if (!readList(static_cast<uint8_t>(ce), buffer)) return false;
    const int count = GetLE16(buffer);
    TracePrint("CurBnk is %d, cnt is %d\n", ce, count);
    if (count > kMaxBadUnitEntries && !countLimitTraced_) {
      countLimitTraced_ = true;
      TracePrint("######### - bad unit count %d out of range, limited to %d\n", count, kMaxBadUnitEntries);
    }
    for (int n = 0; n < std::min(count, kMaxBadUnitEntries); ++n) {
      // Entries are 8 bytes after a 4-byte header: unit, code, then the channel mask at offset 4.
      // Entry 4094, the last allowed, ends at byte 32764 of 32768.
      const uint8_t* entry = buffer + 4 + 8 * n;
      const uint16_t unit = GetLE16(entry);
      const uint8_t code = entry[2];
      const uint32_t mask = GetLE32(entry + 4);
      TracePrint("######### - wBlockUnit is 0x%X\n", unit);
      const int column = BadUnitColumn(code);
      // An entry naming no channel is dropped before it can count as a seen unit.
      if (mask == 0) continue;
      for (int c = 0; c < channels; ++c) {
        if ((seen[unit] & 1u << column) == 0) {
          // One bit per column, so a unit reported twice with code 7 adds one to column 1, but a
          // further report with code 5 still adds one to column 3.
          seen[unit] |= 1u << column;
          ++units[column];
        }
        if (!HitsChannel(mask, c, ce)) continue;
        // Codes that fall into column 0 are not counted as later bad or marked in the map, yet
        // they are still listed as hits.
        if (column != 0) {
          ++counters_.At(c, ce, kLaterColumn);
          if (!MarkBadUnit(drive_, c, ce, unit)) {
            TraceOnce(mapTraced_, "######### - later bad units outside the bad unit map are not marked\n");
          }
        }
        findings_.hits.push_back({c, ce, unit, code});
      }
    }
  }
  for (int column = 0; column < kSystemColumns; ++column) {
    for (int c = 0; c < channels; ++c) {
      // These counts belong to the whole drive, so every cell of the column gets the same value.
      for (int ce = 0; ce < ces; ++ce) counters_.At(c, ce, column) = units[column];
    }
  }
  return true;
}

void Analysis::PhysicalBad() {
  const size_t pageBytes = guard_.PageBytes();
  for (int c = 0; c < counters_.Channels(); ++c) {
    if (!guard_.SlotFits(c)) continue;
    const uint8_t* page = drive_.pDefectTable + c * pageBytes;
    if (pageBytes < sizeof kDefectTableSignature ||
        std::memcmp(page, kDefectTableSignature, sizeof kDefectTableSignature) != 0) {
      continue;
    }
    ParseDefectPage(c, page, pageBytes);
  }
}

// Walks 4-byte records, a 16-bit value and a flags byte, starting at CE 0. A separator closes the
// current CE and its flags byte gives the next CE's number.
void Analysis::ParseDefectPage(int channel, const uint8_t* page, size_t pageBytes) {
  int ce = 0;
  std::memset(planeCounts_, 0, sizeof planeCounts_);
  run_ = {channel, ce, false, {}};
  for (size_t at = kRecordsOffset; at + 4 <= pageBytes; at += 4) {
    const uint16_t value = GetLE16(page + at);
    const uint8_t flags = page[at + 2];
    if (value == kTableEnd) {
      CloseCe(channel, ce, true);
      return;
    }
    if (value == kCeSeparator) {
      CloseCe(channel, ce, false);
      ce = flags;
      run_ = {channel, ce, false, {}};
      continue;
    }
    bool bad[4] = {};
    switch (flash_.ucPlanes) {
      case 1:
        bad[0] = true;
        break;
      case 2: {
        // The low nibble names the good plane: 0 means only plane 1 is bad, 1 means only plane 0,
        // and other values mean both.
        const int f = flags & 0x0F;
        bad[0] = f != 0;
        bad[1] = f != 1;
        break;
      }
      case 4:
        // A clear bit means bad, so among the low four bits 1110 reports plane 0 alone.
        for (int p = 0; p < 4; ++p) bad[p] = (flags & (1u << p)) == 0;
        break;
      default:
        continue;
    }
    for (int p = 0; p < 4; ++p) {
      if (!bad[p]) continue;
      // The value counts block units, so it is scaled to a block number: value 0x10 with 4 planes
      // and plane 2 gives 0x42.
      run_.blocks.push_back({static_cast<uint32_t>(value * flash_.ucPlanes + p), p});
      ++planeCounts_[p];
    }
  }
  TracePrint("######### - CH %d defect table has no end record\n", channel);
  // A table that runs to the end of the page still has its last CE recorded, as if an end record
  // had been found.
  CloseCe(channel, ce, true);
}

void Analysis::SetFactoryCount(int channel, int ce, int32_t count) {
  if (ce < counters_.Ces()) {
    counters_.At(channel, ce, kFactoryColumn) = count;
  } else {
    TraceOnce(rowTraced_, "######### - factory bad blocks of a CE beyond the CE count are not counted\n");
  }
}

// The blocks go into the findings before any counting, so a CE too high for the counters still
// appears in the text.
void Analysis::CloseCe(int channel, int ce, bool endOfTable) {
  if (!run_.blocks.empty()) {
    run_.endOfTable = endOfTable;
    findings_.physical.push_back(std::move(run_));
    // A moved-from vector has unspecified contents, so it is emptied explicitly before reuse.
    run_.blocks.clear();
  }
  int* counts = planeCounts_;
  if (flash_.ucPlanes == 2 && (counts[0] != 0 || counts[1] != 0)) {
    SetFactoryCount(channel, ce, counts[0] + counts[1]);
  } else if (flash_.ucPlanes == 4 && (counts[0] != 0 || counts[1] != 0 || counts[2] != 0 || counts[3] != 0)) {
    const int32_t sum = counts[0] + counts[1] + counts[2] + counts[3];
    SetFactoryCount(channel, ce, sum);
    TracePrint("C:%d B:%d FactoryEarlyBad = %d\n", channel, ce, sum);
  } else if (flash_.ucPlanes == 1) {
    // One-plane flash counts a CE in the row of its bank.
    if (flash_.ucBankNum == 0) {
      TraceOnce(noBanksTraced_, "######### - ucBankNum 0: factory bad blocks are not counted\n");
    } else {
      const int row = ce < flash_.ucBankNum ? ce : ce % flash_.ucBankNum;
      if (row < counters_.Ces()) {
        // Adds instead of assigning because several CEs can share a row: with 4 banks, CE 1 and CE
        // 5 both land in row 1.
        counters_.At(channel, row, kFactoryColumn) += counts[0];
      } else if (counts[0] != 0) {
        TraceOnce(rowTraced_, "######### - factory bad blocks of a CE beyond the CE count are not counted\n");
      }
    }
  } else {
    return;
  }
  std::memset(planeCounts_, 0, sizeof planeCounts_);
}

}  // namespace

void BadUnitCounters::Resize(int channels, int ces) {
  channels_ = channels;
  ces_ = ces;
  // Also zeroes cells of an unchanged size, which matters because some columns are built by
  // adding. Widening first keeps the product out of int arithmetic.
  cells_.assign(static_cast<size_t>(channels) * ces * kColumns, 0);
}

std::string BadUnitDetailText(const BadUnitFindings& findings) {
  std::string text =
      "ErrType 1 (Early Bad)\r\nErrType 2 (ECC Refresh)\r\nErrType 3 (ECC Over)\r\nErrType 4 (ECC Fail)\r\n"
      "ErrType 5 (Prog Fail)\r\nErrType 6 (Erase Fail)\r\n";
  for (const BadUnitFindings::Hit& hit : findings.hits) {
    if (findings.planes == 1)
      AppendLine(text, "CH=%d  CE=%d  Block=0x%04X  ErrType=%d\r\n", hit.channel, hit.ce, hit.unit, hit.code);
    else
      AppendLine(text, "CH=%d  CE=%d  BlockU=0x%04X  ErrType=%d\r\n", hit.channel, hit.ce, hit.unit, hit.code);
  }
  text += kDashes;
  text += "Physical Bad Block\r\n";
  for (const BadUnitFindings::PhysicalCe& run : findings.physical) {
    int counts[4] = {};
    for (const BadUnitFindings::Block& block : run.blocks) {
      AppendLine(text, "CH=%d  CE=%d  Block=0x%04X\r\n", run.channel, run.ce, static_cast<unsigned>(block.block));
      // The mask keeps the index inside the four counters.
      ++counts[block.plane & 3];
    }
    if (findings.planes == 2) {
      AppendLine(text, "CH=%d  CE=%d  Bad Block number Plane 0=%d, Plane 1=%d\r\n", run.channel, run.ce, counts[0],
                 counts[1]);
    } else if (findings.planes == 4) {
      AppendLine(text,
                 run.endOfTable ? "CH=%d  CE=%d  Bad Block number Plane 0=%d, Plane 1=%d, Plane 2=%d, Plane 3=%d\r\n"
                                : "CH=%d  CE=%d  Bad Block number Plane 0=%d, Plaen 1=%d, Plaen 2=%d, Plane 3=%d\r\n",
                 run.channel, run.ce, counts[0], counts[1], counts[2], counts[3]);
    }
  }
  text += kDashes;
  text += "Later Bad\r\n";
  return text;
}

// Maps an error code to a system column; codes without a case of their own share column 0.
int BadUnitColumn(uint8_t code) {
  switch (code) {
    case 7:
      return 1;
    case 6:
      return 2;
    case 5:
      return 3;
    case 3:
      return 4;
    default:
      return 0;
  }
}

bool VP_ReadDefectTables(const DriveContext& drive, uint8_t* buffer) {
  GeometryGuard guard(drive);
  return ReadDefectTables(drive.drive, guard, buffer);
}

// If the defect tables can't be loaded it returns false before the counters, totals, text or
// findings are touched. The buffer must hold at least the 32 KiB reply.
bool VP_SysGetBadUnit(const DriveContext& drive, uint8_t* buffer, BadUnitCounters& counters, int32_t totals[7],
                      std::string& text, BadUnitFindings* findings) {
  Drive& target = drive.drive;
  // One analysis: each limit is traced once more.
  BeginGeometryReadout(target);
  GeometryGuard guard(drive);
  if (!ReadDefectTables(target, guard, buffer)) return false;
  return AnalyseBadUnits(
      target, guard, buffer,
      [&target](uint8_t ce, uint8_t* reply) {
        return VC_SYS_GetBadUnit(target, reply, kBadUnitSectors, 0, ce) == 1;
      },
      counters, totals, text, findings);
}

// Expects the defect tables to be in the drive's buffers already. Taking the list reader as a
// function lets the same analysis run on lists from another source.
bool AnalyseBadUnits(Drive& drive, GeometryGuard& guard, uint8_t* buffer,
                     const std::function<bool(uint8_t ce, uint8_t* reply)>& readList, BadUnitCounters& counters,
                     int32_t totals[7], std::string& text, BadUnitFindings* findings) {
  counters.Resize(guard.Channels(), guard.CeCount());
  BadUnitFindings own;
  BadUnitFindings& found = findings ? *findings : own;
  // Findings passed in by the caller are replaced, whereas the text is appended to.
  found = BadUnitFindings{};
  found.planes = guard.Flash().ucPlanes;

  // Must come before LaterBad, which marks units in this map; clearing afterwards would lose them.
  ClearBadUnitMap(drive);
  Analysis analysis(drive, guard, counters, found);
  // On failure the totals and text keep their old values, but the counters, findings and map have
  // already been reset and may be partly filled.
  if (!analysis.LaterBad(buffer, readList)) return false;
  analysis.PhysicalBad();
  text += BadUnitDetailText(found);

  for (int t = 0; t < BadUnitCounters::kColumns; ++t) {
    totals[t] = 0;
    for (int c = 0; c < counters.Channels(); ++c) {
      for (int ce = 0; ce < counters.Ces(); ++ce) totals[t] += counters.At(c, ce, t);
    }
    TracePrint("total[%d]=%d\n", t, totals[t]);
  }
  return true;
}
