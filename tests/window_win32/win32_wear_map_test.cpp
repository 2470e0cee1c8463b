// The "Wear Map" tab of the Win32 window in this process: the seventh tab,
// shown alone when chosen; the control drawn from the memos exactly as the
// model says, pixel by pixel, hit-tested and hovered cell by cell, zoomed to
// fit whatever size it is given.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/window_win32/remote_window.h"
#include "window/form_handlers.h"
#include "window/main_form_layout.h"
#include "reports/wear_map.h"
#include "window_win32/win32_main_window.h"
#include "window_win32/win32_text.h"
#include "window_win32/win32_view.h"
#include "window_win32/win32_wear_map.h"

namespace {

// Two channels, two CEs; unit 1 later bad on CH 1 / CE 0, unit 2 without a
// count, as the report writes them.
const char* const kEraseCounts =
    "CH/CE\t[0]/[0]\t[1]/[0]\t[0]/[1]\t[1]/[1]\t\n"
    "0000\t10\t20\t30\t40\t\n"
    "0001\t30\t[30]\t50\t60\t\n"
    "0002\tX\tX\tX\tX\t\n"
    "0003\t70\t80\t90\t100\t";
const char* const kSummary = "(One BlockU equal to two NAND flash blocks)";
const char* const kDetail =
    "CH=0  CE=0  BlockU=0x0001  ErrType=1\n"
    "----------------------------------------\n"
    "Physical Bad Block\n"
    "CH=0  CE=1  Block=0x0005";

constexpr COLORREF kEarlyMark = RGB(245, 150, 30);
constexpr COLORREF kPhysicalMark = RGB(50, 100, 220);

class NoHandlers : public ui::FormHandlers {
public:
  void FormShow() override {}
  void DeviceListViewSelectItem(int, bool) override {}
  void Button1Click() override {}
  void ScanDisk1Click() override {}
  void SaveUartLogButtonClick() override {}
  void Save1Click() override {}
  bool CloseQuery() override { return true; }
};

// The control's client area as it paints it.
struct Snapshot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  COLORREF At(int x, int y) const {
    const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  bool Holds(COLORREF colour) const {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y) == colour) return true;
    return false;
  }
};

Snapshot Take(HWND control) {
  Snapshot shot;
  RECT client{};
  GetClientRect(control, &client);
  shot.width = client.right;
  shot.height = client.bottom;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = shot.width;
  format.bmiHeader.biHeight = -shot.height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  GdiFlush();
  const auto* first = static_cast<const uint32_t*>(bits);
  shot.pixels.assign(first, first + static_cast<size_t>(shot.width) * shot.height);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return shot;
}

class Win32WearMapTab : public testing::Test {
protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    window = std::make_unique<ui::Win32MainWindow>(layout, handlers);
    ASSERT_NE(window->Handle(), nullptr);
    view.Attach(window.get());
    layout.SetListener(&view);
    ASSERT_NE(window->WearMap(), nullptr);
    map = window->WearMap()->Handle();
    ASSERT_NE(map, nullptr);
    window->Show();
  }
  void TearDown() override {
    layout.SetListener(nullptr);
    view.Attach(nullptr);
  }

  // The memos' texts, set as the reports set them; the window shows them
  // when it next processes its messages.
  void SetReports(const char* eraseCounts, const char* summary, const char* detail) {
    layout.EraseCountMemo.SetText(eraseCounts);
    layout.BadBlockSummaryMemo.SetText(summary);
    layout.DetailedBadBlockInfoMemo.SetText(detail);
    window->ShowPendingMemos();
  }
  void Choose(int tab) {
    HWND tabs = window->WindowOf(layout.PageControl1);
    RECT place{};
    ASSERT_TRUE(TabCtrl_GetItemRect(tabs, tab, &place));
    remote::Click(tabs, {(place.left + place.right) / 2, (place.top + place.bottom) / 2});
    remote::WaitUntil(
        [&] {
          view.ProcessPendingMessages();
          return TabCtrl_GetCurSel(tabs) == tab;
        },
        5000);
  }
  std::vector<int> ShownSheets() const {
    std::vector<int> shown;
    const ui::TabSheet* sheets[] = {&layout.TabSheet1, &layout.TabSheet2, &layout.TabSheet3,
                                    &layout.TabSheet4, &layout.TabSheet5, &layout.TabSheet6};
    for (int i = 0; i < 6; ++i)
      if (IsWindowVisible(window->WindowOf(*sheets[i]))) shown.push_back(i);
    return shown;
  }
  // The cell the control finds at a point, as (row, column); (-1, -1) off the map.
  std::pair<int, int> HitAt(POINT at) const {
    const auto hit = static_cast<uint64_t>(SendMessageW(map, ui::kWearMapHitTestMessage, 0, MAKELPARAM(at.x, at.y)));
    if (hit == ~uint64_t{0}) return {-1, -1};
    return {static_cast<int>(hit & 0xFFFFFFFF), static_cast<int>(hit >> 32)};
  }

  ui::MainFormLayout layout;
  NoHandlers handlers;
  ui::Win32View view;
  std::unique_ptr<ui::Win32MainWindow> window;
  HWND map = nullptr;
};

