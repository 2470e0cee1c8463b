#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/bad_unit.h"
#include "controller/geometry.h"
#include "foundation/registry.h"
#include "foundation/trace.h"
#include "tests/controller/controller_fixture.h"

namespace {

using controllertest::kInstance;
using controllertest::VendorDrive;
using controllertest::WorkBuffer;

const char* const kLegend =
    "ErrType 1 (Early Bad)\r\nErrType 2 (ECC Refresh)\r\nErrType 3 (ECC Over)\r\nErrType 4 (ECC Fail)\r\n"
    "ErrType 5 (Prog Fail)\r\nErrType 6 (Erase Fail)\r\n";
const char* const kPhysicalHeading = "----------------------------------------\r\nPhysical Bad Block\r\n";
const char* const kLaterHeading = "----------------------------------------\r\nLater Bad\r\n";

std::function<void(sim::VendorDescription&)> Geometry(uint8_t planes, uint8_t channels, uint8_t banks, uint8_t dies,
                                                      const std::function<void(sim::VendorDescription&)>& more = {}) {
  return [=](sim::VendorDescription& vendor) {
    vendor.flash.planes = planes;
    vendor.flash.channels = channels;
    vendor.flash.banks = banks;
    vendor.flash.diesPerCe = dies;
    if (more) more(vendor);
  };
}

sim::BadUnitEntry Entry(uint8_t ce, uint16_t unit, uint16_t code, std::vector<uint8_t> channels, uint8_t count) {
  uint32_t mask = 0;
  for (uint8_t c : channels) mask |= (uint32_t{1} << c) << (count * ce % 32);
  return sim::BadUnitEntry{ce, unit, code, mask};
}

struct Analysis {
  bool ok = false;
  BadUnitCounters counters;
  int32_t totals[7] = {};
  std::string text;
  std::string trace;

  // The text of the bad unit lines, between the legend and the physical
  // section.
  std::string LaterLines() const {
    const size_t from = text.find(kLegend);
    const size_t to = text.find(kPhysicalHeading);
    if (from != 0 || to == std::string::npos) return "<no frame>";
    return text.substr(std::string(kLegend).size(), to - std::string(kLegend).size());
  }
  // The physical section's lines, between its heading and "Later Bad".
  std::string PhysicalLines() const {
    const size_t from = text.find(kPhysicalHeading);
    const size_t to = text.rfind(kLaterHeading);
    if (from == std::string::npos || to == std::string::npos || to + std::string(kLaterHeading).size() != text.size())
      return "<no frame>";
    const size_t start = from + std::string(kPhysicalHeading).size();
    return text.substr(start, to - start);
  }
};

Analysis Analyse(Drive& target) {
  DriveContext context(target);
  auto buffer = WorkBuffer();
  EXPECT_TRUE(VP_GetSSDParameter(context, buffer.data()));
  Analysis result;
  trace::Capture trace;
  result.ok = VP_SysGetBadUnit(context, buffer.data(), result.counters, result.totals, result.text);
  result.trace = trace.Text();
  return result;
}

// Two planes: flags 0 mark plane 1, flags 1 plane 0, anything else both.
TEST(PhysicalBadBlocks, TwoPlaneRecordsAndTheirSummary) {
  VendorDrive drive(Geometry(2, 4, 1, 1, [](sim::VendorDescription& vendor) {
    vendor.defects = {{0, 0, 0x10, 0x00}, {0, 0, 0x11, 0x01}, {0, 0, 0x12, 0x03}};
  }));
  const Analysis result = Analyse(drive.Target());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.PhysicalLines(),
            "CH=0  CE=0  Block=0x0021\r\nCH=0  CE=0  Block=0x0022\r\nCH=0  CE=0  Block=0x0024\r\n"
            "CH=0  CE=0  Block=0x0025\r\nCH=0  CE=0  Bad Block number Plane 0=2, Plane 1=2\r\n");
  EXPECT_EQ(result.counters.At(0, 0, 5), 4);
  EXPECT_EQ(result.totals[5], 4);
}

