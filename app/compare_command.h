#pragma once
// velmar-cli compare: what changed on a drive between two saves.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "reports/drive_compare.h"
#include "reports/json/report_json.h"

// Compares the drive of the old save with that of the new one and prints the
// changes section by section. Each save is a drive folder saved with --json
// (its "_Report.json" file is read) or such a JSON file itself. Two different
// drives (serial numbers) are refused unless anyDrive. 0 when nothing signals
// wear or damage beyond the thresholds, 1 when something does, 2 when an input
// cannot be read or is refused (standard error says why). With json, one JSON
// document from that origin instead of the text. With pictures, a folder
// that exists: the growth of each unit's erase count drawn as the wear map
// ("Erase Count Growth.png") and the new bad blocks as the bad block map
// ("New Bad Blocks.png") are written into it (status 2 when they cannot be).
// A save in the history, found by its name "SERIAL@TIME": its JSON report
// and the name messages give it.
struct HistorySave {
  std::string name;
  std::string document;
};
// True with the save found; false when there is none or the history cannot
// be read (standard error then says why).
using HistoryLookup = std::function<bool(const std::string& spec, HistorySave& save)>;

// With lookup, a save that names no file and holds '@' is looked up in the
// history.
int RunCompareCommand(std::FILE* out, const std::filesystem::path& oldSave, const std::filesystem::path& newSave,
                      bool anyDrive, const drivecompare::Thresholds& thresholds,
                      const reportjson::Origin* json = nullptr, const std::filesystem::path* pictures = nullptr,
                      const HistoryLookup* lookup = nullptr);
