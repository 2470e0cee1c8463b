/*
 * Compares the JSON reports of two saves and prints what differs, as text or as one JSON document,
 * and draws pictures if asked. Load turns what the user named (a folder, a file or a history name)
 * into report text, and Parse turns that text into a Save holding exactly one drive.
 * RunCompareCommand takes that drive from each side, refuses a pair whose serial numbers differ
 * unless told otherwise, and builds every output from one Comparison. Whatever refuses an input
 * has already said why on standard error, so the callers only pass the empty result on.
 */
#include "app/compare_command.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/file_path.h"
#include "pictures/wear_pictures.h"
#include "reports/json/report_json.h"
#include "reports/wear_map.h"

namespace fs = std::filesystem;

namespace {

// Larger than the report of the largest drive by far; a file past it is not one.
constexpr uintmax_t kMaxReportBytes = 256u << 20;

// One side of the comparison. file is what the output shows as Old or New: the report found inside
// a folder, or the history's name for a save that came from there.
struct Save {
  fs::path file;
  reportjson::ReadDocument document;
};

// A save's JSON report as text, read into its document; none with why on
// standard error.
std::optional<Save> Parse(const fs::path& file, const std::string& name, const std::string& text) {
  std::string problem;
  std::optional<reportjson::ReadDocument> document = reportjson::ReadReportDocument(text, problem);
  if (!document) {
    std::fprintf(stderr, "velmar-cli: %s: not a velmar report: %s\n", name.c_str(), problem.c_str());
    return std::nullopt;
  }
  // An empty report is refused as well; RunCompareCommand relies on this when it takes
  // drives.front().
  if (document->drives.size() != 1) {
    std::fprintf(stderr, "velmar-cli: %s: holds %zu drives; compare takes one drive's folder or report\n", name.c_str(),
                 document->drives.size());
    return std::nullopt;
  }
  return Save{file, std::move(*document)};
}

// The save at path, or none with why on standard error. A name that is no
// file and holds '@' is a save in the history, when lookup is given.
std::optional<Save> Load(const fs::path& path, const HistoryLookup* lookup) {
  // Names the path as the user gave it, even once file points at a report inside that folder.
  const auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "velmar-cli: %s: %s\n", Utf8FromPath(path).c_str(), why.c_str());
    return std::nullopt;
  };
  std::error_code error;
  fs::path file = path;
  if (fs::is_directory(path, error)) {
    std::vector<fs::path> reports;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
      const std::string name = Utf8FromPath(entry.path().filename());
      // "_Report.json" has 12 characters, and the name must be longer: "A_Report.json" has 13, so
      // its tail is compared from position 1.
      if (name.size() > 12 && name.compare(name.size() - 12, 12, "_Report.json") == 0) reports.push_back(entry.path());
    }
    // Comes before the empty check: a folder that cannot be opened also yields no reports, and
    // would otherwise be told as one without JSON.
    if (error) return refuse("cannot be read (" + error.message() + ")");
    if (reports.empty()) return refuse("holds no JSON report; save the drive with save --json to compare it");
    // Directory order is unspecified, so taking the first of several could compare a different
    // report from run to run.
    if (reports.size() > 1) return refuse("holds " + std::to_string(reports.size()) + " JSON reports; name the one to compare");
    file = reports.front();
  } else if (!fs::exists(path, error)) {
    const std::string spec = Utf8FromPath(path);
    // Reached when nothing exists at the path, so a real file with '@' in its name wins over the
    // history.
    if (lookup && spec.find('@') != std::string::npos) {
      HistorySave save;
      if (!(*lookup)(spec, save)) return std::nullopt;
      return Parse(PathFromUtf8(save.name), save.name, save.document);
    }
    return refuse("does not exist");
  }
  // The size is checked before reading, so an oversized file is never loaded into memory; the
  // limit is 256 << 20 = 268435456 bytes.
  const uintmax_t size = fs::file_size(file, error);
  if (error) return refuse("cannot be read (" + error.message() + ")");
  if (size > kMaxReportBytes) return refuse("is larger than any report velmar writes");
  std::ifstream stream(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // A failed open sets the fail state without end of file and leaves text empty; it is told here
  // rather than as a parse problem.
  if (!stream && !stream.eof()) return refuse("cannot be read");
  return Parse(file, Utf8FromPath(path), text);
}

}  // namespace

