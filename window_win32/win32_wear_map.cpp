/*
 * Adds a tab whose page draws a heat map and lanes from the texts a callback supplies, with a
 * tooltip for the cell under the mouse. MarkStale only flags the data; the next call of Map
 * fetches the texts and rebuilds. Layout calls Map and then fits everything to the client area in
 * units of 96 DPI, and painting and hit testing both start from it, so they agree on where a cell
 * is. Code that reads map_ directly relies on Layout having run first. Mouse positions and the
 * rectangles given out are in window pixels.
 */
#include "window_win32/win32_wear_map.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdint>

#include "pictures/wear_paint_gdi.h"
#include "window_win32/win32_text.h"

namespace ui {

namespace {

constexpr wchar_t kClass[] = L"VelmarWearMap";
constexpr wchar_t kCaption[] = L"Wear Map";
constexpr char kNotice[] = "The erase count report holds no counts to draw: select a drive.";
constexpr int kMargin = 8;
constexpr int kLegendWidth = 160;
constexpr int kMaxCellWidth = 24;
constexpr int kMaxCellHeight = 16;
constexpr int kMaxTrackWidth = 3;
// Room the legend needs below its scale bar.
constexpr int kLegendBelowBar = 230;

// The first number goes in the low 32 bits and the second in the high 32: row 3, column 5 becomes
// 0x0000000500000003.
LRESULT Pack(int low, int high) {
  return static_cast<LRESULT>(static_cast<uint32_t>(low) | (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32));
}

}  // namespace

// Where one layout puts things, in units of 96 DPI. For an empty map the defaults stay, so callers
// test for that before they divide by a cell size.
struct Win32WearMap::Geometry {
  pictures::MapPlace place;
  int legendLeft = 0;
  int barHeight = 0;
};

Win32WearMap::Win32WearMap(HWND tabs, HFONT font, std::function<Texts()> texts)
    : font_(font), tabs_(tabs), texts_(std::move(texts)) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static const bool registered = [instance] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = CS_HREDRAW | CS_VREDRAW;
    type.lpfnWndProc = &Win32WearMap::Proc;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = kClass;
    return RegisterClassExW(&type) != 0;
  }();
  (void)registered;

  std::wstring caption = kCaption;
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = caption.data();
  tabIndex_ = static_cast<int>(SendMessageW(tabs, TCM_INSERTITEMW, TabCtrl_GetItemCount(tabs), reinterpret_cast<LPARAM>(&item)));
  RECT area;
  GetClientRect(tabs, &area);
  TabCtrl_AdjustRect(tabs, FALSE, &area);
  window_ = CreateWindowExW(0, kClass, kCaption, WS_CHILD | WS_CLIPSIBLINGS, area.left, area.top, area.right - area.left,
                            area.bottom - area.top, tabs, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kWearMapControlId)),
                            instance, this);
  if (window_ == nullptr) return;
  // A tooltip placed by hand: it follows the cell under the mouse, not a
  // fixed tool rectangle.
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance, nullptr);
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_IDISHWND;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(window_);
  tool.lpszText = const_cast<wchar_t*>(L"");
  if (tooltip_ != nullptr) SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The window may have gone with its parent already; WM_NCDESTROY has then nulled both handles and
