// The main form's construction and device scan on simulated machines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/window/main_form_fixture.h"
#include "tests/window/report_drive.h"

namespace {

using mainformtest::DrivePort;
using mainformtest::FormOnMachine;
using mainformtest::Scenario;

std::vector<std::vector<std::string>> Rows(const ui::ListView& list) {
  std::vector<std::vector<std::string>> rows;
  for (const ui::ListItem& item : list.Items()) {
    rows.push_back({item.caption});
    rows.back().insert(rows.back().end(), item.subItems.begin(), item.subItems.end());
  }
  return rows;
}

TEST(MainForm, IsCentredAndCaptioned) {
  ui::HeadlessView view;
  view.screenWidth = 1001;
  view.screenHeight = 801;
  testsupport::ScopedSimBackend sim(testsupport::OneRootHub({}));
  TMainForm form(view, *sim);
  EXPECT_EQ(form.Layout().caption, "ZR Velmar Utility Tool V0.05b");
  EXPECT_EQ(form.Layout().left, 48);  // (1001 - 905) / 2
  EXPECT_EQ(form.Layout().top, 70);   // (801 - 660) / 2
  EXPECT_NE(form.PortDrive(0).pDefectTable, nullptr);
  EXPECT_NE(form.PortDrive(127).pDefectTable, form.PortDrive(0).pDefectTable);
  EXPECT_EQ(form.SelectedPort(), kNoInstance);  // no drive is selected before a row is
  EXPECT_EQ(form.Registry().g_ListedDeviceCount(), 0);
}

TEST(MainFormScan, ListsTheSystemFirmwareDrivesInPortOrder) {
  FormOnMachine m(sim::BuiltinScenarioText());
  m.form.FormShow();
  const std::vector<std::vector<std::string>> expected = {
      {"1", "ZR VELMAR SSD 512GB", "ZR22110A00013A42", "VM10B204", "476.94", " USB "},
      {"2", "ZR VELMAR SSD 256GB", "ZR22090B00007C15", "VM10B204", "238.47", " USB "}};
  EXPECT_EQ(Rows(m.layout().DeviceListView), expected);
  EXPECT_EQ(m.form.Registry().g_ListedDeviceCount(), 2);
  EXPECT_EQ(m.form.Registry().g_ListedPortIndex[0], 1);
  EXPECT_EQ(m.form.Registry().g_ListedPortIndex[1], 2);
  EXPECT_EQ(m.form.Registry().g_ChipConnectedNum, 3);  // the loader drive qualifies but is not listed
  EXPECT_EQ(m.form.Registry().g_PortDevInfo[7].qualified, 1);
  EXPECT_TRUE(m.layout().VendorSMARTInfo.Visible());
  EXPECT_TRUE(m.view.messages.empty());
}

TEST(MainFormScan, TrimsModelAndSerialButNotTheFirmwareRevision) {
  FormOnMachine m(Scenario(
      {"null", DrivePort("A", R"("model":"  ABC SSD","serial":"SN01   ","firmware":"1.0     ","namespaceSectors":2097152)"),
       DrivePort("B", R"("namespaceSectors":3145728)", "ASM2362")}));
  m.form.FormShow();
  const std::vector<std::vector<std::string>> rows = Rows(m.layout().DeviceListView);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0", "ABC SSD", "SN01", "1.0     ", "1.00", " USB "}));
  EXPECT_EQ(rows[1][4], "1.50");
  EXPECT_EQ(m.form.Scanned().PortSerialNumber[1], "SN01                ");
}

TEST(MainFormScan, ADriveRefusingVendorModeIsDropped) {
  FormOnMachine m(Scenario({"null", DrivePort("A", R"("vendor":{"refuseEnable":"noAnswer"})")}));
  trace::Capture trace;
  m.form.FormShow();
  EXPECT_NE(trace.Text().find("######### - [1]VP_EnableVendorCmd fail!\n"), std::string::npos);
  EXPECT_EQ(m.form.Registry().g_PortDevInfo[1].connected, 0);
  EXPECT_EQ(m.form.Registry().g_ChipConnectedNum, 0);
  EXPECT_TRUE(m.layout().DeviceListView.Items().empty());
}

TEST(MainFormScan, NeverTiesAPortToADiskOnEmptyIds) {
  // The port's device has no instance ID the walk could find, and the disk's
  // parent cannot be read: both IDs are empty.
  FormOnMachine m(Scenario({"null", R"({"device":{"serial":"A","driverKeyUnknown":true,
      "disk":{"kind":"usbstor","bridge":"JM583","failParent":true}}})"}));
  m.form.FormShow();
  EXPECT_TRUE(m.sim->Drives().Requests().empty());
  EXPECT_EQ(m.form.Registry().g_PortDevInfo[1].devicePath, "");
  EXPECT_EQ(m.form.Registry().g_ChipConnectedNum, 0);
}

TEST(MainFormScan, ABridgeSilentAtTheThirdIdentificationIsNotListed) {
  const std::string scenario = Scenario({"null", DrivePort("A")});
  int thirdInquiry = 0;
  {
    FormOnMachine probe(scenario);
    probe.form.FormShow();
    const std::vector<sim::RecordedRequest> requests = probe.sim->Drives().Requests();
    for (int i = 0, seen = 0; i < static_cast<int>(requests.size()) && !thirdInquiry; ++i)
      if (requests[i].kind == sim::CdbKind::Inquiry && ++seen == 3) thirdInquiry = i + 1;
    ASSERT_EQ(probe.layout().DeviceListView.Items().size(), 1u);
  }
  ASSERT_GT(thirdInquiry, 0);
  sim::Machine machine = sim::ParseScenario(scenario);
  machine.hostControllers[0].rootHub.ports[1].device->disk->faults.requests.push_back(
      sim::RequestFault{thirdInquiry, sim::CdbKind::Inquiry, 0, 31});
  testsupport::ScopedSimBackend sim(std::move(machine));
  ui::HeadlessView view;
  TMainForm form(view, *sim);
  form.FormShow();
  EXPECT_TRUE(form.Layout().DeviceListView.Items().empty());
  EXPECT_EQ(form.Registry().g_ChipConnectedNum, 1);
  // A save pass still takes the qualified drive, but writes no made-up Device
  // Info for it, and nothing stale names its folder.
  mainformtest::SaveFolder folder("velmar_scan_silent_bridge");
  view.folderAnswers.push_back(folder.str());
  form.SaveUartLogButtonClick();
  ASSERT_EQ(folder.Folders(), std::vector<std::string>{"4294967295_(0)"});
  EXPECT_EQ(view.messages, std::vector<std::string>{"FAIL!!! Can't find code block."});
  for (const auto& file : std::filesystem::directory_iterator(folder.path() / "4294967295_(0)"))
    EXPECT_EQ(std::filesystem::file_size(file.path()), 0u) << file.path();
}

TEST(MainFormScan, ListsMoreThanSixteenDrives) {
  std::vector<std::string> ports;
  for (int i = 0; i < 17; ++i) ports.push_back(DrivePort("D" + std::to_string(i)));
  FormOnMachine m(Scenario(ports));
  m.form.FormShow();
  ASSERT_EQ(m.layout().DeviceListView.Items().size(), 17u);
  EXPECT_EQ(m.form.Registry().g_ListedDeviceCount(), 17);
  for (int row = 0; row < 17; ++row) EXPECT_EQ(m.form.Registry().g_ListedPortIndex[row], row);
}

TEST(MainFormScan, ScanDiskFreesTheWorkerClearsAndSaysSoBeforeScanning) {
  FormOnMachine m(sim::BuiltinScenarioText());
  m.form.FormShow();
  m.form.DeviceListViewSelectItem(0, true);
  ASSERT_FALSE(m.form.WorkerThreads.empty());
  trace::Capture trace;
  std::string traceAtMessage;
  m.view.onMessage = [&](const std::string&) { traceAtMessage = trace.Text(); };
  m.form.Button1Click();
  EXPECT_TRUE(m.form.WorkerThreads.empty());
  EXPECT_EQ(m.view.messages, std::vector<std::string>{"Device scan is finished"});
  EXPECT_EQ(traceAtMessage.find("TotalUSBPortCount"), std::string::npos);
  EXPECT_TRUE(m.layout().DeviceInfoMemo.Lines().empty());
  EXPECT_EQ(m.layout().DeviceListView.Items().size(), 2u);
  m.form.ScanDisk1Click();
  EXPECT_EQ(m.view.messages.size(), 2u);
  EXPECT_EQ(m.layout().DeviceListView.Items().size(), 2u);
}

}  // namespace

