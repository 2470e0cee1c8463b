// The Linux backend's operations one by one: hubs opened by the names the walk
// builds, the device tree relations, the node numbers, the named mutex, the
// sysfs root and the failures of a sysfs that is not there.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/disk_enum.h"
#include "discovery/usb_walk.h"
#include "foundation/registry.h"
#include "platform/linux/device_calls.h"
#include "platform/linux/lock_file.h"
#include "tests/platform_linux/builtin_tree.h"
#include "tests/platform_linux/linux_fixture.h"

namespace {

using sysfstest::AddBuiltinMachine;
using sysfstest::ScopedLinuxBackend;
using sysfstest::SysfsTree;

class BuiltinTree : public ::testing::Test {
protected:
  BuiltinTree() { AddBuiltinMachine(tree_); }
  SysfsTree tree_;
};

TEST_F(BuiltinTree, HubsOpenByTheirListedPathAndByTheNameTheirPortReports) {
  ScopedLinuxBackend backend(tree_);
  uint32_t error = 0;
  platform::Handle root = backend->OpenHub("\\\\?\\usb#root_hub30#usb1", error);
  ASSERT_NE(root, platform::kInvalidHandle);
  uint8_t ports = 0;
  ASSERT_TRUE(backend->HubNodeInformation(root, ports, error));
  EXPECT_EQ(ports, 6);

  struct Port {
    uint32_t number;
    bool ok;
    uint8_t status;
    bool isHub;
    const char* name;
    const char* driverKey;  // nullptr: none
  };
  const Port expected[] = {
      {1, true, 0, false, "", nullptr},
      {2, true, 1, false, "", "1-2"},
      {3, true, 1, true, "usb#vid_05e3&pid_0610#1-3", "1-3"},
      {6, true, 0, false, "", nullptr},
      {7, false, 0, false, "", nullptr},  // beyond the hub's ports
      {0, false, 0, false, "", nullptr},
  };
  for (const Port& p : expected) {
    platform::HubConnection connection;
    std::string name = "untouched", key;
    EXPECT_EQ(backend->HubConnectionInformation(root, p.number, connection), p.ok) << p.number;
    EXPECT_EQ(backend->HubConnectionName(root, p.number, name), p.ok) << p.number;
    EXPECT_EQ(backend->HubDriverKeyName(root, p.number, key), p.driverKey != nullptr) << p.number;
    if (!p.ok) continue;
    EXPECT_EQ(connection.connectionStatus, p.status) << p.number;
    EXPECT_EQ(connection.deviceIsHub, p.isHub) << p.number;
    EXPECT_EQ(name, p.name) << p.number;
    if (p.driverKey) {
      EXPECT_EQ(key, p.driverKey) << p.number;
    }
  }

  platform::Handle hub = backend->OpenHub("\\\\.\\usb#vid_05e3&pid_0610#1-3", error);
  ASSERT_NE(hub, platform::kInvalidHandle);
  ASSERT_TRUE(backend->HubNodeInformation(hub, ports, error));
  EXPECT_EQ(ports, 4);
  backend->CloseHub(hub);
  backend->CloseHub(root);
  EXPECT_EQ(backend->OpenHubCount(), 0u);
  EXPECT_FALSE(backend->HubNodeInformation(root, ports, error));
  EXPECT_EQ(error, static_cast<uint32_t>(EBADF));
}

TEST_F(BuiltinTree, APathThatNoLongerNamesThePresentHubDoesNotOpen) {
  ScopedLinuxBackend backend(tree_);
  const char* refused[] = {
      "usb#vid_05e3&pid_0610#1-3",             // no device prefix
      "\\\\.\\usb#vid_05e3&pid_0611#1-3",      // another hub sits there now
      "\\\\.\\usb#vid_152d&pid_0583#1-2",      // a device, not a hub
      "\\\\?\\usb#root_hub20#usb1",            // the bus is a USB 3 bus
      "\\\\.\\usb#vid_05e3&pid_0610#../../..",  // not a USB device name
      "\\\\.\\usb#vid_05e3&pid_0610#1-4",      // nothing on that port
  };
  for (const char* path : refused) {
    uint32_t error = 0;
    EXPECT_EQ(backend->OpenHub(path, error), platform::kInvalidHandle) << path;
    EXPECT_EQ(error, static_cast<uint32_t>(ENOENT)) << path;
  }
}

TEST_F(BuiltinTree, TheDeviceTreeLinksDisksToTheirUsbDeviceOrController) {
  ScopedLinuxBackend backend(tree_);
  EXPECT_EQ(FindDeviceByDriverKey(*backend, "1-3.1"), "USB\\VID_174C&PID_2362\\ASM000000000003DF");
  EXPECT_EQ(FindDeviceByDriverKey(*backend, "USB2"), "USB\\ROOT_HUB20\\usb2");  // keys compare without case
  EXPECT_EQ(FindDeviceByDriverKey(*backend, "2-1"), std::nullopt);               // an empty port

  std::vector<platform::DevNode> disks;
  ASSERT_TRUE(backend->ListDiskDriveNodes(disks));
  ASSERT_EQ(disks.size(), 5u);
  auto chain = [&](platform::DevNode node) {
    std::vector<std::string> ids;
    std::string id;
    while (backend->GetNodeDeviceId(node, id)) {
      ids.push_back(id);
      if (!backend->GetParentNode(node, node)) break;
    }
    return ids;
  };
  EXPECT_EQ(chain(disks[1]), (std::vector<std::string>{
                                 "SCSI\\Disk&Ven_ASMT&Prod_2362\\ASM000000000003DF&0",
                                 "USB\\VID_174C&PID_2362\\ASM000000000003DF",
                                 "USB\\VID_05E3&PID_0610\\1-3",
                                 "USB\\ROOT_HUB30\\usb1",
                                 "PCI\\VEN_8086&DEV_A36D\\0000:00:14.0",
                                 "HTREE\\ROOT\\0",
                             }));
  EXPECT_EQ(chain(disks[4]), (std::vector<std::string>{"SCSI\\Disk&Ven_NVMe&Prod_INTERNAL_SSD_1TB\\0000:3d:00.0&nvme0n1",
                                                       "PCI\\VEN_144D&DEV_A808\\0000:3d:00.0", "HTREE\\ROOT\\0"}));
  // The hub's children in port order: the ASM2362 enclosure, then the keyboard.
  platform::DevNode hub = 0, child = 0, sibling = 0;
  ASSERT_TRUE(backend->GetParentNode(disks[1], hub));
  ASSERT_TRUE(backend->GetParentNode(hub, hub));
  ASSERT_TRUE(backend->GetChildNode(hub, child));
  ASSERT_TRUE(backend->GetSiblingNode(child, sibling));
  std::string key;
  ASSERT_TRUE(backend->GetNodeDriverKey(sibling, key));
  EXPECT_EQ(key, "1-3.3");
  EXPECT_FALSE(backend->GetSiblingNode(sibling, sibling));
  EXPECT_FALSE(backend->GetNodeDriverKey(disks[1], key));
}

TEST_F(BuiltinTree, ANodeKeepsItsNumberWhileItIsPresent) {
  ScopedLinuxBackend backend(tree_);
  std::vector<platform::DevNode> before, after;
  ASSERT_TRUE(backend->ListDiskDriveNodes(before));
  // The ASM2362 enclosure is unplugged: its disk goes, the others keep their numbers.
  tree_.Remove("block/sdb");
  tree_.Remove("bus/usb/devices/1-3.1");
  tree_.Remove("devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3.1");
  ASSERT_TRUE(backend->ListDiskDriveNodes(after));
  EXPECT_EQ(after, (std::vector<platform::DevNode>{before[0], before[2], before[3], before[4]}));
  std::string id;
  EXPECT_FALSE(backend->GetNodeDeviceId(before[1], id));
}

TEST(LinuxBackend, ASysfsRootThatIsNotThereFailsTheListsAndTheRescan) {
  SysfsTree tree;
  linuxplatform::LinuxBackend backend({tree.Root() + "/missing", tree.Root(), {}});
  std::vector<platform::InterfaceEntry> interfaces;
  std::vector<platform::DevNode> nodes;
  platform::DevNode root = 0;
  uint32_t status = 0;
  EXPECT_FALSE(backend.ListHubInterfaces(interfaces));
  EXPECT_FALSE(backend.ListDiskInterfaces(interfaces));
  EXPECT_FALSE(backend.ListDiskDriveNodes(nodes));
  EXPECT_FALSE(backend.LocateRootNode(root, status));
  EXPECT_EQ(status, static_cast<uint32_t>(ENOENT));

  // An empty tree is a machine with nothing on it; the rescan is accepted.
  ScopedLinuxBackend empty(tree);
  EXPECT_TRUE(empty->ListHubInterfaces(interfaces));
  EXPECT_TRUE(interfaces.empty());
  EXPECT_EQ(BusRescan(*empty), 1);
  EXPECT_EQ(empty->WindowsDirectory(), "/");
}

TEST(LinuxBackend, TheSysfsRootComesFromTheEnvironment) {
  const char* saved = std::getenv("SYSFS_PATH");
  const std::string restore = saved ? saved : "";
  ::setenv("SYSFS_PATH", "/tmp/elsewhere", 1);
  EXPECT_EQ(linuxplatform::LinuxBackend().SysfsRoot(), "/tmp/elsewhere");
  ::setenv("SYSFS_PATH", "", 1);
  EXPECT_EQ(linuxplatform::LinuxBackend().SysfsRoot(), "/sys");
  ::unsetenv("SYSFS_PATH");
  EXPECT_EQ(linuxplatform::LinuxBackend().SysfsRoot(), "/sys");
  if (saved) ::setenv("SYSFS_PATH", restore.c_str(), 1);
}

// Another program holding the lock: its own open file description of the lock file.
class ForeignLock {
public:
  explicit ForeignLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~ForeignLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return held_; }
  void Release() { ::flock(fd_, LOCK_UN); }
  // Whether this program could take the lock now (and gives it back at once).
  bool CouldTake() {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
    Release();
    return true;
  }

private:
  int fd_;
  bool held_ = false;
};

