/*
 * Checks the window's controls as plain objects, with no real window. Each test that needs
 * controls builds its own MainFormLayout, so no state passes between tests. Where notifications
 * matter, a HeadlessView is set as the form's listener before the changes, and its counts by
 * control name are read afterwards. The view also gives prepared answers to the folder picker and
 * holds posted work until its messages are processed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window/headless_view.h"
#include "window/main_form_layout.h"

namespace {

using ui::Memo;
using Lines = std::vector<std::string>;

TEST(Memo, KeepsEntriesAsAddedAndJoinsThemWithCrLf) {
  ui::MainFormLayout form;
  Memo& memo = form.DeviceInfoMemo;
  memo.Clear();
  memo.Add("PCI Vendor ID : 0x1e4b");
  memo.Add("FW slot(slot1) is read/write\n");
  memo.Add("00 01\r\n\t02");
  // An entry stays one line of the memo even with breaks inside it. Text() adds CR LF after each
  // entry without looking at its end, hence the "\n\r\n" after the second.
  EXPECT_EQ(memo.Lines().size(), 3u);
  EXPECT_EQ(memo.Text(), "PCI Vendor ID : 0x1e4b\r\nFW slot(slot1) is read/write\n\r\n00 01\r\n\t02\r\n");
}

TEST(Memo, SettingTheTextSplitsAtEveryKindOfLineBreak) {
  struct Case {
    const char* text;
    Lines lines;
  };
  // CR LF counts as one break, while LF followed by CR LF counts as two and leaves an empty line
  // between. A break at the very end adds no empty last line.
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
  };
  ui::MainFormLayout form;
  for (const Case& c : cases) {
    form.UartLogMemo.SetText(c.text);
    EXPECT_EQ(form.UartLogMemo.Lines(), c.lines) << c.text;
  }
}

TEST(StringGrid, CellsFollowTheGridSizeAndStayWhole) {
  ui::MainFormLayout form;
  ui::StringGrid& grid = form.SmartStringGrid;
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.RowCount(), 18);
  EXPECT_EQ(grid.ColWidth(4), 337);
  const std::string longCell(300, 'x');
  // With 5 columns and 18 rows, (4, 17) is the last cell. Column 5 and row 18 are the first
  // positions outside, where a write must be ignored.
  grid.SetCell(4, 17, longCell);
  grid.SetCell(5, 0, "outside");
  grid.SetCell(0, 18, "outside");
  EXPECT_EQ(grid.Cell(4, 17), longCell);
  EXPECT_EQ(grid.Cell(5, 0), "");
  // Adding rows must keep the cells already filled and make row 24 writable.
  grid.SetRowCount(25);
  EXPECT_EQ(grid.Cell(4, 17), longCell);
  grid.SetCell(0, 24, "new last row");
  EXPECT_EQ(grid.Cell(0, 24), "new last row");
  grid.ClearRow(17);
  EXPECT_EQ(grid.Cell(4, 17), "");
}

TEST(Gauge, KeepsItsProgressWithinZeroToHundred) {
  ui::MainFormLayout form;
  ui::Gauge& gauge = form.CGauge1;
  EXPECT_FALSE(gauge.Visible());
  EXPECT_EQ(gauge.ForeColour(), ui::kYellow);
  // Values outside the range are pulled to the nearer end: 130 reads back as 100 and -5 as 0.
  for (auto [set, read] : {std::pair{50, 50}, {130, 100}, {-5, 0}}) {
    gauge.SetProgress(set);
    EXPECT_EQ(gauge.Progress(), read);
  }
}

TEST(MainFormLayout, HoldsTheLayoutsControlsTextsAndSettings) {
  ui::MainFormLayout form;
  EXPECT_EQ(form.Components().size(), 37u);
  EXPECT_EQ(form.DeviceListView.Columns().size(), 6u);
  EXPECT_EQ(form.DeviceListView.Columns()[4].caption, "Capacity(GB)");
  EXPECT_EQ(form.DeviceListView.Items().size(), 3u);
  EXPECT_EQ(form.TabSheet4.Caption(), "SMART Info");
  EXPECT_EQ(form.SmartInfoGroupbox.Caption(), "SMART / Health Information");
  EXPECT_FALSE(form.VendorSMARTInfo.Visible());
  EXPECT_FALSE(form.SmartInfoMemo.Visible());
  EXPECT_EQ(form.SSDSettingMemo.Lines().front(), "Channel number:");
  EXPECT_EQ(form.FlashInfoMemo.Lines().back(), "Die/CE:");
  // The layout's own text is there from construction and stays until ClearControls empties the
  // memos.
  EXPECT_EQ(form.DeviceInfoMemo.Lines(), Lines{"Memo1"});
  EXPECT_FALSE(form.DeviceInfoMemo.ReadOnly());
  EXPECT_TRUE(form.UartLogMemo.ReadOnly());
  EXPECT_EQ(form.EraseCountMemo.TextFont().name, "Courier New");
  EXPECT_EQ(form.Button3.Position().left, 807);
  EXPECT_EQ(form.Save1.Caption(), "Save Log");
  EXPECT_EQ(form.Save1.Parent(), &form.File);
}

TEST(MainFormLayout, ClearingEmptiesEveryMemoAndGridRowAndTellsTheView) {
  ui::MainFormLayout form;
  ui::HeadlessView view;
  form.SetListener(&view);
  // Filling the last row of one grid and the first of another shows up a clearing loop that starts
  // late or stops early.
  form.StandardSmartInfoStringGrid.SetCell(2, 24, "last row");
  form.SmartStringGrid.SetCell(0, 0, "first row");
  form.ClearControls();
  // Going through the component list covers each memo in it by type, so a memo added to the layout
  // needs no new line here.
  for (ui::Component* component : form.Components()) {
    if (auto* memo = dynamic_cast<ui::Memo*>(component)) {
      EXPECT_TRUE(memo->Lines().empty()) << memo->Name();
    }
  }
  EXPECT_EQ(form.StandardSmartInfoStringGrid.Cell(2, 24), "");
  EXPECT_EQ(form.SmartStringGrid.Cell(0, 0), "");
  EXPECT_EQ(form.DeviceListView.Items().size(), 3u);  // the list is the scan's to clear
  EXPECT_GT(view.ChangeCount("UartLogMemo"), 0);
}

TEST(Component, AnOpenUpdateToldOnceAtItsEnd) {
  ui::MainFormLayout form;
  ui::HeadlessView view;
  form.SetListener(&view);
  // Between BeginUpdate and EndUpdate the 4096 additions send nothing; closing the update sends a
  // single change for them all.
  form.EraseCountMemo.BeginUpdate();
  for (int i = 0; i < 4096; ++i) form.EraseCountMemo.Add("row");
  EXPECT_EQ(view.ChangeCount("EraseCountMemo"), 0);
  form.EraseCountMemo.EndUpdate();
  EXPECT_EQ(view.ChangeCount("EraseCountMemo"), 1);
}

TEST(HeadlessView, AnswersThePickerAndRunsHandOffsOnTheCallingThread) {
  ui::HeadlessView view;
  // Each call uses up one prepared answer. With none left the picker returns nullopt, as if no
  // folder had been chosen.
  view.folderAnswers.push_back("/tmp/reports");
  EXPECT_EQ(view.SelectFolder("Please Select Save Path", "."), "/tmp/reports");
  EXPECT_EQ(view.SelectFolder("Please Select Save Path", "."), std::nullopt);
  EXPECT_EQ(view.lastPickerCaption, "Please Select Save Path");
  int ran = 0;
  view.PostToUiThread([&] { ++ran; });
  // Work posted by posted work must run in the same ProcessPendingMessages call, so one call
  // brings the count from 0 to 2.
  view.PostToUiThread([&] { view.PostToUiThread([&] { ++ran; }); });
  EXPECT_EQ(ran, 0);
  view.ProcessPendingMessages();
  EXPECT_EQ(ran, 2);
  view.ShowMessage("Device scan is finished");
  EXPECT_EQ(view.messages, Lines{"Device scan is finished"});
}

}  // namespace
