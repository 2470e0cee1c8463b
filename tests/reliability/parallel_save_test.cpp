// velmar-cli reads the listed drives at the same time, one thread each: the
// files are those of the one-at-a-time pass byte for byte, in folders of the
// same names, each drive is sent the same commands in the same order, report
// prints the drives in list order, and a drive that stops answering among
// others is given up alone.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/form_commands.h"
#include "sim/scenario.h"
#include "tests/reliability/save_run.h"
#include "tests/support/save_folder.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using reliability::SaveRun;

// The save benchmark's machine: 16 large drives behind external hubs.
sim::Machine SixteenDrives() { return sim::LoadScenarioFile(VELMAR_BENCH_SCENARIOS "/save16.json"); }

// Each drive's requests in the order it received them: the CDB and the data sent.
using Exchanges = std::map<std::string, std::vector<std::vector<uint8_t>>>;
Exchanges RequestsByDrive(const std::vector<sim::RecordedRequest>& record) {
  Exchanges byDrive;
  for (const sim::RecordedRequest& request : record) {
    std::vector<uint8_t> bytes(request.cdb.begin(), request.cdb.begin() + request.cdbLength);
    bytes.insert(bytes.end(), request.dataSent.begin(), request.dataSent.end());
    byDrive[request.path].push_back(std::move(bytes));
  }
  return byDrive;
}

// The folder names velmar-cli printed, without the folder they were made in.
std::vector<std::string> FolderNames(const std::string& output) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    names.push_back(fs::path(output.substr(start, end - start)).filename().string());
  return names;
}

TEST(ParallelSave, SixteenDrivesAtOnceWriteTheFilesOfTheOneAtATimePass) {
  static const SaveRun oneByOne = reliability::RunSave(SixteenDrives(), nullptr, "16 drives one at a time", 1);
  ASSERT_EQ(oneByOne.status, 0) << oneByOne.messages;
  const std::vector<std::string> folders = FolderNames(oneByOne.output);
  ASSERT_EQ(folders.size(), 16u);
  for (size_t jobs : {size_t{0}, size_t{3}}) {
    const SaveRun atOnce = reliability::RunSave(SixteenDrives(), nullptr, "16 drives at once", jobs);
    EXPECT_EQ(atOnce.status, 0) << atOnce.messages;
    EXPECT_EQ(atOnce.messages, oneByOne.messages);
    EXPECT_EQ(FolderNames(atOnce.output), folders) << "jobs " << jobs;
    // Compared whole first, so a difference does not print megabytes.
    EXPECT_TRUE(atOnce.files == oneByOne.files) << "jobs " << jobs;
    for (const std::string& folder : folders)
      EXPECT_EQ(atOnce.FilesUnder(folder + "/").size(), 2u) << folder;
    EXPECT_TRUE(RequestsByDrive(atOnce.requests) == RequestsByDrive(oneByOne.requests)) << "jobs " << jobs;
    EXPECT_EQ(atOnce.requests.size(), oneByOne.requests.size());
    EXPECT_EQ(atOnce.disallowed, std::vector<std::string>{});
  }
}

// Two drives whose folders share a name (the same drive number and serial
// number): the "(n)" of each is decided in port order before any drive is
// read, so the first drive's folder is "(0)" however the threads run.
TEST(ParallelSave, FolderNumbersFollowThePortsNotTheThreads) {
  auto twins = [] {
    sim::Machine machine = sim::BuiltinMachine();
    for (const char* usbSerial : {"DD564198838E3", "ASM000000000003DF"}) {
      sim::Disk& disk = testsupport::DiskOf(machine, usbSerial);
      disk.deviceNumber = 5;
      disk.controller.serial = "TWIN0001";
    }
    return machine;
  };
  const SaveRun oneByOne = reliability::RunSave(twins(), nullptr, "twins one at a time", 1);
  ASSERT_EQ(oneByOne.status, 0) << oneByOne.messages;
  ASSERT_EQ(oneByOne.FilesUnder("5_TWIN0001(0)/").size(), 2u);
  ASSERT_EQ(oneByOne.FilesUnder("5_TWIN0001(1)/").size(), 2u);
  ASSERT_NE(oneByOne.FilesUnder("5_TWIN0001(0)/").begin()->second,
            oneByOne.FilesUnder("5_TWIN0001(1)/").begin()->second);
  for (int run = 0; run < 5; ++run) {
    const SaveRun atOnce = reliability::RunSave(twins(), nullptr, "twins at once", 0);
    EXPECT_TRUE(atOnce.files == oneByOne.files) << "run " << run;
    EXPECT_EQ(FolderNames(atOnce.output), FolderNames(oneByOne.output));
  }
}

TEST(ParallelReport, PrintsTheDrivesInListOrder) {
  std::map<size_t, std::string> printed;
  for (size_t jobs : {size_t{1}, size_t{0}}) {
    testsupport::ScopedSimBackend sim(SixteenDrives());
    std::FILE* out = std::tmpfile();
    ::testing::internal::CaptureStderr();
    const int status = RunReportCommand(*sim, out, std::nullopt, jobs);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << messages;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) printed[jobs] += static_cast<char>(c);
    std::fclose(out);
  }
  EXPECT_EQ(testsupport::CountOf(printed[1], "\nUART Log\n"), 16u);
  EXPECT_TRUE(printed[0] == printed[1]);
}

// Its three time-outs in a row are its own: the drives read beside it
// are not given up, and their files are those of a clean pass.
TEST(ParallelSave, ADriveThatStopsAnsweringIsGivenUpAlone) {
  static const SaveRun clean = reliability::RunSave(sim::BuiltinMachine(), nullptr, "the clean run", 1);
  ASSERT_EQ(clean.status, 0) << clean.messages;
  const std::string path = reliability::FirstDrivePath(clean);
  const int at = reliability::FirstVendorRequest(clean.requests, path, 0x01);  // its erase counts
  ASSERT_GT(at, 0);
  const SaveRun run = reliability::RunSave(
      sim::BuiltinMachine(),
      [&](simplatform::SimBackend& backend) {
        backend.Drives().Find(path)->Description().faults.stallFromRequest = at;
      },
      "a drive stalled among drives read at once", 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testsupport::CountOf(run.messages, "stopped answering"), 1u) << run.messages;
  EXPECT_NE(run.messages.find("The drive PhyN 1 (serial number ZR22110A00013A42) stopped answering"),
            std::string::npos)
      << run.messages;
  EXPECT_EQ(testsupport::CountOf(run.trace, "time-outs in a row: nothing more is sent to the drive\n"), 1u);
  for (const std::string other : {"2_ZR22090B00007C15(0)/", "3_(0)/"}) {
    EXPECT_FALSE(clean.FilesUnder(other).empty());
    EXPECT_EQ(run.FilesUnder(other), clean.FilesUnder(other)) << other;
  }
}

}  // namespace