namespace {

// The marks of a later-bad unit in the erase count report, as opposed to
// the column headings' "[channel]/[CE]".
size_t MarkedCells(const ui::Memo& memo) {
  size_t marked = 0;
  for (size_t row = 1; row < memo.Lines().size(); ++row)
    for (size_t at = memo.Lines()[row].find("\t["); at != std::string::npos; at = memo.Lines()[row].find("\t[", at + 1))
      ++marked;
  return marked;
}

struct SwapCase {
  const char* name;
  bool swapped;  // another SSD in the same enclosure, or the same one again
};

class SsdInTheSameEnclosure : public ::testing::TestWithParam<SwapCase> {};

// The first drive is refreshed, so its bad block pass marks its later-bad
// units. The enclosure (and so its interface path) stays; the SSD in it is
// swapped for one without later-bad units, or is the same. After a rescan
// the erase count report, which comes before this refresh's own bad block
// pass, shows the earlier marks only for the same SSD.
TEST_P(SsdInTheSameEnclosure, KeepsTheBadUnitMarksOnlyForTheSameSerialNumber) {
  FormOnMachine m(sim::BuiltinScenarioText());
  m.form.FormShow();
  m.form.DeviceListViewSelectItem(0, true);
  m.form.WaitForWorkers();
  ASSERT_EQ(m.layout().DeviceListView.Items().at(0).subItems.at(1), "ZR22110A00013A42");
  const std::string path = m.form.PortDrive(static_cast<uint8_t>(m.form.Registry().g_ListedPortIndex[0])).DevicePath();

  // The drives talk to the machine the form was made with: the SSD is
  // swapped in it, nothing else running.
  if (GetParam().swapped) {
    sim::ControllerDescription& ssd = reporttest::DiskOf(m.sim->Machine(), reporttest::kJm583.serial).controller;
    ssd.serial = "ZR23010C00001111";
    ssd.vendor.badUnits.clear();
  }
  m.form.Button1Click();
  ASSERT_EQ(m.form.PortDrive(static_cast<uint8_t>(m.form.Registry().g_ListedPortIndex[0])).DevicePath(), path);
  EXPECT_EQ(m.layout().DeviceListView.Items().at(0).subItems.at(1),
            GetParam().swapped ? "ZR23010C00001111" : "ZR22110A00013A42");
  m.form.DeviceListViewSelectItem(0, false);
  m.form.DeviceListViewSelectItem(0, true);
  const size_t marked = MarkedCells(m.layout().EraseCountMemo);
  m.form.WaitForWorkers();
  ASSERT_GT(m.layout().EraseCountMemo.Lines().size(), 1u);
  if (GetParam().swapped) EXPECT_EQ(marked, 0u);
  else EXPECT_GT(marked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Swap, SsdInTheSameEnclosure,
                         ::testing::Values(SwapCase{"AnotherSsd", true}, SwapCase{"TheSameSsd", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