int RunCompareCommand(std::FILE* out, const fs::path& oldSave, const fs::path& newSave, bool anyDrive,
                      const drivecompare::Thresholds& thresholds, const reportjson::Origin* json,
                      const fs::path* pictures, const HistoryLookup* lookup) {
  // Checked before either save is loaded, so an unusable picture request ends the command with
  // nothing printed to out.
  if (pictures) {
    std::error_code error;
    if (!pictures::Available()) {
      std::fprintf(stderr, "velmar-cli: this build of velmar cannot draw pictures\n");
      return 2;
    }
    if (!fs::is_directory(*pictures, error)) {
      std::fprintf(stderr, "velmar-cli: %s: not a folder that exists\n", Utf8FromPath(*pictures).c_str());
      return 2;
    }
  }
  const std::optional<Save> before = Load(oldSave, lookup);
  // The new save is not loaded once the old one is refused, so one run complains about one input.
  const std::optional<Save> after = before ? Load(newSave, lookup) : std::nullopt;
  if (!before || !after) return 2;
  // a and b refer into before and after, which must stay alive while they are used.
  const records::DriveReport& a = before->document.drives.front().report;
  const records::DriveReport& b = after->document.drives.front().report;
  const std::string serialBefore = drivecompare::SerialOf(a), serialAfter = drivecompare::SerialOf(b);
  if (serialBefore != serialAfter && !anyDrive) {
    std::fprintf(stderr,
                 "velmar-cli: the saves are of two drives (serial numbers \"%s\" and \"%s\"); "
                 "give --any-drive to compare them all the same\n",
                 serialBefore.c_str(), serialAfter.c_str());
    return 2;
  }
  const drivecompare::Comparison comparison = drivecompare::Compare(a, b, thresholds);
  int status = comparison.signals.empty() ? 0 : 1;
  if (pictures) {
    const drivecompare::GrowthRecords growth = drivecompare::GrowthOf(a, b, comparison);
    const wearmap::WearMap map = wearmap::WearMap::FromRecords(growth.growth, growth.newBadBlocks);
    // A picture that fails raises the status to 2, over the 0 or 1 from the signals, but the
    // comparison is still printed below.
    for (const std::string& problem : pictures::WriteWearPictures(map, Utf8FromPath(*pictures), pictures::kGrowthPictures)) {
      std::fprintf(stderr, "velmar-cli: %s\n", problem.c_str());
      status = 2;
    }
  }
  if (json) {
    const std::string document =
        reportjson::CompareDocument(*json, {Utf8FromPath(before->file), before->document.origin.startedAt},
                                    {Utf8FromPath(after->file), after->document.origin.startedAt}, comparison, thresholds);
    std::fputs(document.c_str(), out);
    return status;
  }
  if (serialBefore == serialAfter) std::fprintf(out, "Drive %s\n", serialAfter.c_str());
  else std::fprintf(out, "Drives %s and %s\n", serialBefore.c_str(), serialAfter.c_str());
  std::fprintf(out, "Old: %s (started %s)\n", Utf8FromPath(before->file).c_str(), before->document.origin.startedAt.c_str());
  std::fprintf(out, "New: %s (started %s)\n", Utf8FromPath(after->file).c_str(), after->document.origin.startedAt.c_str());
  for (const std::string& line : drivecompare::ComparisonLines(comparison)) std::fprintf(out, "%s\n", line.c_str());
  return status;
}
