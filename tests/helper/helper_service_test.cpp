// What velmar-io does with each request, in-process, over the emulated drives
// of the built-in machine: the commands it sends, and those it refuses before
// anything reaches a disk.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helper/helper_service.h"
#include "platform/linux/helper_protocol.h"
#include "sim/scenario.h"
#include "tests/platform_linux/builtin_tree.h"
#include "tests/platform_linux/emulated_sg_io.h"

namespace {

namespace helper = linuxplatform::helper;
namespace fs = std::filesystem;

// Joins an emulated sysfs tree and emulated drives, and puts two hooks between the service and the
// drives: one can make an open fail, the other counts each ioctl. Tests read sent_ to tell a
// request that was refused from one that reached a disk, and OpenCount to see that no descriptor
// is left open.
class HelperService : public ::testing::Test {
protected:
  void SetUp() override {
    tree_.UseKernelNumbers();
    sysfstest::AddBuiltinMachine(tree_);
    machine_.Finalize();
    sysfstest::AttachInTreeOrder(sgIo_, machine_, true);
    calls_ = sgIo_.Calls();
    // The original function is copied out before calls_.open is replaced. A hook that called
    // calls_.open instead would call itself without end.
    const auto open = calls_.open;
    calls_.open = [this, open](const std::string& name) {
      // While openError_ is set, the open fails with that errno and the emulated drives are not
      // asked.
      if (openError_) {
        errno = openError_;
        return -1;
      }
      return open(name);
    };
    const auto ioctl = calls_.ioctl;
    calls_.ioctl = [this, ioctl](int fd, unsigned long request, void* argument) {
      // Counted before the call is passed on, so an ioctl that fails counts as well.
      ++sent_;
      return ioctl(fd, request, argument);
    };
  }

  // INQUIRY of the first disk, sda (8:0), behind a JM583 bridge.
  static helper::Request Inquiry() {
    helper::Request request;
    request.disk = "sda";
    request.major = 8;
    request.minor = 0;
    request.cdb[0] = 0x12;
    request.cdb[4] = 40;
    request.cdbLength = 12;
    request.dataIn = true;
    request.timeOutSeconds = 10;
    request.length = 40;
    return request;
  }

