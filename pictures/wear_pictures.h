#pragma once
// The wear map and the bad block map of one drive as PNG files, drawn without
// a display server, so velmar-cli writes them as well as the window.

#include <string>
#include <vector>

#include "reports/wear_map.h"

namespace pictures {

constexpr const char* kWearMapFile = "Wear Map.png";
constexpr const char* kBadBlockMapFile = "Bad Block Map.png";

// What a pair of pictures is of: their files, and the words their titles and
// legend use.
struct PictureKind {
  const char* wearFile;
  const char* wearTitle;    // "Wear Map"; its heading goes on "<title>: <count noun> of <n> block units ..."
  const char* countNoun;    // "erase count"
  const char* countLegend;  // "Erase count", above the scale
  const char* badFile;
  const char* badTitle;     // "Bad Block Map"
};
// A drive's own pictures.
constexpr PictureKind kDrivePictures{kWearMapFile, "Wear Map", "erase count", "Erase count", kBadBlockMapFile,
                                     "Bad Block Map"};
// What changed between two saves: each unit's erase count growth, and the bad
// blocks that are new.
constexpr PictureKind kGrowthPictures{"Erase Count Growth.png", "Erase Count Growth", "growth",
                                      "Growth", "New Bad Blocks.png", "New Bad Blocks"};

// False where velmar was built without its drawing libraries (the Windows
// build): there the writers below only say so.
bool Available();

// Where the heat map lies in "Wear Map.png": one cell per column and pixel
// row of map.Raster(pixelRows), cellWidth x cellHeight pixels each.
struct MapGeometry {
  int width = 0, height = 0;
  int mapLeft = 0, mapTop = 0;
  int cellWidth = 0, cellHeight = 0;
  int pixelRows = 0;
};
MapGeometry WearMapGeometry(const wearmap::WearMap& map);

// Writes the two pictures of kind into folder. Returns what went wrong, one
// text per picture not written; empty when both were.
std::vector<std::string> WriteWearPictures(const wearmap::WearMap& map, const std::string& folder,
                                           const PictureKind& kind = kDrivePictures);

// A drive's two pictures, drawn from its records and written into folder;
// none when the records hold no erase counts (a drive that was not read).
std::vector<std::string> WriteDrivePictures(const records::DriveReport& report, const std::string& folder);

}  // namespace pictures
