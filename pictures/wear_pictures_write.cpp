// The pictures of a drive, whichever backend draws them.
#include "foundation/trace.h"
#include "pictures/picture_drawing.h"

namespace pictures {

bool Available() { return true; }

std::vector<std::string> WriteWearPictures(const wearmap::WearMap& map, const std::string& folder,
                                           const PictureKind& kind) {
  std::vector<std::string> problems;
  // Both drawing methods share one signature and return an empty text on success. A failure is
  // traced and collected, and the loop goes on, so one picture can be written without the other.
  for (const auto& [name, draw] : {std::pair{kind.wearFile, &DrawWearMap}, std::pair{kind.badFile, &DrawBadBlockMap}}) {
    const std::string problem = draw(map, folder + "/" + name, kind);
    if (problem.empty()) continue;
    TracePrint("######### - %s\n", problem.c_str());
    problems.push_back(problem);
  }
  return problems;
}

}  // namespace pictures
