// A report document as compare reads it from a file a user names: any bytes.
// Reading must never crash nor take more than the document's own bounds; what
// it reads must write out as a document that reads back the same, and every
// consumer of the records (the wear map, the comparison and its pictures'
// records, the comparison's text and JSON) must take it.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "reports/drive_compare.h"
#include "reports/json/report_json.h"
#include "reports/wear_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem;
  const std::optional<reportjson::ReadDocument> document =
      reportjson::ReadReportDocument(std::string_view(reinterpret_cast<const char*>(data), size), problem);
  if (!document) {
    if (problem.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const std::string written = reportjson::ReportDocument(document->origin, document->Entries());
  const std::optional<reportjson::ReadDocument> again = reportjson::ReadReportDocument(written, problem);
  if (!again || reportjson::ReportDocument(again->origin, again->Entries()) != written) std::abort();
  const reportjson::Origin origin{"velmar-cli", "0", "2026-12-18T00:00:00Z"};
  for (const reportjson::ReadDrive& drive : document->drives) {
    const records::DriveReport& report = drive.report;
    (void)wearmap::WearMap::FromRecords(report.eraseCounts, report.badBlocks).Raster(64);
    const drivecompare::Comparison comparison = drivecompare::Compare(report, document->drives.back().report, {});
    const drivecompare::GrowthRecords growth = drivecompare::GrowthOf(report, document->drives.back().report, comparison);
    (void)wearmap::WearMap::FromRecords(growth.growth, growth.newBadBlocks).Raster(64);
    (void)drivecompare::ComparisonLines(comparison);
    (void)reportjson::CompareDocument(origin, {"a", "b"}, {"c", "d"}, comparison, {});
  }
  return 0;
}
