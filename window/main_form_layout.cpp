/*
 * Builds the main window as a fixed tree of panels, tabs, group boxes, memos, grids, buttons and
 * menu items. The constructor gives the controls their parents, places and starting text, then
 * records pointers to them in components_. SetListener and ClearControls walk that list instead of
 * naming controls, so it decides what they reach. Construction comes before SetListener can run,
 * so the starting text, hidden controls and placeholder rows are set before it hands out a
 * listener.
 */
#include "window/main_form_layout.h"

#include <iterator>

#include "reader/scan.h"

namespace ui {

namespace {
// The device list's columns: the scan's captions, each with its width.
std::vector<ListColumn> DeviceListColumns() {
  // Widths pair with the scan's captions by position, so a caption inserted in the middle shifts
  // the widths after it.
  constexpr int kWidths[] = {40, 220, 150, 100, 100, 100};
  std::vector<ListColumn> columns;
  // The reader:: prefix is needed: the bare name would find this function and call it again
  // without end. A caption past the table gets width 100; a seventh one has i = 6, and 6 < 6 is
  // false.
  for (size_t i = 0; i < reader::DeviceListColumns().size(); ++i)
    columns.push_back({reader::DeviceListColumns()[i], i < std::size(kWidths) ? kWidths[i] : 100});
  return columns;
}

// Courier New is fixed-pitch, so text padded with spaces lines up in columns in the memos that use
// it; Arial would not keep that alignment.
const Font kCourier{"Courier New", -11};
const Font kArial{"Arial", -11};
const Font kButtonFont{"Arial", -13};
}  // namespace

// Members are built in the order the header declares them, whatever the order here, so a parent
// must be declared there before its children to exist when they receive its address. Rectangles
// are left, top, width and height, measured inside the parent: BottomPanel starts at 111 and is
// 500 high, so it ends at 611, within the client height of 615. Button3 ends at 807 + 90 = 897,
// level with the right edge of PageControl1.
MainFormLayout::MainFormLayout()
    : TopPanel("TopPanel", nullptr, {0, 0, kClientWidth, 105}),
      DeviceListView("DeviceListView", &TopPanel, {0, 0, 897, 97},
                     DeviceListColumns()),
      BottomPanel("BottomPanel", nullptr, {0, 111, kClientWidth, 500}),
      CGauge1("CGauge1", &BottomPanel, {7, 459, 282, 30}, kYellow),
      PageControl1("PageControl1", &BottomPanel, {0, 0, 897, 457}),
      TabSheet1("TabSheet1", &PageControl1, "SSD Info"),
      SSDSettingGroupBox("SSDSettingGroupBox", &TabSheet1, {3, 3, 394, 222}, "SSD Setting"),
      SSDSettingMemo("SSDSettingMemo", &SSDSettingGroupBox, {16, 16, 361, 193}, true, ScrollBars::None, kArial,
                     {"Channel number:", "Total bank:", "Capacity:", "LDPC mode:", "IO drive current:",
                      "Defect block percentage:", "Reserved block percentage:", "Channel map:", "Bank map:",
                      "FW version:", "Support:", "Customer ID:"}),
      FlashInfoGroupBox("FlashInfoGroupBox", &TabSheet1, {3, 231, 394, 186}, "Flash Info"),
      FlashInfoMemo("FlashInfoMemo", &FlashInfoGroupBox, {16, 16, 361, 157}, true, ScrollBars::None, kArial,
                    {"Flash model:", "Flash type:", "Blocks/CE:", "Blocks/Flash:", "Pages/Block:", "Page size:",
                     "Extend blocks:", "Plane:", "CE:", "Die/CE:"}),
      FwInfoGroupBox("FwInfoGroupBox", &TabSheet1, {403, 3, 476, 414}, "FW Info"),
      FwInfoMemo("FwInfoMemo", &FwInfoGroupBox, {3, 16, 449, 385}, true, ScrollBars::Vertical, kArial, {}),
      TabSheet2("TabSheet2", &PageControl1, "Erase Count"),
      EraseCountListGroupBox("EraseCountListGroupBox", &TabSheet2, {3, 3, 702, 423}, "Erase Count List(BlockU)"),
      EraseCountMemo("EraseCountMemo", &EraseCountListGroupBox, {16, 48, 673, 361}, true, ScrollBars::Both, kCourier,
                     {}),
      TabSheet3("TabSheet3", &PageControl1, "Bad Block Info"),
      BadBlockSummaryGroupBox("BadBlockSummaryGroupBox", &TabSheet3, {3, 3, 543, 406}, "Bad Block Summary"),
      BadBlockSummaryMemo("BadBlockSummaryMemo", &BadBlockSummaryGroupBox, {16, 16, 513, 377}, true, ScrollBars::Both,
                          kCourier, {}),
      DetailedBadBlockInfoGroupBox("DetailedBadBlockInfoGroupBox", &TabSheet3, {552, 3, 334, 406},
                                   "Detailed Bad Block Info"),
      DetailedBadBlockInfoMemo("DetailedBadBlockInfoMemo", &DetailedBadBlockInfoGroupBox, {16, 16, 305, 377}, true,
                               ScrollBars::Both, kCourier, {}),
      TabSheet4("TabSheet4", &PageControl1, "SMART Info"),
      SmartInfoGroupbox("SmartInfoGroupbox", &TabSheet4, {3, 3, 454, 425}, "SMART / Health Information"),
      SmartInfoMemo("SmartInfoMemo", &SmartInfoGroupbox, {0, 21, 398, 382}, true, ScrollBars::Both, kCourier, {}),
      StandardSmartInfoStringGrid("StandardSmartInfoStringGrid", &SmartInfoGroupbox, {3, 21, 438, 388}, 3, 25,
                                  {64, 241, 160}, 24),
      VendorSMARTInfo("VendorSMARTInfo", &TabSheet4, {463, 3, 423, 422}, "Vendor SMART Info"),
      SmartStringGrid("SmartStringGrid", &VendorSMARTInfo, {3, 21, 417, 388}, 5, 18, {64, 147, 41, 38, 337}, 24),
      TabSheet5("TabSheet5", &PageControl1, "Device Info"),
      DeviceInfoGroupBox("DeviceInfoGroupBox", &TabSheet5, {0, 3, 449, 414}, "DeviceInfoGroupBox"),
      DeviceInfoMemo("DeviceInfoMemo", &DeviceInfoGroupBox, {16, 24, 425, 377}, false, ScrollBars::None, kArial,
                     {"Memo1"}),
      TabSheet6("TabSheet6", &PageControl1, "UART Log"),
      UARTLogGroupBox("UARTLogGroupBox", &TabSheet6, {3, 3, 883, 414}, "UART Log"),
      UartLogMemo("UartLogMemo", &UARTLogGroupBox, {22, 16, 854, 385}, true, ScrollBars::Both, kArial,
                  {"UartLogMemo"}),
      Button2("Button2", &BottomPanel, {710, 460, 91, 35}, "ScanDisk", kButtonFont),
      Button3("Button3", &BottomPanel, {807, 460, 90, 35}, "Save", kButtonFont),
      File("File", nullptr, "File"),
      ScanDisk1("ScanDisk1", &File, "ScanDisk"),
      Save1("Save1", &File, "Save Log") {
  // A control added to the header must be added here too, or it gets no listener and is not
  // cleared. The pointers lead into this very object, so they serve only while the layout stays at
  // its address; a copied list would still point at the source's controls.
  components_ = {&TopPanel,
                 &DeviceListView,
                 &BottomPanel,
                 &CGauge1,
                 &PageControl1,
                 &TabSheet1,
                 &SSDSettingGroupBox,
                 &SSDSettingMemo,
                 &FlashInfoGroupBox,
                 &FlashInfoMemo,
                 &FwInfoGroupBox,
                 &FwInfoMemo,
                 &TabSheet2,
                 &EraseCountListGroupBox,
                 &EraseCountMemo,
                 &TabSheet3,
                 &BadBlockSummaryGroupBox,
                 &BadBlockSummaryMemo,
                 &DetailedBadBlockInfoGroupBox,
                 &DetailedBadBlockInfoMemo,
                 &TabSheet4,
                 &SmartInfoGroupbox,
                 &SmartInfoMemo,
                 &StandardSmartInfoStringGrid,
                 &VendorSMARTInfo,
                 &SmartStringGrid,
                 &TabSheet5,
                 &DeviceInfoGroupBox,
                 &DeviceInfoMemo,
                 &TabSheet6,
                 &UARTLogGroupBox,
                 &UartLogMemo,
                 &Button2,
                 &Button3,
                 &File,
                 &ScanDisk1,
                 &Save1};
  CGauge1.SetVisible(false);
  // This memo and StandardSmartInfoStringGrid cover nearly the same area of one group box, so
  // showing both would make them overlap.
  SmartInfoMemo.SetVisible(false);
  VendorSMARTInfo.SetVisible(false);
  // The form starts with three placeholder rows, which every scan removes.
  for (const char* caption : {"1", "2", "3"}) DeviceListView.AddItem(caption);
}

// The layout does not keep the pointer itself, so a component added to the list afterwards has no
// listener until this is called again.
void MainFormLayout::SetListener(ChangeListener* listener) {
  for (Component* component : components_) component->SetListener(listener);
}

// Starting text goes too: labels such as "Channel number:" are wiped with the values, so whoever
// refills a memo must write them again. The device list is neither a memo nor a grid and keeps its
// rows.
void MainFormLayout::ClearControls() {
  for (Component* component : components_) {
    // The cast gives null for a component of another kind, which then falls through to the grid
    // test and, failing that, is left alone. Hidden controls are cleared like visible ones.
    if (auto* memo = dynamic_cast<Memo*>(component)) {
      memo->Clear();
    } else if (auto* grid = dynamic_cast<StringGrid*>(component)) {
      // Row 0 is included, so a heading held there has to be written again; for the 25-row grid
      // this clears rows 0 to 24.
      for (int row = 0; row < grid->RowCount(); ++row) grid->ClearRow(row);
    }
  }
}

}  // namespace ui
