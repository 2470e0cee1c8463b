#pragma once
// The reports' texts taken back out of a saved system information file, for
// tests that check a picture against the report the file shows.

#include <string>
#include <string_view>

namespace testsupport {

// The "EraseCount" section and the two texts of the "Bad Block Info"
// section. The file's CR LF pairs are read back as the LF the reports wrote.
struct SavedReports {
  std::string eraseCount;
  std::string badBlockSummary;
  std::string badBlockDetail;
};
SavedReports ReadSavedReports(std::string_view fileBytes);

}  // namespace testsupport
