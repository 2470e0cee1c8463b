// The programs' channels to velmar-io, one per drive, against a scripted
// helper (scripted_helper_main.cpp): a drive whose helper stalls or dies
// troubles no other drive, and a drive whose helper died gets a new one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/helper_client.h"
#include "tests/support/save_folder.h"

namespace {

namespace helper = linuxplatform::helper;

helper::Request Inquiry(const std::string& disk) {
  helper::Request request;
  request.disk = disk;
  request.major = 8;
  request.cdb[0] = 0x12;
  request.cdb[4] = 40;
  request.cdbLength = 12;
  request.dataIn = true;
  request.timeOutSeconds = 10;
  request.length = 40;
  return request;
}

// The answer's data as text (the scripted helper answers with the disk's name).
std::string Sent(const std::optional<helper::Answer>& answer) {
  return answer ? std::string(answer->data.begin(), answer->data.end()) : "(no answer)";
}

class HelperChannelsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(::symlink(VELMAR_IO_SCRIPTED, path_.c_str()), 0);
  }
  // What the scripted helper finds beside itself.
  std::string Beside(const std::string& name) const { return (folder_.path() / name).string(); }

  const testsupport::TempFolder folder_{"velmar_helper_channels"};
  const std::string path_ = Beside("velmar-io");
};

TEST_F(HelperChannelsTest, ADriveThatStopsAnsweringDelaysOnlyItself) {
  ASSERT_EQ(::mkfifo(Beside("stalled").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(Beside("release").c_str(), 0600), 0);
  linuxplatform::HelperChannels channels(path_);
  std::future<std::optional<helper::Answer>> stalled = std::async(std::launch::async, [&] {
    std::string why;
    return channels.For("sdq")->Exchange(Inquiry("sdq"), why);
  });
  // Lets the stalled helper answer, and waits for its answer; at the latest
  // when the test ends, so that no request is left waiting on it.
  struct Release {
    std::string fifo;
    std::future<std::optional<helper::Answer>>& stalled;
    bool done = false;
    void operator()() {
      if (done) return;
      done = true;
      const int fd = ::open(fifo.c_str(), O_RDWR);  // opens at once, reader or not
      EXPECT_EQ(::write(fd, "g", 1), 1);
      stalled.wait();
      ::close(fd);
    }
    ~Release() { (*this)(); }
  };
  // Once the stalled drive's helper has its request...
  {
    std::ifstream told(Beside("stalled"));
    std::string line;
    ASSERT_TRUE(std::getline(told, line));
    EXPECT_EQ(line, "stalled");
  }
  // ...the other drives' requests are answered, from their own helpers, while
  // it waits. (The bound only keeps a broken build from hanging.)
  std::future<std::vector<std::string>> others;
  Release release{Beside("release"), stalled};  // runs before the futures end
  others = std::async(std::launch::async, [&] {
    std::vector<std::string> answered;
    for (const char* disk : {"sda", "sdb", "sdc", "sdd"}) {
      std::string why;
      answered.push_back(Sent(channels.For(disk)->Exchange(Inquiry(disk), why)) + why);
    }
    return answered;
  });
  ASSERT_EQ(others.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "another drive waited";
  EXPECT_EQ(others.get(), (std::vector<std::string>{"sda", "sdb", "sdc", "sdd"}));
  EXPECT_EQ(stalled.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(channels.Pids().size(), 5u);
  release();
  const std::optional<helper::Answer> late = stalled.get();
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->timedOut);
}

TEST_F(HelperChannelsTest, AHelperThatDiesFailsOnlyItsDrivesRequestAndTheNextStartsAnother) {
  linuxplatform::HelperChannels channels(path_);
  std::string why;
  ASSERT_EQ(Sent(channels.For("sda")->Exchange(Inquiry("sda"), why)), "sda") << why;
  const pid_t other = channels.For("sda")->Pid();
  ASSERT_EQ(Sent(channels.For("sdx")->Exchange(Inquiry("sdx"), why)), "sdx") << why;
  { std::ofstream(Beside("die-once")) << ""; }
  EXPECT_FALSE(channels.For("sdx")->Exchange(Inquiry("sdx"), why));
  EXPECT_NE(why.find("ended without answering"), std::string::npos) << why;
  EXPECT_EQ(channels.For("sdx")->Pid(), -1);
  // The other drive's helper never noticed; the dead one's drive gets a new one.
  EXPECT_EQ(Sent(channels.For("sda")->Exchange(Inquiry("sda"), why)), "sda") << why;
  EXPECT_EQ(channels.For("sda")->Pid(), other);
  EXPECT_EQ(Sent(channels.For("sdx")->Exchange(Inquiry("sdx"), why)), "sdx") << why;
  EXPECT_GT(channels.For("sdx")->Pid(), 0);
}

TEST_F(HelperChannelsTest, ADiskThatLeftTakesItsHelperWithIt) {
  linuxplatform::HelperChannels channels(path_);
  std::string why;
  for (const char* disk : {"sda", "sdb"}) ASSERT_EQ(Sent(channels.For(disk)->Exchange(Inquiry(disk), why)), disk);
  const pid_t leaving = channels.For("sdb")->Pid();
  channels.Keep({"sda"});
  EXPECT_EQ(channels.Pids(), std::vector<pid_t>{channels.For("sda")->Pid()});
  EXPECT_NE(::kill(leaving, 0), 0);  // ended and reaped
}

}  // namespace