TEST(LinuxBackend, TheNamedMutexTimesOutWhileAnotherProgramHoldsIt) {
  SysfsTree tree;
  ScopedLinuxBackend backend(tree);
  const std::string lockFile = backend->LockFolder() + "/JMUSBAcess";
  platform::Handle mutex = backend->OpenOrCreateNamedMutex("JMUSBAcess");
  ASSERT_NE(mutex, platform::kInvalidHandle);
  ForeignLock other(lockFile);
  ASSERT_TRUE(other.held());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(backend->WaitNamedMutex(mutex, 300), platform::MutexWait::Timeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));

  other.Release();
  EXPECT_EQ(backend->WaitNamedMutex(mutex, 300), platform::MutexWait::Acquired);
  EXPECT_FALSE(other.CouldTake());
  backend->ReleaseNamedMutex(mutex);
  EXPECT_TRUE(other.CouldTake());

  EXPECT_EQ(backend->WaitNamedMutex(mutex + 1000, 10), platform::MutexWait::Failed);
  for (const char* name : {"", ".", "..", "../JMUSBAcess", "a/b"})
    EXPECT_EQ(backend->OpenOrCreateNamedMutex(name), platform::kInvalidHandle) << name;
}

// A link planted in the shared lock folder under the mutex's name is never
// followed: the lock fails rather than create or lock the file it names.
TEST(LinuxLockFile, RefusesALinkPlantedUnderItsName) {
  SysfsTree tree;  // a temporary folder of its own
  const std::filesystem::path folder = std::filesystem::path(tree.Root()) / "lock";
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / "victim";
  std::filesystem::create_symlink(target, folder / "JMUSBAcess");
  errno = 0;
  EXPECT_EQ(linuxplatform::OpenLockFile(folder.string(), "JMUSBAcess"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(std::filesystem::exists(target));
  const int fd = linuxplatform::OpenLockFile(folder.string(), "other");
  EXPECT_GE(fd, 0);  // a plain name is made and opened
  if (fd >= 0) ::close(fd);
}

// The node opened as /dev/<name> is the disk only when it is a block device
// with the numbers sysfs gives that name.
TEST(LinuxDiskOpen, TakesOnlyTheBlockDeviceWithTheNumbersSysfsGives) {
  struct Case {
    const char* what;
    bool blockDevice;
    unsigned major, minor;
    std::optional<std::string> sysfs;
    bool taken;
  };
  const Case cases[] = {
      {"the disk", true, 8, 16, "8:16", true},
      {"another disk under the name", true, 8, 32, "8:16", false},
      {"the minor alone matches", true, 65, 16, "8:16", false},
      {"a character device", false, 8, 16, "8:16", false},
      {"no sysfs entry", true, 8, 16, std::nullopt, false},
      {"an empty sysfs entry", true, 8, 16, "", false},
      {"numbers run together", true, 81, 6, "8:16", false},
  };
  for (const Case& c : cases) EXPECT_EQ(linuxplatform::IsTheSysfsDisk(c.blockDevice, c.major, c.minor, c.sysfs), c.taken) << c.what;
}

// A block device made for the test: a loop device over a small file of its
// own (losetup, as root), detached again at the end.
class LoopDevice {
public:
  LoopDevice() {
    const std::filesystem::path image = std::filesystem::path(folder_.Root()) / "disk.img";
    std::filesystem::resize_file(std::filesystem::path(CreatedFile(image)), 64 * 1024);
    const std::string command = "losetup --find --show '" + image.string() + "' 2>&1";
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, pipe)) output_ += line;
      const int status = ::pclose(pipe);
      while (!output_.empty() && (output_.back() == '\n' || output_.back() == ' ')) output_.pop_back();
      if (status == 0 && output_.rfind("/dev/", 0) == 0) path_ = output_;
    }
  }
  ~LoopDevice() {
    if (!path_.empty()) std::system(("losetup --detach '" + path_ + "'").c_str());
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  // "/dev/loopN", or empty when losetup could not attach one (see Output).
  const std::string& Path() const { return path_; }
  const std::string& Output() const { return output_; }

private:
  static std::string CreatedFile(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) std::fclose(file);
    return path.string();
  }
  SysfsTree folder_;  // a temporary folder of its own
  std::string path_, output_;
};

