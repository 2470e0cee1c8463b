#pragma once
// The bad block pass of the "Bad Block Info" tab: a fixed-width summary of
// the bad block counts per channel and CE with a SUM row, and the detailed
// text of the bad block analysis. It touches no control, so the worker can
// run it and hand the texts to the memos.

#include <cstdint>
#include <string>

#include "controller/drive_context.h"
#include "reports/report_files.h"
#include "reports/report_records.h"

namespace badblockreport {

// Runs the analysis of the drive with buffer (256 KiB, cleared here) and
// appends the summary lines, each ending "\n", to summaryText; detailText
// becomes the analysis text. In save mode appends the "Bad Block Info"
// section (the summary text, "\r\n", the detailed text) to the refresh's file.
// When the analysis fails the summary holds only its four heading lines,
// detailText is empty and nothing is saved. record, when given, receives the
// counters and findings the texts are made from. Returns whether it ran.
// The pass alone: runs the analysis with buffer (256 KiB, cleared here) into
// record. Returns whether it ran.
bool ReadBadBlocks(const DriveContext& drive, uint8_t* buffer, records::BadBlocks& record);
// The summary text of a pass: the four heading lines, and when it ran one
// line per channel and CE, the SUM row and the plane note, each ending "\n".
std::string SummaryText(const records::BadBlocks& record);
// The "Bad Block Info" section of a pass that ran: the summary, "\r\n", the
// detailed text.
std::string SectionBody(const records::BadBlocks& record);

bool BuildBadBlockTexts(const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                        std::string& summaryText, std::string& detailText, records::BadBlocks* record = nullptr);

}  // namespace badblockreport