// After the form's six tabs, "Wear Map": chosen, its control alone shows and
// the form's page stays; the form choosing its page hides it again.
TEST_F(Win32WearMapTab, IsTheSeventhTabAndShowsAloneWhenChosen) {
  HWND tabs = window->WindowOf(layout.PageControl1);
  ASSERT_EQ(TabCtrl_GetItemCount(tabs), 7);
  wchar_t caption[32] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = caption;
  item.cchTextMax = 32;
  SendMessageW(tabs, TCM_GETITEMW, 6, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(caption, L"Wear Map");
  EXPECT_EQ(window->WearMap()->TabIndex(), 6);
  EXPECT_EQ(GetParent(map), tabs);
  EXPECT_EQ(GetDlgCtrlID(map), ui::kWearMapControlId);
  EXPECT_FALSE(IsWindowVisible(map));

  Choose(3);
  EXPECT_EQ(layout.PageControl1.ActivePage(), 3);
  Choose(6);
  EXPECT_TRUE(IsWindowVisible(map));
  EXPECT_EQ(ShownSheets(), std::vector<int>{});
  EXPECT_EQ(layout.PageControl1.ActivePage(), 3);
  Choose(0);
  EXPECT_FALSE(IsWindowVisible(map));
  EXPECT_EQ(ShownSheets(), std::vector<int>{0});
  Choose(6);
  layout.PageControl1.SetActivePage(2);  // a refresh starting
  EXPECT_EQ(TabCtrl_GetCurSel(tabs), 2);
  EXPECT_FALSE(IsWindowVisible(map));
  EXPECT_EQ(ShownSheets(), std::vector<int>{2});
}

struct HeatRect {
  int left, top, right, bottom;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

HeatRect HeatOf(HWND map) {
  const auto packed = static_cast<uint64_t>(SendMessageW(map, ui::kWearMapHeatRectMessage, 0, 0));
  return {static_cast<int>(packed & 0xFFFF), static_cast<int>((packed >> 16) & 0xFFFF),
          static_cast<int>((packed >> 32) & 0xFFFF), static_cast<int>(packed >> 48)};
}

size_t CountOf(const Snapshot& shot, COLORREF colour) {
  size_t count = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) count += shot.At(x, y) == colour;
  return count;
}

// Each cell in the model's colour, edge to edge; the point is the model's
// cell and hovering it shows the model's words; off the map, nothing.
TEST_F(Win32WearMapTab, DrawsAndHoversEachCellAsTheModelSays) {
  SetReports(kEraseCounts, kSummary, kDetail);
  Choose(6);
  const wearmap::WearMap model = wearmap::WearMap::Build(kEraseCounts, kSummary, kDetail);
  ASSERT_EQ(static_cast<uint64_t>(SendMessageW(map, ui::kWearMapGridMessage, 0, 0)), 4u | (uint64_t{4} << 32));
  const HeatRect heat = HeatOf(map);
  ASSERT_EQ(heat.Width() % 4, 0);
  ASSERT_EQ(heat.Height() % 4, 0);
  const int cellWidth = heat.Width() / 4, cellHeight = heat.Height() / 4;
  EXPECT_EQ(cellWidth, 24);  // as wide and tall as cells grow
  EXPECT_EQ(cellHeight, 16);
  const Snapshot shot = Take(map);
  HWND tooltip = reinterpret_cast<HWND>(SendMessageW(map, ui::kWearMapTooltipMessage, 0, 0));
  ASSERT_NE(tooltip, nullptr);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      SCOPED_TRACE(model.Describe(row, column));
      const wearmap::Rgb c = model.CellColour(row, column);
      const int left = heat.left + column * cellWidth, top = heat.top + row * cellHeight;
      for (const POINT at : {POINT{left, top}, POINT{left + cellWidth / 2, top + cellHeight / 2},
                             POINT{left + cellWidth - 1, top + cellHeight - 1}}) {
        EXPECT_EQ(shot.At(at.x, at.y), RGB(c.r, c.g, c.b)) << at.x << "," << at.y;
        EXPECT_EQ(HitAt(at), std::make_pair(row, column)) << at.x << "," << at.y;
      }
      remote::Hover(map, {left + cellWidth / 2, top + cellHeight / 2});
      EXPECT_TRUE(remote::WaitUntil(
          [&] {
            view.ProcessPendingMessages();
            return IsWindowVisible(tooltip) && ui::Narrow(remote::Text(tooltip)) == model.Describe(row, column);
          },
          2000))
          << "the tooltip shows " << ui::Narrow(remote::Text(tooltip));
    }
  }
  EXPECT_EQ(model.CellColour(1, 1), wearmap::kLaterBadColour);
  EXPECT_EQ(model.CellColour(2, 0), wearmap::kNoCountColour);
  for (const POINT off : {POINT{heat.left - 1, heat.top}, POINT{heat.left, heat.bottom}, POINT{heat.right, heat.top},
                          POINT{heat.left, heat.top - 1}}) {
    EXPECT_EQ(HitAt(off), std::make_pair(-1, -1)) << off.x << "," << off.y;
  }
  remote::Hover(map, {heat.left - 1, heat.top});
  EXPECT_TRUE(remote::WaitUntil(
      [&] {
        view.ProcessPendingMessages();
        return !IsWindowVisible(tooltip);
      },
      2000));

  // The bad block lanes: an early bad unit and a physical bad block add
  // their marks to the legend's swatches of the same colours.
  SetReports(kEraseCounts, kSummary, "");
  const Snapshot unmarked = Take(map);
  EXPECT_GT(CountOf(shot, kEarlyMark), CountOf(unmarked, kEarlyMark));
  EXPECT_GT(CountOf(shot, kPhysicalMark), CountOf(unmarked, kPhysicalMark));
  EXPECT_GT(CountOf(unmarked, kEarlyMark), 0u);

  // No counts: no map, a notice.
  SetReports("", "", "");
  EXPECT_EQ(SendMessageW(map, ui::kWearMapGridMessage, 0, 0), 0);
  EXPECT_EQ(HitAt({heat.left, heat.top}), std::make_pair(-1, -1));
  const Snapshot empty = Take(map);
  EXPECT_EQ(empty.At(heat.left + cellWidth / 2, heat.top + cellHeight / 2), RGB(255, 255, 255));
  EXPECT_GT(CountOf(empty, RGB(20, 20, 20)), 50u) << "no notice";
}

