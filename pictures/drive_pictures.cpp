// A drive's pictures drawn from its records: the same on every platform.
#include "foundation/trace.h"
#include "pictures/wear_pictures.h"

namespace pictures {

std::vector<std::string> WriteDrivePictures(const records::DriveReport& report, const std::string& folder) {
  if (folder.empty()) return {"no folder to draw the pictures into"};
  const wearmap::WearMap map = wearmap::WearMap::FromRecords(report.eraseCounts, report.badBlocks);
  // A drive whose reports were not read (a loader drive) gets no pictures
  // rather than empty ones.
  if (map.Empty()) {
    TracePrint("######### - no erase counts for %s: no pictures\n", folder.c_str());
    return {};
  }
  return WriteWearPictures(map, folder);
}

}  // namespace pictures
