#pragma once
// The "Wear Map" tab in Win32: after the form's own tabs, a control of its
// own class filling the tab's display area. It draws the erase counts as a
// heat map (block units down, CH/CE columns across) with its legend, and the
// bad block lanes beside it, zoomed to fit, from the erase count and bad
// block memos' texts; hovering a cell shows its unit, CH/CE and count in a
// tooltip. With no counts to draw it shows a short notice.
//
// Other processes (tests, accessibility tools) read what it shows through
// its messages:
//   kWearMapGridMessage     rows | columns << 32 of the map shown
//   kWearMapHeatRectMessage the heat map's cells in client coordinates,
//                           left | top << 16 | right << 32 | bottom << 48
//   kWearMapHitTestMessage  lParam MAKELPARAM(x, y): row | column << 32 of
//                           the cell there, -1 off the map
//   kWearMapTooltipMessage  the tooltip window (its text: WM_GETTEXT)

#include <windows.h>

#include <functional>
#include <string>

#include "reports/wear_map.h"

namespace ui {

constexpr int kWearMapControlId = 1900;
constexpr UINT kWearMapGridMessage = WM_USER + 1;
constexpr UINT kWearMapHeatRectMessage = WM_USER + 2;
constexpr UINT kWearMapHitTestMessage = WM_USER + 3;
constexpr UINT kWearMapTooltipMessage = WM_USER + 4;

class Win32WearMap {
public:
  struct Texts {
    std::string eraseCount, badBlockSummary, badBlockDetail;
  };
  // Adds the tab "Wear Map" after the tab control's last one, with the
  // control hidden in its display area. texts gives the memos' texts when
  // the map is next built after MarkStale; font is for 96 DPI.
  Win32WearMap(HWND tabs, HFONT font, std::function<Texts()> texts);
  ~Win32WearMap();
  Win32WearMap(const Win32WearMap&) = delete;
  Win32WearMap& operator=(const Win32WearMap&) = delete;

  HWND Handle() const { return window_; }
  int TabIndex() const { return tabIndex_; }
  // Shows or hides the control (its tab chosen or left).
  void Show(bool shown);
  // The memos changed: the map is built again before it is next drawn or
  // asked about.
  void MarkStale();
  // The map as it is drawn, built now if stale.
  const wearmap::WearMap& Map();
  // The cell at a point of the client area; false off the heat map.
  bool HitTest(POINT at, int& row, int& column);
  // What hovering that point shows; empty off the heat map.
  std::string HoverText(POINT at);
  // The heat map's cells in client coordinates (empty without a map).
  RECT HeatRect();
  // Fills the tab control's display area again (its tabs changed), drawn
  // at dpi: the map's layout and its font are for 96 DPI, and the drawing
  // is scaled as a whole, cells, texts and legend alike.
  void Place(int dpi);

private:
  struct Geometry;
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  Geometry Layout();
  RECT HeatRectOf(const Geometry& g) const;
  void Paint(HDC dc, const RECT& client);
  // A length of the client area at 96 DPI, and back.
  int ToLayout(int pixels) const { return MulDiv(pixels, 96, dpi_); }
  int ToPixels(int length) const { return MulDiv(length, dpi_, 96); }
  void Hover(POINT at);
  void HideTip();

  HWND window_ = nullptr;
  HWND tooltip_ = nullptr;
  HFONT font_ = nullptr;
  int dpi_ = 96;
  HWND tabs_ = nullptr;
  int tabIndex_ = -1;
  std::function<Texts()> texts_;
  wearmap::WearMap map_;
  bool stale_ = true;
  std::wstring tipText_;
  bool trackingLeave_ = false;
};

}  // namespace ui
