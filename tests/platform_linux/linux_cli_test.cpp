// velmar-cli's scan and save commands through the Linux backend, over the
// sysfs tree of the built-in machine with SG_IO answered by its emulated
// drives, against the same commands on the simulated built-in machine.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/form_commands.h"
#include "foundation/registry.h"
#include "foundation/trace.h"
#include "platform/capture/capture_backends.h"
#include "platform/linux/linux_backend.h"
#include "platform/sim/sim_backend.h"
#include "sim/scenario.h"
#include "tests/platform_linux/builtin_tree.h"
#include "tests/platform_linux/emulated_sg_io.h"
#include "app/form_commands.h"
#include "foundation/registry.h"
#include "platform/linux/linux_backend.h"
#include "platform/sim/sim_backend.h"
#include "sim/scenario.h"
#include "tests/support/save_folder.h"
#include "window/headless_view.h"
#include "window/main_form.h"
#include "tests/support/test_files.h"
#include "reports/report_files.h"

namespace {

namespace fs = std::filesystem;

struct BridgeFound {
  int port;  // 1-based
  int32_t bridgeCode;
  int32_t qualified;
  bool operator==(const BridgeFound&) const = default;
};

void PrintTo(const BridgeFound& found, std::ostream* os) {
  *os << "port " << found.port << " bridge " << std::hex << found.bridgeCode << " qualified " << found.qualified;
}

// What the commands printed and wrote.
struct CommandRun {
  int scanStatus = -1;
  int saveStatus = -1;
  std::vector<std::string> scanLines;
  std::vector<BridgeFound> bridges;            // ports whose drive a bridge answered for
  std::vector<std::string> savedFolders;       // as printed, relative to the save folder
  std::map<std::string, std::string> files;    // relative path: contents
};

std::vector<std::string> LinesOf(std::FILE* file) {
  std::rewind(file);
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

// The ports whose drive a bridge answered for, as the window's scan leaves
// its registry.
std::vector<BridgeFound> BridgesOf(platform::Backend& backend) {
  ui::HeadlessView view;
  TMainForm form(view, backend);
  form.FormShow();
  const PortRegistry& registry = form.Registry();
  std::vector<BridgeFound> bridges;
  for (int k = 0; k < registry.RecordedPorts(); ++k)
    if (registry.g_PortDevInfo[k].bridgeCode != 0)
      bridges.push_back({k + 1, registry.g_PortDevInfo[k].bridgeCode, registry.g_PortDevInfo[k].qualified});
  return bridges;
}

// Scans, then saves into a new folder under the test folder, with fixed date
// and time texts for the file names.
CommandRun RunCommands(platform::Backend& backend, const std::string& name) {
  const testsupport::TempFolder saveFolder("velmar_linux_cli_" + name);
  const fs::path& folder = saveFolder.path();
  const testsupport::FixedClock clock;

  CommandRun run;
  std::FILE* scan = std::tmpfile();
  run.scanStatus = RunScanCommand(backend, scan);
  run.scanLines = LinesOf(scan);
  std::fclose(scan);

  std::FILE* save = std::tmpfile();
  run.saveStatus = RunSaveCommand(backend, save, folder.string());
  for (const std::string& line : LinesOf(save)) run.savedFolders.push_back(fs::path(line).lexically_relative(folder).string());
  std::fclose(save);
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      run.files[entry.path().lexically_relative(folder).string()] = testsupport::ReadFile(entry.path().string());
  run.bridges = BridgesOf(backend);
  return run;
}

// The simulated machine numbers its internal NVMe disk 0, as Windows numbers
// the system disk, and the USB disks from 1; Linux numbers only the sd disks,
// so the same USB disks come one lower. Renumbers a text that starts with the
// number (a device list line or a drive folder) the Linux way.
std::string LinuxNumbered(const std::string& text) {
  const size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos) return text;
  return std::to_string(std::stoi(text.substr(0, digits)) - 1) + text.substr(digits);
}

TEST(LinuxCli, ScanAndSaveThroughTheLinuxBackendGiveWhatTheSimulatedBackendGives) {
  sysfstest::SysfsTree tree;
  sysfstest::AddBuiltinMachine(tree);
  sim::Machine machine = sim::BuiltinMachine();
  machine.Finalize();
  sysfstest::EmulatedSgIo sgIo;
  sysfstest::AttachInTreeOrder(sgIo, machine);
  auto linuxBackend = std::make_unique<linuxplatform::LinuxBackend>(
      linuxplatform::LinuxBackendOptions{tree.Root(), tree.Root(), sgIo.Calls()});
  const CommandRun real = RunCommands(*linuxBackend, "linux");
  simplatform::SimBackend simBackend(sim::BuiltinMachine());
  const CommandRun simulated = RunCommands(simBackend, "simulated");
  // The disks are held between requests, and let go with the backend.
  linuxBackend.reset();
  EXPECT_EQ(sgIo.OpenCount(), 0u);

  EXPECT_EQ(real.scanStatus, 0);
  ASSERT_EQ(real.scanLines.size(), 3u);
  EXPECT_EQ(real.scanLines[1], "0\tZR VELMAR SSD 512GB\tZR22110A00013A42\tVM10B204\t476.94\t USB ");
  EXPECT_EQ(real.scanLines[2], "1\tZR VELMAR SSD 256GB\tZR22090B00007C15\tVM10B204\t238.47\t USB ");
  EXPECT_EQ(real.scanStatus, simulated.scanStatus);
  ASSERT_EQ(real.scanLines.size(), simulated.scanLines.size());
  EXPECT_EQ(real.scanLines[0], simulated.scanLines[0]);
  for (size_t row = 1; row < real.scanLines.size(); ++row)
    EXPECT_EQ(real.scanLines[row], LinuxNumbered(simulated.scanLines[row]));

  // JM583 drives on ports 2 and 8 (the one on 8 in loader firmware, so not
  // listed), the ASM2362 drive behind the hub on port 3.
  EXPECT_EQ(real.bridges, (std::vector<BridgeFound>{{2, 0x1000, 1}, {3, 0x2000, 1}, {8, 0x1000, 1}}));
  EXPECT_EQ(real.bridges, simulated.bridges);

  // The loader drive's folder is made and its files stay empty, as the
  // simulated backend's.
  EXPECT_EQ(real.saveStatus, simulated.saveStatus);
  EXPECT_EQ(real.savedFolders, (std::vector<std::string>{"0_ZR22110A00013A42(0)", "1_ZR22090B00007C15(0)", "2_(0)"}));
  std::vector<std::string> simulatedFolders;
  for (const std::string& folder : simulated.savedFolders) simulatedFolders.push_back(LinuxNumbered(folder));
  EXPECT_EQ(real.savedFolders, simulatedFolders);
  ASSERT_EQ(real.files.size(), 6u);
  EXPECT_NE(real.files.at("0_ZR22110A00013A42(0)/2026_12_16_9_30_00_SystemInfo.txt").find(
                "Model Name : ZR VELMAR SSD 512GB"),
            std::string::npos);
  EXPECT_NE(real.files.at("1_ZR22090B00007C15(0)/2026_12_16_9_30_00_UARTLogInfo.txt"), "");
  std::map<std::string, std::string> simulatedFiles;
  for (const auto& [path, contents] : simulated.files) simulatedFiles[LinuxNumbered(path)] = contents;
  ASSERT_EQ(real.files.size(), simulatedFiles.size());
  for (const auto& [path, contents] : real.files) {
    ASSERT_TRUE(simulatedFiles.count(path)) << path;
    EXPECT_TRUE(contents == simulatedFiles.at(path)) << path << " differs";
  }
}

// The commands run on a recording backend over backend, then on the replay of
// what it recorded, written to a file's bytes and read back.
struct CaptureRuns {
  CommandRun recorded;
  CommandRun replayed;
};
CaptureRuns RecordAndReplay(platform::Backend& backend, const std::string& name) {
  capture::RecordingBackend recorder(backend);
  CaptureRuns runs;
  runs.recorded = RunCommands(recorder, name + "_recorded");
  std::string bytes, error;
  EXPECT_TRUE(capture::Compress(capture::DocumentText(recorder.Document()), bytes));
  capture::CaptureDocument document;
  EXPECT_TRUE(capture::ParseCaptureBytes(bytes, document, error)) << error;
  capture::ReplayBackend replay(document);
  runs.replayed = RunCommands(replay, name + "_replayed");
  EXPECT_EQ(replay.Unanswered(), 0u);
  return runs;
}

TEST(LinuxCli, ACaptureThroughTheLinuxBackendReplaysAsOneOnTheSimulatedBackend) {
  sysfstest::SysfsTree tree;
  sysfstest::AddBuiltinMachine(tree);
  sim::Machine machine = sim::BuiltinMachine();
  machine.Finalize();
  sysfstest::EmulatedSgIo sgIo;
  sysfstest::AttachInTreeOrder(sgIo, machine);
  linuxplatform::LinuxBackend linuxBackend({tree.Root(), tree.Root(), sgIo.Calls()});
  const CaptureRuns real = RecordAndReplay(linuxBackend, "linux");
  simplatform::SimBackend simBackend(sim::BuiltinMachine());
  const CaptureRuns simulated = RecordAndReplay(simBackend, "simulated");

  // Each replay gives what its machine gave: the scan, the folders, every byte.
  for (const CaptureRuns* runs : {&real, &simulated}) {
    EXPECT_EQ(runs->replayed.scanStatus, runs->recorded.scanStatus);
    EXPECT_EQ(runs->replayed.scanLines, runs->recorded.scanLines);
    EXPECT_EQ(runs->replayed.saveStatus, runs->recorded.saveStatus);
    EXPECT_EQ(runs->replayed.savedFolders, runs->recorded.savedFolders);
    EXPECT_TRUE(runs->replayed.files == runs->recorded.files);
  }
  // And the Linux capture's replay is the simulated capture's, numbered the
  // Linux way.
  ASSERT_EQ(real.replayed.files.size(), 6u);
  ASSERT_EQ(real.replayed.files.size(), simulated.replayed.files.size());
  for (const auto& [path, contents] : simulated.replayed.files) {
    ASSERT_TRUE(real.replayed.files.count(LinuxNumbered(path))) << path;
    EXPECT_TRUE(contents == real.replayed.files.at(LinuxNumbered(path))) << path << " differs";
  }
  for (size_t row = 1; row < real.replayed.scanLines.size(); ++row)
    EXPECT_EQ(real.replayed.scanLines[row], LinuxNumbered(simulated.replayed.scanLines.at(row)));
}

}  // namespace
