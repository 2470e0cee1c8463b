/*
 * Builds a grid of erase counts, one row per unit and one column per channel and CE, with bad
 * block marks kept in lanes beside it, and turns it into colours and cell descriptions. A map
 * comes either from the report texts through Build or from the records through FromRecords, and
 * both paths use the same Add and End helpers. Counts must go in before marks, because lanes are
 * made from the columns and a mark's unit is checked against the row count. Input beyond the size
 * limits is left out with a trace, and the part already read stays usable.
 */
#include "reports/wear_map.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "foundation/text.h"
#include "foundation/trace.h"

namespace wearmap {

namespace {

// Stops of a perceptually uniform scale, evenly spaced from 0 to 1.
constexpr std::array<Rgb, 11> kScale{{{68, 1, 84},
                                      {72, 36, 117},
                                      {65, 68, 135},
                                      {53, 95, 141},
                                      {42, 120, 142},
                                      {33, 145, 140},
                                      {34, 168, 132},
                                      {68, 191, 112},
                                      {122, 209, 81},
                                      {189, 223, 38},
                                      {253, 231, 37}}};

// Bounds channel and CE numbers alike, and so fixes the size of the lookup table that MakeLanes
// builds and AddMark indexes.
constexpr int kMaxChannelOrCe = 255;

// Calls f with each line of text, its "\r" (if any) cut off.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  // f returns false to stop early. A final newline adds no empty line, but a blank line in the
  // middle is passed on, and empty text never calls f.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The next tab-separated field of a line, consumed.
std::string_view NextField(std::string_view& line) {
  const size_t tab = line.find('\t');
  std::string_view field = line.substr(0, tab);
  // Without a further tab the rest of the line is the field and the line becomes empty. Later
  // calls then yield empty fields, which is how a row that is too short ends up with cells that
  // have no count.
  line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
  return field;
}

template <typename T>
bool ParseWhole(std::string_view text, T& value, int base = 10) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be a number: "12a" is refused although from_chars stops after 12. In that
  // case value has already been changed, so callers must not use it after a failure.
  return error == std::errc() && end == text.data() + text.size();
}

// "[k]/[j]" of the erase count header: channel k, CE j.
bool ParseHeading(std::string_view field, int& channel, int& ce) {
  // In "[3]/[1]" the separator is found at 2, so the channel is the 1 character at 1 and the CE
  // the 1 character at 5.
  const size_t middle = field.find("]/[");
  if (field.size() < 7 || field.front() != '[' || field.back() != ']' || middle == std::string_view::npos) return false;
  return ParseWhole(field.substr(1, middle - 1), channel) && ParseWhole(field.substr(middle + 3, field.size() - middle - 4), ce) &&
         channel >= 0 && channel <= kMaxChannelOrCe && ce >= 0 && ce <= kMaxChannelOrCe;
}

// The decimal number after key in line ("CH=", "CE=", "ErrType="), or -1.
long FieldAfter(std::string_view line, std::string_view key, int base = 10) {
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return -1;
  std::string_view rest = line.substr(at + key.size());
  long value = -1;
  // Parsing stops at the first character that is no digit, so "CH=2,CE=1" gives 2 for "CH=". A
  // missing key, a blank after the key and a negative number all give -1.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, base);
  if (error != std::errc() || value < 0) return -1;
  return value;
}

// Worse cells win when units share a pixel: later bad, then no count, then
// the higher count.
int Severity(CellKind kind) {
  switch (kind) {
    case CellKind::kLaterBad: return 2;
    case CellKind::kNoCount: return 1;
    default: return 0;
  }
}

}  // namespace

Rgb ScaleColour(double t) {
  // The negated test also catches NaN, for which each comparison is false. Handling both ends
  // first keeps low + 1 inside the table.
  if (!(t > 0)) return kScale.front();  // NaN too
  if (t >= 1) return kScale.back();
  // With 11 stops, t = 0.25 gives at = 2.5: halfway between stops 2 and 3, which mixes to {59, 82,
  // 138}.
  const double at = t * (kScale.size() - 1);
  const size_t low = static_cast<size_t>(at);
  const double f = at - low;
  const Rgb& a = kScale[low];
  const Rgb& b = kScale[low + 1];
  auto mix = [f](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * f)); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

WearMap WearMap::Build(std::string_view eraseCountText, std::string_view badBlockSummary, std::string_view badBlockDetail) {
  WearMap map;
  map.ReadEraseCounts(eraseCountText);
  map.ReadBadBlocks(badBlockSummary, badBlockDetail);
  return map;
}

