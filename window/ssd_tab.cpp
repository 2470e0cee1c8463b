#include "window/ssd_tab.h"

#include <string>
#include <vector>

#include "foundation/text.h"
#include "foundation/trace.h"
#include "vendor_protocol/vendor_commands.h"

namespace ssdreport {

void AddSettingLines(ui::Memo& memo, const records::SsdSettings& settings) {
  for (std::string& line : SettingLines(settings)) memo.Add(std::move(line));
}

void AddFlashLines(ui::Memo& memo, const records::FlashGeometry& flash) {
  for (std::string& line : FlashLines(flash)) memo.Add(std::move(line));
}

void AddSettingLines(ui::Memo& memo, const DriveTexts& texts, const DriveContext& drive, GeometryGuard& guard) {
  AddSettingLines(memo, SettingsRecord(texts, drive, guard));
}

void AddFlashLines(ui::Memo& memo, const FlashSet& flash) { AddFlashLines(memo, FlashRecord(flash)); }

}  // namespace ssdreport

namespace {

void AddFlashIdLines(ui::Memo& memo, Drive& drive, GeometryGuard& guard,
                     const std::function<void()>& processMessages, std::vector<records::FlashId>* ids) {
  const int channels = guard.Channels();
  const int banks = guard.MapBanks();
  for (int c = 0; c < channels; ++c) {
    for (int b = 0; b < banks; ++b) {
      uint8_t reply[512] = {};
      const bool read = VC_SYS_GetFlashID(drive, reply, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(b)) == 1;
      if (ids) {
        records::FlashId id{c, b, read, {}};
        for (size_t i = 0; read && i < ssdreport::kMaxFlashIdBytes && reply[i] != 0; ++i) id.bytes.push_back(reply[i]);
        ids->push_back(std::move(id));
      }
      if (!read) continue;
      std::string line = ssdreport::FlashIdLine(reply);
      // The window runs its messages once per ID byte shown.
      for (size_t i = 0; i < ssdreport::kMaxFlashIdBytes && reply[i] != 0; ++i)
        if (processMessages) processMessages();
      TracePrint("####-%s\n", line.c_str());
      memo.Add(std::move(line));
    }
  }
}

}  // namespace

void ShowSSDInfo(ui::MainFormLayout& form, const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                 const std::function<void()>& processMessages, records::DriveReport* report) {
  GeometryGuard guard(drive);
  const ssdreport::DriveTexts texts = ssdreport::ReadDriveTexts(drive, buffer);
  const records::SsdSettings settings = ssdreport::SettingsRecord(texts, drive, guard);
  const records::FlashGeometry flash = ssdreport::FlashRecord(drive.flashSet);
  ssdreport::AddSettingLines(form.SSDSettingMemo, settings);
  if (report) {
    report->settings = settings;
    report->flash = flash;
    if (!texts.identifyNamespace.read) report->failedCommands.push_back("Identify Namespace");
    if (!texts.psid) report->failedCommands.push_back("VC_SYS_GetPSID");
    if (!texts.fullFirmwareNameRead) report->failedCommands.push_back("page 41 of the code block (full firmware name)");
    report->flashIdSection.Read();
  }
  AppendReportSection(refresh, "SSD Info\n", form.SSDSettingMemo.Text());

  ssdreport::AddFlashLines(form.FlashInfoMemo, flash);
  AppendReportSection(refresh, "Flash Info\n", form.FlashInfoMemo.Text());

  form.FwInfoMemo.Clear();
  AddFlashIdLines(form.FwInfoMemo, drive.drive, guard, processMessages, report ? &report->flashIds : nullptr);
  if (report)
    for (const records::FlashId& id : report->flashIds)
      if (!id.read) report->failedCommands.push_back(StringPrintf("VC_SYS_GetFlashID CH %d bank %d", id.channel, id.bank));
}
