// Two drive objects read at once, one thread each: each keeps its own tunnel,
// table buffers, bad unit map, counters and stuck-drive state. Each drive's
// readout and bad block analysis read at once equal the same drive's read
// alone, every request a drive sends reaches its own disk in its own bridge's
// form, and the drive that stops answering stops alone.

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "controller/bad_unit.h"
#include "controller/ssd_parameter.h"
#include "sim/scenario.h"
#include "tests/support/sim_fixture.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_tunnel.h"
#include "transport/drive.h"
#include "transport/scsi_pass_through.h"
#include "vendor_protocol/vendor_enable.h"

namespace {

// The built-in machine's two system-firmware drives, behind different bridges.
struct BuiltinDisk {
  const char* serial;
  uint8_t port;
  uint8_t chipType;
  uint8_t cdbOpcodes[2];  // the first CDB bytes its bridge's form uses
};
constexpr BuiltinDisk kJm{"DD564198838E3", 1, CHIP_TYPE_JM583, {0xA1, 0xA1}};
constexpr BuiltinDisk kAsm{"ASM000000000003DF", 2, CHIP_TYPE_ASM2362, {0xEA, 0xEB}};

// What one read of a drive leaves: the analysis text, the four tables and
// the bad unit map as its buffers hold them.
struct Readout {
  bool enabled = false, parameters = false, analysed = false;
  std::string text;
  std::vector<uint8_t> tables, map;
  bool operator==(const Readout&) const = default;
};

Readout Read(Drive& drive) {
  Readout readout;
  DriveContext context(drive);
  std::vector<uint8_t> buffer(kWorkBufferSize, 0);
  readout.enabled = VP_EnableVendorCmd(drive);
  drive.ResetTables();
  readout.parameters = VP_GetSSDParameter(context, buffer.data());
  BadUnitCounters counters;
  int32_t totals[7] = {};
  readout.analysed = VP_SysGetBadUnit(context, buffer.data(), counters, totals, readout.text);
  for (const uint8_t* table : {drive.pEarlyTable, drive.pDefectTable, drive.pRemapTable, drive.pVRemapTable})
    readout.tables.insert(readout.tables.end(), table, table + kTableBufferSize);
  readout.map.assign(drive.pBadUnitMap, drive.pBadUnitMap + kBadUnitMapSize);
  return readout;
}

// A drive object tied to the built-in disk, as the scan ties it.
struct TiedDrive {
  TiedDrive(simplatform::SimBackend& sim, const BuiltinDisk& disk)
      : path(testsupport::DiskOf(sim.Machine(), disk.serial).interfacePath), drive(disk.port, sim) {
    testsupport::TieDrive(drive, path, disk.chipType);
  }
  std::string path;
  Drive drive;
};

// Each disk's readout when it is the only drive read.
Readout ReadAlone(const BuiltinDisk& disk) {
  testsupport::ScopedSimBackend sim(sim::BuiltinMachine());
  TiedDrive tied(*sim, disk);
  return Read(tied.drive);
}

// Reads both drives at once, rounds times over, each on its own thread.
void ReadBothAtOnce(Drive& first, Drive& second, int rounds, std::vector<Readout>& firstReads,
                    std::vector<Readout>& secondReads) {
  std::thread a([&] {
    for (int i = 0; i < rounds; ++i) firstReads.push_back(Read(first));
  });
  std::thread b([&] {
    for (int i = 0; i < rounds; ++i) secondReads.push_back(Read(second));
  });
  a.join();
  b.join();
}

TEST(ParallelDrives, TwoDrivesReadAtOnceSeeOnlyTheirOwnState) {
  const Readout jmAlone = ReadAlone(kJm);
  const Readout asmAlone = ReadAlone(kAsm);
  ASSERT_TRUE(jmAlone.analysed && asmAlone.analysed);
  // The two differ, so a readout that took the other drive's state would show.
  ASSERT_NE(jmAlone.text, asmAlone.text);
  ASSERT_NE(jmAlone.map, asmAlone.map);
  ASSERT_NE(jmAlone.tables, asmAlone.tables);

  testsupport::ScopedSimBackend sim(sim::BuiltinMachine());
  TiedDrive jm(*sim, kJm), asmDrive(*sim, kAsm);
  constexpr int kRounds = 3;
  std::vector<Readout> jmReads, asmReads;
  ReadBothAtOnce(jm.drive, asmDrive.drive, kRounds, jmReads, asmReads);
  ASSERT_EQ(jmReads.size(), size_t{kRounds});
  ASSERT_EQ(asmReads.size(), size_t{kRounds});
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_TRUE(jmReads[i] == jmAlone) << "JM583 drive, round " << i;
    EXPECT_TRUE(asmReads[i] == asmAlone) << "ASM2362 drive, round " << i;
  }
  EXPECT_EQ(jm.drive.tunnel, TunnelForChipType(CHIP_TYPE_JM583));
  EXPECT_EQ(asmDrive.drive.tunnel, TunnelForChipType(CHIP_TYPE_ASM2362));
  // Every request reached the disk of the drive that sent it, in that drive's bridge's form.
  size_t jmRequests = 0, asmRequests = 0;
  for (const sim::RecordedRequest& request : sim->Drives().Requests()) {
    const BuiltinDisk& disk = request.path == jm.path ? kJm : kAsm;
    ASSERT_TRUE(request.path == jm.path || request.path == asmDrive.path) << request.path;
    (request.path == jm.path ? jmRequests : asmRequests)++;
    EXPECT_TRUE(request.cdb[0] == disk.cdbOpcodes[0] || request.cdb[0] == disk.cdbOpcodes[1])
        << disk.serial << " got CDB " << int(request.cdb[0]);
  }
  EXPECT_GT(jmRequests, 0u);
  EXPECT_GT(asmRequests, 0u);
  EXPECT_EQ(FailedCommandCount(jm.drive), 0u);
  EXPECT_EQ(FailedCommandCount(asmDrive.drive), 0u);
}

TEST(ParallelDrives, ADriveThatStopsAnsweringStopsAloneWhileTheOtherReadsOn) {
  const Readout jmAlone = ReadAlone(kJm);
  sim::Machine machine = sim::BuiltinMachine();
  // The ASM2362 drive's disk stops answering after its vendor mode is on.
  testsupport::DiskOf(machine, kAsm.serial).faults.stallFromRequest = 4;
  testsupport::ScopedSimBackend sim(std::move(machine));
  TiedDrive jm(*sim, kJm), asmDrive(*sim, kAsm);
  std::vector<Readout> jmReads, asmReads;
  ReadBothAtOnce(jm.drive, asmDrive.drive, 1, jmReads, asmReads);
  ASSERT_EQ(jmReads.size(), 1u);
  EXPECT_TRUE(jmReads[0] == jmAlone);
  EXPECT_FALSE(DriveStoppedAnswering(jm.drive));
  EXPECT_FALSE(LastRequestTimedOut(jm.drive));
  EXPECT_EQ(FailedCommandCount(jm.drive), 0u);
  // Its last request timed out: the window tells it stopped answering.
  EXPECT_TRUE(LastRequestTimedOut(asmDrive.drive));
  EXPECT_GT(FailedCommandCount(asmDrive.drive), 0u);
}

}  // namespace
