#include "window/fw_param_tab.h"

#include <cstring>
#include <string>
#include <vector>

#include "controller/ssd_parameter.h"
#include "transport/admin_dispatch.h"
#include "vendor_protocol/vendor_commands.h"

int ShowFWParamInfo(ui::MainFormLayout& form, Drive& drive, const RefreshContext& refresh, uint8_t* buffer,
                    records::DriveReport* report) {
  using namespace fwparamreport;
  ui::Memo& memo = form.FwInfoMemo;
  auto add = [&memo](std::vector<std::string> lines) {
    for (std::string& line : lines) memo.Add(std::move(line));
  };
  records::FirmwareParameters own;
  records::FirmwareParameters& record = report ? report->firmware : own;
  record = records::FirmwareParameters{};
  record.Read();
  auto failed = [report](const char* command) {
    if (report) report->failedCommands.push_back(command);
  };
  std::memset(buffer, 0, 4);
  if (VC_LDR_CmdReadRam(drive, buffer, 1, 0) == 1) {
    DecodeFactoryIdentify(buffer, record);
    add(FactoryIdentifyLines(record));
  } else {
    failed("VC_LDR_CmdReadRam address 0");
  }
  std::memset(buffer, 0, kWorkBufferSize);
  if (GetLogPage(drive, buffer, 0xC1, 1024) == 1) {
    DecodeIdentifiers(buffer, record);
    add(IdentifierLines(record));
  } else {
    failed("Get Log Page C1h");
  }
  if (VC_LDR_CmdReadRam(drive, buffer, 1, 512) == 1) {
    DecodeFlashTimingAndSystem(buffer, record);
    add(FlashTimingAndSystemLines(record));
  } else {
    failed("VC_LDR_CmdReadRam address 512");
  }
  if (VC_LDR_CmdReadRam(drive, buffer, 1, 1024) == 1) {
    DecodeParamTables(buffer, record);
    add(ParamTableLines(record));
  } else {
    failed("VC_LDR_CmdReadRam address 1024");
  }
  if (!record.factoryRead && !record.identifiersRead && !record.systemRead && !record.tablesRead)
    record.Fail("none of the firmware parameter blocks could be read");
  AppendReportSection(refresh, "FW Param Info\n", memo.Text());
  return 1;
}