bool WearMap::AddColumn(int channel, int ce) {
  if (static_cast<int>(columnChannel_.size()) == kMaxColumns) {
    TracePrint("######### - wear map: more than %d columns, the rest left out\n", kMaxColumns);
    return false;
  }
  columnChannel_.push_back(channel);
  columnCe_.push_back(ce);
  return true;
}

bool WearMap::RoomForRow() const {
  // Tests for a whole row before any of its cells is added, so the cell vectors hold complete rows
  // and a cell can be found from its row and column.
  if ((static_cast<size_t>(rows_) + 1) * columnChannel_.size() <= kMaxCells) return true;
  TracePrint("######### - wear map: more than %d cells, the rest left out\n", static_cast<int>(kMaxCells));
  return false;
}

// Cells are appended row by row in column order, so callers must add one for each column before
// raising rows_. A cell without a count is stored but stays out of minimum, maximum and average; a
// later bad cell has a count and takes part in them.
void WearMap::AddCell(uint32_t count, CellKind kind, uint64_t& sum) {
  counts_.push_back(count);
  kinds_.push_back(kind);
  if (kind == CellKind::kNoCount) {
    ++noCount_;
    return;
  }
  if (kind == CellKind::kLaterBad) ++laterBad_;
  // The first counted cell sets both limits, so no starting value can distort them.
  minimum_ = counted_ == 0 ? count : std::min(minimum_, count);
  maximum_ = counted_ == 0 ? count : std::max(maximum_, count);
  sum += count;
  ++counted_;
}

void WearMap::EndCounts(uint64_t sum) {
  // With no counted cell the average is 0 instead of a division by zero.
  average_ = counted_ == 0 ? 0 : static_cast<double>(sum) / static_cast<double>(counted_);
}

void WearMap::ReadEraseCounts(std::string_view text) {
  bool header = true;
  uint64_t sum = 0;
  ForEachLine(text, [&](std::string_view line) {
    if (header) {
      header = false;
      if (NextField(line) != "CH/CE") {
        TracePrint("######### - wear map: the erase count text has no header row\n");
        return false;
      }
      while (!line.empty()) {
        int channel = 0, ce = 0;
        // Once the column limit is reached the heading is no longer parsed; AddColumn then refuses
        // the column, writes its trace and ends the loop.
        if (static_cast<int>(columnChannel_.size()) < kMaxColumns && !ParseHeading(NextField(line), channel, ce)) {
          TracePrint("######### - wear map: a column heading is not [channel]/[CE]; the columns end there\n");
          break;
        }
        if (!AddColumn(channel, ce)) break;
      }
      // Without a single column there is nothing to place cells in, so reading stops here.
      return !columnChannel_.empty();
    }
    if (!RoomForRow()) return false;
    const size_t columns = columnChannel_.size();
    NextField(line);  // the unit number: rows come in unit order
    for (size_t m = 0; m < columns; ++m) {
      std::string_view field = NextField(line);
      CellKind kind = CellKind::kCount;
      // Brackets mark a unit that went bad later: "[12]" is a later bad cell with count 12. "[X]"
      // loses its brackets here and then becomes a cell without a count, since that kind replaces
      // the later bad one below.
      if (field.size() >= 2 && field.front() == '[' && field.back() == ']') {
        kind = CellKind::kLaterBad;
        field = field.substr(1, field.size() - 2);
      }
      uint32_t count = 0;
      if (field == "X" || !ParseWhole(field, count)) {
        if (field != "X") TracePrint("######### - wear map: unit %d has a cell that is no count\n", rows_);
        kind = CellKind::kNoCount;
        // Clears what a partly parsed field such as "12a" may have left behind.
        count = 0;
      }
      AddCell(count, kind, sum);
    }
    ++rows_;
    return true;
  });
  EndCounts(sum);
}

std::vector<int> WearMap::MakeLanes() {
  // A direct table from CE and channel to lane, with -1 for pairs that have no column. Its index
  // is CE x 256 + channel, so channel 2 on CE 1 is entry 258; AddMark must use the same formula.
  std::vector<int> laneOf((kMaxChannelOrCe + 1) * (kMaxChannelOrCe + 1), -1);
  for (int m = 0; m < Columns(); ++m) {
    int& lane = laneOf[columnCe_[m] * (kMaxChannelOrCe + 1) + columnChannel_[m]];
    if (lane >= 0) continue;  // a heading given twice: one lane
    lane = static_cast<int>(lanes_.size());
    lanes_.push_back({columnChannel_[m], columnCe_[m], {}});
  }
  return laneOf;
}

