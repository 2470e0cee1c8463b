// velmar-cli's scan and save as the user, through velmar-io in a process of
// its own: the programs' emulated kernel refuses them the bridges' commands
// (EPERM, as for a process without CAP_SYS_RAWIO), so every such command
// goes through the helper, whose own emulated kernel passes it only while the
// helper holds the capability. The drives' files must be those of the
// simulated machine.
//
// Under ctest (as root) the helper starts with root's capabilities and drops
// all but CAP_SYS_RAWIO. scripts/helper-e2e.sh runs this program again as an
// unprivileged user, with VELMAR_E2E_UNPRIVILEGED=1, against a copy of the
// helper given the capability with setcap: the emulated kernel then asks this
// process's real capabilities too.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/drive_jobs.h"
#include "app/form_commands.h"
#include "foundation/registry.h"
#include "reader/scan.h"
#include "platform/linux/linux_backend.h"
#include "platform/sim/sim_backend.h"
#include "sim/scenario.h"
#include "tests/platform_linux/builtin_tree.h"
#include "tests/platform_linux/emulated_sg_io.h"
#include "tests/support/save_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned long long kRawIoOnly = 1ull << 17;  // CAP_SYS_RAWIO

// What a process holds, as /proc/<pid>/status states it.
struct HeldRights {
  unsigned long long permitted = 0, effective = 0, inheritable = 0, ambient = 0;
  bool noNewPrivs = false;
};

bool ReadHeldRights(int pid, HeldRights& rights) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  if (!status) return false;
  int found = 0;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    unsigned long long* set = key == "CapPrm:" ? &rights.permitted
                              : key == "CapEff:" ? &rights.effective
                              : key == "CapInh:" ? &rights.inheritable
                              : key == "CapAmb:" ? &rights.ambient
                                                 : nullptr;
    if (set && (fields >> std::hex >> *set)) ++found;
    if (key == "NoNewPrivs:") {
      int value = 0;
      if (fields >> value) ++found;
      rights.noNewPrivs = value == 1;
    }
  }
  return found == 5;
}

std::set<int> OpenDescriptors(int pid) {
  std::set<int> open;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.insert(std::stoi(entry.path().filename().string()));
  return open;
}

std::string HelperUnderTest() {
  if (const char* path = std::getenv("VELMAR_IO_UNDER_TEST"); path && *path) return path;
  return VELMAR_IO_EMULATED;
}

bool Unprivileged() { return std::getenv("VELMAR_E2E_UNPRIVILEGED") != nullptr; }

struct CommandRun {
  int scanStatus = -1, saveStatus = -1;
  std::string scan;
  std::map<std::string, std::string> files;  // relative path: contents
  std::vector<HeldRights> helperRights;  // of each helper, while it ran
  std::vector<std::set<int>> helperDescriptors;  // of each helper, while it ran (not as the user)
  std::vector<pid_t> helperPids;
  std::string hint;
};

std::string TextOf(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// Scans and saves through a backend; afterwards, while the helper still runs,
// reads what rights it holds.
CommandRun Commands(platform::Backend& backend, const std::string& name, linuxplatform::LinuxBackend* linux) {
  const testsupport::TempFolder folder("velmar_helper_e2e_" + name);
  const testsupport::FixedClock clock;
  CommandRun run;
  std::FILE* scan = std::tmpfile();
  run.scanStatus = RunScanCommand(backend, scan);
  run.scan = TextOf(scan);
  std::fclose(scan);
  std::FILE* save = std::tmpfile();
  run.saveStatus = RunSaveCommand(backend, save, folder.path().string());
  std::fclose(save);
  for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
    if (entry.is_regular_file())
      run.files[entry.path().lexically_relative(folder.path()).string()] = testsupport::ReadFile(entry.path().string());
  if (linux) {
    run.helperPids = linux->HelperPids();
    for (pid_t pid : run.helperPids) {
      if (HeldRights rights; ReadHeldRights(pid, rights)) run.helperRights.push_back(rights);
      // A helper that gained its capability at exec cannot be looked into by the user.
      if (!Unprivileged()) run.helperDescriptors.push_back(OpenDescriptors(pid));
    }
    run.hint = linux->AccessHint();
  }
  return run;
}

// The built-in machine numbers its internal disk 0 and the USB disks from 1;
// Linux numbers only the sd disks.
std::string LinuxNumbered(const std::string& text) {
  const size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos) return text;
  return std::to_string(std::stoi(text.substr(0, digits)) - 1) + text.substr(digits);
}

