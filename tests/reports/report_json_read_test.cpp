// A report document read back gives the records it was written from: every
// JSON file a save pass writes, on every shipped scenario, is written again
// byte for byte from what was read, and the wear map made from those records
// is the one made from the saved texts. A document that is not one is
// refused with the place of its first problem.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reports/json/report_json.h"
#include "reports/wear_map.h"
#include "sim/scenario.h"
#include "tests/reliability/save_run.h"
#include "tests/support/saved_sections.h"

namespace {

using nlohmann::ordered_json;

// Fixed, so that the documents do not change with the time of the run.
const reportjson::Origin kOrigin{"velmar-cli", "0.1.0", "2026-12-18T06:00:00Z"};

// One scenario for the ReadBack tests. wearMaps is true unless a row says otherwise, and a false
// one is checked too: such a scenario must give no map at all.
struct ScenarioCase {
  const char* name;
  const char* file;  // null: the built-in machine
  bool wearMaps = true;  // whether a drive's erase counts are read
};

// GoogleTest finds this by its name and argument type, and prints the scenario's name instead of
// the struct's raw bytes.
void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.name; }

// The contents of a run's JSON reports, in the order of run.files. The suffix "_Report.json" has
// 12 characters, and the size is tested first because size() - 12 would wrap around for a shorter
// name.
std::vector<std::string> ReportFiles(const reliability::SaveRun& run) {
  std::vector<std::string> documents;
  for (const auto& [name, bytes] : run.files)
    if (name.size() > 12 && name.compare(name.size() - 12, 12, "_Report.json") == 0) documents.push_back(bytes);
  return documents;
}

class ReadBack : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(ReadBack, EveryDocumentIsWrittenAgainByteForByte) {
  const ScenarioCase& c = GetParam();
  // The path is built on the source folder, so the test does not depend on the directory it is
  // started from.
  sim::Machine machine = c.file ? sim::LoadScenarioFile(std::string(VELMAR_SOURCE_DIR "/") + c.file)
                                : sim::BuiltinMachine();
  const reliability::SaveRun run = reliability::RunSave(std::move(machine), nullptr, c.name, 0, &kOrigin);
  const std::vector<std::string> documents = ReportFiles(run);
  ASSERT_FALSE(documents.empty()) << run.messages;
  // Counts drives whose Identify data was read. Without it, documents holding only empty sections
  // would pass the comparison unnoticed.
  size_t read = 0;
  for (const std::string& written : documents) {
    std::string problem;
    const std::optional<reportjson::ReadDocument> document = reportjson::ReadReportDocument(written, problem);
    ASSERT_TRUE(document) << problem;
    const std::string again = reportjson::ReportDocument(document->origin, document->Entries());
    // Finds the first differing byte for the message. If one text is merely the start of the
    // other, the search ends at the shorter one's end, and substr at that position is still valid.
    const auto [first, _] = std::mismatch(again.begin(), again.end(), written.begin(), written.end());
    // Compared as a bool so that a failure prints 200 bytes from the difference on and not two
    // whole documents.
    EXPECT_TRUE(again == written) << "the document differs from byte " << first - again.begin() << ": "
                                  << again.substr(first - again.begin(), 200);
    for (const reportjson::ReadDrive& drive : document->drives) read += drive.report.identify.read ? 1 : 0;
  }
  EXPECT_GT(read, 0u) << "no drive of the scenario had its reports read";
}

