// The wear map read from the erase count and bad block reports' texts.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "reports/wear_map.h"

namespace {

using wearmap::CellKind;
using wearmap::MarkKind;
using wearmap::WearMap;

// Two channels, two CEs; unit 1 later bad on CH 1 / CE 0, unit 2 without a
// count, as the report writes them (memo lines end "\r\n").
const char* const kEraseCounts =
    "CH/CE\t[0]/[0]\t[1]/[0]\t[0]/[1]\t[1]/[1]\t\r\n"
    "0000\t10\t10\t10\t10\t\r\n"
    "0001\t30\t[30]\t30\t30\t\r\n"
    "0002\tX\tX\tX\tX\t\r\n"
    "0003\t4294967294\t4294967294\t4294967294\t4294967294\t\r\n";

TEST(WearMap, ReadsTheCellsTheirKindsAndTheScaleLimits) {
  const WearMap map = WearMap::Build(kEraseCounts, "", "");
  ASSERT_EQ(map.Rows(), 4);
  ASSERT_EQ(map.Columns(), 4);
  EXPECT_EQ(map.ColumnChannel(1), 1);
  EXPECT_EQ(map.ColumnCe(1), 0);
  EXPECT_EQ(map.ColumnChannel(2), 0);
  EXPECT_EQ(map.ColumnCe(2), 1);
  EXPECT_EQ(map.Kind(1, 1), CellKind::kLaterBad);
  EXPECT_EQ(map.Count(1, 1), 30u);
  EXPECT_EQ(map.Kind(1, 0), CellKind::kCount);
  EXPECT_EQ(map.Kind(2, 3), CellKind::kNoCount);
  EXPECT_EQ(map.LaterBadCells(), 1u);
  EXPECT_EQ(map.NoCountCells(), 4u);
  EXPECT_EQ(map.CountedCells(), 12u);
  // A count of -1 is "X", any other is unsigned: -2 is the highest count.
  EXPECT_EQ(map.Minimum(), 10u);
  EXPECT_EQ(map.Maximum(), 4294967294u);
  EXPECT_DOUBLE_EQ(map.Average(), (4 * 10.0 + 4 * 30.0 + 4 * 4294967294.0) / 12);
  EXPECT_EQ(map.CellColour(0, 0), wearmap::ScaleColour(0));
  EXPECT_EQ(map.CellColour(3, 2), wearmap::ScaleColour(1));
  EXPECT_EQ(map.CellColour(1, 1), wearmap::kLaterBadColour);
  EXPECT_EQ(map.CellColour(2, 0), wearmap::kNoCountColour);
}

TEST(WearMap, ScaleRunsFromDarkToLightThroughItsStops) {
  EXPECT_EQ(wearmap::ScaleColour(0), (wearmap::Rgb{68, 1, 84}));
  EXPECT_EQ(wearmap::ScaleColour(0.5), (wearmap::Rgb{33, 145, 140}));
  EXPECT_EQ(wearmap::ScaleColour(1), (wearmap::Rgb{253, 231, 37}));
  EXPECT_EQ(wearmap::ScaleColour(-3), wearmap::ScaleColour(0));
  EXPECT_EQ(wearmap::ScaleColour(7), wearmap::ScaleColour(1));
  EXPECT_EQ(wearmap::ScaleColour(std::nan("")), wearmap::ScaleColour(0));
  // Lightness (luma) rises all the way along the scale.
  double previous = -1;
  for (int i = 0; i <= 100; ++i) {
    const wearmap::Rgb c = wearmap::ScaleColour(i / 100.0);
    const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    EXPECT_GT(luma, previous) << i;
    previous = luma;
  }
}

TEST(WearMap, DescribesTheHoveredCell) {
  const WearMap map = WearMap::Build(kEraseCounts, "", "");
  struct Case {
    int row, column;
    const char* text;
  } cases[] = {
      {0, 0, "Unit 0000  CH 0 / CE 0  Erase count 10"},
      {1, 1, "Unit 0001  CH 1 / CE 0  Erase count 30  (later bad)"},
      {2, 3, "Unit 0002  CH 1 / CE 1  no count"},
      {3, 2, "Unit 0003  CH 0 / CE 1  Erase count 4294967294"},
      {4, 0, ""},
      {-1, 0, ""},
      {0, 4, ""},
      {0, -1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(map.Describe(c.row, c.column), c.text) << c.row << "," << c.column;
}

TEST(WearMap, ShrunkRasterKeepsEveryBadUnitVisible) {
  const WearMap map = WearMap::Build(kEraseCounts, "", "");
  // Two units per pixel row: later bad beats a count, no count beats the
  // highest count.
  const auto half = map.Raster(2);
  ASSERT_EQ(half.size(), 8u);
  EXPECT_EQ(half[0], map.CellColour(1, 0));  // units 0 and 1 of CH 0 / CE 0: the higher count
  EXPECT_EQ(half[1], wearmap::kLaterBadColour);
  EXPECT_EQ(half[4], wearmap::kNoCountColour);
  // One pixel row for all four units; and one row per unit, repeated when enlarged.
  const auto one = map.Raster(1);
  EXPECT_EQ(one[1], wearmap::kLaterBadColour);
  EXPECT_EQ(one[0], wearmap::kNoCountColour);
  const auto twice = map.Raster(8);
  ASSERT_EQ(twice.size(), 32u);
  for (int y = 0; y < 8; ++y)
    for (int m = 0; m < 4; ++m) EXPECT_EQ(twice[y * 4 + m], map.CellColour(y / 2, m)) << y << "," << m;
  EXPECT_TRUE(map.Raster(0).empty());
  EXPECT_TRUE(WearMap::Build("", "", "").Raster(10).empty());
}

// The detail of a two-plane drive: the analysis' lines, then the physical
// blocks (block = unit x 2 + plane), then the empty "Later Bad" heading.
const char* const kTwoPlaneSummary =
    "CH/CE   Early Later  | Early Later EccOver ProgFail EraseFail EccFail\n"
    "(One BlockU equal to two NAND flash blocks)\n";
const char* const kTwoPlaneDetail =
    "ErrType 1 (Early Bad)\r\n"
    "CH=0  CE=0  BlockU=0x0001  ErrType=1\r\n"
    "CH=1  CE=1  BlockU=0x0003  ErrType=5\r\n"
    "CH=1  CE=0  BlockU=0x0002  ErrType=2\r\n"
    "CH=7  CE=0  BlockU=0x0001  ErrType=6\r\n"   // no such channel
    "CH=0  CE=0  BlockU=0x0009  ErrType=7\r\n"   // past the last unit
    "CH=0  CE=0  BlockU=0xZZ  ErrType=7\r\n"     // not a number
    "----------------------------------------\r\n"
    "Physical Bad Block\r\n"
    "CH=0  CE=1  Block=0x0005\r\n"
    "CH=0  CE=1  Block=0x0006\r\n"
    "CH=0  CE=1  Bad Block number Plane 0=1, Plane 1=1\r\n"
    "----------------------------------------\r\n"
    "Later Bad\r\n"
    "CH=0  CE=0  BlockU=0x0000  ErrType=7\r\n";

TEST(WearMap, PlacesTheBadBlockMarksOnTheirLanes) {
  const WearMap map = WearMap::Build(kEraseCounts, kTwoPlaneSummary, kTwoPlaneDetail);
  EXPECT_EQ(map.Planes(), 2);
  ASSERT_EQ(map.Lanes().size(), 4u);
  struct Expected {
    int lane;
    uint32_t unit;
    MarkKind kind;
    int plane;
  } expected[] = {
      {0, 1, MarkKind::kEarly, 0},     // CH 0 / CE 0, code 1
      {3, 3, MarkKind::kLater, 0},     // CH 1 / CE 1, code 5
      {1, 2, MarkKind::kEarly, 0},     // code 2 counts with the early ones
      {2, 2, MarkKind::kPhysical, 1},  // block 5 = unit 2, plane 1
      {2, 3, MarkKind::kPhysical, 0},  // block 6 = unit 3, plane 0
  };
  size_t total = 0;
  for (const auto& lane : map.Lanes()) total += lane.marks.size();
  EXPECT_EQ(total, std::size(expected));
  for (const Expected& e : expected) {
    const auto& lane = map.Lanes()[e.lane];
    EXPECT_EQ(lane.channel, map.ColumnChannel(e.lane));
    EXPECT_EQ(lane.ce, map.ColumnCe(e.lane));
    bool found = false;
    for (const auto& mark : lane.marks)
      found = found || (mark.unit == e.unit && mark.kind == e.kind && mark.plane == e.plane);
    EXPECT_TRUE(found) << "lane " << e.lane << " unit " << e.unit;
  }
  EXPECT_EQ(map.DroppedMarks(), 2u);  // CH 7, and unit 9 of a 4-unit map
}

TEST(WearMap, PlaneCountComesFromTheSummaryNote) {
  const char* const detail = "Physical Bad Block\r\nCH=0  CE=0  Block=0x0003\r\n";
  struct Case {
    const char* summary;
    int planes;
    uint32_t unit;
    int plane;
  } cases[] = {
      {"    [Physical](Block)|             [System](Block)\n", 1, 3, 0},
      {"(One BlockU equal to two NAND flash blocks)\n", 2, 1, 1},
      {"(One BlockU equal to four NAND flash blocks)\n", 4, 0, 3},
  };
  for (const Case& c : cases) {
    const WearMap map = WearMap::Build(kEraseCounts, c.summary, detail);
    EXPECT_EQ(map.Planes(), c.planes);
    ASSERT_EQ(map.Lanes()[0].marks.size(), 1u);
    EXPECT_EQ(map.Lanes()[0].marks[0].unit, c.unit) << c.planes;
    EXPECT_EQ(map.Lanes()[0].marks[0].plane, c.plane) << c.planes;
  }
}

TEST(WearMap, TextNotAsTheReportWritesItIsBounded) {
  struct Case {
    std::string text;
    int rows, columns;
    size_t noCount;
  } cases[] = {
      {"", 0, 0, 0},
      {"no header\r\n0000\t1\t\r\n", 0, 0, 0},
      {"CH/CE\t[0]/[0]\tjunk\t[1]/[0]\t\r\n0000\t5\t6\t\r\n", 1, 1, 0},  // columns end at the bad heading
      {"CH/CE\t[0]/[999]\t\r\n0000\t5\t\r\n", 0, 0, 0},                  // a CE no drive has
      {"CH/CE\t[0]/[0]\t[1]/[0]\t\r\n0000\t5\r\n0001\t-7\t99999999999\t\r\n0002\t[]\t[\t\r\n", 3, 2, 5},
      {"CH/CE\t[0]/[0]\t\n0000\t5\t\n0001\t6\t", 2, 1, 0},  // LF only, no final line end
  };
  for (const Case& c : cases) {
    const WearMap map = WearMap::Build(c.text, "", "");
    EXPECT_EQ(map.Rows(), c.rows) << c.text;
    EXPECT_EQ(map.Columns(), c.columns) << c.text;
    EXPECT_EQ(map.NoCountCells(), c.noCount) << c.text;
  }
  // Headings past the column limit and rows past the cell limit are left out.
  std::string wide = "CH/CE\t";
  for (int m = 0; m < 300; ++m) wide += "[" + std::to_string(m % 8) + "]/[" + std::to_string(m / 8) + "]\t";
  EXPECT_EQ(WearMap::Build(wide + "\r\n", "", "").Columns(), wearmap::kMaxColumns);
  std::string tall = "CH/CE\t[0]/[0]\t\r\n";
  const size_t rows = wearmap::kMaxCells + 3;
  tall.reserve(tall.size() + rows * 4);
  for (size_t u = 0; u < rows; ++u) tall += "0\t1\n";
  EXPECT_EQ(static_cast<size_t>(WearMap::Build(tall, "", "").Rows()), wearmap::kMaxCells);
}

}  // namespace
