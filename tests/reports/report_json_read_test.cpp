// A report document read back gives the records it was written from: every
// JSON file a save pass writes, on every shipped scenario, is written again
// byte for byte from what was read. A document that is not one is refused
// with the place of its first problem.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reports/json/report_json.h"
#include "sim/scenario.h"
#include "tests/reliability/save_run.h"

namespace {

using nlohmann::ordered_json;

const reportjson::Origin kOrigin{"velmar-cli", "0.1.0", "2026-12-18T06:00:00Z"};

struct ScenarioCase {
  const char* name;
  const char* file;  // null: the built-in machine
};

void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> ReportFiles(const reliability::SaveRun& run) {
  std::vector<std::string> documents;
  for (const auto& [name, bytes] : run.files)
    if (name.size() > 12 && name.compare(name.size() - 12, 12, "_Report.json") == 0) documents.push_back(bytes);
  return documents;
}

class ReadBack : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(ReadBack, EveryDocumentIsWrittenAgainByteForByte) {
  const ScenarioCase& c = GetParam();
  sim::Machine machine = c.file ? sim::LoadScenarioFile(std::string(VELMAR_SOURCE_DIR "/") + c.file)
                                : sim::BuiltinMachine();
  const reliability::SaveRun run = reliability::RunSave(std::move(machine), nullptr, c.name, 0, &kOrigin);
  const std::vector<std::string> documents = ReportFiles(run);
  ASSERT_FALSE(documents.empty()) << run.messages;
  size_t read = 0;
  for (const std::string& written : documents) {
    std::string problem;
    const std::optional<reportjson::ReadDocument> document = reportjson::ReadReportDocument(written, problem);
    ASSERT_TRUE(document) << problem;
    const std::string again = reportjson::ReportDocument(document->origin, document->Entries());
    const auto [first, _] = std::mismatch(again.begin(), again.end(), written.begin(), written.end());
    EXPECT_TRUE(again == written) << "the document differs from byte " << first - again.begin() << ": "
                                  << again.substr(first - again.begin(), 200);
    for (const reportjson::ReadDrive& drive : document->drives) read += drive.report.identify.read ? 1 : 0;
  }
  EXPECT_GT(read, 0u) << "no drive of the scenario had its reports read";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ReadBack,
                         ::testing::Values(ScenarioCase{"builtin", nullptr},
                                           ScenarioCase{"scan16", "bench/scenarios/scan16.json"},
                                           ScenarioCase{"hostile", "tests/fixtures/hostile_texts.json"},
                                           ScenarioCase{"failing", "tests/fixtures/failing_sections.json"},
                                           ScenarioCase{"large", "bench/scenarios/large_drive.json"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One drive of the built-in machine as a save pass wrote it.
const ordered_json& BuiltinDocument() {
  static const ordered_json document = [] {
    const reliability::SaveRun run = reliability::RunSave(sim::BuiltinMachine(), nullptr, "builtin", 0, &kOrigin);
    for (const std::string& written : ReportFiles(run)) {
      ordered_json j = ordered_json::parse(written);
      if (j["drives"][0]["sections"]["eraseCounts"].contains("counts")) return j;
    }
    return ordered_json();
  }();
  return document;
}

TEST(ReadBack, ADocumentThatIsNotOneIsRefusedNamingThePlace) {
  ASSERT_TRUE(BuiltinDocument().is_object());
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
         auto& rows = j["drives"][0]["sections"]["badBlocks"]["rows"];
         std::swap(rows[0], rows[1]);
       },
       "drives[0].sections.badBlocks.rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json changed = BuiltinDocument();
    c.change(changed);
    std::string problem;
    EXPECT_FALSE(reportjson::ReadReportDocument(changed.dump(), problem));
    EXPECT_NE(problem.find(c.place), std::string::npos) << problem;
  }
  for (const std::string& text : {std::string(), std::string("{\"program\":"), std::string("[]"),
                                 BuiltinDocument().dump().substr(0, 2000)}) {
    std::string problem;
    EXPECT_FALSE(reportjson::ReadReportDocument(text, problem));
    EXPECT_FALSE(problem.empty());
  }
}

}  // namespace
