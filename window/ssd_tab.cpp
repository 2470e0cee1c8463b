/*
 * Puts the settings, flash geometry and flash ID records into their memos, and the first two into
 * report sections. ShowSSDInfo drives the reader with two callbacks: one renders settings and
 * geometry, the other adds a line for a flash ID. RenderSsdInfo also clears the memo that
 * RenderFlashId adds to, so it has to run first.
 */
#include "window/ssd_tab.h"

#include <string>
#include <vector>

#include "foundation/text.h"
#include "foundation/trace.h"
#include "reader/drive_reader.h"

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

void RenderSsdInfo(ui::MainFormLayout& form, const RefreshContext& refresh, const records::DriveReport& report) {
  ssdreport::AddSettingLines(form.SSDSettingMemo, report.settings);
  // The section is the memo's whole text, so it must follow the lines just added and would include
  // anything the memo held before.
  AppendReportSection(refresh, "SSD Info\n", form.SSDSettingMemo.Text());
  ssdreport::AddFlashLines(form.FlashInfoMemo, report.flash);
  AppendReportSection(refresh, "Flash Info\n", form.FlashInfoMemo.Text());
  form.FwInfoMemo.Clear();
}

void RenderFlashId(ui::MainFormLayout& form, const records::FlashId& id) { form.FwInfoMemo.Add(ssdreport::FlashIdLine(id)); }

void ShowSSDInfo(ui::MainFormLayout& form, const DriveContext& drive, const RefreshContext& refresh, uint8_t* buffer,
                 const std::function<void()>& processMessages, records::DriveReport* report) {
  records::DriveReport own;
  records::DriveReport& r = report ? *report : own;
  // The callbacks hold r by reference, so the first one shows what the reader has stored in it by
  // then.
  reader::ReadSsdInfo(
      drive, buffer, r, [&] { RenderSsdInfo(form, refresh, r); },
      [&](const records::FlashId& id) {
        // The window runs its messages once per ID byte shown.
        for (size_t i = 0; i < id.bytes.size(); ++i)
          if (processMessages) processMessages();
        // Added after the messages have run: an ID of 8 bytes gives the window 8 turns before its
        // line appears.
        RenderFlashId(form, id);
      });
}
