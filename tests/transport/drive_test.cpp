// The drive object's own buffers: zero-filled, apart from any other drive's,
// cleared in full for a refresh, and costing no memory while untouched.

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sim_fixture.h"
#include "transport/drive.h"

namespace {

bool AllZero(const uint8_t* buffer, size_t size) {
  return std::all_of(buffer, buffer + size, [](uint8_t b) { return b == 0; });
}

std::vector<uint8_t*> Tables(const Drive& drive) {
  return {drive.pEarlyTable, drive.pDefectTable, drive.pRemapTable, drive.pVRemapTable};
}

TEST(DriveBuffers, StartZeroFilledAndApartFromEveryOtherDrive) {
  testsupport::ScopedSimBackend sim(testsupport::OneRootHub({}));
  Drive first(0, *sim);
  Drive second(100, *sim);
  for (const Drive* drive : {&first, &second}) {
    ASSERT_TRUE(drive->HasBuffers());
    for (const uint8_t* table : Tables(*drive)) {
      ASSERT_NE(table, nullptr);
      EXPECT_TRUE(AllZero(table, kTableBufferSize)) << "port " << int(drive->Port());
    }
    ASSERT_NE(drive->pBadUnitMap, nullptr);
    EXPECT_TRUE(AllZero(drive->pBadUnitMap, kBadUnitMapSize)) << "port " << int(drive->Port());
    // Every buffer ends where the next one starts: writing one never touches another.
    EXPECT_EQ(drive->pDefectTable - drive->pEarlyTable, static_cast<ptrdiff_t>(kTableBufferSize));
    EXPECT_EQ(drive->pBadUnitMap - drive->pVRemapTable, static_cast<ptrdiff_t>(kTableBufferSize));
  }
  std::fill(first.pEarlyTable, first.pBadUnitMap + kBadUnitMapSize, 0x5A);
  for (const uint8_t* table : Tables(second)) EXPECT_TRUE(AllZero(table, kTableBufferSize));
  EXPECT_TRUE(AllZero(second.pBadUnitMap, kBadUnitMapSize));
}

TEST(DriveBuffers, ResetClearsTheFourTablesInFullAndKeepsTheMap) {
  testsupport::ScopedSimBackend sim(testsupport::OneRootHub({}));
  Drive reset(5, *sim);
  Drive other(6, *sim);
  for (Drive* drive : {&reset, &other}) {
    for (uint8_t* table : Tables(*drive)) std::fill(table, table + kTableBufferSize, 0xA5);
    std::fill(drive->pBadUnitMap, drive->pBadUnitMap + kBadUnitMapSize, 0x11);
  }
  reset.ResetTables();
  for (const uint8_t* table : Tables(reset)) EXPECT_TRUE(AllZero(table, kTableBufferSize));
  // The bad unit map keeps its marks for the erase count report; the other drive keeps everything.
  EXPECT_EQ(reset.pBadUnitMap[kBadUnitMapSize - 1], 0x11);
  for (const uint8_t* table : Tables(other)) EXPECT_EQ(table[kTableBufferSize - 1], 0xA5);
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Every port's drive, made again and again as a form per scan makes them:
// each time its buffers are fresh zero pages, never memory zeroed again.
TEST(DriveMemory, UntouchedPagesOfEveryPortsDriveStayOutOfMemoryEachTimeTheyAreMade) {
  testsupport::ScopedSimBackend sim(testsupport::OneRootHub({}));
  for (int round = 0; round < 3; ++round) {
    const long before = ResidentKiB();
    if (before < 0) GTEST_SKIP() << "no /proc/self/status on this system";
    PortDrives drives(128, *sim);
    const long after = ResidentKiB();
    for (int port = 0; port < drives.Count(); ++port) {
      ASSERT_TRUE(drives[port].HasBuffers());
      ASSERT_EQ(drives[port].Port(), port);
    }
    // Each drive's buffers end where the next one's start.
    EXPECT_EQ(drives[1].pEarlyTable - drives[0].pEarlyTable, static_cast<ptrdiff_t>(Drive::kBufferBytes));
    // 192 MiB are reserved; what becomes resident must be a small fraction.
    EXPECT_LT(after - before, 32 * 1024) << "round " << round << ": resident memory grew by " << (after - before)
                                         << " KiB";
  }
}

TEST(DriveTie, ANewPathIsAnotherDisk) {
  testsupport::ScopedSimBackend sim(testsupport::OneRootHub({}));
  Drive drive(3, *sim);
  EXPECT_EQ(drive.bUSBDevice, 0);
  EXPECT_TRUE(drive.TieTo("\\\\?\\disk#a"));
  EXPECT_EQ(drive.bUSBDevice, 1);
  EXPECT_FALSE(drive.TieTo("\\\\?\\disk#a"));
  EXPECT_TRUE(drive.TieTo("\\\\?\\disk#b"));
  EXPECT_EQ(drive.DevicePath(), "\\\\?\\disk#b");
}

}  // namespace
