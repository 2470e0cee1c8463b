/*
 * Computes the pixel sizes of both pictures from the map's columns, rows, lanes and planes.
 */
#include "pictures/picture_layout.h"

#include <algorithm>

namespace pictures {

MapGeometry WearMapGeometry(const wearmap::WearMap& map) {
  MapGeometry g;
  if (map.Empty()) return g;
  // Aims at a map 640 pixels wide: 32 columns get 20 pixels each, while 128 would get 5 and are
  // raised to 6, making the map wider.
  g.cellWidth = std::clamp(640 / map.Columns(), 6, 24);
  g.pixelRows = std::min(map.Rows(), kMaxPixelRows);
  // 256 rows get 4 pixels each; from 1024 rows on, each pixel row is 1 high.
  g.cellHeight = std::clamp(kMaxPixelRows / g.pixelRows, 1, 16);
  g.mapLeft = kMargin + kAxisWidth;
  g.mapTop = kHeadHeight;
  g.width = g.mapLeft + map.Columns() * g.cellWidth + 24 + kLegendWidth;
  g.height = g.mapTop + std::max(g.pixelRows * g.cellHeight, kLegendBar + 110) + kMargin;
  return g;
}

int LaneTracks(const wearmap::WearMap& map) { return 2 + map.Planes(); }

int LaneWidth(const wearmap::WearMap& map) { return LaneTracks(map) * kMarkWidth + 4; }

int BadBlockMapWidth(const wearmap::WearMap& map) {
  return kMargin + kAxisWidth + static_cast<int>(map.Lanes().size()) * LaneWidth(map) + 24 + kLegendWidth;
}

}  // namespace pictures
