// The Win32 binding in this process: the window hands the user's events to
// the form's handlers and shows drive texts as UTF-8; the view runs hand-offs
// on the user-interface thread, shows message boxes and the folder picker.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/window_win32/remote_window.h"
#include "window/form_handlers.h"
#include "window/main_form_layout.h"
#include "window_win32/control_ids.h"
#include "window_win32/win32_main_window.h"
#include "window_win32/win32_save_pictures.h"
#include "window_win32/win32_text.h"
#include "window_win32/win32_view.h"
#include "window/worker.h"

namespace {

using Events = std::vector<std::string>;

class RecordingHandlers : public ui::FormHandlers {
public:
  Events events;
  bool allowClose = true;

  void FormShow() override { events.push_back("FormShow"); }
  void DeviceListViewSelectItem(int row, bool selected) override {
    events.push_back("Select " + std::to_string(row) + (selected ? " true" : " false"));
  }
  void Button1Click() override { events.push_back("Button1Click"); }
  void ScanDisk1Click() override { events.push_back("ScanDisk1Click"); }
  void SaveUartLogButtonClick() override { events.push_back("SaveUartLogButtonClick"); }
  void Save1Click() override { events.push_back("Save1Click"); }
  bool CloseQuery() override {
    events.push_back("CloseQuery");
    return allowClose;
  }
};

// Runs the user-interface thread's messages until done() holds or ms have passed.
bool PumpUntil(ui::Win32View& view, const std::function<bool()>& done, int ms = 5000) {
  return remote::WaitUntil(
      [&] {
        view.ProcessPendingMessages();
        return done();
      },
      ms);
}

// Answers the next dialog of this process from another thread, as a user
// would, while the test's thread sits in the dialog's modal loop.
class DialogAnswerer {
public:
  DialogAnswerer(const wchar_t* caption, std::function<void(HWND)> answer)
      : thread_([this, caption = std::wstring(caption), answer = std::move(answer)] {
          HWND dialog = nullptr;
          remote::WaitUntil(
              [&] {
                dialog = FindWindowW(L"#32770", caption.c_str());
                return dialog != nullptr && IsWindowVisible(dialog);
              },
              10000);
          if (dialog != nullptr) answer(dialog);
        }) {}
  ~DialogAnswerer() { thread_.join(); }

private:
  std::thread thread_;
};

class Win32Binding : public testing::Test {
protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    layout.caption = "ZR Velmar Utility Tool V0.05b";
    layout.left = 37;
    layout.top = 23;
    window = std::make_unique<ui::Win32MainWindow>(layout, handlers);
    ASSERT_NE(window->Handle(), nullptr);
    view.Attach(window.get());
    layout.SetListener(&view);
  }
  void TearDown() override {
    layout.SetListener(nullptr);
    view.Attach(nullptr);
  }

