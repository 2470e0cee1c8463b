#include "tests/support/saved_sections.h"

namespace testsupport {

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

}  // namespace testsupport