  sysfstest::SysfsTree tree_;
  sim::Machine machine_ = sim::BuiltinMachine();
  sysfstest::EmulatedSgIo sgIo_;
  linuxplatform::DeviceCalls calls_;
  int openError_ = 0;
  int sent_ = 0;
};

TEST_F(HelperService, AnAdmittedCommandReachesTheDiskAndItsDataComesBack) {
  const helper::Answer answer = velmario::Carry(Inquiry(), calls_, tree_.Root());
  EXPECT_TRUE(answer.opened);
  EXPECT_TRUE(answer.requestOk);
  EXPECT_EQ(answer.error, 0u);
  EXPECT_EQ(answer.scsiStatus, 0);
  // Standard INQUIRY data is at least 36 bytes long, which may be less than the 40 asked for. The
  // vendor name takes bytes 8 to 15 and is padded with spaces.
  ASSERT_GE(answer.data.size(), 36u);
  EXPECT_EQ(answer.data.size(), answer.transferred);
  EXPECT_EQ(std::string(answer.data.begin() + 8, answer.data.begin() + 16), "ZR      ");
  EXPECT_EQ(sent_, 1);
  // Carry was given no descriptor to keep, so the one it opened must be closed by the time it
  // returns.
  EXPECT_EQ(sgIo_.OpenCount(), 0u);
}

TEST_F(HelperService, EveryRefusalComesBeforeAnythingReachesADisk) {
  struct Case {
    const char* what;
    // Changes one thing about a request that would otherwise be admitted. The second argument sets
    // the fixture's openError_, for the case where the open itself has to fail.
    std::function<void(helper::Request&, int& openError)> change;
    uint32_t error;
  };
  // The error tells which rule refused: EPERM for a command that is not admitted, ENODEV for
  // numbers that are not the named disk behind a known bridge, and otherwise the errno of the
  // open, handed on as it is.
  const Case cases[] = {
      {"a command that writes media (WRITE(10))",
       [](helper::Request& r, int&) {
         r.cdb[0] = 0x2A;
         // Byte 4 held INQUIRY's allocation length, but in a 10-byte command it is part of the
         // block address. With that cleared, one block and 512 bytes of data make a well-formed
         // WRITE(10), so the refusal rests on the command and not on its shape.
         r.cdb[4] = 0;
         r.cdb[8] = 1;
         r.cdbLength = 10;
         r.dataIn = false;
         r.length = 512;
         r.data.assign(512, 0xEE);
       },
       EPERM},
      {"a read the kernel would pass but velmar never sends (READ(10))",
       [](helper::Request& r, int&) {
         r.cdb[0] = 0x28;
         r.cdb[4] = 0;
         r.cdb[8] = 1;
         r.cdbLength = 10;
         r.length = 512;
       },
       EPERM},
      {"a bridge CDB whose length field does not match",
       [](helper::Request& r, int&) {
         std::fill(std::begin(r.cdb), std::end(r.cdb), 0);
         r.cdb[0] = 0xA1;
         r.cdb[1] = 0x82;
         // Bytes 3 to 5 hold the length, high byte first: 00 02 00 is 512, while the request says
         // 40. In the tunnel test below, 00 10 00 goes with 4096 and is let through.
         r.cdb[4] = 0x02;
         r.length = 40;
       },
       EPERM},
      {"a partition", [](helper::Request& r, int&) { r.minor = 1; }, ENODEV},
      {"an NVMe namespace's numbers", [](helper::Request& r, int&) { r.major = 259; }, ENODEV},
      {"another disk's numbers", [](helper::Request& r, int&) { r.minor = 16; }, ENODEV},
      {"a USB disk behind another bridge (sdd, a flash disk)",
       [](helper::Request& r, int&) {
         // Name and numbers agree here and mean a whole SCSI disk, so only the bridge in front of
         // it can be the reason to refuse.
         r.disk = "sdd";
         r.minor = 48;
       },
       ENODEV},
      {"numbers sysfs does not know", [](helper::Request& r, int&) { r.minor = 240; }, ENODEV},
      {"a disk the user may not open", [](helper::Request&, int& openError) { openError = EACCES; }, EACCES},
      {"a disk that is not there", [](helper::Request& r, int&) { r.disk = "sdzz"; }, ENOENT},
  };
  for (const Case& c : cases) {
    helper::Request request = Inquiry();
    // An earlier case may have set it, and Carry would then fail at the open whatever this case is
    // about.
    openError_ = 0;
    c.change(request, openError_);
    const helper::Answer answer = velmario::Carry(request, calls_, tree_.Root());
    EXPECT_FALSE(answer.opened) << c.what;
    EXPECT_FALSE(answer.requestOk) << c.what;
    EXPECT_EQ(answer.error, c.error) << c.what;
    EXPECT_TRUE(answer.data.empty()) << c.what;
  }
  // Checked once after the loop, since both counts run over all the cases.
  EXPECT_EQ(sent_, 0);
  EXPECT_EQ(sgIo_.OpenCount(), 0u);
}

TEST_F(HelperService, OnlyTheDisksBehindTheTwoBridgesAreDrivesOfOurs) {
  // sda and sdc behind JM583s, sdb behind the ASM2362, sdd a flash disk.
  EXPECT_TRUE(velmario::IsBridgeDisk(tree_.Root(), 8, 0));
  EXPECT_TRUE(velmario::IsBridgeDisk(tree_.Root(), 8, 16));
  EXPECT_TRUE(velmario::IsBridgeDisk(tree_.Root(), 8, 32));
  EXPECT_FALSE(velmario::IsBridgeDisk(tree_.Root(), 8, 48));
  EXPECT_FALSE(velmario::IsBridgeDisk(tree_.Root(), 8, 64));
  // A link that leads out of the tree is not followed.
  tree_.Remove("dev/block/8:0");
  // 8:0 was accepted a few lines above, so the refusal that follows comes from the link now
  // pointing at an absolute path outside the tree.
  tree_.Link("dev/block/8:0", "/sys");
  EXPECT_FALSE(velmario::IsBridgeDisk(tree_.Root(), 8, 0));
}

TEST_F(HelperService, EachTunnelReachesOnlyItsOwnBridge) {
  // sda (8:0) sits behind a JM583, sdb (8:16) behind the ASM2362.
  struct Case {
    const char* what;
    std::vector<uint8_t> cdb;
    uint32_t length;
    std::vector<uint8_t> data;  // data out
  };
  std::vector<uint8_t> identify(64, 0);  // Identify Controller, the ASM2362's command block
  // Byte 0 of an NVMe command is its opcode, 06h for Identify. Byte 40 begins command dword 10,
  // where 1 asks for the controller's data.
  identify[0] = 0x06;
  identify[40] = 0x01;
  const Case jm583[] = {
      {"A1h 81h", {0xA1, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {}},
      {"A1h 82h", {0xA1, 0x82, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0}, 4096, {}},
  };
  // Bytes 12 and 13 hold the length, high byte first: 10 00 is 4096 and 00 40 is 64, each equal to
  // the length given beside the CDB.
  const Case asm2362[] = {
      {"EBh 81h", {0xEB, 0x5A, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {}},
      {"EBh 81h reading", {0xEB, 0x5A, 0x81, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}, 4096, {}},
      {"EAh 80h", {0xEA, 0x5A, 0x80, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0}, 64, identify},
  };
  auto request = [](const Case& c, const char* disk, unsigned minor) {
    helper::Request r = Inquiry();
    r.disk = disk;
    r.minor = minor;
    // Clears what Inquiry left in the CDB, so that its 40 in byte 4 does not end up in a tunnel
    // command.
    std::fill(std::begin(r.cdb), std::end(r.cdb), 0);
    std::copy(c.cdb.begin(), c.cdb.end(), r.cdb);
    r.cdbLength = static_cast<uint8_t>(c.cdb.size());
    // The direction follows from the data: only EAh 80h carries any and goes out. The commands of
    // length 0 count as data in.
    r.dataIn = c.data.empty();
    r.length = c.length;
    r.data = c.data;
    return r;
  };
  struct Target {
    const char* disk;
    unsigned minor;
    const Case* own;
    const Case* other;
    size_t owns, others;
  };
  // Each disk gets its own bridge's commands and then the other's, so both lists are tried once as
  // admitted and once as foreign.
  for (const Target& t : {Target{"sda", 0, jm583, asm2362, std::size(jm583), std::size(asm2362)},
                          Target{"sdb", 16, asm2362, jm583, std::size(asm2362), std::size(jm583)}}) {
    for (size_t i = 0; i < t.owns; ++i) {
      const int before = sent_;
      const helper::Answer answer = velmario::Carry(request(t.own[i], t.disk, t.minor), calls_, tree_.Root());
      // The ioctl count is what shows that the command got through. The SCSI status the drive gave
      // is not looked at.
      EXPECT_EQ(sent_, before + 1) << t.disk << " " << t.own[i].what << " did not reach its bridge";
      EXPECT_EQ(answer.error, 0u) << t.disk << " " << t.own[i].what;
    }
    for (size_t i = 0; i < t.others; ++i) {
      const int before = sent_;
      const helper::Answer answer = velmario::Carry(request(t.other[i], t.disk, t.minor), calls_, tree_.Root());
      // A foreign tunnel command is not refused with an errno like the cases above. Carry makes up
      // the answer itself, without an ioctl.
      EXPECT_EQ(sent_, before) << t.disk << " " << t.other[i].what << " reached the other bridge";
      // As a bridge answers a command it does not know.
      EXPECT_TRUE(answer.opened && answer.requestOk) << t.other[i].what;
      // CHECK CONDITION, with fixed-format sense: the key in the low half of byte 2 is 5, ILLEGAL
      // REQUEST, and byte 12 is 20h, invalid command operation code. The size is checked first
      // because those bytes are then read by index.
      EXPECT_EQ(answer.scsiStatus, 0x02) << t.other[i].what;
      ASSERT_GE(answer.sense.size(), 14u) << t.other[i].what;
      EXPECT_EQ(answer.sense[2] & 0x0F, 0x05) << t.other[i].what;
      EXPECT_EQ(answer.sense[12], 0x20) << t.other[i].what;
      EXPECT_EQ(answer.transferred, 0u) << t.other[i].what;
      EXPECT_TRUE(answer.data.empty()) << t.other[i].what;
    }
  }
  EXPECT_EQ(sgIo_.OpenCount(), 0u);
}

TEST_F(HelperService, TheDiskCheckedIsTheDiskOpened) {
  // Between the open and the check, 8:0 comes to name the flash disk's folder
  // (as when the bridge disk left and another disk took its numbers): the
  // check made while holding the descriptor sees that.
  const std::string flash = fs::read_symlink(tree_.Root() + "/dev/block/8:48").string();
  const auto open = calls_.open;
  // The link is changed after the real open has returned and before Carry sees the descriptor. A
  // check made ahead of the open would still find the bridge disk and let the command go.
  calls_.open = [&](const std::string& name) {
    const int fd = open(name);
    tree_.Remove("dev/block/8:0");
    tree_.Link("dev/block/8:0", flash);
    return fd;
  };
  const helper::Answer answer = velmario::Carry(Inquiry(), calls_, tree_.Root());
  EXPECT_EQ(answer.error, static_cast<uint32_t>(ENODEV));
  EXPECT_FALSE(answer.requestOk);
  EXPECT_EQ(sent_, 0);
  EXPECT_EQ(sgIo_.OpenCount(), 0u);
}

// One exchange over a socket: writes the frames, closes, and returns what
// the service answered and how it ended.
struct Served {
  // Neither of the values the service is expected to return, 0 and 1, so a status that was not
  // filled in stands out.
  int status = -1;
  std::vector<std::vector<uint8_t>> answers;
};

Served Serve(const linuxplatform::DeviceCalls& calls, const std::string& root, const std::vector<uint8_t>& bytes) {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  // Runs on a thread of its own, with the one socket as both input and output, so that the
  // requests can be written while it reads. The lambda holds references to the arguments, which
  // stay valid because get() is waited for below.
  std::future<int> status = std::async(std::launch::async, [&] { return velmario::Serve(ends[1], ends[1], calls, root); });
  EXPECT_EQ(::write(ends[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::shutdown(ends[0], SHUT_WR);
  Served served;
  // Waits until the service has returned, which the shutdown above brings about by ending its
  // input. After this its thread no longer touches the counters and the tree, and the test can
  // read them.
  served.status = status.get();
  ::close(ends[1]);  // the answers are small: they wait in the socket
  // With the service's end closed, ReadFrame gives the answers still waiting and then Closed,
  // which ends the loop.
  std::vector<uint8_t> body;
  while (helper::ReadFrame(ends[0], helper::kMaxAnswerBody, body) == helper::FrameRead::Ok) served.answers.push_back(body);
  ::close(ends[0]);
  return served;
}

std::vector<uint8_t> Frame(const std::vector<uint8_t>& body) {
  // The length goes low byte first, and its top byte is fixed at 0, so a body has to stay under
  // 2^24 bytes. An INQUIRY of sda is 36 + 3 = 39 bytes long and gets the prefix 39, 0, 0, 0.
  std::vector<uint8_t> frame = {static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8),
                                static_cast<uint8_t>(body.size() >> 16), 0};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

TEST_F(HelperService, ABadRequestIsAnsweredAndTheNextOneCarriedOut) {
  std::vector<uint8_t> bad = helper::EncodeRequest(Inquiry());
  bad[2] = 0;  // no CDB
  std::vector<uint8_t> bytes = Frame(bad);
  helper::Request tooPatient = Inquiry();
  tooPatient.timeOutSeconds = 61;
  const std::vector<uint8_t> patient = Frame(helper::EncodeRequest(tooPatient));
  bytes.insert(bytes.end(), patient.begin(), patient.end());
  const std::vector<uint8_t> good = Frame(helper::EncodeRequest(Inquiry()));
  bytes.insert(bytes.end(), good.begin(), good.end());
  // All three frames are in the stream before any answer is read. The two bad bodies have correct
  // frame lengths, so the service still finds where the next request begins and can go on.
  const Served served = Serve(calls_, tree_.Root(), bytes);
  EXPECT_EQ(served.status, 0);  // it ended when its socket closed
  ASSERT_EQ(served.answers.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    const auto refused = helper::ParseAnswer(served.answers[i].data(), served.answers[i].size(), true, 40);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->opened);
    EXPECT_EQ(refused->error, static_cast<uint32_t>(EINVAL));
  }
  const auto last = helper::ParseAnswer(served.answers[2].data(), served.answers[2].size(), true, 40);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->requestOk);
  EXPECT_EQ(sent_, 1);
}

TEST_F(HelperService, AFrameThatCannotBeReadInStepEndsTheService) {
  const std::vector<uint8_t> good = Frame(helper::EncodeRequest(Inquiry()));
  // The prefix still says 39 bytes but 38 arrive before the end, so the last letter of the disk
  // name is missing.
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  // Read low byte first, this is 7FFFFFFFh, a length of almost 2 GiB with no body behind it.
  const std::vector<uint8_t> tooLong = {0xFF, 0xFF, 0xFF, 0x7F};
  for (const std::vector<uint8_t>& bytes : {cut, tooLong}) {
    const Served served = Serve(calls_, tree_.Root(), bytes);
    EXPECT_EQ(served.status, 1);
    // Without a whole frame there is no request to answer and no telling where the next would
    // start, so the service ends with 1 and writes nothing.
    EXPECT_TRUE(served.answers.empty());
  }
  EXPECT_EQ(sent_, 0);
}

// The service holds its disk between requests: opened and checked once while
// it answers. A request that fails on it (here as on a pulled disk's
// descriptor) lets it go, and the next request opens and checks again: by
// then 8:0 names the flash disk, which is refused before anything is sent.
TEST_F(HelperService, TheHeldDiskIsCheckedAgainOnceARequestOnItFails) {
  int opens = 0;
  const auto open = calls_.open;
  calls_.open = [&](const std::string& name) {
    ++opens;
    return open(name);
  };
  const std::string flash = fs::read_symlink(tree_.Root() + "/dev/block/8:48").string();
  int attempts = 0;
  const auto ioctl = calls_.ioctl;
  calls_.ioctl = [&](int fd, unsigned long request, void* argument) {
    // The first two requests go through to the drive. The third fails here, and the link is
    // changed in the same call, so that the fourth request finds the flash disk when it checks.
    if (++attempts < 3) return ioctl(fd, request, argument);
    tree_.Remove("dev/block/8:0");
    tree_.Link("dev/block/8:0", flash);
    errno = ENODEV;
    return -1;
  };
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 4; ++i) {
    const std::vector<uint8_t> frame = Frame(helper::EncodeRequest(Inquiry()));
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  const Served served = Serve(calls_, tree_.Root(), bytes);
  EXPECT_EQ(served.status, 0);
  ASSERT_EQ(served.answers.size(), 4u);
  std::vector<uint32_t> errors;
  for (const std::vector<uint8_t>& body : served.answers) {
    const auto answer = helper::ParseAnswer(body.data(), body.size(), true, 40);
    ASSERT_TRUE(answer);
    errors.push_back(answer->error);
  }
  // The two ENODEVs have different sources: the third is the errno of the failed ioctl, the fourth
  // comes from the check after the second open. That is why four requests make only three
  // attempts.
  EXPECT_EQ(errors, (std::vector<uint32_t>{0, 0, ENODEV, ENODEV}));
  EXPECT_EQ(opens, 2);  // the first request and the one after the failure
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(sgIo_.OpenCount(), 0u);  // nothing held once the service ends
}

}  // namespace