// Four planes: a clear flag bit marks its plane; a CE closed by a separator
// says "Plaen", the last CE "Plane"; an empty CE before a separator says
// nothing and the separator's byte 2 is the next CE.
TEST(PhysicalBadBlocks, FourPlaneRecordsSeparatorsAndTheEnd) {
  VendorDrive drive(Geometry(4, 1, 3, 1, [](sim::VendorDescription& vendor) {
    vendor.defects = {{0, 1, 5, 0x00}, {0, 1, 6, 0x0F}, {0, 2, 7, 0x0E}};
  }));
  const Analysis result = Analyse(drive.Target());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.PhysicalLines(),
            "CH=0  CE=1  Block=0x0014\r\nCH=0  CE=1  Block=0x0015\r\nCH=0  CE=1  Block=0x0016\r\n"
            "CH=0  CE=1  Block=0x0017\r\n"
            "CH=0  CE=1  Bad Block number Plane 0=1, Plaen 1=1, Plaen 2=1, Plane 3=1\r\n"
            "CH=0  CE=2  Block=0x001C\r\n"
            "CH=0  CE=2  Bad Block number Plane 0=1, Plane 1=0, Plane 2=0, Plane 3=0\r\n");
  EXPECT_EQ(result.counters.At(0, 0, 5), 0);
  EXPECT_EQ(result.counters.At(0, 1, 5), 4);
  EXPECT_EQ(result.counters.At(0, 2, 5), 1);
  EXPECT_NE(result.trace.find("C:0 B:1 FactoryEarlyBad = 4\n"), std::string::npos);
}

// One plane: lines without summaries; a CE at or above the bank count is
// counted in the row of its bank. 4 banks x 2 dies give all 8 CE rows.
TEST(PhysicalBadBlocks, OnePlaneCountsInTheBankRow) {
  VendorDrive drive(Geometry(1, 2, 4, 2, [](sim::VendorDescription& vendor) {
    vendor.defects = {{0, 5, 0x30, 0}, {0, 5, 0x31, 0}, {1, 2, 0x40, 0}};
    vendor.badUnits = {Entry(7, 0x0055, 6, {1}, 2)};
  }));
  const Analysis result = Analyse(drive.Target());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.PhysicalLines(), "CH=0  CE=5  Block=0x0030\r\nCH=0  CE=5  Block=0x0031\r\nCH=1  CE=2  Block=0x0040\r\n");
  ASSERT_EQ(result.counters.Ces(), 8);
  EXPECT_EQ(result.counters.At(0, 1, 5), 2);
  EXPECT_EQ(result.counters.At(0, 5, 5), 0);
  EXPECT_EQ(result.counters.At(1, 2, 5), 1);
  EXPECT_EQ(result.counters.At(1, 7, 6), 1);
  EXPECT_EQ(result.LaterLines(), "CH=1  CE=7  Block=0x0055  ErrType=6\r\n");
  EXPECT_TRUE(IsBadUnitMarked(drive.Target(), 1, 7, 0x55));
}

