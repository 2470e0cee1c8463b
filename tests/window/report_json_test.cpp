// The JSON documents: drive texts keep every byte, counters beyond 2^53 stay
// exact, a section that failed holds only its error, and the erase count
// table's text and JSON come from the same record.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "window/main_form_layout.h"
#include "reports/device_info.h"
#include "window/erase_count_tab.h"
#include "window/ssd_tab.h"
#include "reports/json/report_json.h"

namespace {

using nlohmann::json;

const reportjson::Origin kOrigin{"velmar-cli", "0.1.0", "2026-12-16T20:00:00Z"};

json ScanOf(const std::string& model) {
  reportjson::ListedDrive drive;
  drive.model = model;
  return json::parse(reportjson::ScanDocument(kOrigin, {drive}))["devices"][0];
}

TEST(ReportJson, DriveTextsKeepEveryByte) {
  const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;  // what the text field reads
    bool hex;          // whether the bytes come in hex beside it
  } cases[] = {
      {"control bytes", std::string("A\x01\x1b[2J\t\r\n\x7f\"\\", 12), std::string("A\x01\x1b[2J\t\r\n\x7f\"\\", 12), false},
      {"a zero byte", std::string("A\0B", 3), std::string("A\0B", 3), false},
      {"UTF-8", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", false},
      {"a lone byte", "A\xFF" "B", "A" + kBad + "B", true},
      {"overlong", "\xC0\xAF", kBad + kBad, true},
      {"surrogate", "\xED\xA0\x80", kBad + kBad + kBad, true},
      {"cut short", "AB\xE2\x82", "AB" + kBad + kBad, true},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json row = ScanOf(c.bytes);
    EXPECT_EQ(row["model"], c.text);
    if (!c.hex) {
      EXPECT_FALSE(row.contains("modelHex"));
      continue;
    }
    std::string hex;
    for (unsigned char b : c.bytes) hex += "0123456789ABCDEF"[b >> 4], hex += "0123456789ABCDEF"[b & 15];
    EXPECT_EQ(row["modelHex"], hex);
  }
}

TEST(ReportJson, CountersBeyondTwoToTheFiftyThreeStayExact) {
  struct Case {
    uint64_t low, high;
    const char* decimal;
  } cases[] = {
      {0, 0, "0"},
      {(uint64_t{1} << 53) + 1, 0, "9007199254740993"},
      {~uint64_t{0}, 0, "18446744073709551615"},
      {0, 1, "18446744073709551616"},
      {~uint64_t{0}, ~uint64_t{0}, "340282366920938463463374607431768211455"},
  };
  for (const Case& c : cases) EXPECT_EQ(reportjson::Decimal128(c.low, c.high), c.decimal);

  records::DriveReport report;
  report.smart.Read();
  report.smart.powerOnHours = {(uint64_t{1} << 53) + 1, 0};
  report.smart.compositeKelvin = 305;
  reportjson::DriveEntry entry;
  entry.report = &report;
  const json smart = json::parse(reportjson::ReportDocument(kOrigin, {entry}))["drives"][0]["sections"]["smart"];
  EXPECT_EQ(smart["powerOnHours"], "9007199254740993");
  EXPECT_EQ(smart["compositeTemperature"], json::parse(R"({"kelvin":305,"celsius":31.85})"));
}

TEST(ReportJson, ASectionThatFailedHoldsOnlyItsError) {
  records::DriveReport report;
  report.identify.Read();
  report.smart.Fail("the SMART / health log (02h) could not be read");
  report.failedCommands = {"Get Log Page 02h"};
  reportjson::DriveEntry entry;
  entry.report = &report;
  entry.failed = true;
  const json drive = json::parse(reportjson::ReportDocument(kOrigin, {entry}))["drives"][0];
  EXPECT_EQ(drive["status"], "failed");
  EXPECT_EQ(drive["failedCommands"], json::parse(R"(["Get Log Page 02h"])"));
  EXPECT_EQ(drive["sections"]["smart"], json::parse(R"({"error":"the SMART / health log (02h) could not be read"})"));
  EXPECT_TRUE(drive["sections"]["deviceInfo"].contains("pciVendorId"));
  // Sections the refresh never reached say so and carry nothing else.
  EXPECT_EQ(drive["sections"]["eraseCounts"], json::parse(R"({"error":"not read"})"));

  // A drive without records: every section an error.
  entry.report = nullptr;
  const json none = json::parse(reportjson::ReportDocument(kOrigin, {entry}))["drives"][0]["sections"];
  ASSERT_EQ(none.size(), 10u);
  for (const auto& [name, section] : none.items()) EXPECT_EQ(section.size(), 1u) << name;
}

TEST(ReportJson, EraseCountTextAndJsonComeFromOneRecord) {
  records::EraseCounts table;
  table.Read();
  table.channels = 2;
  table.columns = 4;
  table.units = 3;
  table.repliedUnits = 2;
  table.counts = {5, records::EraseCounts::kNoCount, 4294967294u};
  table.marks.assign(12, 0);
  table.marks[2 * 4 + 1] = 1;  // unit 2, channel 1 of CE 0

  ui::MainFormLayout form;
  FillEraseCountMemo(form.EraseCountMemo, table);
  EXPECT_EQ(form.EraseCountMemo.Lines(), (std::vector<std::string>{
                                             "CH/CE\t[0]/[0]\t[1]/[0]\t[0]/[1]\t[1]/[1]\t",
                                             "0000\t5\t5\t5\t5\t",
                                             "0001\tX\tX\tX\tX\t",
                                             "0002\t4294967294\t[4294967294]\t4294967294\t4294967294\t",
                                         }));

  records::DriveReport report;
  report.eraseCounts = table;
  reportjson::DriveEntry entry;
  entry.report = &report;
  const json erase = json::parse(reportjson::ReportDocument(kOrigin, {entry}))["drives"][0]["sections"]["eraseCounts"];
  EXPECT_EQ(erase["counts"], json::parse("[[5,5,5,5],[null,null,null,null],[4294967294,4294967294,4294967294,4294967294]]"));
  EXPECT_EQ(erase["marked"], json::parse("[[2,1]]"));
  EXPECT_EQ(erase["columns"][3], json::parse(R"({"channel":1,"ce":1})"));
  EXPECT_EQ(erase["repliedUnits"], 2);
}

}  // namespace