// Sizes are checked with ASSERT before the loops index both maps by the sizes of a. An ASSERT
// leaves only this function, so the caller goes on to its next drive.
void ExpectSameMap(const wearmap::WearMap& a, const wearmap::WearMap& b) {
  ASSERT_EQ(a.Rows(), b.Rows());
  ASSERT_EQ(a.Columns(), b.Columns());
  EXPECT_EQ(a.Planes(), b.Planes());
  for (int m = 0; m < a.Columns(); ++m) {
    EXPECT_EQ(a.ColumnChannel(m), b.ColumnChannel(m));
    EXPECT_EQ(a.ColumnCe(m), b.ColumnCe(m));
  }
  for (int u = 0; u < a.Rows(); ++u)
    for (int m = 0; m < a.Columns(); ++m) {
      // ASSERT stops at the first differing cell, where EXPECT could print a line for each cell of
      // a large map.
      ASSERT_EQ(a.Kind(u, m), b.Kind(u, m)) << "unit " << u << " column " << m;
      ASSERT_EQ(a.Count(u, m), b.Count(u, m)) << "unit " << u << " column " << m;
    }
  EXPECT_EQ(a.Minimum(), b.Minimum());
  EXPECT_EQ(a.Maximum(), b.Maximum());
  EXPECT_EQ(a.Average(), b.Average());
  EXPECT_EQ(a.CountedCells(), b.CountedCells());
  EXPECT_EQ(a.LaterBadCells(), b.LaterBadCells());
  EXPECT_EQ(a.NoCountCells(), b.NoCountCells());
  EXPECT_EQ(a.DroppedMarks(), b.DroppedMarks());
  ASSERT_EQ(a.Lanes().size(), b.Lanes().size());
  for (size_t l = 0; l < a.Lanes().size(); ++l) {
    const wearmap::Lane &x = a.Lanes()[l], &y = b.Lanes()[l];
    EXPECT_EQ(x.channel, y.channel);
    EXPECT_EQ(x.ce, y.ce);
    // Marks are compared position by position, so their order within a lane must agree as well.
    ASSERT_EQ(x.marks.size(), y.marks.size()) << "lane " << l;
    for (size_t k = 0; k < x.marks.size(); ++k) {
      EXPECT_EQ(x.marks[k].unit, y.marks[k].unit);
      EXPECT_EQ(x.marks[k].kind, y.marks[k].kind);
      EXPECT_EQ(x.marks[k].plane, y.marks[k].plane);
    }
  }
}