// Later bad units: each unit counts once per code column however many CEs
// name it; column 6 and the map take every channel and CE a mask names
// (the map at the CE itself); code 1 gives a line and column 0 only; codes
// 2 and 4 count in column 0; a mask of 0 gives nothing.
TEST(LaterBadUnits, CountsLinesAndMapMarks) {
  VendorDrive drive(Geometry(2, 2, 1, 2, [](sim::VendorDescription& vendor) {
    vendor.badUnits = {Entry(0, 0x0123, 5, {0}, 2),    Entry(0, 0x0200, 1, {1}, 2), Entry(0, 0x0300, 7, {}, 2),
                       Entry(0, 0x0403, 3, {0, 1}, 2), Entry(1, 0x0123, 5, {0}, 2), Entry(1, 0x0400, 2, {1}, 2),
                       Entry(1, 0x0401, 4, {0}, 2),    Entry(1, 0x0402, 6, {1}, 2)};
  }));
  const Analysis result = Analyse(drive.Target());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.LaterLines(),
            "CH=0  CE=0  BlockU=0x0123  ErrType=5\r\n"
            "CH=1  CE=0  BlockU=0x0200  ErrType=1\r\n"
            "CH=0  CE=0  BlockU=0x0403  ErrType=3\r\n"
            "CH=1  CE=0  BlockU=0x0403  ErrType=3\r\n"
            "CH=0  CE=1  BlockU=0x0123  ErrType=5\r\n"
            "CH=1  CE=1  BlockU=0x0400  ErrType=2\r\n"
            "CH=0  CE=1  BlockU=0x0401  ErrType=4\r\n"
            "CH=1  CE=1  BlockU=0x0402  ErrType=6\r\n");
  EXPECT_EQ(result.PhysicalLines(), "");
  for (int c = 0; c < 2; ++c) {
    for (int ce = 0; ce < 2; ++ce) {
      SCOPED_TRACE(testing::Message() << "row " << c << "/" << ce);
      EXPECT_EQ(result.counters.At(c, ce, 0), 3);
      EXPECT_EQ(result.counters.At(c, ce, 1), 0);
      EXPECT_EQ(result.counters.At(c, ce, 2), 1);
      EXPECT_EQ(result.counters.At(c, ce, 3), 1);
      EXPECT_EQ(result.counters.At(c, ce, 4), 1);
    }
  }
  EXPECT_EQ(result.counters.At(0, 0, 6), 2);
  EXPECT_EQ(result.counters.At(0, 1, 6), 1);
  EXPECT_EQ(result.counters.At(1, 0, 6), 1);
  EXPECT_EQ(result.counters.At(1, 1, 6), 1);
  const int32_t totals[7] = {12, 0, 4, 4, 4, 0, 5};
  for (int t = 0; t < 7; ++t) EXPECT_EQ(result.totals[t], totals[t]) << t;
  EXPECT_NE(result.trace.find("total[6]=5\n"), std::string::npos);
  EXPECT_NE(result.trace.find("CurBnk is 1, cnt is 4\n"), std::string::npos);

  EXPECT_TRUE(IsBadUnitMarked(drive.Target(), 0, 0, 0x123));
  EXPECT_TRUE(IsBadUnitMarked(drive.Target(), 0, 1, 0x123));
  EXPECT_TRUE(IsBadUnitMarked(drive.Target(), 1, 1, 0x402));
  EXPECT_FALSE(IsBadUnitMarked(drive.Target(), 1, 0, 0x402));  // CE 1 is not folded onto bank 0
  EXPECT_FALSE(IsBadUnitMarked(drive.Target(), 1, 0, 0x200));  // code 1
  EXPECT_FALSE(IsBadUnitMarked(drive.Target(), 1, 1, 0x400));  // code 2
}

// A count past what the 32 KiB reply holds: 4095 entries are decoded, once
// traced; a unit past the map still has its line and its count.
TEST(LaterBadUnits, ReplyCountAndUnitsBeyondTheTables) {
  VendorDrive drive(Geometry(2, 1, 1, 1, [](sim::VendorDescription& vendor) {
    vendor.badUnits = {Entry(0, 0x1234, 5, {0}, 1)};
    vendor.replyPatches.push_back({0x00, 1, {sim::BytePatch{0, {0xFF, 0xFF}}}});
  }));
  const Analysis result = Analyse(drive.Target());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.LaterLines(), "CH=0  CE=0  BlockU=0x1234  ErrType=5\r\n");
  EXPECT_EQ(result.counters.At(0, 0, 3), 1);
  EXPECT_EQ(result.counters.At(0, 0, 6), 1);
  EXPECT_FALSE(IsBadUnitMarked(drive.Target(), 0, 0, 0x1234));
  size_t units = 0;
  for (size_t at = result.trace.find("wBlockUnit is"); at != std::string::npos;
       at = result.trace.find("wBlockUnit is", at + 1))
    ++units;
  EXPECT_EQ(units, 4095u);
  EXPECT_NE(result.trace.find("bad unit count 65535 out of range, limited to 4095\n"), std::string::npos);
}

