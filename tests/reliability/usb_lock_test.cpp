// Another program holds the USB access lock across a scan: the scan waits its
// bounded time, lists nothing and says why; the next scan after the lock is
// free lists the drives again.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/disk_enum.h"
#include "platform/sim/sim_named_mutex.h"
#include "tests/window/main_form_fixture.h"
#include "transport/read_only_guard.h"

namespace {

using mainformtest::DrivePort;
using mainformtest::FormOnMachine;
using mainformtest::Scenario;

TEST(UsbAccessLock, AScanWaitsItsBoundedTimeAndTheNextRecovers) {
  FormOnMachine m(Scenario({DrivePort("A"), DrivePort("B", "", "ASM2362")}));
  const uint64_t refused = RefusedCommandCount();
  {
    simplatform::ForeignMutexHold hold(kUsbAccessMutexName);
    m.form.FormShow();
    EXPECT_EQ(m.sim->ElapsedMs(), 30000u);
    EXPECT_TRUE(m.layout().DeviceListView.Items().empty());
    ASSERT_EQ(m.view.messages.size(), 1u);
    EXPECT_NE(m.view.messages[0].find("JMUSBAcess"), std::string::npos);
    EXPECT_TRUE(m.sim->Drives().Requests().empty());  // no drive was touched
    // A save pass with nothing scanned writes nothing and asks for no folder.
    m.form.SaveUartLogButtonClick();
    EXPECT_EQ(m.view.lastPickerCaption, "");
  }
  m.view.messages.clear();
  m.form.Button1Click();
  EXPECT_EQ(m.view.messages, std::vector<std::string>{"Device scan is finished"});
  EXPECT_EQ(m.layout().DeviceListView.Items().size(), 2u);
  EXPECT_EQ(RefusedCommandCount(), refused);
}

}  // namespace
