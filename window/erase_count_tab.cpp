#include "window/erase_count_tab.h"

#include <string>
#include <utility>

#include "controller/ssd_parameter.h"
#include "foundation/trace.h"
#include "vendor_protocol/vendor_commands.h"

void ShowEraseCount(ui::MainFormLayout& form, const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                    records::DriveReport* report) {
  ui::Memo& memo = form.EraseCountMemo;
  memo.Clear();
  const FlashSet& flash = drive.flashSet;
  const uint32_t sectors = 2u * flash.ucSectorsPerPage;
  if (sectors == 0) {
    TracePrint("######### - VC_SYS_GetEraseCount of 0 sectors\n");
    if (report) report->eraseCounts.Fail("the erase counts were not read: the page size is 0");
    return;
  }
  if (VC_SYS_GetEraseCount(drive.drive, buffer, sectors, 0, 0) != 1) {
    if (report) {
      report->failedCommands.push_back("VC_SYS_GetEraseCount");
      report->eraseCounts.Fail("the erase counts could not be read");
    }
    return;
  }
  records::EraseCounts table = DecodeEraseCounts(drive, buffer, sectors);
  FillEraseCountMemo(memo, table);
  if (report) report->eraseCounts = std::move(table);
  AppendReportSection(refresh, "EraseCount\n", memo.Text());
}

void FillEraseCountMemo(ui::Memo& memo, const records::EraseCounts& table) {
  memo.BeginUpdate();
  for (std::string& line : EraseCountLines(table)) memo.Add(std::move(line));
  memo.EndUpdate();
}