TEST_P(ReadBack, TheWearMapOfTheRecordsIsTheWearMapOfTheTexts) {
  const ScenarioCase& c = GetParam();
  sim::Machine machine = c.file ? sim::LoadScenarioFile(std::string(VELMAR_SOURCE_DIR "/") + c.file)
                                : sim::BuiltinMachine();
  const reliability::SaveRun run = reliability::RunSave(std::move(machine), nullptr, c.name, 0, &kOrigin);
  size_t maps = 0;
  for (const auto& [name, bytes] : run.files) {
    if (name.find("_Report.json") == std::string::npos) continue;
    // The folder name keeps its slash, so the prefix test below cannot match a longer folder name
    // that begins the same way.
    const std::string folder = name.substr(0, name.find('/') + 1);
    std::string systemInfo;
    for (const auto& [other, text] : run.files)
      if (other.rfind(folder, 0) == 0 && other.find("_SystemInfo.txt") != std::string::npos) systemInfo = text;
    SCOPED_TRACE(folder);
    std::string problem;
    const std::optional<reportjson::ReadDocument> document = reportjson::ReadReportDocument(bytes, problem);
    ASSERT_TRUE(document) << problem;
    const records::DriveReport& report = document->drives.at(0).report;
    const testsupport::SavedReports texts = testsupport::ReadSavedReports(systemInfo);
    // The second way to the same map: parsed from the printed text of the erase count and bad
    // block sections, where the other map takes the numbers from the JSON records.
    const wearmap::WearMap fromTexts =
        wearmap::WearMap::Build(texts.eraseCount, texts.badBlockSummary, texts.badBlockDetail);
    ExpectSameMap(wearmap::WearMap::FromRecords(report.eraseCounts, report.badBlocks), fromTexts);
    // Two empty maps also compare equal, so the maps with content are counted to show that the
    // comparison had something to work on.
    maps += fromTexts.Empty() ? 0 : 1;
  }
  // Compares two yes-or-no answers, so it fails both when maps are missing and when a scenario
  // expected to have none gives one.
  EXPECT_EQ(maps > 0, c.wearMaps) << maps << " drives of the scenario have a wear map";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ReadBack,
                         ::testing::Values(ScenarioCase{"builtin", nullptr},
                                           ScenarioCase{"scan16", "bench/scenarios/scan16.json"},
                                           ScenarioCase{"hostile", "tests/fixtures/hostile_texts.json"},
                                           ScenarioCase{"failing", "tests/fixtures/failing_sections.json", false},
                                           ScenarioCase{"large", "bench/scenarios/large_drive.json"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One drive of the built-in machine as a save pass wrote it.
const ordered_json& BuiltinDocument() {
  // Static, so the save pass runs once however often the document is asked for.
  static const ordered_json document = [] {
    const reliability::SaveRun run = reliability::RunSave(sim::BuiltinMachine(), nullptr, "builtin", 0, &kOrigin);
    for (const std::string& written : ReportFiles(run)) {
      ordered_json j = ordered_json::parse(written);
      // Takes the first drive whose erase counts were read, because several cases below edit those
      // counts. If there is none, the result is a null value, which the is_object check at the
      // start of the test catches.
      if (j["drives"][0]["sections"]["eraseCounts"].contains("counts")) return j;
    }
    return ordered_json();
  }();
  return document;
}

TEST(ReadBack, ADocumentThatIsNotOneIsRefusedNamingThePlace) {
  ASSERT_TRUE(BuiltinDocument().is_object());
  // Each row damages a good document in one spot and names the path the reader must report. The
  // functions capture nothing, so they convert to plain function pointers. Several values lie just
  // past a limit, such as 256 for criticalWarning, which is a single byte in the SMART log.
  struct Case {
    const char* name;
    void (*change)(ordered_json&);
    const char* place;  // what the problem names
  } cases[] = {
      {"a key missing", [](ordered_json& j) { j["drives"][0].erase("serial"); }, "drives[0]: no \"serial\""},
      {"a number past its field",
       [](ordered_json& j) { j["drives"][0]["sections"]["smart"]["criticalWarning"] = 256; },
       "drives[0].sections.smart.criticalWarning"},
      {"a negative count", [](ordered_json& j) { j["drives"][0]["sections"]["flashInfo"]["planes"] = -1; },
       "drives[0].sections.flashInfo.planes"},
      {"a counter past 128 bits",
       [](ordered_json& j) {
         // This is 2^128, one more than 128 bits can hold. It is given as text because it is far
         // too large for the JSON library's integers.
         j["drives"][0]["sections"]["smart"]["powerOnHours"] = "340282366920938463463374607431768211456";
       },
       "drives[0].sections.smart.powerOnHours"},
      {"text where a number goes",
       [](ordered_json& j) { j["drives"][0]["sections"]["smart"]["powerCycles"] = "12x"; },
       "drives[0].sections.smart.powerCycles"},
      {"bad hex", [](ordered_json& j) { j["drives"][0]["sections"]["deviceInfo"]["fguid"] = "ZZ"; },
       "drives[0].sections.deviceInfo.fguid"},
      {"more units than a drive has",
       [](ordered_json& j) { j["drives"][0]["sections"]["eraseCounts"]["units"] = 1 << 20; },
       "drives[0].sections.eraseCounts.units"},
      {"a row short of its columns",
       [](ordered_json& j) { j["drives"][0]["sections"]["eraseCounts"]["counts"][0].erase(0); },
       "drives[0].sections.eraseCounts.counts[0]"},
      {"a mark outside the table",
       [](ordered_json& j) { j["drives"][0]["sections"]["eraseCounts"]["marked"].push_back({0, 4096}); },
       "drives[0].sections.eraseCounts.marked"},
      {"an attribute entry past the table",
       [](ordered_json& j) { j["drives"][0]["sections"]["vendorSmart"]["attributes"][0]["entry"] = 19; },
       "drives[0].sections.vendorSmart.attributes.entry"},
      {"a bridge velmar does not know", [](ordered_json& j) { j["drives"][0]["bridge"] = "X"; },
       "drives[0].bridge"},
      {"bad-block rows out of order",
       [](ordered_json& j) {
         // A reference, so the swap changes the document itself. Both rows stay valid on their
         // own; only their order is wrong, and that alone must be refused.
         auto& rows = j["drives"][0]["sections"]["badBlocks"]["rows"];
         std::swap(rows[0], rows[1]);
       },
       "drives[0].sections.badBlocks.rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so changes do not add up and the shared document stays whole.
    ordered_json changed = BuiltinDocument();
    c.change(changed);
    std::string problem;
    EXPECT_FALSE(reportjson::ReadReportDocument(changed.dump(), problem));
    // Only the place is looked for, which leaves the rest of the message free to change.
    EXPECT_NE(problem.find(c.place), std::string::npos) << problem;
  }
  // Texts that fail before any field is looked at: nothing, an object broken off, valid JSON of
  // the wrong kind, and a real document cut after 2000 bytes. Here it is enough that some problem
  // is named.
  for (const std::string& text : {std::string(), std::string("{\"program\":"), std::string("[]"),
                                 BuiltinDocument().dump().substr(0, 2000)}) {
    std::string problem;
    EXPECT_FALSE(reportjson::ReadReportDocument(text, problem));
    EXPECT_FALSE(problem.empty());
  }
}

}  // namespace