// A page without its end record closes its CE at the page end, once traced.
TEST(PhysicalBadBlocks, PageWithoutEndRecordStopsAtThePageEnd) {
  VendorDrive drive(Geometry(2, 1, 1, 1, [](sim::VendorDescription& vendor) {
    vendor.flash.pageSizeKiB = 4;  // 1020 records fit after the signature
    for (uint16_t unit = 0; unit < 1030; ++unit) vendor.defects.push_back({0, 0, unit, 0});
  }));
  const Analysis result = Analyse(drive.Target());
  ASSERT_TRUE(result.ok);
  EXPECT_NE(result.PhysicalLines().find("CH=0  CE=0  Block=0x07F7\r\n"
                                        "CH=0  CE=0  Bad Block number Plane 0=0, Plane 1=1020\r\n"),
            std::string::npos);
  EXPECT_EQ(result.counters.At(0, 0, 5), 1020);
  EXPECT_NE(result.trace.find("######### - CH 0 defect table has no end record\n"), std::string::npos);
}

// Channel 1's defect page differs in one signature byte: only channel 0's
// blocks are listed. (Page reads: the readout's probe, the analysis' probe,
// then the all-channel reads of channel 0's and channel 1's defect pages.)
TEST(PhysicalBadBlocks, PageWithAWrongSignatureByteIsSkipped) {
  VendorDrive drive(Geometry(2, 2, 1, 1, [](sim::VendorDescription& vendor) {
    vendor.defects = {{0, 0, 1, 0}, {1, 0, 2, 0}};
    vendor.replyPatches.push_back({0x04, 5, {sim::BytePatch{5, {'x'}}}});
  }));
  const Analysis result = Analyse(drive.Target());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.PhysicalLines(), "CH=0  CE=0  Block=0x0003\r\nCH=0  CE=0  Bad Block number Plane 0=0, Plane 1=1\r\n");
  EXPECT_EQ(result.counters.At(1, 0, 5), 0);
}

// A separator naming a CE the drive does not have: its lines are listed,
// its count goes nowhere, once traced.
TEST(PhysicalBadBlocks, SeparatorBeyondTheCeCount) {
  VendorDrive drive(Geometry(2, 1, 2, 1, [](sim::VendorDescription& vendor) {
    // Page reads: the readout's probe, the analysis' probe, the defect page.
    vendor.replyPatches.push_back(
        {0x04, 3, {sim::BytePatch{16, {0xFB, 0xA0, 9, 0, 5, 0, 0, 0, 0xFE, 0xD1, 0, 0}}}});
  }));
  const Analysis result = Analyse(drive.Target());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.PhysicalLines(), "CH=0  CE=9  Block=0x000B\r\nCH=0  CE=9  Bad Block number Plane 0=0, Plane 1=1\r\n");
  EXPECT_EQ(result.counters.At(0, 0, 5), 0);
  EXPECT_EQ(result.counters.At(0, 1, 5), 0);
  EXPECT_NE(result.trace.find("beyond the CE count are not counted"), std::string::npos);
}

