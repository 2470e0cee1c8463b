// The window's device watch against announcements of a fake udev: it runs
// under umockdev-wrapper, whose testbed stands in for sysfs and sends
// uevents to the monitor the watch opened.
#include <umockdev.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "window_qt/qt_live_list.h"

namespace {

struct TestbedDeleter {
  void operator()(UMockdevTestbed* testbed) const { g_object_unref(testbed); }
};

class DeviceWatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The wrapper preloads the fake; without it the testbed would be ignored.
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) GTEST_SKIP() << "runs only under umockdev-wrapper";
    testbed.reset(umockdev_testbed_new());
    usb = umockdev_testbed_add_device(testbed.get(), "usb", "usb2", nullptr, "idVendor", "152d", "idProduct", "0583",
                                      nullptr, "DEVTYPE", "usb_device", nullptr);
    disk = umockdev_testbed_add_device(testbed.get(), "block", "sdb", usb, "size", "1000215216", nullptr, "DEVTYPE",
                                       "disk", nullptr);
    partition = umockdev_testbed_add_device(testbed.get(), "block", "sdb1", disk, "size", "1000213168", nullptr,
                                            "DEVTYPE", "partition", nullptr);
    ASSERT_NE(disk, nullptr);
    ASSERT_NE(partition, nullptr);
    watch = std::make_unique<ui::QtDeviceWatch>([this] { ++changes; });
    ASSERT_TRUE(watch->Watching());
  }
  void TearDown() override {
    watch.reset();
    g_free(partition);
    g_free(disk);
    g_free(usb);
  }

  // Runs the event loop until the count of changes reaches n, or ms pass.
  void WaitForChanges(int n, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (changes < n && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  std::unique_ptr<UMockdevTestbed, TestbedDeleter> testbed;
  gchar* usb = nullptr;
  gchar* disk = nullptr;
  gchar* partition = nullptr;
  std::unique_ptr<ui::QtDeviceWatch> watch;
  int changes = 0;
};

// An announcement that does not count is given a second to arrive; a disk's
// arrival sent after it then counts alone, so the watch still listens.
TEST_F(DeviceWatchTest, OnlyDisksArrivingOrLeavingCount) {
  struct Case {
    const char* what;
    const char* action;
    bool onDisk;
    bool counts;
  } cases[] = {
      {"a disk arrives", "add", true, true},
      {"a disk leaves", "remove", true, true},
      {"a disk changes (new media)", "change", true, false},
      {"a partition arrives", "add", false, false},
      {"a partition leaves", "remove", false, false},
  };
  for (const Case& c : cases) {
    changes = 0;
    umockdev_testbed_uevent(testbed.get(), c.onDisk ? disk : partition, c.action);
    WaitForChanges(1, 1000);
    EXPECT_EQ(changes, c.counts ? 1 : 0) << c.what;
    changes = 0;
    umockdev_testbed_uevent(testbed.get(), disk, "add");
    WaitForChanges(1, 5000);
    EXPECT_EQ(changes, 1) << "a disk's arrival after " << c.what;
  }
}

}  // namespace
