// One drive's reports saved as a save pass saves them: each report appends
// its section to the drive's system information file in the refresh's order.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/ssd_parameter.h"
#include "tests/support/test_files.h"
#include "tests/window/report_drive.h"
#include "reports/bad_block_report.h"
#include "reports/device_info.h"
#include "window/erase_count_tab.h"
#include "window/fw_param_tab.h"
#include "window/main_form_layout.h"
#include "window/smart_tab.h"
#include "window/ssd_tab.h"
#include "vendor_protocol/firmware_mode.h"

namespace {

namespace fs = std::filesystem;

TEST(ReportSave, OneDrivesReportsReachTheFileInOrderAndByteForByte) {
  reporttest::DriveSession session(reporttest::kJm583);
  Drive& instance = session.Target();
  DriveContext& drive = session.Context();
  uint8_t* buffer = session.Buffer();
  // The analysis of the refresh that showed the drive before the save.
  std::string summary, detail;
  ASSERT_TRUE(badblockreport::BuildBadBlockTexts(drive, RefreshContext{}, buffer, summary, detail));

  reporttest::SaveSession save(3, " ZR22110A00013A42 ");
  const fs::path folder = save.Root() / "3_ZR22110A00013A42(0)";
  const RefreshContext& refresh = save.Refresh();
  EXPECT_EQ(fs::path(refresh.systemInfoFile), folder / "2026_12_16_9_30_00_SystemInfo.txt");
  EXPECT_EQ(fs::path(refresh.uartLogFile), folder / "2026_12_16_9_30_00_UARTLogInfo.txt");

  ui::MainFormLayout form;
  form.ClearControls();
  ASSERT_TRUE(VP_ReadIdentify(instance, buffer, 1));
  for (std::string& line : DeviceInfoLines(buffer)) form.DeviceInfoMemo.Add(std::move(line));
  AppendReportSection(refresh, "Device Info\n", form.DeviceInfoMemo.Text());
  ASSERT_TRUE(VP_GetSSDParameter(drive, buffer));
  ShowSSDInfo(form, drive, refresh, buffer);
  ShowSMARTInfo(form, instance, refresh, buffer, drive.variable.SyS_FM_CUSTOMIZE_Ver);
  ShowEraseCount(form, drive, refresh, buffer);
  ShowFWParamInfo(form, instance, refresh, buffer);
  const RefreshContext workerCopy = refresh;
  summary.clear();
  ASSERT_TRUE(badblockreport::BuildBadBlockTexts(drive, workerCopy, buffer, summary, detail));

  const std::string written = save.Written();
  reporttest::ExpectFixture(written, "save_jm583_port2.txt");
  EXPECT_EQ(fs::file_size(reportfiles::PartName(refresh.uartLogFile)), 0u);
  const std::string frame = "\r\r\n" + std::string(90, '-') + "\r\n";
  size_t at = 0;
  for (const char* title : {"Device Info", "SSD Info", "Flash Info", "SMART / Health Information",
                            "Vendor SMART Information", "EraseCount", "FW Param Info", "Bad Block Info"}) {
    at = written.find(frame + title + "\r\n", at);
    EXPECT_NE(at, std::string::npos) << title;
  }
  // A body's "%" is written as it is; its "\r\n" reaches the file as CR CR LF.
  EXPECT_NE(written.find("Defect block percentage :  2.5%\r\r\n"), std::string::npos);
}

}  // namespace