  HWND Control(const ui::Component& component) const { return window->WindowOf(component); }
  void ClickRow(int row) {
    HWND list = window->WindowOf(layout.DeviceListView);
    RECT rect{LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(ListView_GetItemRect(list, row, &rect, LVIR_BOUNDS));
    remote::Click(list, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
  }
  bool Pump(const std::function<bool()>& done) { return PumpUntil(view, done); }

  ui::MainFormLayout layout;
  RecordingHandlers handlers;
  ui::Win32View view;
  std::unique_ptr<ui::Win32MainWindow> window;
};

// What a window's layout came to: each control's place in its parent, its
// font's height, the list's column widths, the grids' row heights, the
// client area's size.
struct Laid {
  struct Control {
    std::string name;
    RECT place;
    LONG fontHeight;
    std::vector<int> columns;
    int rowHeight;
    bool operator==(const Control& o) const {
      return name == o.name && EqualRect(&place, &o.place) && fontHeight == o.fontHeight && columns == o.columns &&
             rowHeight == o.rowHeight;
    }
  };
  SIZE client;
  std::vector<Control> controls;
  bool operator==(const Laid& o) const {
    return client.cx == o.client.cx && client.cy == o.client.cy && controls == o.controls;
  }
};

void PrintTo(const Laid& laid, std::ostream* os) {
  *os << "client " << laid.client.cx << "x" << laid.client.cy;
  for (const Laid::Control& c : laid.controls) {
    *os << "\n  " << c.name << " " << c.place.left << "," << c.place.top << "," << c.place.right << ","
        << c.place.bottom << " font " << c.fontHeight << " row " << c.rowHeight << " columns";
    for (int width : c.columns) *os << " " << width;
  }
}

LONG FontHeightOf(HWND control) {
  LOGFONTW font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  return handle != nullptr && GetObjectW(handle, sizeof font, &font) == sizeof font ? font.lfHeight : 0;
}

Laid LayoutOf(const ui::Win32MainWindow& window, const ui::MainFormLayout& layout) {
  Laid laid{};
  RECT client{};
  GetClientRect(window.Handle(), &client);
  laid.client = {client.right, client.bottom};
  for (const ui::Component* component : layout.Components()) {
    HWND control = window.WindowOf(*component);
    if (control == nullptr) continue;
    Laid::Control c{component->Name(), remote::PlaceInParent(control), FontHeightOf(control), {}, 0};
    if (component->Kind() == ui::ComponentKind::ListView || component->Kind() == ui::ComponentKind::StringGrid) {
      const int columns = Header_GetItemCount(ListView_GetHeader(control));
      for (int i = 0; i < columns; ++i) c.columns.push_back(ListView_GetColumnWidth(control, i));
      RECT row{};
      if (ListView_GetItemRect(control, 0, &row, LVIR_BOUNDS)) c.rowHeight = row.bottom - row.top;
    }
    laid.controls.push_back(std::move(c));
  }
  if (window.WearMap() != nullptr)
    laid.controls.push_back({"Wear Map", remote::PlaceInParent(window.WearMap()->Handle()), 0, {}, 0});
  return laid;
}

// The size a text takes in a control's font.
SIZE TextSize(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size;
}

// The DPI the test runs at (VELMAR_TEST_DPI, as the wine prefix was set up),
// else 96.
int ExpectedDpi() {
  const char* dpi = std::getenv("VELMAR_TEST_DPI");
  return dpi != nullptr ? std::atoi(dpi) : 96;
}

TEST_F(Win32Binding, TheFirstShowRunsTheFormsShowEventOnce) {
  window->Show();
  ASSERT_TRUE(Pump([&] { return !handlers.events.empty(); }));
  ShowWindow(window->Handle(), SW_HIDE);
  window->Show();
  PumpUntil(view, [] { return false; }, 200);
  EXPECT_EQ(handlers.events, Events{"FormShow"});
}

// The File menu as the layout has it; buttons and menu entries reach their
// handlers, and do nothing while their components are disabled.
TEST_F(Win32Binding, ButtonsAndMenuEntriesReachTheirHandlersWhileEnabled) {
  window->Show();
  Pump([&] { return !handlers.events.empty(); });
  handlers.events.clear();
  HMENU bar = GetMenu(window->Handle());
  ASSERT_EQ(GetMenuItemCount(bar), 1);
  wchar_t caption[32] = {};
  GetMenuStringW(bar, 0, caption, 32, MF_BYPOSITION);
  EXPECT_STREQ(caption, L"File");
  HMENU file = GetSubMenu(bar, 0);
  // The form's two entries, then the window's own two.
  ASSERT_EQ(GetMenuItemCount(file), 4);
  GetMenuStringW(file, 0, caption, 32, MF_BYPOSITION);
  EXPECT_STREQ(caption, L"ScanDisk");
  GetMenuStringW(file, 1, caption, 32, MF_BYPOSITION);
  EXPECT_STREQ(caption, L"Save Log");
  GetMenuStringW(file, 2, caption, 32, MF_BYPOSITION);
  EXPECT_STREQ(caption, L"Save Pictures");
  GetMenuStringW(file, 3, caption, 32, MF_BYPOSITION);
  EXPECT_STREQ(caption, L"Capture...");

  auto chooseFileMenuEntry = [&](int entry) {
    PostMessageW(window->Handle(), WM_SYSCOMMAND, SC_KEYMENU, 0);
    for (int i = 0; i <= entry; ++i) remote::Key(window->Handle(), VK_DOWN);
    remote::Key(window->Handle(), VK_RETURN);
  };
  remote::Press(Control(layout.Button2));
  Pump([&] { return handlers.events.size() == 1; });
  remote::Press(Control(layout.Button3));
  Pump([&] { return handlers.events.size() == 2; });
  chooseFileMenuEntry(0);
  Pump([&] { return handlers.events.size() == 3; });
  chooseFileMenuEntry(1);
  Pump([&] { return handlers.events.size() == 4; });
  EXPECT_EQ(handlers.events, (Events{"Button1Click", "SaveUartLogButtonClick", "ScanDisk1Click", "Save1Click"}));

  handlers.events.clear();
  layout.Button2.SetEnabled(false);
  layout.Save1.SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(Control(layout.Button2)));
  EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_GRAYED);
  remote::Press(Control(layout.Button2));
  PostMessageW(window->Handle(), WM_COMMAND, ui::ControlIdOf(layout, layout.Save1), 0);
  PumpUntil(view, [] { return false; }, 300);
  EXPECT_EQ(handlers.events, Events{});
  layout.Save1.SetEnabled(true);
  EXPECT_FALSE(GetMenuState(file, 1, MF_BYPOSITION) & MF_GRAYED);
}