// nothing is destroyed twice. Otherwise the object's pointer is cleared before the window goes, so
// its last messages pass this object by.
Win32WearMap::~Win32WearMap() {
  if (tooltip_ != nullptr) DestroyWindow(tooltip_);
  if (window_ != nullptr && IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void Win32WearMap::Place(int dpi) {
  dpi_ = dpi > 0 ? dpi : 96;
  if (window_ == nullptr) return;
  RECT area;
  GetClientRect(tabs_, &area);
  TabCtrl_AdjustRect(tabs_, FALSE, &area);
  SetWindowPos(window_, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  HideTip();
  InvalidateRect(window_, nullptr, FALSE);
}

void Win32WearMap::Show(bool shown) {
  // Its own style, not IsWindowVisible: that is false while the main window is hidden.
  if (window_ == nullptr || ((GetWindowLongPtrW(window_, GWL_STYLE) & WS_VISIBLE) != 0) == shown) return;
  if (!shown) HideTip();
  ShowWindow(window_, shown ? SW_SHOWNA : SW_HIDE);
}

void Win32WearMap::MarkStale() {
  stale_ = true;
  HideTip();
  if (window_ != nullptr && IsWindowVisible(window_)) InvalidateRect(window_, nullptr, FALSE);
}

const wearmap::WearMap& Win32WearMap::Map() {
  if (stale_) {
    // Cleared before the callback runs, so a MarkStale made during it is kept for the next call.
    stale_ = false;
    const Texts texts = texts_();
    map_ = wearmap::WearMap::Build(texts.eraseCount, texts.badBlockSummary, texts.badBlockDetail);
  }
  return map_;
}

// Zoom to fit: the heat map and the lanes share the height; the width left
// after the unit axes and the legend goes two thirds to the heat map, the
// lanes taking at least a pixel a track.
Win32WearMap::Geometry Win32WearMap::Layout() {
  Geometry g;
  const wearmap::WearMap& map = Map();
  if (map.Empty()) return g;
  RECT client{};
  GetClientRect(window_, &client);
  client.right = ToLayout(client.right);
  client.bottom = ToLayout(client.bottom);
  pictures::MapPlace& p = g.place;
  const int columns = map.Columns();
  const int lanes = std::max<int>(1, static_cast<int>(map.Lanes().size()));
  const int tracks = 2 + map.Planes();
  const int height = std::max(1, static_cast<int>(client.bottom) - pictures::kHeadingsHeight - 2 * kMargin);
  p.top = kMargin + pictures::kHeadingsHeight;
  // With more units than pixels, rows share: 1000 rows in a height of 400 give 400 pixel rows of
  // height 1, while 100 rows give cells 4 high.
  p.pixelRows = std::min(map.Rows(), height);
  p.cellHeight = std::clamp(height / p.pixelRows, 1, kMaxCellHeight);
  const int fewestLanePixels = lanes * (tracks + 2);
  // Never less than a pixel for each column and each track plus two for each lane, even if the
  // page is then wider than the window.
  const int free = std::max(columns + fewestLanePixels,
                            static_cast<int>(client.right) - 2 * pictures::kUnitAxisWidth - kLegendWidth - 3 * kMargin);
  // With 600 free, 20 columns, 10 lanes and 4 tracks, the lanes need 60; min(400, 540) / 20 gives
  // cells 20 wide. The 200 left make 20 a lane, and (20 - 2) / 4 = 4 is cut to the maximum of 3,
  // so a lane is 14 wide. With the least free width, 80, cells and tracks both come to 1.
  p.cellWidth = std::clamp(std::min(free * 2 / 3, free - fewestLanePixels) / columns, 1, kMaxCellWidth);
  p.trackWidth = std::clamp(((free - p.cellWidth * columns) / lanes - 2) / tracks, 1, kMaxTrackWidth);
  p.laneWidth = tracks * p.trackWidth + 2;
  p.heatLeft = kMargin + pictures::kUnitAxisWidth;
  g.legendLeft = p.heatLeft + p.cellWidth * columns + 2 * kMargin;
  p.laneLeft = g.legendLeft + kLegendWidth + pictures::kUnitAxisWidth;
  g.barHeight = std::clamp(static_cast<int>(client.bottom) - p.top - kMargin - kLegendBelowBar, 40, 200);
  return g;
}

RECT Win32WearMap::HeatRectOf(const Geometry& g) const {
  if (map_.Empty()) return RECT{};
  const pictures::MapPlace& p = g.place;
  return RECT{p.heatLeft, p.top, p.heatLeft + p.cellWidth * map_.Columns(), p.top + p.Height()};
}

RECT Win32WearMap::HeatRect() {
  const RECT heat = HeatRectOf(Layout());
  return RECT{ToPixels(heat.left), ToPixels(heat.top), ToPixels(heat.right), ToPixels(heat.bottom)};
}

// The point is turned into layout units first, since the geometry is in them. Outside the heat
// map, or with no map, row and column are left as they were and the result is false.
bool Win32WearMap::HitTest(POINT pixel, int& row, int& column) {
  const POINT at{ToLayout(pixel.x), ToLayout(pixel.y)};
  const Geometry g = Layout();
  const RECT heat = HeatRectOf(g);
  if (map_.Empty() || !PtInRect(&heat, at)) return false;
  const pictures::MapPlace& p = g.place;
  column = (at.x - p.heatLeft) / p.cellWidth;
  // The first unit of the pixel row, as the raster groups them.
  const int pixelRow = (at.y - p.top) / p.cellHeight;
  // With 1000 rows on 400 pixel rows, pixel row 3 gives 3 * 1000 / 400 = 7. The product is taken
  // in 64 bits so that it cannot overflow.
  row = static_cast<int>(static_cast<int64_t>(pixelRow) * map_.Rows() / p.pixelRows);
  return true;
}

std::string Win32WearMap::HoverText(POINT at) {
  int row = 0, column = 0;
  return HitTest(at, row, column) ? map_.Describe(row, column) : std::string();
}

void Win32WearMap::Paint(HDC dc, const RECT& client) {
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Laid out and drawn at 96 DPI, scaled to the window's.
  const int oldMode = SetGraphicsMode(dc, GM_ADVANCED);
  XFORM oldWorld{};
  GetWorldTransform(dc, &oldWorld);
  const float scale = static_cast<float>(dpi_) / 96.0f;
  const XFORM world{scale, 0.0f, 0.0f, scale, 0.0f, 0.0f};
  // World transforms work only in the advanced mode set above. At 144 DPI the scale is 1.5, so the
  // margin of 8 lands on pixel 12.
  SetWorldTransform(dc, &world);
  HGDIOBJ oldFont = SelectObject(dc, font_);
  // Runs before map_ is read, because it is what rebuilds a stale map.
  const Geometry g = Layout();
  if (map_.Empty()) {
    pictures::PaintText(dc, kMargin, kMargin, kNotice);
  } else {
    pictures::PaintHeatMap(dc, map_, g.place);
    const int below = pictures::PaintScaleLegend(dc, map_, g.place, g.legendLeft, g.place.top, g.barHeight);
    pictures::PaintLaneLegend(dc, map_, g.legendLeft, below + 6);
    pictures::PaintLanes(dc, map_, g.place);
  }
  SelectObject(dc, oldFont);
  // The transform goes back before the mode: GDI refuses the return to the compatible mode while a
  // transform other than the identity is set.
  SetWorldTransform(dc, &oldWorld);
  SetGraphicsMode(dc, oldMode);
}

// An empty tipText_ means that no tip is up, so repeated calls send nothing. Clearing it also
// makes the next Hover send its text again.
void Win32WearMap::HideTip() {
  if (tooltip_ == nullptr || tipText_.empty()) return;
  tipText_.clear();
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(window_);
  SendMessageW(tooltip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

void Win32WearMap::Hover(POINT at) {
  const std::wstring text = Widen(HoverText(at));
  if (text.empty() || tooltip_ == nullptr) {
    HideTip();
    return;
  }
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(window_);
  if (text != tipText_) {
    tipText_ = text;
    tool.lpszText = tipText_.data();
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  POINT screen = at;
  ClientToScreen(window_, &screen);
  SendMessageW(tooltip_, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x + 16, screen.y + 16));
  SendMessageW(tooltip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  // One request gives one WM_MOUSELEAVE, which resets the flag, so the next hover asks again.
  if (!trackingLeave_) {
    TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, window_, 0};
    trackingLeave_ = TrackMouseEvent(&leave) != FALSE;
  }
}

LRESULT CALLBACK Win32WearMap::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32WearMap*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // The last message the window gets. Dropping the handles here keeps later calls and the
  // destructor off windows that no longer exist.
  if (message == WM_NCDESTROY) {
    self->window_ = nullptr;
    self->tooltip_ = nullptr;  // it went with its owner
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (self->window_ == nullptr) self->window_ = window;  // messages before CreateWindowExW returns
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT Win32WearMap::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers it all
    case WM_PAINT: {
      // Drawn off the screen and copied in one go: no flicker.
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      RECT client{};
      GetClientRect(window_, &client);
      HDC memory = CreateCompatibleDC(dc);
      HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1));
      HGDIOBJ old = SelectObject(memory, bitmap);
      Paint(memory, client);
      BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
      // A bitmap cannot be deleted while it is selected into a device context.
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT client{};
      GetClientRect(window_, &client);
      Paint(reinterpret_cast<HDC>(wParam), client);
      return 0;
    }
    case WM_MOUSEMOVE:
      Hover({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_MOUSELEAVE:
      trackingLeave_ = false;
      HideTip();
      return 0;
    case kWearMapGridMessage: {
      const wearmap::WearMap& map = Map();
      return Pack(map.Rows(), map.Columns());
    }
    case kWearMapHeatRectMessage: {
      const RECT heat = HeatRect();
      // Four 16-bit fields from the low end: left, top, right, bottom. Edges 1, 2, 3, 4 would give
      // 0x0004000300020001.
      return static_cast<LRESULT>((static_cast<uint64_t>(heat.left) & 0xFFFF) | (static_cast<uint64_t>(heat.top) & 0xFFFF) << 16 |
                                  (static_cast<uint64_t>(heat.right) & 0xFFFF) << 32 |
                                  (static_cast<uint64_t>(heat.bottom) & 0xFFFF) << 48);
    }
    case kWearMapHitTestMessage: {
      int row = 0, column = 0;
      // A miss gives -1, which no cell packs to, as rows and columns start at 0.
      return HitTest({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, row, column) ? Pack(row, column) : -1;
    }
    case kWearMapTooltipMessage:
      return reinterpret_cast<LRESULT>(tooltip_);
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

}  // namespace ui