// The four tables of every channel land in their slots; a table page read
// that fails leaves its cleared slot.
TEST(DefectTables, EveryTableOfEveryChannelInItsSlot) {
  VendorDrive drive(Geometry(2, 2, 1, 1, [](sim::VendorDescription& vendor) {
    vendor.defects = {{1, 0, 0x0077, 0}};
    vendor.remaps = {{1, 0x0077, 0x01FF}};
    vendor.faults.push_back({0x04, 8});  // the early table of channel 0 (reads 7 and 8 are its channels)
  }));
  DriveContext context(drive.Target());
  auto buffer = WorkBuffer();
  ASSERT_TRUE(VP_GetSSDParameter(context, buffer.data()));
  ASSERT_TRUE(VP_ReadDefectTables(context, buffer.data()));
  const Drive& record = drive.Target();
  const size_t slot = context.flashSet.ucSectorsPerPage * 512;
  const uint8_t defect[] = {0xE9, 0x86, 0xAA, 0x55};
  const uint8_t remap[] = {0x9E, 0x68, 0x55, 0xAA};
  const uint8_t vremap[] = {0x41, 0x56, 0xAA, 0x55};
  EXPECT_EQ(std::memcmp(record.pDefectTable + slot, defect, 4), 0);
  EXPECT_EQ(record.pDefectTable[slot + 16], 0x77);
  EXPECT_EQ(std::memcmp(record.pRemapTable + slot, remap, 4), 0);
  EXPECT_EQ(record.pRemapTable[slot + 18], 0xFF);
  EXPECT_EQ(std::memcmp(record.pVRemapTable, vremap, 4), 0);
  EXPECT_EQ(record.pEarlyTable[0], 0);  // its read failed
  EXPECT_EQ(std::memcmp(record.pEarlyTable + slot, defect, 4), 0);
}

TEST(BadUnitAnalysis, FailuresEndTheAnalysis) {
  {
    // No signed copy: nothing is read further and no text is made.
    VendorDrive drive(Geometry(2, 2, 1, 1, [](sim::VendorDescription& vendor) {
      vendor.codeBlock.infoPage.push_back({0, {'X'}});
    }));
    const Analysis result = Analyse(drive.Target());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "");
  }
  // The bad unit list of CE 1 cannot be read: false, CE 0's marks stay.
  VendorDrive drive(Geometry(2, 2, 2, 1, [](sim::VendorDescription& vendor) {
    vendor.badUnits = {Entry(0, 0x0010, 5, {1}, 2)};
    vendor.faults.push_back({0x00, 2});
  }));
  const Analysis result = Analyse(drive.Target());
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(IsBadUnitMarked(drive.Target(), 1, 0, 0x10));
}

// A drive claiming 12 channels: the analysis keeps 8 channel rows, traces
// the limit once, and the whole text keeps its frame.
TEST(BadUnitAnalysis, MoreChannelsThanTheTablesHold) {
  VendorDrive drive(Geometry(2, 4, 1, 1, [](sim::VendorDescription& vendor) {
    vendor.ram.patches.push_back({0x4CD, {12}});
    vendor.defects = {{2, 0, 0x20, 1}};
  }));
  const Analysis result = Analyse(drive.Target());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.counters.Channels(), 8);
  EXPECT_EQ(result.text.find(kLegend), 0u);
  const std::string limit = "######### - ucChannel 12 out of range, limited to 8\n";
  EXPECT_NE(result.trace.find(limit), std::string::npos);
  EXPECT_EQ(result.trace.find(limit), result.trace.rfind(limit));
  EXPECT_EQ(result.counters.At(2, 0, 5), 1);
  EXPECT_EQ(result.counters.At(6, 0, 5), 0);  // the drive keeps no table for channel 6
}

// A clear skips a map nothing marked, so it must still see every mark made
// since the last clear, however often the two alternate.
TEST(BadUnitMap, EachClearRemovesTheMarksSinceTheLast) {
  VendorDrive drive;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(MarkBadUnit(drive.Target(), 7, 7, 4095));
    ASSERT_TRUE(MarkBadUnit(drive.Target(), 0, 0, 0));
    ClearBadUnitMap(drive.Target());
    EXPECT_FALSE(IsBadUnitMarked(drive.Target(), 7, 7, 4095)) << "round " << round;
    EXPECT_FALSE(IsBadUnitMarked(drive.Target(), 0, 0, 0)) << "round " << round;
  }
}

}  // namespace