namespace {

// The capacity has one formula: the list's cell, the SSD report's line, the
// scan document and the report document all say what the text "%.2f" says,
// ties included (998506496 sectors are 476.125 GiB, shown 476.12).
TEST(ReportJson, CapacityIsTheNumberTheTextShows) {
  struct Case {
    uint64_t sectors;
    const char* text;
  } cases[] = {
      {0, "0.00"},
      {1, "0.00"},
      {998506496, "476.12"},   // a tie: %.2f rounds it to even
      {1000215216, "476.94"},  // a 512 GB drive
      {2000409264, "953.87"},
      {500118192, "238.47"},
      {998508544, "476.13"},  // 476.125977
      {2097152, "1.00"},
      {3145728 + 10485, "1.50"},  // 1.504999...
      {786432, "0.38"},           // 0.375, a tie rounded to even upwards
      {1310720, "0.62"},          // 0.625, a tie rounded to even downwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sectors);
    const double shown = std::stod(c.text);
    EXPECT_EQ(CapacityText(c.sectors), c.text);
    EXPECT_EQ(CapacityGiB(c.sectors), shown);
    // The list's cell, from Identify Namespace.
    uint8_t identifyNamespace[4096] = {};
    for (int i = 0; i < 8; ++i) identifyNamespace[i] = static_cast<uint8_t>(c.sectors >> (8 * i));
    EXPECT_EQ(CapacityCell(identifyNamespace), c.text);
    // The SSD report's line.
    records::DriveReport report;
    report.settings.Read();
    report.settings.identifyNamespace.Read();
    report.settings.identifyNamespace.nsze = c.sectors;
    ui::MainFormLayout form;
    ui::Memo& memo = form.SSDSettingMemo;
    ssdreport::AddSettingLines(memo, report.settings);
    EXPECT_NE(std::find(memo.Lines().begin(), memo.Lines().end(), std::string("Capacity : ") + c.text + " GBytes"),
              memo.Lines().end());
    // The report document's setting and the scan document's row.
    reportjson::DriveEntry entry;
    entry.report = &report;
    const json settings =
        json::parse(reportjson::ReportDocument(kOrigin, {entry}))["drives"][0]["sections"]["ssdSettings"];
    EXPECT_EQ(settings["identifyNamespace"]["capacityGiB"].get<double>(), shown);
    reportjson::ListedDrive drive;
    drive.sectors = c.sectors;
    EXPECT_EQ(json::parse(reportjson::ScanDocument(kOrigin, {drive}))["devices"][0]["capacityGiB"].get<double>(), shown);
  }
  // A drive whose size was not read has no capacity.
  EXPECT_TRUE(json::parse(reportjson::ScanDocument(kOrigin, {reportjson::ListedDrive{}}))["devices"][0]["capacityGiB"].is_null());
}

}  // namespace