// A link to the helper under test in a folder of the test's own, with the
// helper's setup beside it (see emulated_helper_main.cpp).
struct LinkedHelper {
  LinkedHelper(const std::string& name, const std::string& scenario, const std::string& treeRoot,
               const std::string& stalled)
      : folder("velmar_helper_e2e_link_" + name), path((folder.path() / "velmar-io").string()) {
    fs::create_symlink(HelperUnderTest(), path);
    const char* nodes = std::getenv("VELMAR_E2E_NODES");
    std::ofstream(folder.path() / "velmar-io.setup")
        << scenario << "\n" << treeRoot << "\n" << stalled << "\n" << (nodes && *nodes ? nodes : "-") << "\n";
  }
  std::string Beside(const std::string& name) const { return (folder.path() / name).string(); }

  const testsupport::TempFolder folder;
  const std::string path;
};

// The programs' own opening of a disk as installed: the node is root:velmar-disk
// 0640, so the user's open() gets EACCES. Under scripts/helper-e2e.sh
// (VELMAR_E2E_NODES) the kernel says so on a node made with mknod; as root
// under ctest, where nothing is refused, the refusal is emulated.
linuxplatform::DeviceCalls RefusedToTheUser(linuxplatform::DeviceCalls calls, std::atomic<int>& refused,
                                            std::atomic<int>& sent) {
  const auto open = calls.open;
  calls.open = [open, &refused](const std::string& name) {
    const char* nodes = std::getenv("VELMAR_E2E_NODES");
    int error = EACCES;
    if (nodes && *nodes) {
      const int node = ::open((std::string(nodes) + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      error = node < 0 ? errno : 0;
      if (node >= 0) ::close(node);
    }
    if (error == EACCES) {
      ++refused;
      errno = EACCES;
      return -1;
    }
    return open(name);
  };
  const auto ioctl = calls.ioctl;
  calls.ioctl = [ioctl, &sent](int fd, unsigned long request, void* argument) {
    ++sent;
    return ioctl(fd, request, argument);
  };
  return calls;
}

// A save's files by the drive's folder less its number (Linux and the
// simulated machine number the drives differently).
std::map<std::string, std::string> ByDriveName(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> named;
  for (const auto& [path, contents] : files) named[path.substr(path.find_first_not_of("0123456789"))] = contents;
  return named;
}

class HelperEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    tree_.UseKernelNumbers();
    sysfstest::AddBuiltinMachine(tree_);
    machine_.Finalize();
    sysfstest::AttachInTreeOrder(sgIo_, machine_, true);
    // As the user: the bridges' commands are refused this process.
    sgIo_.SetRawIo(Unprivileged() ? sysfstest::EmulatedSgIo::RawIo::AsTheProcessHolds
                                  : sysfstest::EmulatedSgIo::RawIo::NotHeld);
  }

  linuxplatform::LinuxBackendOptions Options(const std::string& helperPath) {
    return {tree_.Root(), tree_.Root(), sgIo_.Calls(), helperPath};
  }

  sysfstest::SysfsTree tree_;
  sim::Machine machine_ = sim::BuiltinMachine();
  sysfstest::EmulatedSgIo sgIo_;
};