// Returns false only when the mark limit is reached, which tells the caller to stop. A mark for an
// unknown channel, CE or unit is counted as dropped and returns true, so one stray line does not
// end the reading, and it does not use up the limit.
bool WearMap::AddMark(const std::vector<int>& laneOf, long channel, long ce, const BadMark& mark, size_t& marks) {
  // The range test comes before the lookup, as channel and CE come straight from the input and
  // would otherwise index outside the table.
  const bool known = channel >= 0 && ce >= 0 && channel <= kMaxChannelOrCe && ce <= kMaxChannelOrCe;
  const int lane = known ? laneOf[ce * (kMaxChannelOrCe + 1) + channel] : -1;
  if (lane < 0 || mark.unit >= static_cast<uint32_t>(rows_)) {
    ++dropped_;
    return true;
  }
  lanes_[lane].marks.push_back(mark);
  if (++marks == kMaxMarks) {
    TracePrint("######### - wear map: more than %d bad block marks, the rest left out\n", static_cast<int>(kMaxMarks));
    return false;
  }
  return true;
}

void WearMap::EndMarks() {
  if (dropped_ > 0) TracePrint("######### - wear map: %d bad block marks lie outside the map\n", static_cast<int>(std::min<size_t>(dropped_, kMaxMarks)));
}

namespace {

// Codes 3, 5, 6 and 7 are the later failures; 1 and the rest count as early.
MarkKind KindOfCode(long code) {
  return code == 3 || code == 5 || code == 6 || code == 7 ? MarkKind::kLater : MarkKind::kEarly;
}

}  // namespace

void WearMap::ReadBadBlocks(std::string_view summary, std::string_view detail) {
  // The plane count must be known before the detail is read, because physical block numbers are
  // divided by it.
  if (summary.find("two NAND flash blocks") != std::string_view::npos) planes_ = 2;
  if (summary.find("four NAND flash blocks") != std::string_view::npos) planes_ = 4;
  const std::vector<int> laneOf = MakeLanes();
  bool physical = false;
  size_t marks = 0;
  ForEachLine(detail, [&](std::string_view line) {
    // From this heading on, lines hold physical block numbers and need no error code; before it,
    // they hold unit numbers and a line without a code is skipped.
    if (line == "Physical Bad Block") physical = true;
    // Nothing after this heading is read.
    if (line == "Later Bad") return false;
    if (line.rfind("CH=", 0) != 0 || line.find("Bad Block number") != std::string_view::npos) return true;
    const long channel = FieldAfter(line, "CH=");
    const long ce = FieldAfter(line, "CE=");
    long block = FieldAfter(line, "Block=0x", 16);
    if (block < 0) block = FieldAfter(line, "BlockU=0x", 16);
    const long code = FieldAfter(line, "ErrType=");
    if (channel < 0 || ce < 0 || block < 0 || (!physical && code < 0)) {
      TracePrint("######### - wear map: a bad block line is not as the report writes it\n");
      return true;
    }
    BadMark mark;
    if (physical) {
      mark.kind = MarkKind::kPhysical;
      // Consecutive physical blocks share a unit, one per plane: with 4 planes, block 0x15 (21) is
      // plane 1 of unit 5.
      mark.unit = static_cast<uint32_t>(block / planes_);
      mark.plane = static_cast<uint8_t>(block % planes_);
    } else {
      mark.kind = KindOfCode(code);
      mark.unit = static_cast<uint32_t>(block);
    }
    return AddMark(laneOf, channel, ce, mark, marks);
  });
  EndMarks();
}

