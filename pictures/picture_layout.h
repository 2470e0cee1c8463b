#pragma once
// The layout every picture writer shares, so "Wear Map.png" and "Bad Block
// Map.png" have one size whatever draws them: the margins, the room for the
// title, headings, unit numbers and legends, and the bad block lanes.

#include "pictures/wear_pictures.h"

namespace pictures {

constexpr int kMargin = 12;
constexpr int kAxisWidth = 56;       // unit numbers left of the map
constexpr int kHeadHeight = 64;      // title and CH/CE headings above it
constexpr int kLegendWidth = 190;
constexpr int kLegendBar = 200;
constexpr int kMaxPixelRows = 1024;  // a taller drive shares pixel rows
constexpr int kMarkWidth = 3;        // one track of a bad block lane

// A lane of "Bad Block Map.png": a track for the early bad units, one for the
// later bad units, one per plane for the physical bad blocks, and a gap.
int LaneTracks(const wearmap::WearMap& map);
int LaneWidth(const wearmap::WearMap& map);
// "Bad Block Map.png" is as tall as "Wear Map.png"; this wide.
int BadBlockMapWidth(const wearmap::WearMap& map);

}  // namespace pictures
