// SCSI pass-through and the drive number through the Linux backend, with
// SG_IO answered by a scripted fake (what reaches the kernel, how its answer
// is mapped) or by the emulated drives of sim/ (the same answers as through
// the simulated backend).

#include <scsi/sg.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/linux_backend.h"
#include "platform/sim/sim_backend.h"
#include "sim/scenario.h"
#include "tests/platform_linux/builtin_tree.h"
#include "tests/platform_linux/emulated_sg_io.h"
#include "tests/platform_linux/sysfs_tree.h"

namespace {

using sysfstest::AddBuiltinMachine;
using sysfstest::SysfsTree;

// Records what reaches SG_IO and answers as a case says. The node a name
// opens is the block device with the numbers the tree at root gives that name,
// unless a case gives another.
struct ScriptedSgIo {
  // Needed by the status call, which reads block/<name>/dev below it, unless nodeGiven is set or
  // the open fails first.
  std::string root;
  // When nonzero, open fails with this errno, and the attempt is neither recorded in opened nor
  // counted in openCount.
  int openError = 0;
  // Kept apart from node because an empty node is an answer of its own: the opened node cannot be
  // told.
  bool nodeGiven = false;
  std::optional<linuxplatform::NodeStatus> node;  // when nodeGiven
  std::function<int(sg_io_hdr_t&)> answer = [](sg_io_hdr_t&) { return 0; };
  // Successful opens in order. The descriptor is the same for every disk, so the status call takes
  // the last name here as the one it is asked about; it therefore has to follow its open before
  // another disk is opened.
  std::vector<std::string> opened;
  // Copies taken before answer changes the header, so they show what was sent. The pointers inside
  // still refer to the sender's memory.
  std::vector<sg_io_hdr_t> headers;
  // The command bytes are copied out during the call, so a test can look at them after the
  // sender's own storage has gone.
  std::vector<std::vector<uint8_t>> cdbs;
  // Opens less closes: the number of nodes the backend holds at the moment.
  int openCount = 0;

  // The returned functions capture this, so the object must stay where it is and outlive the
  // backend that was given them.
  linuxplatform::DeviceCalls Calls() {
    linuxplatform::DeviceCalls calls;
    calls.open = [this](const std::string& name) {
      if (openError) {
        errno = openError;
        return -1;
      }
      opened.push_back(name);
      ++openCount;
      return 7;
    };
    calls.status = [this](int fd) -> std::optional<linuxplatform::NodeStatus> {
      EXPECT_EQ(fd, 7);
      if (nodeGiven) return node;
      // The file holds major and minor as text: "0:2" reads as 0, ':' and 2. A missing file or
      // another separator yields no status, which the backend takes as a node it cannot identify.
      std::ifstream numbers(root + "/block/" + opened.back() + "/dev");
      linuxplatform::NodeStatus status{true, 0, 0};
      char colon = 0;
      if (!(numbers >> status.major >> colon >> status.minor) || colon != ':') return std::nullopt;
      return status;
    };
    calls.ioctl = [this](int fd, unsigned long request, void* argument) {
      EXPECT_EQ(fd, 7);
      EXPECT_EQ(request, static_cast<unsigned long>(SG_IO));
      sg_io_hdr_t& header = *static_cast<sg_io_hdr_t*>(argument);
      headers.push_back(header);
      cdbs.emplace_back(header.cmdp, header.cmdp + header.cmd_len);
      return answer(header);
    };
    calls.close = [this](int fd) {
      EXPECT_EQ(fd, 7);
      --openCount;
    };
    return calls;
  }
};

class PassThrough : public ::testing::Test {
protected:
  PassThrough() {
    AddBuiltinMachine(tree_);
    sgIo_.root = tree_.Root();
    backend_ = std::make_unique<linuxplatform::LinuxBackend>(
        linuxplatform::LinuxBackendOptions{tree_.Root(), tree_.Root(), sgIo_.Calls()});
    // The disks are listed once up front, so a test that changes the tree later sends paths made
    // for the earlier state.
    std::vector<platform::InterfaceEntry> interfaces;
    EXPECT_TRUE(backend_->ListDiskInterfaces(interfaces));
    for (const platform::InterfaceEntry& entry : interfaces) paths_.push_back(entry.path);
  }

