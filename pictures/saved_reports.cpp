// Reading the reports back out of a saved system information file, and the
// picture pass over a saved drive: the same on every platform.
#include <fstream>
#include <iterator>

#include "foundation/file_path.h"
#include "foundation/trace.h"
#include "pictures/wear_pictures.h"

namespace pictures {

namespace {

const std::string kDashLine = std::string(90, '-') + "\n";

// The body of the section with this title: up to the next section's frame or
// the end of the text.
std::string_view SectionBody(std::string_view text, std::string_view title) {
  const std::string head = kDashLine + std::string(title) + kDashLine;
  const size_t at = text.find(head);
  if (at == std::string_view::npos) return {};
  std::string_view body = text.substr(at + head.size());
  return body.substr(0, body.find("\r\n" + kDashLine));
}

}  // namespace

SavedReports ReadSavedReports(std::string_view fileBytes) {
  // The text stream wrote every LF as CR LF.
  std::string text;
  text.reserve(fileBytes.size());
  for (size_t i = 0; i < fileBytes.size(); ++i)
    if (!(fileBytes[i] == '\r' && i + 1 < fileBytes.size() && fileBytes[i + 1] == '\n')) text += fileBytes[i];

  SavedReports reports;
  reports.eraseCount = SectionBody(text, "EraseCount\n");
  // The summary's lines end in LF alone; "\r\n" parts it from the detail.
  const std::string_view badBlocks = SectionBody(text, "Bad Block Info\n");
  const size_t split = badBlocks.find("\r\n");
  reports.badBlockSummary = badBlocks.substr(0, split);
  if (split != std::string_view::npos) reports.badBlockDetail = badBlocks.substr(split + 2);
  return reports;
}

std::vector<std::string> WriteSavedDrivePictures(const std::string& systemInfoFile) {
  std::ifstream in(PathFromUtf8(systemInfoFile), std::ios::binary);
  if (!in) return {"cannot read " + systemInfoFile};
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const SavedReports reports = ReadSavedReports(bytes);
  const wearmap::WearMap map =
      wearmap::WearMap::Build(reports.eraseCount, reports.badBlockSummary, reports.badBlockDetail);
  // A drive whose reports were not read (a loader drive's empty files) gets
  // no pictures rather than empty ones.
  if (map.Empty()) {
    TracePrint("######### - no erase counts in %s: no pictures\n", systemInfoFile.c_str());
    return {};
  }
  const size_t slash = systemInfoFile.find_last_of("/\\");
  return WriteWearPictures(map, slash == std::string::npos ? "." : systemInfoFile.substr(0, slash));
}

}  // namespace pictures