// Tab moves the focus from control to control, into and out of panels.
TEST_F(Win32Binding, TabMovesTheFocus) {
  window->Show();
  SetFocus(Control(layout.Button2));
  ASSERT_EQ(GetFocus(), Control(layout.Button2));
  remote::Key(GetFocus(), VK_TAB);
  Pump([&] { return GetFocus() == Control(layout.Button3); });
  EXPECT_EQ(GetFocus(), Control(layout.Button3));
  remote::Key(GetFocus(), VK_TAB);
  Pump([&] { return GetFocus() != Control(layout.Button3); });
  EXPECT_EQ(GetFocus(), Control(layout.DeviceListView));
}

// A click that moves the selection: the old row's event first, once the
// click has been handled. A disabled list takes no selection.
TEST_F(Win32Binding, ListClicksHandTheOldRowOverFirst) {
  HWND list = window->WindowOf(layout.DeviceListView);
  ASSERT_EQ(ListView_GetItemCount(list), 3);  // the design's placeholder rows
  ClickRow(0);
  Pump([&] { return handlers.events.size() == 1; });
  ClickRow(2);
  Pump([&] { return handlers.events.size() == 3; });
  EXPECT_EQ(handlers.events, (Events{"Select 0 true", "Select 0 false", "Select 2 true"}));
  EXPECT_EQ(layout.DeviceListView.Selected(), 2);

  handlers.events.clear();
  layout.DeviceListView.SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(list));
  ClickRow(1);
  PumpUntil(view, [] { return false; }, 300);
  EXPECT_EQ(handlers.events, Events{});
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 2);
}

