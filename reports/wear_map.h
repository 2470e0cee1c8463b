#pragma once
// The "Wear Map" tab's model: the erase count report as a heat map (block
// units down, CH/CE columns across) and the bad block report as marks along
// the same block axis, one lane per CH/CE. It is built from the two reports'
// texts, so the pictures show exactly what the reports say, on screen and in
// a saved folder alike. Pure code: the window and the PNG writer draw it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reports/report_records.h"

namespace wearmap {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A cell as the erase count report shows it: a count, a count in brackets (a
// unit the bad block analysis marked later bad on that CH/CE), or "X" (no
// count).
enum class CellKind : uint8_t { kCount, kLaterBad, kNoCount };

// The pictures' colours, on screen and in files alike. Units that are bad
// rather than worn are in colours that are not on the count scale.
constexpr Rgb kLaterBadColour{230, 40, 40};
constexpr Rgb kNoCountColour{150, 150, 150};
constexpr Rgb kEarlyColour{245, 150, 30};
constexpr Rgb kPhysicalColour{50, 100, 220};
constexpr Rgb kLaneColour{232, 232, 232};
constexpr Rgb kTextColour{20, 20, 20};
constexpr Rgb kRuleColour{120, 120, 120};
constexpr Rgb kBackgroundColour{255, 255, 255};

// The perceptual scale from low (0) to high (1): dark blue through green to
// yellow, its lightness rising evenly.
Rgb ScaleColour(double t);

// What the bad block report says of one unit of one CH/CE.
enum class MarkKind : uint8_t { kEarly, kLater, kPhysical };
struct BadMark {
  uint32_t unit = 0;
  MarkKind kind = MarkKind::kEarly;
  uint8_t plane = 0;  // physical marks: the plane of the bad flash block

  // A lane's tracks: early, later, then one per plane for physical blocks.
  int Track() const { return kind == MarkKind::kEarly ? 0 : kind == MarkKind::kLater ? 1 : 2 + plane; }
};
constexpr Rgb MarkColour(MarkKind kind) {
  return kind == MarkKind::kEarly ? kEarlyColour : kind == MarkKind::kLater ? kLaterBadColour : kPhysicalColour;
}
struct Lane {
  int channel = 0;
  int ce = 0;
  std::vector<BadMark> marks;
};

// Limits on what a report's text may make the map hold: more cells than any
// real drive has, and a bad block text of its 256 KiB holds fewer marks.
constexpr size_t kMaxCells = size_t{1} << 22;
constexpr int kMaxColumns = 256;
constexpr size_t kMaxMarks = size_t{1} << 20;

class WearMap {
 public:
  // eraseCountText: the "Erase Count" memo's text (header row, then one row
  // per unit). badBlockSummary / badBlockDetail: the "Bad Block Info" tab's
  // two texts (the summary gives the plane count). Lines may end "\n" or
  // "\r\n". Text that is not as the reports write it is skipped, with a trace
  // line; the map holds what could be read.
  static WearMap Build(std::string_view eraseCountText, std::string_view badBlockSummary,
                       std::string_view badBlockDetail);
  // The same map from the records the reports' texts are made from: what
  // Build makes of those texts.
  static WearMap FromRecords(const records::EraseCounts& eraseCounts, const records::BadBlocks& badBlocks);

  int Rows() const { return rows_; }
  int Columns() const { return static_cast<int>(columnChannel_.size()); }
  int Planes() const { return planes_; }
  int ColumnChannel(int column) const { return columnChannel_[column]; }
  int ColumnCe(int column) const { return columnCe_[column]; }
  CellKind Kind(int row, int column) const { return kinds_[Index(row, column)]; }
  uint32_t Count(int row, int column) const { return counts_[Index(row, column)]; }
  bool Empty() const { return rows_ == 0 || Columns() == 0; }

  // Over the cells that hold a count (later bad ones included); all 0 when
  // none does.
  uint32_t Minimum() const { return minimum_; }
  uint32_t Maximum() const { return maximum_; }
  double Average() const { return average_; }
  size_t CountedCells() const { return counted_; }
  size_t LaterBadCells() const { return laterBad_; }
  size_t NoCountCells() const { return noCount_; }

  Rgb CellColour(int row, int column) const;

  // The heat map drawn into pixelRows rows of Columns() pixels each: pixel row
  // y stands for units [y * Rows() / pixelRows, (y + 1) * Rows() / pixelRows),
  // and shows the worst of them (later bad, then no count, then the highest
  // count), so a single bad unit stays visible however far the map is shrunk.
  // Row-major, pixelRows * Columns() entries.
  std::vector<Rgb> Raster(int pixelRows) const;

  // What hovering the cell says: "Unit 0005  CH 1 / CE 0  Erase count 123",
  // with "  (later bad)" or "no count" as the report shows it; empty outside
  // the map.
  std::string Describe(int row, int column) const;

  // The bad block map: one lane per column of the heat map, in its order.
  const std::vector<Lane>& Lanes() const { return lanes_; }
  // Marks the text named whose CH/CE or unit lies outside the map.
  size_t DroppedMarks() const { return dropped_; }

 private:
  size_t Index(int row, int column) const { return static_cast<size_t>(row) * Columns() + column; }
  void ReadEraseCounts(std::string_view text);
  void ReadBadBlocks(std::string_view summary, std::string_view detail);
  bool AddColumn(int channel, int ce);
  bool RoomForRow() const;
  void AddCell(uint32_t count, CellKind kind, uint64_t& sum);
  void EndCounts(uint64_t sum);
  // The lane of each CH/CE (-1: none), one lane per column in its order.
  std::vector<int> MakeLanes();
  // Adds a mark to the lane of channel and CE; false once there are too many.
  bool AddMark(const std::vector<int>& laneOf, long channel, long ce, const BadMark& mark, size_t& marks);
  void EndMarks();

  int rows_ = 0;
  int planes_ = 1;
  std::vector<int> columnChannel_, columnCe_;
  std::vector<uint32_t> counts_;
  std::vector<CellKind> kinds_;
  uint32_t minimum_ = 0, maximum_ = 0;
  double average_ = 0;
  size_t counted_ = 0, laterBad_ = 0, noCount_ = 0, dropped_ = 0;
  std::vector<Lane> lanes_;
};

}  // namespace wearmap