  // The order matters at teardown: members are destroyed in reverse, so the backend closes its
  // held nodes while sgIo_ and the tree still exist.
  SysfsTree tree_;
  ScriptedSgIo sgIo_;
  std::unique_ptr<linuxplatform::LinuxBackend> backend_;
  std::vector<std::string> paths_;  // sda, sdb, sdc, sdd, nvme0n1
};

// Builds a request around the caller's buffer without copying it, so the buffer has to last until
// the request is sent. The CDB must fit request.cdb; a test that wants an overlong one changes
// cdbLength afterwards.
platform::ScsiPassThroughRequest Request(std::vector<uint8_t> cdb, platform::ScsiDirection direction, uint8_t* buffer,
                                         uint32_t length, uint32_t timeOutSeconds = 10) {
  platform::ScsiPassThroughRequest request;
  std::copy(cdb.begin(), cdb.end(), request.cdb);
  request.cdbLength = static_cast<uint8_t>(cdb.size());
  request.direction = direction;
  request.buffer = buffer;
  request.length = length;
  request.timeOutSeconds = timeOutSeconds;
  return request;
}

TEST_F(PassThrough, WhatReachesSgIo) {
  using platform::ScsiDirection;
  uint8_t buffer[4096] = {};
  struct Case {
    std::vector<uint8_t> cdb;
    ScsiDirection direction;
    uint32_t length;
    uint32_t timeOutSeconds;
    int sgDirection;
    unsigned timeoutMs;
  };
  // Seconds become milliseconds, 10 giving 10000. 5000000 s would be 5000000000 ms, beyond
  // UINT_MAX, so it is held at UINT_MAX - 1; UINT_MAX itself tells sg to wait without limit. A
  // length of 0 gives SG_DXFER_NONE whatever direction was asked for.
  const Case cases[] = {
      {{0x12, 0, 0, 0, 36, 0}, ScsiDirection::In, 36, 10, SG_DXFER_FROM_DEV, 10000},
      {{0xA1, 0x80, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, ScsiDirection::Out, 512, 10, SG_DXFER_TO_DEV, 10000},
      {{0xEB, 0x5A, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}, ScsiDirection::In, 4096, 10, SG_DXFER_FROM_DEV,
       10000},
      {{0x00, 0, 0, 0, 0, 0}, ScsiDirection::Out, 0, 10, SG_DXFER_NONE, 10000},
      {{0x00, 0, 0, 0, 0, 0}, ScsiDirection::In, 0, 10, SG_DXFER_NONE, 10000},
      {{0x00, 0, 0, 0, 0, 0}, ScsiDirection::Out, 0, 0, SG_DXFER_NONE, 0},
      {{0x00, 0, 0, 0, 0, 0}, ScsiDirection::Out, 0, 5000000, SG_DXFER_NONE, UINT_MAX - 1},
  };
  for (const Case& c : cases) {
    // The records are emptied so that index 0 is this case's request. The list of opened names is
    // left to grow, since the check after the loop counts opens over all cases.
    sgIo_.headers.clear();
    sgIo_.cdbs.clear();
    const platform::ScsiPassThroughResult result =
        backend_->ScsiPassThrough(paths_[2], Request(c.cdb, c.direction, buffer, c.length, c.timeOutSeconds));
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.requestOk);
    ASSERT_EQ(sgIo_.headers.size(), 1u);
    const sg_io_hdr_t& header = sgIo_.headers[0];
    EXPECT_EQ(header.interface_id, 'S');
    EXPECT_EQ(header.dxfer_direction, c.sgDirection);
    EXPECT_EQ(header.dxfer_len, c.length);
    // The kernel gets the caller's own buffer, not a copy, and a null pointer when nothing is to
    // be moved, even though a buffer was passed in.
    EXPECT_EQ(header.dxferp, c.length ? buffer : nullptr);
    EXPECT_EQ(header.timeout, c.timeoutMs);
    EXPECT_EQ(header.cmd_len, c.cdb.size());
    EXPECT_EQ(sgIo_.cdbs[0], c.cdb);
    EXPECT_EQ(sgIo_.opened.back(), "sdc");
  }
  // The disk was opened and checked once, and is held until the backend goes.
  EXPECT_EQ(sgIo_.opened.size(), 1u);
  EXPECT_EQ(sgIo_.openCount, 1);
  backend_.reset();
  EXPECT_EQ(sgIo_.openCount, 0);
}

// A held node is let go after a request on it fails, and the next request
// opens and checks the node again; a disk that leaves the list is let go.
TEST_F(PassThrough, AHeldDiskIsCheckedAgainAfterAFailedRequestAndLetGoWhenItLeaves) {
  // Sends a TEST UNIT READY, which moves no data, so the outcome depends on the node alone.
  const auto send = [&](const std::string& path) {
    return backend_->ScsiPassThrough(path, Request({0x00, 0, 0, 0, 0, 0}, platform::ScsiDirection::Out, nullptr, 0));
  };
  EXPECT_TRUE(send(paths_[2]).requestOk);
  EXPECT_TRUE(send(paths_[2]).requestOk);
  // Two requests but one open: the second one used the held node.
  EXPECT_EQ(sgIo_.opened, std::vector<std::string>{"sdc"});
  sgIo_.answer = [](sg_io_hdr_t&) {
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(send(paths_[2]).requestOk);
  // The failed request has already closed the node, without the backend being asked to.
  EXPECT_EQ(sgIo_.openCount, 0);
  // Another device now answers to the node: the check at the next open finds it.
  sgIo_.answer = [](sg_io_hdr_t&) { return 0; };
  sgIo_.nodeGiven = true;
  // The tree gives sdc the numbers 0:2, so 0:3 is a different device. The refused node must be
  // closed again, which the count of 0 below confirms.
  sgIo_.node = linuxplatform::NodeStatus{true, 0, 3};
  const platform::ScsiPassThroughResult other = send(paths_[2]);
  EXPECT_FALSE(other.opened);
  EXPECT_EQ(other.lastError, static_cast<uint32_t>(ENODEV));
  EXPECT_EQ(sgIo_.openCount, 0);

  sgIo_.nodeGiven = false;
  EXPECT_TRUE(send(paths_[2]).requestOk);
  EXPECT_TRUE(send(paths_[3]).requestOk);
  EXPECT_EQ(sgIo_.openCount, 2);
  // sdd leaves; at the next reading its node is let go, sdc's is kept.
  tree_.Remove("block/sdd");
  std::vector<platform::InterfaceEntry> interfaces;
  // Reading the list is the step that drops nodes of disks no longer present; removing the folder
  // does nothing by itself.
  EXPECT_TRUE(backend_->ListDiskInterfaces(interfaces));
  EXPECT_EQ(sgIo_.openCount, 1);
  const size_t opens = sgIo_.opened.size();
  // With the number of opens unchanged, this request went through the node that was held all
  // along.
  EXPECT_TRUE(send(paths_[2]).requestOk);
  EXPECT_EQ(sgIo_.opened.size(), opens);
}

TEST_F(PassThrough, HowTheKernelsAnswerIsReported) {
  uint8_t buffer[512] = {};
  struct Case {
    const char* what;
    int ioctlResult, ioctlErrno;
    uint8_t status;
    unsigned short host, driver;
    int resid;
    bool requestOk;
    uint32_t transferred, lastError;
  };
  // The bytes moved are the length less the residual, kept within 0 and 512: 512 - 12 = 500, a
  // residual of 600 gives 0, and -5 gives 512. A host or driver failure turns the request into a
  // failed one with nothing moved, while a drive's own status does not.
  const Case cases[] = {
      {"all moved", 0, 0, 0, 0, 0, 0, true, 512, 0},
      {"short transfer", 0, 0, 0, 0, 0, 12, true, 500, 0},
      {"nothing moved", 0, 0, 0, 0, 0, 512, true, 0, 0},
      {"residual beyond the length", 0, 0, 0, 0, 0, 600, true, 0, 0},
      {"negative residual", 0, 0, 0, 0, 0, -5, true, 512, 0},
      // CHECK CONDITION comes with the sense flag: a request carried out, its status reported.
      {"check condition", 0, 0, 0x02, 0, 0x08, 512, true, 0, 0},
      {"host adapter timed out", 0, 0, 0, 0x03, 0, 512, false, 0, ETIMEDOUT},
      {"driver timed out", 0, 0, 0, 0, 0x06, 512, false, 0, ETIMEDOUT},
      {"device gone", 0, 0, 0, 0x01, 0, 512, false, 0, EIO},
      {"driver error", 0, 0, 0, 0, 0x04, 512, false, 0, EIO},
      // Without CAP_SYS_RAWIO the kernel turns a vendor CDB down.
      {"refused for lack of rights", -1, EPERM, 0, 0, 0, 0, false, 0, EPERM},
      {"ioctl failed without an error code", -1, 0, 0, 0, 0, 0, false, 0, EIO},
  };
  // Checked while still empty, so that the hint found after the loop must come from the requests
  // in between.
  EXPECT_EQ(backend_->AccessHint(), "");
  for (const Case& c : cases) {
    sgIo_.answer = [&c](sg_io_hdr_t& header) {
      header.status = c.status;
      header.host_status = c.host;
      header.driver_status = c.driver;
      header.resid = c.resid;
      // Set on successful answers too, so that a leftover errno cannot pass for this case's error.
      errno = c.ioctlErrno;
      return c.ioctlResult;
    };
    const platform::ScsiPassThroughResult result = backend_->ScsiPassThrough(
        paths_[0], Request({0xA1, 0x82, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, platform::ScsiDirection::In, buffer, 512));
    EXPECT_TRUE(result.opened) << c.what;
    EXPECT_EQ(result.requestOk, c.requestOk) << c.what;
    // When the ioctl itself fails there is no answer from the drive, and the status is reported as
    // 0.
    EXPECT_EQ(result.scsiStatus, c.ioctlResult == 0 ? c.status : 0) << c.what;
    EXPECT_EQ(result.transferred, c.transferred) << c.what;
    EXPECT_EQ(result.lastError, c.lastError) << c.what;
    EXPECT_EQ(result.timedOut, c.lastError == ETIMEDOUT) << c.what;
  }
  // The refused CDB left a hint for the user (this backend has no helper).
  EXPECT_NE(backend_->AccessHint().find("the system refused a bridge's command: those need velmar-io"), std::string::npos);
  // The last case failed, so its node was let go although the backend is still there.
  EXPECT_EQ(sgIo_.openCount, 0);
}

TEST_F(PassThrough, RequestsThatCannotBeSentReachNoDevice) {
  uint8_t buffer[8] = {};
  platform::ScsiPassThroughRequest noCdb = Request({}, platform::ScsiDirection::In, buffer, 8);
  platform::ScsiPassThroughRequest longCdb = Request({0x25}, platform::ScsiDirection::In, buffer, 8);
  // One more than the 16 bytes a CDB may have. Just the length is changed; the request still holds
  // a single command byte.
  longCdb.cdbLength = 17;
  platform::ScsiPassThroughRequest noBuffer = Request({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, platform::ScsiDirection::In,
                                                     nullptr, 8);
  for (const platform::ScsiPassThroughRequest& request : {noCdb, longCdb, noBuffer}) {
    const platform::ScsiPassThroughResult result = backend_->ScsiPassThrough(paths_[0], request);
    // The disk is opened before the request is looked at, so a malformed request reports an opened
    // disk and EINVAL, with nothing handed to SG_IO.
    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.requestOk);
    EXPECT_EQ(result.lastError, static_cast<uint32_t>(EINVAL));
  }
  EXPECT_TRUE(sgIo_.headers.empty());
  // Emptied so that the check at the end of the test covers the paths below and not the opens made
  // so far.
  sgIo_.opened.clear();

  // A disk that cannot be opened (no rights on /dev/sdX), and paths that name no present disk.
  EXPECT_EQ(backend_->AccessHint(), "");
  // This takes effect because the failed requests above let the disk go, so the next one has to
  // open it again.
  sgIo_.openError = EACCES;
  platform::ScsiPassThroughResult result =
      backend_->ScsiPassThrough(paths_[0], Request({0x00, 0, 0, 0, 0, 0}, platform::ScsiDirection::Out, nullptr, 0));
  EXPECT_FALSE(result.opened);
  EXPECT_EQ(result.lastError, static_cast<uint32_t>(EACCES));
  EXPECT_NE(backend_->AccessHint().find("velmar group"), std::string::npos);
  sgIo_.openError = 0;
  // The text after the last '#' names the disk and the rest its identity; both must fit a present
  // disk. A name of ".." must not be followed out of the block folder.
  const std::string stale[] = {
      "\\\\?\\usbstor#disk&ven_zr&prod_velmar_ssd&rev_0204#dd564198838e3&0#sdc",  // sda's identity, sdc's name
      "\\\\?\\usbstor#disk&ven_zr&prod_velmar_ssd&rev_0204#dd564198838e3&0#sde",  // no such disk
      "\\\\?\\usbstor#disk&ven_zr&prod_velmar_ssd&rev_0204#dd564198838e3&0#..",
      "/dev/sda",
      "",
  };
  for (const std::string& path : stale) {
    result = backend_->ScsiPassThrough(path, Request({0x00, 0, 0, 0, 0, 0}, platform::ScsiDirection::Out, nullptr, 0));
    EXPECT_FALSE(result.opened) << path;
    EXPECT_EQ(result.lastError, static_cast<uint32_t>(ENOENT)) << path;
    // The drive number goes through the same lookup, so it must refuse these paths as well.
    EXPECT_FALSE(backend_->StorageDeviceNumber(path).opened) << path;
  }
  EXPECT_TRUE(sgIo_.opened.empty());
}

TEST_F(PassThrough, ADiskThatTookAnotherDisksNameIsNotReached) {
  // sdc is unplugged and the name goes to another disk (here: sdd's folder).
  const std::string sdd = tree_.Root() + "/block/sdd";
  std::string target(4096, '\0');
  // readlink returns the length and writes no terminator, so the string is cut to that length.
  target.resize(static_cast<size_t>(::readlink(sdd.c_str(), target.data(), target.size())));
  tree_.Remove("block/sdc");
  tree_.Link("block/sdc", target);
  const platform::ScsiPassThroughResult result =
      backend_->ScsiPassThrough(paths_[2], Request({0x00, 0, 0, 0, 0, 0}, platform::ScsiDirection::Out, nullptr, 0));
  EXPECT_FALSE(result.opened);
  // ENOENT rather than ENODEV: the changed link in sysfs settles it before the node is opened,
  // which is why nothing was recorded as opened.
  EXPECT_EQ(result.lastError, static_cast<uint32_t>(ENOENT));
  EXPECT_TRUE(sgIo_.opened.empty());

  // A backend that never listed the disks finds a present one by reading sysfs.
  linuxplatform::LinuxBackend fresh({tree_.Root(), tree_.Root(), sgIo_.Calls()});
  // The path was made by the other backend over the same tree; it can be resolved because it is
  // built from what sysfs says and not from a backend's own state.
  EXPECT_TRUE(fresh.ScsiPassThrough(paths_[3], Request({0x00, 0, 0, 0, 0, 0}, platform::ScsiDirection::Out, nullptr, 0))
                  .requestOk);
  EXPECT_EQ(sgIo_.opened, std::vector<std::string>{"sdd"});
}

// Each request checks the disk again: block/<name> must still link where it
// did at the scan, and the opened node must be the block device with the
// numbers sysfs gave the name then.
TEST(LinuxPassThrough, EachRequestReachesOnlyTheDiskItsPathWasMadeFor) {
  using linuxplatform::NodeStatus;
  auto linkLikeSdd = [](SysfsTree& tree) {
    // sdc is unplugged and another disk (here: sdd's folder) gets its name.
    const std::string sdd = tree.Root() + "/block/sdd";
    // The link's text is reused as it stands, which works because both links lie in the same block
    // folder.
    std::string target(4096, '\0');
    target.resize(static_cast<size_t>(::readlink(sdd.c_str(), target.data(), target.size())));
    tree.Remove("block/sdc");
    tree.Link("block/sdc", target);
  };
  struct Case {
    const char* what;
    std::function<void(SysfsTree&)> change;
    bool nodeGiven;
    std::optional<NodeStatus> node;
    bool opened;
    uint32_t lastError;
  };
  // Two checks with two errors: ENOENT when sysfs no longer has the disk under that name, ENODEV
  // when the opened node is not the device sysfs describes. The case of another disk under the
  // same name gives the node the expected numbers 0:2, so the link alone must give it away.
  const Case cases[] = {
      {"the same disk", [](SysfsTree&) {}, false, std::nullopt, true, 0},
      {"the same disk, its node given", [](SysfsTree&) {}, true, NodeStatus{true, 0, 2}, true, 0},
      {"another disk under the same name", linkLikeSdd, true, NodeStatus{true, 0, 2}, false, ENOENT},
      {"a node whose numbers differ", [](SysfsTree&) {}, true, NodeStatus{true, 0, 3}, false, ENODEV},
      {"a node whose major differs", [](SysfsTree&) {}, true, NodeStatus{true, 8, 2}, false, ENODEV},
      {"a node that is no block device", [](SysfsTree&) {}, true, NodeStatus{false, 0, 2}, false, ENODEV},
      {"a node that cannot be told", [](SysfsTree&) {}, true, std::nullopt, false, ENODEV},
      {"the sysfs entry gone", [](SysfsTree& tree) { tree.Remove("block/sdc"); }, false, std::nullopt, false,
       ENOENT},
  };
  for (const Case& c : cases) {
    SysfsTree tree;
    AddBuiltinMachine(tree);
    ScriptedSgIo sgIo;
    sgIo.root = tree.Root();
    auto owned = std::make_unique<linuxplatform::LinuxBackend>(
        linuxplatform::LinuxBackendOptions{tree.Root(), tree.Root(), sgIo.Calls()});
    linuxplatform::LinuxBackend& backend = *owned;
    std::vector<platform::InterfaceEntry> interfaces;
    ASSERT_TRUE(backend.ListDiskInterfaces(interfaces));
    ASSERT_EQ(interfaces.size(), 5u);
    // Taken before the change, so it stands for the disk as the scan saw it.
    const std::string sdc = interfaces[2].path;
    c.change(tree);
    sgIo.nodeGiven = c.nodeGiven;
    sgIo.node = c.node;
    const platform::ScsiPassThroughResult result =
        backend.ScsiPassThrough(sdc, Request({0x00, 0, 0, 0, 0, 0}, platform::ScsiDirection::Out, nullptr, 0));
    EXPECT_EQ(result.opened, c.opened) << c.what;
    EXPECT_EQ(result.requestOk, c.opened) << c.what;
    EXPECT_EQ(result.lastError, c.lastError) << c.what;
    // A disk that fails a check must not receive a single command.
    EXPECT_EQ(sgIo.headers.size(), c.opened ? 1u : 0u) << c.what;
    const platform::DeviceNumberResult number = backend.StorageDeviceNumber(sdc);
    EXPECT_EQ(number.ok, c.opened) << c.what;
    EXPECT_EQ(number.lastError, c.lastError) << c.what;
    // The third sd name has drive number 2.
    if (c.opened) EXPECT_EQ(number.deviceNumber, 2u) << c.what;
    // Both calls share one held node on success; after a refusal the node is closed or was not
    // opened at all.
    EXPECT_EQ(sgIo.openCount, c.opened ? 1 : 0) << c.what;
    owned.reset();
    EXPECT_EQ(sgIo.openCount, 0) << c.what;
  }
}

TEST(LinuxPassThrough, TheSystemCallsReachNoDiskOfAGeneratedTree) {
  // The tree's disks carry device numbers no block device of this machine has.
  SysfsTree tree;
  AddBuiltinMachine(tree);
  // Empty device calls make the backend use the system's own, so this test really tries the nodes
  // under /dev. A machine with its own sda still gets a refusal, because the numbers of that node
  // differ from the tree's.
  linuxplatform::LinuxBackend backend({tree.Root(), tree.Root(), {}});
  std::vector<platform::InterfaceEntry> interfaces;
  ASSERT_TRUE(backend.ListDiskInterfaces(interfaces));
  ASSERT_EQ(interfaces.size(), 5u);
  for (const platform::InterfaceEntry& entry : interfaces) {
    EXPECT_FALSE(backend.ScsiPassThrough(entry.path, Request({0x00, 0, 0, 0, 0, 0}, platform::ScsiDirection::Out,
                                                             nullptr, 0))
                     .opened)
        << entry.path;
    EXPECT_FALSE(backend.StorageDeviceNumber(entry.path).opened) << entry.path;
  }
}

TEST(LinuxDriveNumber, ComesFromTheSdName) {
  SysfsTree tree;
  const std::string controller = tree.AddPciFunction("0000:00:17.0", 0x8086, 0xa352);
  // 28 disks run past the single letters: sda to sdz are 0 to 25, sdaa is 26 and sdab 27.
  for (int i = 0; i < 28; ++i) tree.AddSataDisk(controller, {"ATA", "DISK " + std::to_string(i), "1"});
  tree.AddNvmeDisk(tree.AddPciFunction("0000:01:00.0", 0x144d, 0xa808), "NVME");
  ScriptedSgIo sgIo;
  sgIo.root = tree.Root();
  linuxplatform::LinuxBackend backend({tree.Root(), tree.Root(), sgIo.Calls()});
  std::vector<platform::InterfaceEntry> interfaces;
  ASSERT_TRUE(backend.ListDiskInterfaces(interfaces));
  ASSERT_EQ(interfaces.size(), 29u);
  for (uint32_t i = 0; i < 28; ++i) {
    const platform::DeviceNumberResult result = backend.StorageDeviceNumber(interfaces[i].path);
    EXPECT_TRUE(result.opened && result.ok) << interfaces[i].path;
    EXPECT_EQ(result.deviceNumber, i) << interfaces[i].path;
  }
  // Each query above opened a disk not yet held, so the opens are in drive order and index 26 is
  // the 27th disk.
  EXPECT_EQ(sgIo.opened[26], "sdaa");
  const platform::DeviceNumberResult nvme = backend.StorageDeviceNumber(interfaces[28].path);
  EXPECT_TRUE(nvme.opened);
  // The NVMe disk opens like the others but has no sd name to take a number from, so the query
  // itself fails.
  EXPECT_FALSE(nvme.ok);
  // A disk this program may not open.
  ScriptedSgIo refusing;
  refusing.openError = EACCES;
  linuxplatform::LinuxBackend other({tree.Root(), tree.Root(), refusing.Calls()});
  // Listing succeeds although open is refused, since it reads sysfs and opens no node. It also
  // refills interfaces with this backend's paths.
  ASSERT_TRUE(other.ListDiskInterfaces(interfaces));
  const platform::DeviceNumberResult refused = other.StorageDeviceNumber(interfaces[0].path);
  EXPECT_FALSE(refused.opened);
  EXPECT_EQ(refused.lastError, static_cast<uint32_t>(EACCES));
  EXPECT_EQ(refusing.openCount, 0);
}

// INQUIRY, READ CAPACITY, TEST UNIT READY and a JM583 Identify Controller
// exchange, sent to every disk of the built-in machine.
std::vector<std::pair<platform::ScsiPassThroughResult, std::vector<uint8_t>>> Exchange(platform::Backend& backend,
                                                                                       const std::string& path) {
  using platform::ScsiDirection;
  // The bridge's payload: the signature at byte 0 and the NVMe command from byte 8. Byte 40 of the
  // command is the low byte of CDW10, hence 8 + 40 = 48 for the CNS value.
  std::vector<uint8_t> payload(512, 0);
  std::memcpy(payload.data(), "NVME", 4);
  payload[8] = 0x06;        // Identify
  payload[8 + 40] = 0x01;   // CNS 01h: the controller
  struct Step {
    std::vector<uint8_t> cdb;
    ScsiDirection direction;
    uint32_t length;
  };
  // The order counts: the payload with the command has to reach the bridge before the last step
  // reads the answer. Bytes 3 to 5 of the tunnel's CDBs hold the length with the high byte first,
  // so 00 10 00 is 4096, the same as the step's length.
  const Step steps[] = {
      {{0x12, 0, 0, 0, 36, 0}, ScsiDirection::In, 36},
      {{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ScsiDirection::In, 8},
      {{0x00, 0, 0, 0, 0, 0}, ScsiDirection::Out, 0},
      {{0xA1, 0x80, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0}, ScsiDirection::Out, 512},
      {{0xA1, 0x82, 0, 0, 0x10, 0x00, 0, 0, 0, 0, 0, 0}, ScsiDirection::In, 4096},
  };
  std::vector<std::pair<platform::ScsiPassThroughResult, std::vector<uint8_t>>> results;
  for (const Step& step : steps) {
    std::vector<uint8_t> data = step.direction == ScsiDirection::Out ? payload : std::vector<uint8_t>(step.length);
    // Keeps at least one byte, so that data() points at something even when a step has no length.
    data.resize(std::max<size_t>(data.size(), 1));
    const platform::ScsiPassThroughResult result =
        backend.ScsiPassThrough(path, Request(step.cdb, step.direction, data.data(), step.length));
    // Data is compared for reads alone; a step that sends leaves an empty vector.
    data.resize(step.direction == ScsiDirection::In ? step.length : 0);
    results.emplace_back(result, data);
  }
  return results;
}

TEST(LinuxPassThrough, TheEmulatedDrivesAnswerAsThroughTheSimulatedBackend) {
  SysfsTree tree;
  AddBuiltinMachine(tree);
  sim::Machine machine = sim::BuiltinMachine();
  // Finalized before the drives are attached to the emulated SG_IO. The simulated backend gets a
  // machine of its own, so commands sent to one side do not change the drives of the other.
  machine.Finalize();
  sysfstest::EmulatedSgIo sgIo;
  sysfstest::AttachInTreeOrder(sgIo, machine);
  // Held by pointer so that the backend can be destroyed before the test ends and the closing of
  // its disks be counted.
  auto owned = std::make_unique<linuxplatform::LinuxBackend>(
      linuxplatform::LinuxBackendOptions{tree.Root(), tree.Root(), sgIo.Calls()});
  linuxplatform::LinuxBackend& real = *owned;
  simplatform::SimBackend simulated(sim::BuiltinMachine());

  std::vector<platform::InterfaceEntry> realPaths, simulatedPaths;
  ASSERT_TRUE(real.ListDiskInterfaces(realPaths));
  ASSERT_TRUE(simulated.ListDiskInterfaces(simulatedPaths));
  ASSERT_EQ(realPaths.size(), 5u);
  ASSERT_EQ(simulatedPaths.size(), 5u);
  for (size_t j = 0; j < realPaths.size(); ++j) {
    const auto mine = Exchange(real, realPaths[j].path);
    const auto theirs = Exchange(simulated, simulatedPaths[j].path);
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t step = 0; step < mine.size(); ++step) {
      const std::string where = realPaths[j].path + " step " + std::to_string(step);
      EXPECT_TRUE(mine[step].first.opened) << where;
      EXPECT_EQ(mine[step].first.requestOk, theirs[step].first.requestOk) << where;
      EXPECT_EQ(mine[step].first.scsiStatus, theirs[step].first.scsiStatus) << where;
      EXPECT_EQ(mine[step].first.transferred, theirs[step].first.transferred) << where;
      EXPECT_EQ(mine[step].second, theirs[step].second) << where;
    }
    if (j == 0) {
      // The JM583 drive: Identify Controller carries its model from byte 24.
      EXPECT_EQ(std::string(mine[4].second.begin() + 24, mine[4].second.begin() + 43), "ZR VELMAR SSD 512GB");
      EXPECT_EQ(mine[4].first.transferred, 4096u);
    }
    if (j == 1) {
      // The ASM2362 drive refuses the JM583 tunnel: a status, not a failed request.
      EXPECT_TRUE(mine[3].first.requestOk);
      EXPECT_EQ(mine[3].first.scsiStatus, 0x02);
    }
  }
  // A refused command with a status does not count as a failed request, so it does not cost the
  // disk its held node.
  EXPECT_EQ(sgIo.OpenCount(), 5u);  // each disk held
  owned.reset();
  EXPECT_EQ(sgIo.OpenCount(), 0u);
}

// A drive whose controller refuses vendor-command mode by never answering:
// the request times out in the kernel and fails, as the simulated backend's
// bridge gives it up; the bridge keeps waiting until the next payload.
TEST(LinuxPassThrough, ARequestTheDriveNeverAnswersTimesOut) {
  using platform::ScsiDirection;
  SysfsTree tree;
  AddBuiltinMachine(tree);
  // Builds a fresh machine per call, one for each backend, so both start from the same state with
  // the same refusal set before Finalize.
  auto refusing = [] {
    // Index 1 is the root hub's port 2, whose drive is the first disk listed; that is why path 0
    // is used below.
    sim::Machine machine = sim::BuiltinMachine();
    machine.hostControllers[0].rootHub.ports[1].device->disk->controller.vendor.refuseEnable =
        sim::FaultEffect::NoAnswer;
    machine.Finalize();
    return machine;
  };
  sim::Machine machine = refusing();
  sysfstest::EmulatedSgIo sgIo;
  sysfstest::AttachInTreeOrder(sgIo, machine);
  auto owned = std::make_unique<linuxplatform::LinuxBackend>(
      linuxplatform::LinuxBackendOptions{tree.Root(), tree.Root(), sgIo.Calls()});
  linuxplatform::LinuxBackend& real = *owned;
  simplatform::SimBackend simulated(refusing());
  std::vector<platform::InterfaceEntry> realPaths, simulatedPaths;
  ASSERT_TRUE(real.ListDiskInterfaces(realPaths));
  ASSERT_TRUE(simulated.ListDiskInterfaces(simulatedPaths));

  std::vector<uint8_t> enable(512, 0);
  std::memcpy(enable.data(), "NVME", 4);
  enable[8] = 0xC1;                                      // vendor write
  // CDW14 is at byte 56 of the command and CDW15 at byte 60, hence 8 + 56 = 64 and 8 + 60 = 68.
  // The bytes are little-endian and make 0x005C81D7; the length of 4 is given because the last one
  // is zero.
  std::memcpy(enable.data() + 64, "\xD7\x81\x5C\x00", 4);  // CDW14: enable vendor-command mode
  enable[68] = 0x01;                                     // CDW15
  struct Step {
    std::vector<uint8_t> cdb;
    ScsiDirection direction;
    uint32_t length;
  };
  // Hands over the payload, has the bridge run it without moving data, then reads 512 bytes back.
  const Step steps[] = {
      {{0xA1, 0x80, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0}, ScsiDirection::Out, 512},
      {{0xA1, 0x81, 0, 0, 0x00, 0x00, 0, 0, 0, 0, 0, 0}, ScsiDirection::In, 0},
      {{0xA1, 0x82, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0}, ScsiDirection::In, 512},
  };
  std::vector<bool> realOk, simulatedOk;
  for (const Step& step : steps) {
    // A copy for each backend, so that what one reads into its buffer cannot reach the other's
    // request.
    std::vector<uint8_t> a = enable, b = enable;
    const platform::ScsiPassThroughResult mine =
        real.ScsiPassThrough(realPaths[0].path, Request(step.cdb, step.direction, a.data(), step.length));
    const platform::ScsiPassThroughResult theirs =
        simulated.ScsiPassThrough(simulatedPaths[0].path, Request(step.cdb, step.direction, b.data(), step.length));
    realOk.push_back(mine.requestOk);
    simulatedOk.push_back(theirs.requestOk);
    if (!mine.requestOk) {
      // A time-out must be told apart from other failures: its own error code, the flag set and no
      // bytes counted.
      EXPECT_EQ(mine.lastError, static_cast<uint32_t>(ETIMEDOUT));
      EXPECT_TRUE(mine.timedOut);
      EXPECT_EQ(mine.transferred, 0u);
    }
  }
  // The payload is accepted, as the bridge merely stores it. Running it gets no answer, and the
  // read after it fails too because the bridge is still waiting.
  EXPECT_EQ(realOk, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(realOk, simulatedOk);
  // The backend still exists here; the disk was closed because the last request on it failed.
  EXPECT_EQ(sgIo.OpenCount(), 0u);
}

}  // namespace
