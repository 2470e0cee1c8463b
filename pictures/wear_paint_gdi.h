#pragma once
// The wear map and the bad block map drawn with GDI onto any device context:
// the Windows window's "Wear Map" tab draws them on the screen and the
// Windows build's PNG writer into a bitmap, with the same code. Text is drawn
// in the font selected into the context.

#include <windows.h>

#include "reports/wear_map.h"

namespace pictures {

// Where the two maps lie. Both share the block axis: pixelRows rows of
// cellHeight pixels from top, pixel row y standing for the units
// map.Raster(pixelRows) puts in its row y. Headings take kHeadingsHeight
// pixels above top, unit numbers kUnitAxisWidth pixels left of each map.
struct MapPlace {
  int top = 0, cellHeight = 1, pixelRows = 0;
  int heatLeft = 0, cellWidth = 1;                  // the heat map, a column per CH/CE
  int laneLeft = 0, laneWidth = 1, trackWidth = 1;  // the bad block lanes, one per CH/CE
  int Height() const { return pixelRows * cellHeight; }
};
constexpr int kHeadingsHeight = 34;
constexpr int kUnitAxisWidth = 44;

// The top pixel of unit's pixel row.
int UnitTop(const wearmap::WearMap& map, const MapPlace& place, int unit);

// The cells, the CE / CH headings above them and the unit numbers beside them.
void PaintHeatMap(HDC dc, const wearmap::WearMap& map, const MapPlace& place);
// The lanes: a track for the early bad units, one for the later bad units
// and one per plane for the physical bad blocks, each mark at its unit; the
// headings and unit numbers as the heat map has them.
void PaintLanes(HDC dc, const wearmap::WearMap& map, const MapPlace& place);

// The heat map's legend from (left, top): the scale barHeight pixels tall
// with its maximum, minimum and average, then the colours of the later bad
// and the uncounted units with their numbers. Returns the y below it.
int PaintScaleLegend(HDC dc, const wearmap::WearMap& map, const MapPlace& place, int left, int top, int barHeight);
// The lanes' legend: each kind of mark's colour and number. Returns the y
// below it.
int PaintLaneLegend(HDC dc, const wearmap::WearMap& map, int left, int top);

// Text in the colour of all the maps' texts, its top left at (x, y).
void PaintText(HDC dc, int x, int y, const char* text);

}  // namespace pictures