// A tab click makes its page the active one and shows its sheet alone; the
// form's choice of page shows too.
TEST_F(Win32Binding, TabsShowTheActivePageAlone) {
  HWND tabs = window->WindowOf(layout.PageControl1);
  const ui::TabSheet* sheets[] = {&layout.TabSheet1, &layout.TabSheet2, &layout.TabSheet3,
                                  &layout.TabSheet4, &layout.TabSheet5, &layout.TabSheet6};
  auto shownSheets = [&] {
    std::vector<int> shown;
    for (int i = 0; i < 6; ++i) {
      if (IsWindowVisible(window->WindowOf(*sheets[i]))) shown.push_back(i);
    }
    return shown;
  };
  window->Show();
  EXPECT_EQ(shownSheets(), std::vector<int>{0});
  RECT tab{};
  ASSERT_TRUE(TabCtrl_GetItemRect(tabs, 3, &tab));
  remote::Click(tabs, {(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
  Pump([&] { return layout.PageControl1.ActivePage() == 3; });
  EXPECT_EQ(layout.PageControl1.ActivePage(), 3);
  EXPECT_EQ(shownSheets(), std::vector<int>{3});
  layout.PageControl1.SetActivePage(0);
  EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);
  EXPECT_EQ(shownSheets(), std::vector<int>{0});
}

// Every change of a component reaches its control; texts are UTF-8, and a
// byte that is not shows as U+FFFD.
TEST_F(Win32Binding, ControlsFollowTheirComponents) {
  HWND list = window->WindowOf(layout.DeviceListView);
  layout.DeviceListView.Clear();
  const int row = layout.DeviceListView.AddItem("1");
  layout.DeviceListView.AddSubItem(row, "ZR \xc2\xb5SSD");
  layout.DeviceListView.AddSubItem(row, "SN\xb5");
  ASSERT_EQ(ListView_GetItemCount(list), 1);
  wchar_t text[64] = {};
  ListView_GetItemText(list, 0, 1, text, 64);
  EXPECT_STREQ(text, L"ZR \u00b5SSD");
  ListView_GetItemText(list, 0, 2, text, 64);
  EXPECT_STREQ(text, L"SN\ufffd");

  layout.FwInfoMemo.SetText("first\nsecond\r\nthird");
  layout.FwInfoMemo.Add("fourth\rfifth");
  Pump([&] { return !remote::Text(window->WindowOf(layout.FwInfoMemo)).empty(); });
  EXPECT_EQ(remote::Text(window->WindowOf(layout.FwInfoMemo)), L"first\r\nsecond\r\nthird\r\nfourth\r\nfifth");

  HWND grid = window->WindowOf(layout.SmartStringGrid);
  layout.SmartStringGrid.SetCell(4, 17, "00000000012D");
  ListView_GetItemText(grid, 17, 4, text, 64);
  EXPECT_STREQ(text, L"00000000012D");
  layout.SmartStringGrid.ClearRow(17);
  ListView_GetItemText(grid, 17, 4, text, 64);
  EXPECT_STREQ(text, L"");

  // The gauge is drawn as the sample gauge: the fore colour up to the
  // progress, white beyond it, the per cent in the middle.
  HWND gauge = window->WindowOf(layout.CGauge1);
  EXPECT_FALSE(GetWindowLongPtrW(gauge, GWL_STYLE) & WS_VISIBLE);
  window->Show();
  layout.CGauge1.SetVisible(true);
  layout.CGauge1.SetProgress(60);
  layout.CGauge1.SetForeColour(ui::kLime);
  EXPECT_TRUE(GetWindowLongPtrW(gauge, GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(SendMessageW(gauge, PBM_GETPOS, 0, 0), 60);
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(gauge, PBM_GETBARCOLOR, 0, 0)), RGB(0, 255, 0));
  UpdateWindow(gauge);
  const ui::Bounds& place = layout.CGauge1.Position();
  // What the gauge shows, read through a device context whose origin is at
  // (left, top): the frame, the bar, the white beyond it, and black text
  // (the per cent) over the bar in the middle.
  auto drawn = [&](HDC dc, int left, int top) {
    auto at = [&](int x, int y) { return GetPixel(dc, left + x, top + y); };
    bool text = false;
    for (int x = place.width * 40 / 100; x < place.width * 58 / 100 && !text; ++x)
      for (int y = 2; y < place.height - 2 && !text; ++y) text = at(x, y) == RGB(0, 0, 0);
    return at(0, 0) == RGB(0, 0, 0) && at(5, 4) == RGB(0, 255, 0) && at(place.width * 58 / 100, 4) == RGB(0, 255, 0) &&
           at(place.width * 62 / 100, 4) == RGB(255, 255, 255) && at(place.width - 5, 4) == RGB(255, 255, 255) && text;
  };
  HDC dc = GetDC(gauge);
  EXPECT_TRUE(drawn(dc, 0, 0));
  ReleaseDC(gauge, dc);
  // The picture once the screen shows the same.
  RECT shown{};
  GetWindowRect(gauge, &shown);
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(Pump([&] { return drawn(screen, shown.left, shown.top); })) << "the screen does not show the gauge";
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(remote::SaveScreenPicture(shown, remote::SystemPath(VELMAR_TEST_IMAGE_DIR "/velmar_win32_gauge.png")));

  HWND vendor = window->WindowOf(layout.VendorSMARTInfo);
  EXPECT_FALSE(GetWindowLongPtrW(vendor, GWL_STYLE) & WS_VISIBLE);
  layout.VendorSMARTInfo.SetVisible(true);
  EXPECT_TRUE(GetWindowLongPtrW(vendor, GWL_STYLE) & WS_VISIBLE);
}

// The grids show no header: the grid line after a column is its handle. The
// mouse's messages as the system sends them: over a line the resize cursor, a
// drag moves the column's width by the distance (the mouse captured), a
// double-click fits it to its texts; later changes of the grid keep the
// user's width.
TEST_F(Win32Binding, AGridLineDraggedOrDoubleClickedSetsItsColumnsWidth) {
  window->Show();
  layout.PageControl1.SetActivePage(3);
  ui::StringGrid& grid = layout.StandardSmartInfoStringGrid;
  HWND list = Control(grid);
  ASSERT_EQ(Header_GetItemCount(ListView_GetHeader(list)), 3);
  auto subItem = [&](int column) {
    RECT cell{};
    ListView_GetSubItemRect(list, 0, column, LVIR_BOUNDS, &cell);
    return cell;
  };
  // The grid line after a column, in the client area.
  auto lineOf = [&](int column) { return column == 0 ? subItem(1).left : subItem(column).right; };
  auto send = [&](UINT message, int x, int y) {
    SendMessageW(list, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON,
                 MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  };
  auto drag = [&](int column, int distance, int y) {
    const int from = lineOf(column);
    send(WM_LBUTTONDOWN, from, y);
    EXPECT_EQ(GetCapture(), list);
    send(WM_MOUSEMOVE, from + distance / 2, y + 3);
    send(WM_MOUSEMOVE, from + distance, y + 5);
    send(WM_LBUTTONUP, from + distance, y + 5);
    EXPECT_EQ(GetCapture(), nullptr);
  };
  auto textWidth = [&](const wchar_t* text) {
    return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
  };

  // The resize cursor over a grid line, on any row, and nowhere else.
  struct Hover {
    int dx, y;
    const wchar_t* cursor;
  };
  const Hover hovers[] = {{0, 5, IDC_SIZEWE},  {-2, 200, IDC_SIZEWE}, {3, 100, IDC_SIZEWE},
                          {12, 100, IDC_ARROW}, {-20, 5, IDC_ARROW},  {1, 350, IDC_SIZEWE}};
  for (const Hover& h : hovers) {
    POINT at{lineOf(0) + h.dx, h.y};
    ClientToScreen(list, &at);
    SetCursorPos(at.x, at.y);
    SendMessageW(list, WM_SETCURSOR, reinterpret_cast<WPARAM>(list), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, h.cursor)) << h.dx << "," << h.y;
  }

  EXPECT_EQ(ListView_GetColumnWidth(list, 0), 64);
  drag(0, 50, 30);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), 114);
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), -1);  // the press held the line, it chose no row
  EXPECT_EQ(grid.ColWidth(0), 64);                                 // the form's layout is the form's

  // Narrowed by hand below the layout's width: a change of the grid keeps
  // it, a text longer than it widens it.
  drag(1, -41, 60);
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), 200);
  grid.SetCell(1, 3, "Temperature");
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), 200);
  const wchar_t longText[] = L"Data Units Read 0x0123456789ABCDEF0123456789ABCDEF";
  grid.SetCell(1, 4, std::string(std::begin(longText), std::end(longText) - 1));
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), textWidth(longText) + 12);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), 114);

  // A double-click on the line fits the column to its texts, even below the
  // layout's width, and that width is kept.
  grid.SetCell(1, 4, "");
  drag(1, 100, 90);
  send(WM_LBUTTONDBLCLK, lineOf(1), 90);
  send(WM_LBUTTONUP, lineOf(1), 90);
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), textWidth(L"Temperature") + 12);
  grid.SetCell(2, 0, "x");
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), textWidth(L"Temperature") + 12);

  // Scrolled to the right, the lines are held where they are drawn.
  drag(0, 300, 120);
  ListView_Scroll(list, 1000, 0);
  ASSERT_LT(subItem(1).left, ListView_GetColumnWidth(list, 0));
  const int before = ListView_GetColumnWidth(list, 2);
  drag(2, -30, 120);
  EXPECT_EQ(ListView_GetColumnWidth(list, 2), before - 30);
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), textWidth(L"Temperature") + 12);
}

