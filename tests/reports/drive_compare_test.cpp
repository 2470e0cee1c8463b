// Two saves of one drive, taken before and after it wears on the simulated
// machine: compare names every change the wear made, and the exit status
// says whether it signals damage. Inputs that are not two saves of one drive
// with their JSON reports are refused.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/compare_command.h"
#include "reports/drive_compare.h"
#include "pictures/wear_pictures.h"
#include "reports/json/report_json.h"
#include "reports/wear_map.h"
#include "sim/ageing.h"
#include "sim/scenario.h"
#include "tests/reliability/save_run.h"
#include "tests/support/save_folder.h"

namespace {

namespace fs = std::filesystem;

// A fixed program, version and time, so that the origin is the same in each save and cannot be
// what differs between two reports.
const reportjson::Origin kOrigin{"velmar-cli", "0.1.0", "2026-12-18T06:00:00Z"};
constexpr const char* kSerial = "ZR22110A00013A42";  // the built-in machine's first drive

// Every disk with a bridge on the machine's USB tree.
void ForEachBridgeDisk(sim::Hub& hub, const std::function<void(sim::Disk&)>& visit) {
  // A port can lead to a further hub, so the walk recurses before it looks at the port's own
  // device. Disks without a bridge are passed over.
  for (sim::Port& port : hub.ports) {
    if (port.hub) ForEachBridgeDisk(*port.hub, visit);
    if (port.device && port.device->disk && port.device->disk->bridge != sim::BridgeKind::None) visit(*port.device->disk);
  }
}

// The wear that both tests apply. The amounts differ from each other, so a value reported under
// the wrong name is noticed. The hot unit gets its own cycles on top of the general ones: 25 + 70
// = 95.
sim::Wear BurnIn() {
  sim::Wear wear;
  wear.eraseCycles = 25;
  wear.hotUnit = 0x0042;
  wear.hotCycles = 70;
  wear.newBadUnits = {{0, 0x0123, 7, 1u << 2}};  // CE 0, found bad on channel 2, in use
  wear.powerOnHours = 48;
  wear.powerCycles = 3;
  wear.dataUnitsWritten = 96000;
  return wear;
}

// The JSON report of the built-in machine's first drive, saved after wear.
std::string SaveOfFirstDrive(const sim::Wear* wear) {
  // The machine is built anew for each call, so the wear of one save does not reach the next. A
  // null wear gives the state before.
  sim::Machine machine = sim::BuiltinMachine();
  if (wear)
    for (sim::HostController& host : machine.hostControllers)
      ForEachBridgeDisk(host.rootHub, [&](sim::Disk& disk) {
        // Only the drive with this serial ages; the machine's other drives stay as built.
        if (disk.controller.serial == kSerial) sim::Age(disk.controller, *wear);
      });
  const reliability::SaveRun run = reliability::RunSave(std::move(machine), nullptr, "built-in", 0, &kOrigin);
  for (const auto& [name, bytes] : run.files)
    if (name.find(kSerial) != std::string::npos && name.find("_Report.json") != std::string::npos) return bytes;
  // ADD_FAILURE marks the test failed but does not leave it. The empty text returned then fails
  // again in ReportOf, as a document that cannot be read.
  ADD_FAILURE() << "no JSON report of " << kSerial << ": " << run.messages;
  return std::string();
}

// Reads a saved document and returns the report of its first drive. The document itself moves into
// keep, which the caller must hold as long as the report, so that anything the report refers to in
// it stays alive. The check is an EXPECT because ASSERT cannot be used in a function that returns
// a value.
records::DriveReport ReportOf(const std::string& text, reportjson::ReadDocument& keep) {
  std::string problem;
  std::optional<reportjson::ReadDocument> document = reportjson::ReadReportDocument(text, problem);
  EXPECT_TRUE(document) << problem;
  if (!document) return records::DriveReport();
  keep = std::move(*document);
  return keep.drives.at(0).report;
}

// The pointer leads into the caller's vector and is good only while that vector is unchanged. A
// name that is not there gives null, which callers must check first.
const drivecompare::Counter* Find(const std::vector<drivecompare::Counter>& counters, const std::string& name) {
  for (const drivecompare::Counter& counter : counters)
    if (counter.name == name) return &counter;
  return nullptr;
}

TEST(DriveCompare, NamesEveryChangeTheWearMade) {
  const sim::Wear wear = BurnIn();
  reportjson::ReadDocument keepBefore, keepAfter;
  const records::DriveReport before = ReportOf(SaveOfFirstDrive(nullptr), keepBefore);
  const records::DriveReport after = ReportOf(SaveOfFirstDrive(&wear), keepAfter);
  // Without these three sections in the first save there would be nothing to compare, and the
  // checks below would fail for a reason that has nothing to do with Compare.
  ASSERT_TRUE(before.eraseCounts.read && before.badBlocks.read && before.smart.read);
  // The thresholds are left at their defaults, which allow no new bad block, as the signal checked
  // further down says.
  const drivecompare::Comparison c = drivecompare::Compare(before, after, {});

  EXPECT_EQ(c.serialBefore, kSerial);
  EXPECT_EQ(c.serialAfter, kSerial);
  EXPECT_TRUE(c.notCompared.empty());
  // SMART: the running totals the wear moved, and nothing else.
  ASSERT_EQ(c.smart.size(), 3u);
  const drivecompare::Counter* hours = Find(c.smart, "Power On Hours");
  const drivecompare::Counter* written = Find(c.smart, "Data Units Written");
  const drivecompare::Counter* cycles = Find(c.smart, "Power Cycles");
  ASSERT_TRUE(hours && written && cycles);
  EXPECT_EQ(static_cast<uint64_t>(hours->after - hours->before), wear.powerOnHours);
  EXPECT_EQ(static_cast<uint64_t>(written->after - written->before), wear.dataUnitsWritten);
  EXPECT_EQ(static_cast<uint64_t>(cycles->after - cycles->before), wear.powerCycles);
  EXPECT_EQ(c.powerOnHoursDelta, 48);
  // The new bad unit, where it was put, of its kind, and nothing else.
  ASSERT_EQ(c.newBadUnits.size(), 1u);
  EXPECT_EQ(c.newBadUnits[0].channel, 2);
  EXPECT_EQ(c.newBadUnits[0].ce, 0);
  EXPECT_EQ(c.newBadUnits[0].unit, 0x0123);
  EXPECT_TRUE(c.newBadUnits[0].later);
  EXPECT_TRUE(c.newPhysicalBlocks.empty());
  // Erase counts: every unit grew by the cycles, the hot unit most.
  EXPECT_TRUE(c.eraseCountsCompared);
  EXPECT_GT(c.unitsCompared, 0);
  EXPECT_EQ(c.growthMin, 25);
  EXPECT_EQ(c.growthMax, 95);
  // All compared units grew by 25 and one of them by 70 more, so the extra is spread over the
  // count. With 700 units compared, for example, the average would be 25.1.
  EXPECT_DOUBLE_EQ(c.growthAverage, 25 + 70.0 / c.unitsCompared);
  ASSERT_FALSE(c.grewMost.empty());
  EXPECT_EQ(c.grewMost[0].unit, 0x0042);
  EXPECT_TRUE(c.wentBackwards.empty());
  EXPECT_TRUE(c.differences.empty());
  // Growth, hours and written data are listed as changes but signal nothing by themselves; the new
  // bad block is the single signal.
  ASSERT_EQ(c.signals.size(), 1u);
  EXPECT_EQ(c.signals[0], "1 new bad block (allowed: 0)");

  // The text names each change; the other way round, the counts fall back.
  const std::vector<std::string> lines = drivecompare::ComparisonLines(c);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // The rate is the written units over the added hours: 96000 / 48 = 2000.00.
  for (const char* shown : {"Power On Hours", "+48)", "+96000, 2000.00 per power-on hour",
                            "New later bad unit: CH 2 CE 0 unit 0x0123 (error type 7)", "growth min +25",
                            "max +95", "Grew most: unit 0x0042", "Wear or damage: 1 new bad block (allowed: 0)"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  // The pictures' map: the growth as counts, and the new bad unit alone.
  const drivecompare::GrowthRecords growth = drivecompare::GrowthOf(before, after, c);
  const wearmap::WearMap map = wearmap::WearMap::FromRecords(growth.growth, growth.newBadBlocks);
  EXPECT_EQ(map.Minimum(), 25u);
  EXPECT_EQ(map.Maximum(), 95u);
  // Marks are counted over all lanes, so a mark put in a second lane is caught as well as a
  // missing one.
  size_t marks = 0;
  for (const wearmap::Lane& lane : map.Lanes()) {
    marks += lane.marks.size();
    for (const wearmap::BadMark& mark : lane.marks) {
      EXPECT_EQ(lane.channel, 2);
      EXPECT_EQ(mark.unit, 0x0123u);
      EXPECT_EQ(mark.kind, wearmap::MarkKind::kLater);
    }
  }
  EXPECT_EQ(marks, 1u);
  EXPECT_EQ(map.LaterBadCells(), 1u);

  // With the saves swapped, each growth changes sign, so the hot unit's 95 becomes the minimum,
  // -95, and all compared units count as having gone backwards. None of this is a signal: a bad
  // unit that is gone is not a new one.
  const drivecompare::Comparison back = drivecompare::Compare(after, before, {});
  EXPECT_TRUE(back.signals.empty());
  EXPECT_EQ(back.growthMin, -95);
  EXPECT_EQ(back.wentBackwards.size(), static_cast<size_t>(back.unitsCompared));
}

TEST(DriveCompare, ExitStatusFollowsTheThresholdsAndRefusesWhatIsNotTwoSavesOfOneDrive) {
  const testsupport::TempFolder folder("velmar_compare");
  const sim::Wear wear = BurnIn();
  // Makes the folders on the way and returns the file's path. The stream is a temporary, closed at
  // the end of its statement, so the bytes are on disk before the path is used.
  const auto write = [&](const std::string& name, const std::string& text) {
    const fs::path path = folder.path() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  const std::string plain = SaveOfFirstDrive(nullptr);
  // These two are handed over as folders, while other.json and broken.json below are handed over
  // as files; the command is given both kinds.
  const fs::path before = write("before/12_18_26_06_00_00_Report.json", plain).parent_path();
  const fs::path after = write("after/12_18_26_07_00_00_Report.json", SaveOfFirstDrive(&wear)).parent_path();
  std::string other = plain;
  // Old and new serial both have 16 characters, so the rest of the document keeps its place. The
  // second replace finds the next occurrence because the first one no longer matches.
  other.replace(other.find(kSerial), 16, "ZR99999999999999");  // the device list's serial
  other.replace(other.find(kSerial), 16, "ZR99999999999999");  // Identify's
  const fs::path otherDrive = write("other.json", other);
  fs::create_directories(folder.path() / "text only");  // also where pictures go
  fs::create_directories(folder.path() / "refused");    // pictures of a refused compare
  const fs::path notJson = write("broken.json", plain.substr(0, plain.size() / 2));

  // One run of the command per row. Status 0 means compared with no signal, 1 compared with a
  // signal, and 2 refused.
  struct Case {
    const char* name;
    fs::path oldSave, newSave;
    bool anyDrive;
    int newBadBlocks;
    const char* pictures;  // a folder under the test's, or none
    int status;
    const char* says;  // on standard output (status 0, 1) or standard error (2)
  } cases[] = {
      {"the same save", before, before, false, 0, nullptr, 0, "Nothing signals wear"},
      {"a new bad block", before, after, false, 0, nullptr, 1, "Wear or damage: 1 new bad block (allowed: 0)"},
      {"one new bad block allowed", before, after, false, 1, nullptr, 0, "Nothing signals wear"},
      {"two drives", before, otherDrive, false, 0, nullptr, 2, "give --any-drive"},
      {"two drives, any drive", before, otherDrive, true, 0, nullptr, 0, "Drives ZR22110A00013A42 and ZR99999999999999"},
      {"a folder without JSON", before, folder.path() / "text only", false, 0, nullptr, 2, "save --json"},
      {"no such save", folder.path() / "none", after, false, 0, nullptr, 2, "does not exist"},
      {"half a document", before, notJson, false, 0, nullptr, 2, "not a velmar report"},
      {"pictures", before, after, false, 0, "text only", 1, "Wear or damage"},
      {"pictures into no folder", before, after, false, 0, "none", 2, "not a folder that exists"},
      {"pictures of a folder without JSON", before, folder.path() / "text only", false, 0, "refused", 2, "save --json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The command prints to a C stream, so a temporary file stands in for standard output and is
    // rewound and read back afterwards.
    std::FILE* out = std::tmpfile();
    ::testing::internal::CaptureStderr();
    const fs::path pictures = c.pictures ? folder.path() / c.pictures : fs::path();
    const int status =
        RunCompareCommand(out, c.oldSave, c.newSave, c.anyDrive, {c.newBadBlocks}, nullptr, c.pictures ? &pictures : nullptr);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    std::string output;
    std::rewind(out);
    // ch is an int so that EOF stays distinct from a byte 0xFF.
    for (int ch; (ch = std::fgetc(out)) != EOF;) output += static_cast<char>(ch);
    std::fclose(out);
    EXPECT_EQ(status, c.status) << output << errors;
    EXPECT_NE((c.status == 2 ? errors : output).find(c.says), std::string::npos) << output << errors;
    // A refused compare must leave no half result: nothing on standard output and no picture. The
    // folder may be absent, as for "none", or present but empty, as for "refused".
    if (c.status == 2) {
      EXPECT_TRUE(output.empty());
      if (c.pictures) EXPECT_TRUE(!fs::exists(pictures) || fs::is_empty(pictures));
    } else if (c.pictures) {
      for (const char* name : {pictures::kGrowthPictures.wearFile, pictures::kGrowthPictures.badFile}) {
        std::ifstream png(pictures / name, std::ios::binary);
        // Starts as zeros, so a picture that is missing or shorter than eight bytes cannot match
        // the PNG signature.
        char signature[8] = {};
        png.read(signature, sizeof signature);
        EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n") << name;
      }
    }
  }
}

}  // namespace