// The real open: a block device of this machine opens when sysfs gave its
// numbers and is refused when it gave others; a character device never opens.
TEST(LinuxDiskOpen, OpensARealBlockDeviceOnlyWithItsOwnNumbers) {
  const linuxplatform::DeviceCalls calls = linuxplatform::SystemDeviceCalls();
  errno = 0;
  EXPECT_EQ(linuxplatform::OpenDisk(calls, "null", "1:3"), -1);  // /dev/null is 1:3, but a character device
  EXPECT_EQ(errno, ENODEV);

  LoopDevice loop;
  ASSERT_FALSE(loop.Path().empty()) << "no loop device for the test (losetup needs root): " << loop.Output();
  struct stat status {};
  ASSERT_EQ(::stat(loop.Path().c_str(), &status), 0) << loop.Path();
  ASSERT_TRUE(S_ISBLK(status.st_mode)) << loop.Path();
  const std::string disk = std::filesystem::path(loop.Path()).filename().string();
  const int fd = linuxplatform::OpenDisk(
      calls, disk, std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev)));
  EXPECT_GE(fd, 0) << disk;
  if (fd >= 0) calls.close(fd);
  errno = 0;
  EXPECT_EQ(linuxplatform::OpenDisk(
                calls, disk, std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev) + 1)),
            -1)
      << disk;
  EXPECT_EQ(errno, ENODEV);
}

TEST_F(BuiltinTree, DiscoveryHoldsTheLockOnlyWhileItEnumerates) {
  ScopedLinuxBackend backend(tree_);
  ForeignLock other(backend->LockFolder() + "/JMUSBAcess");
  ASSERT_TRUE(other.held());
  other.Release();
  int32_t count = kDevInfoCount;
  std::vector<DevInfoEntry> table(kDevInfoCount);
  EXPECT_EQ(DiskInterfaceEnum(*backend, table.data(), &count), 1);
  EXPECT_EQ(count, 5);
  EXPECT_TRUE(other.CouldTake());
}

}  // namespace