TEST_F(HelperEndToEnd, TheUserReachesTheDrivesThroughTheHelperAlone) {
  if (Unprivileged()) {
    ASSERT_NE(::getuid(), 0u) << "run as an unprivileged user";
    HeldRights own;
    ASSERT_TRUE(ReadHeldRights(::getpid(), own));
    ASSERT_EQ(own.effective & kRawIoOnly, 0u) << "this process must not hold CAP_SYS_RAWIO itself";
  }
  CommandRun viaHelper;
  {
    // A descriptor this program leaves open across exec: the helpers close it.
    const int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 3);
    linuxplatform::LinuxBackend backend(Options(HelperUnderTest()));
    viaHelper = Commands(backend, "helper", &backend);
    ::close(inherited);
  }
  simplatform::SimBackend simulated(sim::BuiltinMachine());
  const CommandRun expected = Commands(simulated, "simulated", nullptr);

  EXPECT_EQ(viaHelper.scanStatus, 0);
  EXPECT_EQ(viaHelper.saveStatus, expected.saveStatus);
  EXPECT_NE(viaHelper.scan.find("0\tZR VELMAR SSD 512GB\tZR22110A00013A42"), std::string::npos) << viaHelper.scan;
  EXPECT_NE(viaHelper.scan.find("1\tZR VELMAR SSD 256GB\tZR22090B00007C15"), std::string::npos) << viaHelper.scan;
  ASSERT_EQ(viaHelper.files.size(), expected.files.size());
  ASSERT_EQ(viaHelper.files.size(), 6u);
  for (const auto& [path, contents] : expected.files) {
    ASSERT_TRUE(viaHelper.files.count(LinuxNumbered(path))) << path;
    EXPECT_TRUE(viaHelper.files.at(LinuxNumbered(path)) == contents) << path << " differs";
  }
  EXPECT_EQ(viaHelper.hint, "");

  // Each drive listed had a helper of its own, holding CAP_SYS_RAWIO and
  // nothing else, unable to gain more.
  const std::set<pid_t> distinct(viaHelper.helperPids.begin(), viaHelper.helperPids.end());
  EXPECT_EQ(distinct.size(), viaHelper.helperPids.size());
  EXPECT_GE(distinct.size(), 2u);
  ASSERT_EQ(viaHelper.helperRights.size(), viaHelper.helperPids.size());
  for (const HeldRights& rights : viaHelper.helperRights) {
    EXPECT_EQ(rights.permitted, kRawIoOnly);
    EXPECT_EQ(rights.effective, kRawIoOnly);
    EXPECT_EQ(rights.inheritable, 0u);
    EXPECT_EQ(rights.ambient, 0u);
    EXPECT_TRUE(rights.noNewPrivs);
  }
  for (const std::set<int>& open : viaHelper.helperDescriptors) EXPECT_EQ(open, (std::set<int>{0, 1, 2}));
  if (!Unprivileged()) {
    EXPECT_EQ(viaHelper.helperDescriptors.size(), viaHelper.helperPids.size());
  }
  // They ended with the backend that started them (their sockets closed).
  for (pid_t pid : viaHelper.helperPids) EXPECT_NE(::kill(pid, 0), 0) << pid;
  EXPECT_EQ(sgIo_.OpenCount(), 0u);
}

TEST_F(HelperEndToEnd, WithoutAHelperNoDriveIsListedAndTheUserIsToldWhy) {
  linuxplatform::LinuxBackend backend(Options("/nonexistent/velmar-io"));
  const CommandRun run = Commands(backend, "none", &backend);
  EXPECT_EQ(run.scanStatus, 1);
  EXPECT_TRUE(run.helperPids.empty());
  EXPECT_NE(run.hint.find("velmar-io"), std::string::npos) << run.hint;
  EXPECT_NE(run.hint.find("cannot start /nonexistent/velmar-io"), std::string::npos) << run.hint;
}

TEST_F(HelperEndToEnd, WhereTheUserMayNotOpenTheDisksTheHelperCarriesEveryRequest) {
  std::atomic<int> refused{0}, sentHere{0};
  const LinkedHelper helper("no_access", "-", "-", "-");
  CommandRun viaHelper;
  {
    linuxplatform::LinuxBackend backend(
        {tree_.Root(), tree_.Root(), RefusedToTheUser(sgIo_.Calls(), refused, sentHere), helper.path});
    viaHelper = Commands(backend, "no_access", &backend);
  }
  simplatform::SimBackend simulated(sim::BuiltinMachine());
  const CommandRun expected = Commands(simulated, "no_access_simulated", nullptr);
  EXPECT_GT(refused.load(), 0);
  EXPECT_EQ(sentHere.load(), 0) << "a request went to a disk from the user's own process";
  EXPECT_EQ(viaHelper.scanStatus, 0);
  ASSERT_EQ(viaHelper.files.size(), 6u);
  for (const auto& [path, contents] : expected.files) {
    ASSERT_TRUE(viaHelper.files.count(LinuxNumbered(path))) << path;
    EXPECT_TRUE(viaHelper.files.at(LinuxNumbered(path)) == contents) << path << " differs";
  }
  EXPECT_EQ(viaHelper.hint, "");
}