// Moved to a monitor of half again the DPI (WM_DPICHANGED), the map is laid
// out as before and drawn half again as large: the same cells, each half
// again as wide and tall, in the model's colours, found where they are drawn.
TEST_F(Win32WearMapTab, AtAnotherDpiTheSameMapIsDrawnLarger) {
  SetReports(kEraseCounts, kSummary, kDetail);
  Choose(6);
  const int first = window->Dpi(), other = first * 3 / 2;
  const HeatRect before = HeatOf(map);
  ASSERT_GT(before.Width(), 0);
  RECT suggested{};
  GetWindowRect(window->Handle(), &suggested);
  suggested.right = suggested.left + MulDiv(suggested.right - suggested.left, 3, 2);
  suggested.bottom = suggested.top + MulDiv(suggested.bottom - suggested.top, 3, 2);
  SendMessageW(window->Handle(), WM_DPICHANGED, MAKEWPARAM(other, other), reinterpret_cast<LPARAM>(&suggested));
  const HeatRect after = HeatOf(map);
  EXPECT_EQ(after.left, MulDiv(before.left, other, first));
  EXPECT_EQ(after.top, MulDiv(before.top, other, first));
  EXPECT_EQ(after.right, MulDiv(before.right, other, first));
  EXPECT_EQ(after.bottom, MulDiv(before.bottom, other, first));
  const wearmap::WearMap model = wearmap::WearMap::Build(kEraseCounts, kSummary, kDetail);
  const Snapshot shot = Take(map);
  const int cellWidth = after.Width() / 4, cellHeight = after.Height() / 4;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      const POINT middle{after.left + column * cellWidth + cellWidth / 2, after.top + row * cellHeight + cellHeight / 2};
      const wearmap::Rgb c = model.CellColour(row, column);
      EXPECT_EQ(shot.At(middle.x, middle.y), RGB(c.r, c.g, c.b)) << row << "," << column;
      EXPECT_EQ(HitAt(middle), std::make_pair(row, column));
    }
  }
}