// A move without the button held ends a drag where it was, the mouse let go:
// the button came up where the grid did not hear it. Moves after it, even
// with the button held, change nothing.
TEST_F(Win32Binding, AMoveWithoutTheButtonEndsAGridLineDrag) {
  window->Show();
  layout.PageControl1.SetActivePage(3);
  HWND list = Control(layout.StandardSmartInfoStringGrid);
  RECT second{};
  ASSERT_TRUE(ListView_GetSubItemRect(list, 0, 1, LVIR_BOUNDS, &second));
  const int line = second.left, y = 30;  // the grid line after column 0
  const int width = ListView_GetColumnWidth(list, 0);
  auto send = [&](UINT message, WPARAM keys, int x) {
    SendMessageW(list, message, keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  };
  send(WM_LBUTTONDOWN, MK_LBUTTON, line);
  ASSERT_EQ(GetCapture(), list) << "the press did not hold the line";
  send(WM_MOUSEMOVE, MK_LBUTTON, line + 20);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), width + 20);
  send(WM_MOUSEMOVE, 0, line + 50);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), width + 20);
  EXPECT_EQ(GetCapture(), nullptr);
  send(WM_MOUSEMOVE, MK_LBUTTON, line + 80);
  send(WM_LBUTTONUP, 0, line + 80);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), width + 20);
}

