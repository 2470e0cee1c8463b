/*
 * Runs the bad unit analysis of a drive into a record and lays that record out as fixed-width
 * text. ReadBadBlocks is the one function that reaches the drive; SummaryText and SectionBody work
 * from the record alone, so a record that is kept can be printed again later. BuildBadBlockTexts
 * chains the two for the tab and appends the section to the report.
 */
#include "reports/bad_block_report.h"

#include <algorithm>
#include <cstring>

#include "controller/bad_unit.h"
#include "controller/ssd_parameter.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "reports/report_files.h"

namespace badblockreport {

namespace {

const std::string kDashes = std::string(70, '-') + "\n";

// The counter columns: 0 early (system), 1 erase fail, 2 program fail,
// 3 ECC fail, 4 ECC over, 5 early (physical), 6 later (physical).
template <typename Counts>
std::string CountColumns(const Counts& at) {
  // Widened before the sum so that large counters cannot overflow an int. Erase 2, program 3, ECC
  // fail 1 and ECC over 4 give a Later of 10.
  const long long laterSystem = static_cast<long long>(at(1)) + at(2) + at(3) + at(4);
  // The arguments follow the printed headings, not the column numbers: physical early and later,
  // system early and later, then EccOver, ProgFail, EraseFail and EccFail.
  return StringPrintf("%6d%6d   %6d%6lld  %6d   %6d    %6d  %6d", at(5), at(6), at(0), laterSystem, at(4), at(2), at(1),
                      at(3));
}

const char* PlaneNote(uint8_t planes) {
  switch (planes) {
    case 2: return "(One BlockU equal to two NAND flash blocks)\n";
    case 4: return "(One BlockU equal to four NAND flash blocks)\n";
    default: return "";
  }
}

}  // namespace

bool ReadBadBlocks(const DriveContext& drive, uint8_t* buffer, records::BadBlocks& r) {
  // Cleared first so that a failed run leaves nothing of an earlier one. The planes are set before
  // the analysis because the heading of a failed summary still depends on them.
  r = records::BadBlocks{};
  r.planes = drive.flashSet.ucPlanes;
  std::memset(buffer, 0, kWorkBufferSize);
  BadUnitCounters counters;
  int32_t totals[BadUnitCounters::kColumns] = {};
  std::string analysis;
  if (!VP_SysGetBadUnit(drive, buffer, counters, totals, analysis, &r.findings)) {
    r.Fail("the bad block analysis failed: no signed code block, or a bad unit list could not be read");
    return false;
  }
  TracePrint("VP_SysGetBadUnit End\n");
  r.Read();
  r.channels = counters.Channels();
  r.ces = counters.Ces();
  r.counters.clear();
  // Stored flat by channel, then CE, then column. With 2 CEs and 7 columns, channel 1, CE 0,
  // column 3 is entry (1 * 2 + 0) * 7 + 3 = 17.
  for (int channel = 0; channel < counters.Channels(); ++channel)
    for (int ce = 0; ce < counters.Ces(); ++ce)
      for (int column = 0; column < BadUnitCounters::kColumns; ++column)
        r.counters.push_back(counters.At(channel, ce, column));
  std::copy(totals, totals + BadUnitCounters::kColumns, r.totals.begin());
  r.analysis = std::move(analysis);
  return true;
}

std::string SummaryText(const records::BadBlocks& r) {
  std::string summaryText = kDashes;
  summaryText += r.planes == 1 ? "    [Physical](Block)|             [System](Block)\n"
                               : "    [Physical](Block)|             [System](BlockU)\n";
  summaryText += "CH/CE   Early Later  | Early Later EccOver ProgFail EraseFail EccFail\n";
  summaryText += kDashes;
  if (!r.read) return summaryText;
  // Every CE of the drive gets its rows, as far as the counters reach.
  for (int ce = 0; ce < r.ces; ++ce) {
    // Rows run through the channels of one CE before the next CE, the other way round from the
    // storage order.
    for (int channel = 0; channel < r.channels; ++channel) {
      summaryText += StringPrintf("%02d/%02d  ", channel, ce);
      summaryText += CountColumns([&](int column) { return r.At(channel, ce, column); });
      summaryText += "\n";
    }
  }
  summaryText += kDashes;
  summaryText += "SUM    " + CountColumns([&](int column) { return r.totals[static_cast<size_t>(column)]; }) + "\n";
  summaryText += PlaneNote(r.planes);
  return summaryText;
}

std::string SectionBody(const records::BadBlocks& r) { return SummaryText(r) + "\r\n" + r.analysis; }

bool BuildBadBlockTexts(const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                        std::string& summaryText, std::string& detailText, records::BadBlocks* record) {
  records::BadBlocks own;
  // A caller that wants no record still needs one for the texts, so a local one takes its place.
  records::BadBlocks& r = record ? *record : own;
  const bool ran = ReadBadBlocks(drive, buffer, r);
  // The summary is appended while the detail text is replaced. Both happen after a failure too,
  // which leaves the headings and an empty detail.
  summaryText += SummaryText(r);
  detailText = r.analysis;
  if (ran) AppendReportSection(refresh, "Bad Block Info\n", SectionBody(r));
  return ran;
}

}  // namespace badblockreport