// Whatever its size, the heat map fits in it with whole-pixel cells and
// takes most of its height; a tall report shares pixel rows.
TEST_F(Win32WearMapTab, ZoomsToFitItsSize) {
  std::string counts = "CH/CE\t";
  for (int m = 0; m < 16; ++m) counts += "[" + std::to_string(m % 4) + "]/[" + std::to_string(m / 4) + "]\t";
  counts += "\n";
  for (int u = 0; u < 512; ++u) {
    counts += std::to_string(u);
    for (int m = 0; m < 16; ++m) counts += "\t" + std::to_string(u * 16 + m);
    counts += "\t\n";
  }
  SetReports(counts.c_str(), "", "");
  Choose(6);
  struct Size {
    int width, height;
  } sizes[] = {{889, 430}, {1200, 1150}, {600, 300}, {380, 120}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    SetWindowPos(map, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const HeatRect heat = HeatOf(map);
    EXPECT_GE(heat.left, 0);
    EXPECT_GT(heat.top, 0);
    EXPECT_LE(heat.right, size.width);
    EXPECT_LE(heat.bottom, size.height);
    EXPECT_GT(heat.Height(), size.height / 2);
    EXPECT_EQ(heat.Width() % 16, 0);
    const int pixelRows = heat.Height() >= 512 ? 512 : heat.Height();
    EXPECT_EQ(heat.Height() % pixelRows, 0);
    EXPECT_EQ(HitAt({heat.right - 1, heat.bottom - 1}), std::make_pair((pixelRows - 1) * 512 / pixelRows, 15));
    EXPECT_EQ(HitAt({heat.left, heat.top}), std::make_pair(0, 0));
    // Drawn at that size: the highest count in the bottom right corner.
    const Snapshot shot = Take(map);
    ASSERT_EQ(shot.width, size.width);
    const wearmap::Rgb top = wearmap::ScaleColour(1);
    EXPECT_EQ(shot.At(heat.right - 1, heat.bottom - 1), RGB(top.r, top.g, top.b));
  }
}

}  // namespace
