#include <algorithm>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "foundation/registry.h"

namespace {

bool AllZero(const uint8_t* buffer, size_t size) {
  return std::all_of(buffer, buffer + size, [](uint8_t b) { return b == 0; });
}

class InstanceBuffers : public ::testing::Test {
protected:
  void SetUp() override {
    ClearRegistry();
    ASSERT_TRUE(AllocateInstanceBuffers());
  }
  void TearDown() override { ReleaseInstanceBuffers(); }
};

TEST_F(InstanceBuffers, StartZeroFilledAndDistinct) {
  for (int i : {0, 1, 100, 127}) {
    const InstanceRecord& record = AP_Instance[i];
    for (const uint8_t* table : {record.pEarlyTable, record.pDefectTable, record.pRemapTable, record.pVRemapTable}) {
      ASSERT_NE(table, nullptr);
      EXPECT_TRUE(AllZero(table, kTableBufferSize)) << "record " << i;
    }
    ASSERT_NE(record.pBadUnitMap, nullptr);
    EXPECT_TRUE(AllZero(record.pBadUnitMap, kBadUnitMapSize)) << "record " << i;
  }
  // Every buffer ends where the next one starts: writing one never touches another.
  EXPECT_EQ(AP_Instance[0].pDefectTable - AP_Instance[0].pEarlyTable, static_cast<ptrdiff_t>(kTableBufferSize));
  EXPECT_EQ(AP_Instance[1].pEarlyTable - AP_Instance[0].pBadUnitMap, static_cast<ptrdiff_t>(kBadUnitMapSize));
}

TEST_F(InstanceBuffers, ResetClearsTheFourTablesOfOneDriveInFull) {
  for (int i : {5, 6}) {
    InstanceRecord& record = AP_Instance[i];
    for (uint8_t* table : {record.pEarlyTable, record.pDefectTable, record.pRemapTable, record.pVRemapTable})
      std::fill(table, table + kTableBufferSize, 0xA5);
    std::fill(record.pBadUnitMap, record.pBadUnitMap + kBadUnitMapSize, 0x11);
  }
  ResetInstanceTables(5);
  const InstanceRecord& reset = AP_Instance[5];
  for (const uint8_t* table : {reset.pEarlyTable, reset.pDefectTable, reset.pRemapTable, reset.pVRemapTable})
    EXPECT_TRUE(AllZero(table, kTableBufferSize));
  // The bad unit map keeps its marks for the erase count report; other drives keep everything.
  EXPECT_EQ(reset.pBadUnitMap[kBadUnitMapSize - 1], 0x11);
  EXPECT_EQ(AP_Instance[6].pDefectTable[kTableBufferSize - 1], 0xA5);
  ResetInstanceTables(kNoInstance);  // no drive selected: nothing to do, nothing touched
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(InstanceBufferMemory, UntouchedPagesStayOutOfMemory) {
  ReleaseInstanceBuffers();
  const long before = ResidentKiB();
  if (before < 0) GTEST_SKIP() << "no /proc/self/status on this system";
  ASSERT_TRUE(AllocateInstanceBuffers());
  const long after = ResidentKiB();
  ReleaseInstanceBuffers();
  // 192 MiB are reserved; what becomes resident must be a small fraction.
  EXPECT_LT(after - before, 32 * 1024) << "resident memory grew by " << (after - before) << " KiB";
}

TEST(Registry, StartsWithNoDriveSelectedAndClampsPortLoops) {
  ClearRegistry();
  EXPECT_EQ(g_bInstance, kNoInstance);
  EXPECT_NE(static_cast<int>(kNoInstance), 100);  // port index 100 is an ordinary drive
  EXPECT_EQ(RecordedPortCount(7), 7);
  EXPECT_EQ(RecordedPortCount(130), 128);
  EXPECT_EQ(RecordedPortCount(-1), 0);
}

}  // namespace
