/*
 * Paints the heat map, the bad block lanes and their legends onto a GDI device context, with
 * counts from the WearMap and positions from the MapPlace. Both maps use the same headings and
 * unit axis, and UnitTop places axis ticks and bad block marks alike, so they line up. The legends
 * return the y below their last line, so more can be put under them. Text is measured and drawn in
 * the font already selected in the context, and the colours, alignment and modes set here stay set
 * afterwards.
 */
#include "pictures/wear_paint_gdi.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text.h"

namespace pictures {

namespace {

using wearmap::MarkKind;
using wearmap::Rgb;
using wearmap::kEarlyColour;
using wearmap::kLaneColour;
using wearmap::kPhysicalColour;
using wearmap::kRuleColour;
using wearmap::kTextColour;
using wearmap::WearMap;

constexpr int kBarWidth = 18;
constexpr int kSwatch = 12;

// Recolours the stock DC brush, so no brush is created or deleted for each of the many small
// rectangles. FillRect leaves out the right and bottom edges, so the area is exactly width by
// height.
void Fill(HDC dc, int x, int y, int width, int height, Rgb colour) {
  if (width <= 0 || height <= 0) return;
  SetDCBrushColor(dc, RGB(colour.r, colour.g, colour.b));
  const RECT area{x, y, x + width, y + height};
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

int LineHeight(HDC dc) {
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Metrics stay zero if the call fails; at least 1 keeps the layout steps that depend on the line
  // height moving.
  return std::max<int>(metrics.tmHeight, 1);
}

// The maps' texts are ASCII: numbers and fixed words.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

int TextWidth(HDC dc, const std::string& text) {
  const std::wstring wide = Wide(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  return size.cx;
}

// align TA_LEFT, TA_CENTER or TA_RIGHT: where x is on the text; y is its top.
void Text(HDC dc, int x, int y, const std::string& text, UINT align = TA_LEFT) {
  const std::wstring wide = Wide(text);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(kTextColour.r, kTextColour.g, kTextColour.b));
  // TA_NOUPDATECP makes TextOutW use the x and y given to it instead of the context's current
  // position.
  SetTextAlign(dc, align | TA_TOP | TA_NOUPDATECP);
  TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

// Centres the square on the text line and returns the y for the next entry: a line of 16 puts the
// square 2 pixels down and the next entry 22 below this one.
int Swatch(HDC dc, int x, int y, Rgb colour, const std::string& label) {
  const int line = LineHeight(dc);
  Fill(dc, x, y + (line - kSwatch) / 2, kSwatch, kSwatch, colour);
  Text(dc, x + kSwatch + 6, y, label);
  return y + line + 6;
}

// "CE" over the columns of each CE, with a rule under it; "CH" under that,
// each column's channel where the number fits.
template <typename CeOf, typename ChannelOf>
void PaintHeadings(HDC dc, int left, int top, int width, int count, CeOf ceOf, ChannelOf channelOf) {
  const int line = LineHeight(dc);
  // The headings are laid out upwards from the map: with top 64 and a line of 16, CE is at 26, the
  // rule at 44 and CH at 46.
  const int ceY = top - 2 * line - 6;
  const int ruleY = top - line - 4;
  const int channelY = top - line - 2;
  Text(dc, left - 6, ceY, "CE", TA_RIGHT);
  Text(dc, left - 6, channelY, "CH", TA_RIGHT);
  // Measured with two digits for all columns, so channel numbers appear either on each column or
  // on none.
  const bool channels = width >= TextWidth(dc, "88");
  for (int m = 0; m < count; ++m) {
    // A new run starts where the CE differs from the column before. Only neighbours are joined, so
    // a CE that comes back later gets a second heading.
    if (m == 0 || ceOf(m) != ceOf(m - 1)) {
      int end = m;
      while (end + 1 < count && ceOf(end + 1) == ceOf(m)) ++end;
      // The middle of the run: columns 0 to 3 at width 20 give left + 40.
      Text(dc, left + (m + end + 1) * width / 2, ceY, StringPrintf("%d", ceOf(m)), TA_CENTER);
      // One pixel short at either end, so the rules of neighbouring CEs stay apart.
      Fill(dc, left + m * width + 1, ruleY, (end - m + 1) * width - 2, 1, kRuleColour);
    }
    if (channels) Text(dc, left + m * width + width / 2, channelY, StringPrintf("%d", channelOf(m)), TA_CENTER);
  }
}

// Unit numbers down the left of a map, at a round step that keeps them apart.
void PaintUnitAxis(HDC dc, const WearMap& map, const MapPlace& place, int left) {
  const int line = LineHeight(dc);
  // Below 1 when several units share a pixel row. It must be above zero, or no step would ever be
  // wide enough to end the loop below.
  const double perUnit = static_cast<double>(place.Height()) / std::max(map.Rows(), 1);
  int step = 1;
  for (int factor = 0; step * perUnit < line + 4; ++factor) step *= factor % 3 == 1 ? 5 : 2;  // 1 2 10 20 100 ...
  for (int u = 0; u < map.Rows(); u += step) {
    const int y = UnitTop(map, place, u);
    Fill(dc, left - 4, y, 3, 1, kTextColour);
    // The first number stays clear of the headings above the map.
    Text(dc, left - 6, std::max(y - line / 2, place.top - 1), StringPrintf("%04d", u), TA_RIGHT);
  }
}

}  // namespace

// Rounds down to the pixel row the unit falls in: with 2048 units on 1024 rows, units 4 and 5 both
// land on row 2. The product is taken in 64 bits because units times rows can pass what an int
// holds.
int UnitTop(const WearMap& map, const MapPlace& place, int unit) {
  const int64_t row = static_cast<int64_t>(unit) * place.pixelRows / std::max(map.Rows(), 1);
  return place.top + static_cast<int>(row) * place.cellHeight;
}

void PaintText(HDC dc, int x, int y, const char* text) { Text(dc, x, y, text); }

void PaintHeatMap(HDC dc, const WearMap& map, const MapPlace& place) {
  if (map.Empty() || place.pixelRows <= 0) return;
  const int columns = map.Columns();
  const std::vector<Rgb> raster = map.Raster(place.pixelRows);
  std::vector<uint32_t> pixels(raster.size());
  // A 32-bit BI_RGB pixel has blue in its lowest byte, the reverse of the RGB macro's order, so
  // the colours are packed by hand.
  for (size_t i = 0; i < raster.size(); ++i)
    pixels[i] = (uint32_t{raster[i].r} << 16) | (uint32_t{raster[i].g} << 8) | raster[i].b;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = columns;
  info.bmiHeader.biHeight = -place.pixelRows;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Each pixel widened to its cell, never blended with its neighbours.
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, place.heatLeft, place.top, columns * place.cellWidth, place.Height(), 0, 0, columns,
                place.pixelRows, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  PaintHeadings(dc, place.heatLeft, place.top, place.cellWidth, columns, [&](int m) { return map.ColumnCe(m); },
                [&](int m) { return map.ColumnChannel(m); });
  PaintUnitAxis(dc, map, place, place.heatLeft);
}

void PaintLanes(HDC dc, const WearMap& map, const MapPlace& place) {
  if (map.Empty() || place.pixelRows <= 0) return;
  const auto& lanes = map.Lanes();
  const int count = static_cast<int>(lanes.size());
  const int tracks = 2 + map.Planes();
  // At least 3 pixels tall, so a single unit stands out on a tall drive.
  const int markHeight = std::max(3, place.Height() / std::max(map.Rows(), 1));
  const int bottom = place.top + place.Height();
  for (int l = 0; l < count; ++l) {
    // The extra pixel leaves a strip of background before each lane.
    const int left = place.laneLeft + l * place.laneWidth + 1;
    Fill(dc, left, place.top, tracks * place.trackWidth, place.Height(), kLaneColour);
    for (const wearmap::BadMark& mark : lanes[static_cast<size_t>(l)].marks) {
      const int track = mark.Track();
      const Rgb colour = wearmap::MarkColour(mark.kind);
      // A mark on the last units is moved up to end with the lane: with the bottom at 1088 and a
      // mark 3 high, a unit at 1087 is drawn from 1085.
      const int y = std::min(UnitTop(map, place, static_cast<int>(mark.unit)), bottom - markHeight);
      Fill(dc, left + track * place.trackWidth, y, place.trackWidth, markHeight, colour);
    }
  }
  PaintHeadings(dc, place.laneLeft, place.top, place.laneWidth, count, [&](int l) { return lanes[static_cast<size_t>(l)].ce; },
                [&](int l) { return lanes[static_cast<size_t>(l)].channel; });
  PaintUnitAxis(dc, map, place, place.laneLeft);
}

int PaintScaleLegend(HDC dc, const WearMap& map, const MapPlace& place, int left, int top, int barHeight) {
  const int line = LineHeight(dc);
  // The scale divides by barHeight - 1, so one row would divide by zero.
  barHeight = std::max(barHeight, 2);
  // Drawn from the bottom up: row 0 gets scale 0, the minimum, and the top row gets 1, the
  // maximum.
  for (int i = 0; i < barHeight; ++i)
    Fill(dc, left, top + barHeight - 1 - i, kBarWidth, 1, wearmap::ScaleColour(i / double(barHeight - 1)));
  Text(dc, left + kBarWidth + 6, top - 1, StringPrintf("max %u", map.Maximum()));
  Text(dc, left + kBarWidth + 6, top + barHeight - line + 1, StringPrintf("min %u", map.Minimum()));
  const double span = double(map.Maximum()) - map.Minimum();
  // With minimum 100, maximum 300 and average 150 this is 0.25, so on a bar of 200 the line lies
  // 49 pixels above the bottom row. When all counts are equal the span is 0 and the line stays at
  // the bottom.
  const double at = span > 0 ? (map.Average() - map.Minimum()) / span : 0;
  Fill(dc, left - 4, top + barHeight - 1 - static_cast<int>(at * (barHeight - 1)), kBarWidth + 8, 1, kTextColour);
  int y = top + barHeight + 6;
  Text(dc, left, y, StringPrintf("avg %.1f", map.Average()));
  y += line + 6;
  y = Swatch(dc, left, y, wearmap::kLaterBadColour, "later bad: " + std::to_string(map.LaterBadCells()) + " cells");
  y = Swatch(dc, left, y, wearmap::kNoCountColour, "no count (X): " + std::to_string(map.NoCountCells()));
  if (map.Rows() > place.pixelRows && place.pixelRows > 0) {
    // Rounded up, since some rows hold one unit more than others: 1500 units on 1024 rows reads as
    // 2.
    Text(dc, left, y, StringPrintf("%d units a pixel row,", (map.Rows() + place.pixelRows - 1) / place.pixelRows));
    Text(dc, left, y += line, "the worst one shown");
    y += line + 6;
  }
  return y;
}

int PaintLaneLegend(HDC dc, const WearMap& map, int left, int top) {
  // Indexed by the numeric value of MarkKind. The labels below take 0 as early, 1 as later and 2
  // as physical, so a new or reordered kind needs changes here.
  size_t counts[3] = {};
  for (const wearmap::Lane& lane : map.Lanes())
    for (const wearmap::BadMark& mark : lane.marks) ++counts[static_cast<int>(mark.kind)];
  const int line = LineHeight(dc);
  Text(dc, left, top, "Marks per CH/CE");
  int y = top + line + 6;
  y = Swatch(dc, left, y, kEarlyColour, "early bad unit: " + std::to_string(counts[0]));
  y = Swatch(dc, left, y, wearmap::kLaterBadColour, "later bad unit: " + std::to_string(counts[1]));
  y = Swatch(dc, left, y, kPhysicalColour, "physical bad block: " + std::to_string(counts[2]));
  Text(dc, left, y, "Tracks in each lane:");
  // Names the tracks from left to right; with several planes each has a physical track of its own,
  // as in PaintLanes.
  Text(dc, left, y += line, map.Planes() == 1 ? "early, later, physical" : "early, later, then one per plane");
  return y + line + 6;
}

}  // namespace pictures