TEST_F(HelperEndToEnd, SixteenDrivesAtOnceWithOneStalledTheOthersFinishBeforeItsFirstTimeOutEnds) {
  sim::Machine sixteen = sim::LoadScenarioFile(VELMAR_BENCH_SCENARIOS "/save16.json");
  sixteen.Finalize();
  sysfstest::SysfsTree tree;
  tree.UseKernelNumbers();
  sysfstest::AddSimMachine(tree, sixteen);
  sysfstest::EmulatedSgIo sgIo;
  sysfstest::AttachInTreeOrder(sgIo, sixteen, true);
  sgIo.SetRawIo(Unprivileged() ? sysfstest::EmulatedSgIo::RawIo::AsTheProcessHolds
                               : sysfstest::EmulatedSgIo::RawIo::NotHeld);
  std::atomic<int> refused{0}, sentHere{0};
  const std::string stalledDisk = "sdh";
  const LinkedHelper helper("sixteen", VELMAR_BENCH_SCENARIOS "/save16.json", tree.Root(), stalledDisk);
  ASSERT_EQ(::mkfifo(helper.Beside("stalled").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(helper.Beside("release").c_str(), 0600), 0);
  linuxplatform::LinuxBackend backend(
      {tree.Root(), tree.Root(), RefusedToTheUser(sgIo.Calls(), refused, sentHere), helper.path});
  const testsupport::TempFolder saved("velmar_helper_e2e_sixteen");
  const testsupport::FixedClock clock;
  reader::DriveScan scan(backend);
  scan.Run();
  ASSERT_EQ(scan.Registry().g_ListedDeviceCount(), 16);
  std::vector<DriveJob> stalledJob, others;
  for (DriveJob& job : SaveJobs(scan, saved.path().string()))
    (scan.PortDrive(job.port).dwPhysicalDriveNo == 7 ? stalledJob : others).push_back(std::move(job));  // sdh
  ASSERT_EQ(stalledJob.size(), 1u);
  ASSERT_EQ(others.size(), 15u);

  // From now on sdh does not answer.
  { std::ofstream(helper.Beside("stall")) << ""; }
  std::future<void> stalled = std::async(std::launch::async, [&] { ReadDrivesAtOnce(scan, stalledJob, 0); });
  {
    std::ifstream told(helper.Beside("stalled"));
    std::string line;
    ASSERT_TRUE(std::getline(told, line));
  }
  ReadDrivesAtOnce(scan, others, 0);
  // Every other drive is done while sdh's helper still waits for its first answer.
  EXPECT_EQ(stalled.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  {
    const int release = ::open(helper.Beside("release").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::write(release, "g", 1), 1);
    stalled.wait();
    ::close(release);
  }
  EXPECT_FALSE(fs::exists(helper.Beside("expired"))) << "the others were not done before the first time-out ended";
  for (const DriveJob& job : others) EXPECT_TRUE(job.outcome.reportsRead) << int(job.port);
  EXPECT_FALSE(stalledJob[0].outcome.reportsRead);
  EXPECT_EQ(sentHere.load(), 0);
  EXPECT_EQ(backend.HelperPids().size(), 16u);
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(saved.path()))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(saved.path()).string()] = testsupport::ReadFile(entry.path().string());

  // The other drives' files are those of the simulated machine, byte for byte.
  simplatform::SimBackend simulated(sim::LoadScenarioFile(VELMAR_BENCH_SCENARIOS "/save16.json"));
  const testsupport::TempFolder reference("velmar_helper_e2e_sixteen_simulated");
  std::map<std::string, std::string> expected;
  {
    reader::DriveScan simulatedScan(simulated);
    simulatedScan.Run();
    std::vector<DriveJob> all = SaveJobs(simulatedScan, reference.path().string());
    ReadDrivesAtOnce(simulatedScan, all, 0);
    for (const auto& entry : fs::recursive_directory_iterator(reference.path()))
      if (entry.is_regular_file())
        expected[entry.path().lexically_relative(reference.path()).string()] = testsupport::ReadFile(entry.path().string());
  }
  const std::map<std::string, std::string> got = ByDriveName(files);
  const std::string stalledName = fs::path(stalledJob[0].driveFolder).filename().string();
  const std::string stalledFolder = stalledName.substr(stalledName.find_first_not_of("0123456789"));
  size_t compared = 0;
  for (const auto& [name, contents] : ByDriveName(expected)) {
    if (name.rfind(stalledFolder + "/", 0) == 0) continue;  // what the stalled drive wrote before it stalled
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_TRUE(got.at(name) == contents) << name << " differs";
    ++compared;
  }
  EXPECT_GE(compared, 15u * 2);  // two report files per drive at least
}

TEST_F(HelperEndToEnd, AUserOutsideTheGroupIsToldWhichGroupMayStartTheHelper) {
  const char* group = std::getenv("VELMAR_E2E_OUTSIDER_GROUP");
  if (!group) GTEST_SKIP() << "scripts/helper-e2e.sh runs this as a user outside the helper's group";
  linuxplatform::LinuxBackend backend(Options(HelperUnderTest()));
  const CommandRun run = Commands(backend, "outsider", &backend);
  EXPECT_EQ(run.scanStatus, 1);
  EXPECT_TRUE(run.helperPids.empty());
  EXPECT_NE(run.hint.find(std::string("only members of the group ") + group + " may start it"), std::string::npos)
      << run.hint;
}

}  // namespace