// File > "Save Pictures", the window's own entry after the form's: each
// choice turns its check mark and the window's setting over together.
TEST_F(Win32Binding, SavePicturesIsCheckedByChoosingIt) {
  HMENU file = GetSubMenu(GetMenu(window->Handle()), 0);
  ASSERT_NE(file, nullptr);
  const int entries = GetMenuItemCount(file);
  ASSERT_GT(entries, 0);
  // Before Capture..., the last.
  EXPECT_EQ(GetMenuItemID(file, entries - 2), static_cast<UINT>(ui::kSavePicturesCommand));
  EXPECT_EQ(GetMenuItemID(file, entries - 1), static_cast<UINT>(ui::kCaptureCommand));
  wchar_t caption[32] = {};
  GetMenuStringW(file, ui::kSavePicturesCommand, caption, 32, MF_BYCOMMAND);
  EXPECT_STREQ(caption, L"Save Pictures");
  // GetMenuState gives 0xFFFFFFFF, every flag set, for an entry it cannot find.
  auto checked = [&] {
    const UINT state = GetMenuState(file, ui::kSavePicturesCommand, MF_BYCOMMAND);
    EXPECT_NE(state, 0xFFFFFFFFu);
    return state != 0xFFFFFFFFu && (state & MF_CHECKED) != 0;
  };
  EXPECT_FALSE(checked());
  EXPECT_FALSE(window->SavePictures());
  for (const bool expected : {true, false}) {
    SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(ui::kSavePicturesCommand, 0), 0);
    EXPECT_EQ(checked(), expected);
    EXPECT_EQ(window->SavePictures(), expected);
  }
}

// Closing asks the form; a refused close keeps the window, an allowed one
// ends the message loop.
TEST_F(Win32Binding, CloseAsksTheForm) {
  window->Show();
  Pump([&] { return !handlers.events.empty(); });
  handlers.allowClose = false;
  SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
  EXPECT_NE(window->Handle(), nullptr);
  handlers.allowClose = true;
  SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window->Handle(), nullptr);
  EXPECT_EQ(handlers.events, (Events{"FormShow", "CloseQuery", "CloseQuery"}));
  MSG message;
  EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Hand-offs posted from another thread run on the user-interface thread, in
// the order posted.
TEST_F(Win32Binding, HandOffsRunOnTheUserInterfaceThreadInOrder) {
  const std::thread::id uiThread = std::this_thread::get_id();
  std::vector<int> ran;
  bool allOnUiThread = true;
  std::thread poster([&] {
    for (int i = 0; i < 200; ++i) {
      view.PostToUiThread([&, i] {
        ran.push_back(i);
        allOnUiThread = allOnUiThread && std::this_thread::get_id() == uiThread;
      });
    }
  });
  poster.join();
  ASSERT_TRUE(Pump([&] { return ran.size() == 200; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
  EXPECT_TRUE(allOnUiThread);
}

// A worker's Synchronize runs while the user-interface thread waits for it.
TEST_F(Win32Binding, AWorkersHandOffsRunWhileTheUserInterfaceThreadWaits) {
  class HandingOver : public ui::Worker {
  public:
    HandingOver(ui::View& view, std::thread::id uiThread) : Worker(view), uiThread_(uiThread) {}
    ~HandingOver() override { Free(); }
    int handedOver = 0;

  protected:
    void Execute() override {
      for (int i = 0; i < 3; ++i) {
        Synchronize([this] {
          if (std::this_thread::get_id() == uiThread_) ++handedOver;
        });
      }
    }

  private:
    std::thread::id uiThread_;
  };
  // The wait has no time limit of its own: a watchdog ends a hung test.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    if (!remote::WaitUntil([&] { return finished.load(); }, 20000)) {
      std::fprintf(stderr, "The worker's hand-offs did not run within 20 s\n");
      std::fflush(stderr);
      ExitProcess(1);
    }
  });
  HandingOver worker(view, std::this_thread::get_id());
  worker.Start();
  worker.WaitFor();
  finished = true;
  watchdog.join();
  EXPECT_EQ(worker.handedOver, 3);
}

TEST_F(Win32Binding, AMessageBoxShowsTheTextUnderTheWindowsCaptionOverTheWindow) {
  window->Show();
  std::wstring seenText;
  HWND seenOwner = nullptr;
  {
    DialogAnswerer answer(L"ZR Velmar Utility Tool V0.05b", [&](HWND box) {
      seenText = remote::Text(GetDlgItem(box, 0xFFFF));
      seenOwner = GetWindow(box, GW_OWNER);
      remote::Press(GetDlgItem(box, IDOK));
    });
    view.ShowMessage("FAIL!!! Can't find code block. \xc2\xb5");
  }
  EXPECT_EQ(seenText, L"FAIL!!! Can't find code block. \u00b5");
  EXPECT_EQ(seenOwner, window->Handle());
}