WearMap WearMap::FromRecords(const records::EraseCounts& t, const records::BadBlocks& b) {
  WearMap map;
  if (t.read && t.channels > 0) {
    for (int m = 0; m < t.columns; ++m) {
      // Channels run fastest: with 4 channels, column 6 is channel 2 on CE 1.
      const int channel = m % t.channels, ce = m / t.channels;
      if (channel > kMaxChannelOrCe || ce > kMaxChannelOrCe) {
        TracePrint("######### - wear map: a column heading is not [channel]/[CE]; the columns end there\n");
        break;
      }
      if (!map.AddColumn(channel, ce)) break;
    }
    uint64_t sum = 0;
    // RoomForRow is tested last, so its trace appears only when a unit is really left out. Without
    // columns the loop does not start.
    for (int u = 0; !map.columnChannel_.empty() && u < t.units && map.RoomForRow(); ++u) {
      const uint32_t count = t.counts[static_cast<size_t>(u)];
      for (int m = 0; m < map.Columns(); ++m) {
        // The record has one count per unit, repeated in each column; only the later bad marking
        // differs between columns.
        if (count == records::EraseCounts::kNoCount) map.AddCell(0, CellKind::kNoCount, sum);
        else map.AddCell(count, t.Marked(u, m) ? CellKind::kLaterBad : CellKind::kCount, sum);
      }
      ++map.rows_;
    }
    map.EndCounts(sum);
  }
  // Other plane counts keep the map's default, so the divisions below do not use an unexpected
  // value from the record.
  if (b.read && (b.findings.planes == 2 || b.findings.planes == 4)) map.planes_ = b.findings.planes;
  const std::vector<int> laneOf = map.MakeLanes();
  size_t marks = 0;
  // Shared by both loops below: once AddMark reports the limit, no more marks of either sort are
  // tried. Hits go in first and so have first claim on the room.
  bool room = b.read;
  for (size_t i = 0; room && i < b.findings.hits.size(); ++i) {
    const BadUnitFindings::Hit& hit = b.findings.hits[i];
    room = map.AddMark(laneOf, hit.channel, hit.ce, {hit.unit, KindOfCode(hit.code), 0}, marks);
  }
  for (size_t r = 0; room && r < b.findings.physical.size(); ++r) {
    const BadUnitFindings::PhysicalCe& run = b.findings.physical[r];
    for (size_t k = 0; room && k < run.blocks.size(); ++k) {
      const uint32_t block = run.blocks[k].block;
      room = map.AddMark(laneOf, run.channel, run.ce,
                         {block / static_cast<uint32_t>(map.planes_), MarkKind::kPhysical,
                          static_cast<uint8_t>(block % static_cast<uint32_t>(map.planes_))},
                         marks);
    }
  }
  map.EndMarks();
  return map;
}

Rgb WearMap::CellColour(int row, int column) const {
  switch (Kind(row, column)) {
    case CellKind::kLaterBad: return kLaterBadColour;
    case CellKind::kNoCount: return kNoCountColour;
    default: break;
  }
  // When all counts are equal the range is zero; the lowest colour is used instead of dividing by
  // it.
  if (maximum_ == minimum_) return ScaleColour(0);
  // Unsigned subtraction cannot wrap here, because each counted cell took part in the minimum.
  // With limits 100 and 300, a count of 150 gives 0.25.
  return ScaleColour(static_cast<double>(Count(row, column) - minimum_) / static_cast<double>(maximum_ - minimum_));
}

std::vector<Rgb> WearMap::Raster(int pixelRows) const {
  std::vector<Rgb> pixels;
  if (Empty() || pixelRows <= 0) return pixels;
  const int columns = Columns();
  pixels.resize(static_cast<size_t>(pixelRows) * columns);
  for (int y = 0; y < pixelRows; ++y) {
    // Each pixel row covers the units from first up to, but not including, last: 1000 units on 300
    // pixel rows put units 3 to 5 in pixel row 1. With more pixel rows than units, first + 1 makes
    // each pixel row show one unit, and neighbours repeat it. The product is 64 bits wide so that
    // large maps do not overflow.
    const int first = static_cast<int>(static_cast<int64_t>(y) * rows_ / pixelRows);
    const int last = std::max(first + 1, static_cast<int>(static_cast<int64_t>(y + 1) * rows_ / pixelRows));
    for (int m = 0; m < columns; ++m) {
      int worst = first;
      for (int u = first + 1; u < last; ++u) {
        const int a = Severity(Kind(u, m)), b = Severity(Kind(worst, m));
        // Shows the worst unit instead of an average, so a single bad unit stays visible when many
        // share a pixel. On a full tie the earlier unit stays.
        if (a > b || (a == b && Count(u, m) > Count(worst, m))) worst = u;
      }
      pixels[static_cast<size_t>(y) * columns + m] = CellColour(worst, m);
    }
  }
  return pixels;
}

std::string WearMap::Describe(int row, int column) const {
  // A position outside the map gives an empty text, and the test must precede the cell lookups
  // below.
  if (row < 0 || row >= rows_ || column < 0 || column >= Columns()) return {};
  std::string text = StringPrintf("Unit %04d  CH %d / CE %d  ", row, ColumnChannel(column), ColumnCe(column));
  switch (Kind(row, column)) {
    case CellKind::kNoCount: return text + "no count";
    case CellKind::kLaterBad: return text + StringPrintf("Erase count %u  (later bad)", Count(row, column));
    default: return text + StringPrintf("Erase count %u", Count(row, column));
  }
}

}  // namespace wearmap