// The folder picker gives the folder typed into it, in UTF-8, or nothing when
// cancelled.
TEST_F(Win32Binding, TheFolderPickerGivesTheChosenFolderInUtf8) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path start = std::filesystem::path(temp) / "velmar_picker" / L"Start \u00e9";
  const std::filesystem::path chosen = start / "Reports";
  std::filesystem::create_directories(chosen);
  const std::u8string utf8 = chosen.u8string(), startBytes = start.u8string();
  const std::string startUtf8(startBytes.begin(), startBytes.end());
  struct Case {
    const char* what;
    int button;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"chosen", IDOK, std::string(utf8.begin(), utf8.end())},
      {"cancelled", IDCANCEL, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> folder;
    {
      DialogAnswerer answer(L"Please Select Save Path", [&](HWND picker) {
        HWND edit = remote::ChildOfClass(picker, L"Edit");
        if (edit != nullptr) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.wstring().c_str()));
        remote::Press(GetDlgItem(picker, c.button));
      });
      folder = view.SelectFolder("Please Select Save Path", startUtf8);
    }
    EXPECT_EQ(folder, c.expected);
  }
  std::filesystem::remove_all(start.parent_path());
}

}  // namespace

namespace {

// At the screen's DPI (wine's at 96, 120 and 144): the window and every
// control scaled from the layout's 96-DPI pixels; every control inside its
// parent and every caption (buttons, group boxes, tabs, the list's columns)
// inside its control. A picture of the window, velmar_win32_dpi_<DPI>.png.
TEST_F(Win32Binding, AtTheScreensDpiEveryControlFitsItsParentAndEveryCaptionItsControl) {
  const int dpi = ExpectedDpi();
  ASSERT_EQ(window->Dpi(), dpi) << "the window is not laid out at the screen's DPI";
  auto scaled = [&](int length) { return MulDiv(length, dpi, 96); };
  const Laid laid = LayoutOf(*window, layout);
  EXPECT_EQ(laid.client.cx, scaled(ui::MainFormLayout::kClientWidth));
  EXPECT_EQ(laid.client.cy, scaled(ui::MainFormLayout::kClientHeight));
  layout.DeviceListView.Clear();
  const int row = layout.DeviceListView.AddItem("1");
  for (const char* cell : {"ZR VELMAR SSD 512GB", "ZR22110A00013A42", "V0.05b", "512", "JM583"})
    layout.DeviceListView.AddSubItem(row, cell);
  layout.SSDSettingMemo.SetText("Channel number: 4\nTotal bank: 2");
  window->Show();
  int checked = 0;
  for (const ui::Component* component : layout.Components()) {
    HWND control = window->WindowOf(*component);
    if (control == nullptr) continue;
    SCOPED_TRACE(component->Name());
    RECT parent{};
    GetClientRect(GetParent(control), &parent);
    const RECT place = remote::PlaceInParent(control);
    EXPECT_TRUE(place.left >= 0 && place.top >= 0 && place.right <= parent.right && place.bottom <= parent.bottom)
        << place.left << "," << place.top << "," << place.right << "," << place.bottom << " in " << parent.right << "x"
        << parent.bottom;
    if (component->Kind() != ui::ComponentKind::TabSheet) {
      const ui::Bounds& b = component->Position();
      EXPECT_EQ(place.left, scaled(b.left));
      EXPECT_EQ(place.top, scaled(b.top));
      EXPECT_EQ(place.right, scaled(b.left + b.width));
      EXPECT_EQ(place.bottom, scaled(b.top + b.height));
    }
    RECT client{};
    GetClientRect(control, &client);
    switch (component->Kind()) {
      case ui::ComponentKind::Button: {
        const auto& button = static_cast<const ui::Button&>(*component);
        EXPECT_EQ(FontHeightOf(control), scaled(button.TextFont().height));
        const SIZE text = TextSize(control, ui::Widen(button.Caption()));
        EXPECT_LE(text.cx + scaled(8), client.right);
        EXPECT_LE(text.cy + scaled(4), client.bottom);
        break;
      }
      case ui::ComponentKind::GroupBox: {
        HWND frame = remote::ChildOfClass(control, L"Button");
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(FontHeightOf(frame), scaled(layout.font.height));
        RECT frameClient{};
        GetClientRect(frame, &frameClient);
        EXPECT_TRUE(EqualRect(&frameClient, &client));
        // The caption starts a little in from the frame's left edge.
        EXPECT_LE(TextSize(frame, remote::Text(frame)).cx + scaled(16), frameClient.right);
        break;
      }
      case ui::ComponentKind::PageControl: {
        EXPECT_EQ(FontHeightOf(control), scaled(layout.font.height));
        for (int i = 0; i < remote::TabCount(control); ++i) {
          RECT tab{};
          TabCtrl_GetItemRect(control, i, &tab);
          EXPECT_LE(TextSize(control, remote::TabText(control, i)).cx, tab.right - tab.left) << "tab " << i;
          EXPECT_LE(tab.right, client.right) << "tab " << i;
          EXPECT_LE(TextSize(control, remote::TabText(control, i)).cy, tab.bottom - tab.top) << "tab " << i;
        }
        break;
      }
      case ui::ComponentKind::ListView: {
        const auto& list = static_cast<const ui::ListView&>(*component);
        for (int i = 0; i < static_cast<int>(list.Columns().size()); ++i) {
          EXPECT_EQ(ListView_GetColumnWidth(control, i), scaled(list.Columns()[static_cast<size_t>(i)].width));
          EXPECT_LE(TextSize(control, ui::Widen(list.Columns()[static_cast<size_t>(i)].caption)).cx + scaled(8),
                    ListView_GetColumnWidth(control, i))
              << "column " << i;
        }
        RECT item{};
        ASSERT_TRUE(ListView_GetItemRect(control, 0, &item, LVIR_BOUNDS));
        EXPECT_GE(item.bottom - item.top, TextSize(control, L"ZR").cy);
        break;
      }
      case ui::ComponentKind::StringGrid: {
        const auto& grid = static_cast<const ui::StringGrid&>(*component);
        RECT item{};
        if (ListView_GetItemRect(control, 0, &item, LVIR_BOUNDS)) EXPECT_EQ(item.bottom - item.top, scaled(grid.RowHeight()));
        EXPECT_EQ(FontHeightOf(control), scaled(layout.font.height));
        break;
      }
      case ui::ComponentKind::Memo:
        EXPECT_EQ(FontHeightOf(control), scaled(static_cast<const ui::Memo&>(*component).TextFont().height));
        break;
      default:
        break;
    }
    ++checked;
  }
  EXPECT_GT(checked, 30);
  Pump([&] { return IsWindowVisible(window->Handle()) != FALSE; });
  // Drawn by the window itself: at 144 DPI it is larger than wine's screen.
  EXPECT_TRUE(remote::SaveWindowPicture(
      window->Handle(), remote::SystemPath(VELMAR_TEST_IMAGE_DIR "/velmar_win32_dpi_" + std::to_string(dpi) + ".png")));
}

// WM_DPICHANGED, as Windows sends it when the window moves to a monitor of
// another DPI: the window takes the suggested size and lays itself out as a
// window made at the new DPI; back again, as it was.
TEST_F(Win32Binding, ADpiChangeLaysTheWindowOutAsAWindowMadeAtThatDpi) {
  const int first = window->Dpi();
  const Laid before = LayoutOf(*window, layout);
  const int other = first == 144 ? 96 : 144;
  ui::MainFormLayout otherLayout;
  otherLayout.caption = layout.caption;
  RecordingHandlers otherHandlers;
  const ui::Win32MainWindow madeAtOther(otherLayout, otherHandlers, other);
  ASSERT_EQ(madeAtOther.Dpi(), other);
  const Laid atOther = LayoutOf(madeAtOther, otherLayout);
  ASSERT_NE(atOther, before);
  auto change = [&](int dpi, const RECT& size) {
    RECT suggested{};
    GetWindowRect(window->Handle(), &suggested);
    suggested.right = suggested.left + size.right - size.left;
    suggested.bottom = suggested.top + size.bottom - size.top;
    SendMessageW(window->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  };
  RECT otherSize{}, firstSize{};
  GetWindowRect(madeAtOther.Handle(), &otherSize);
  GetWindowRect(window->Handle(), &firstSize);
  change(other, otherSize);
  EXPECT_EQ(window->Dpi(), other);
  EXPECT_EQ(LayoutOf(*window, layout), atOther);
  change(first, firstSize);
  EXPECT_EQ(window->Dpi(), first);
  EXPECT_EQ(LayoutOf(*window, layout), before);
}

}  // namespace
