/*
 * Fits the columns of a report list view and lets the user drag or double-click the line after a
 * column. Proc, a window subclass, offers messages to Handle first and passes on to the list view
 * what Handle does not take. GridColumns decides widths and holds the drag, while this class
 * measures texts, finds the line under the pointer and applies the widths. The subclass holds a
 * raw pointer to this object, so it is removed in the destructor or at WM_NCDESTROY, whichever
 * comes first.
 */
#include "window_win32/win32_grid_columns.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

namespace ui {

Win32GridColumns::Win32GridColumns(const StringGrid& grid, HWND list,
                                   const std::vector<std::vector<std::wstring>>& texts)
    : grid_(grid), list_(list), texts_(texts) {
  if (list_ != nullptr) SetWindowSubclass(list_, Proc, 0, reinterpret_cast<DWORD_PTR>(this));
}

Win32GridColumns::~Win32GridColumns() {
  if (list_ != nullptr) RemoveWindowSubclass(list_, Proc, 0);
}

int Win32GridColumns::ColumnCount() const {
  HWND header = ListView_GetHeader(list_);
  return header != nullptr ? std::max(Header_GetItemCount(header), 0) : 0;
}

void Win32GridColumns::Fit() {
  for (int column = 0; column < ColumnCount(); ++column) {
    const int width = columns_.Width(column, LayoutWidth(column), LongestText(column));
    // Unchanged widths are not set again, which spares the list view a needless redraw.
    if (ListView_GetColumnWidth(list_, column) != width) ListView_SetColumnWidth(list_, column, width);
  }
}

int Win32GridColumns::LongestText(int column) const {
  int longest = 0;
  // Measured in the list view's current font, so a font change calls for another Fit. Rows shorter
  // than the column are skipped.
  for (const std::vector<std::wstring>& row : texts_) {
    if (column >= static_cast<int>(row.size())) continue;
    const std::wstring& text = row[static_cast<size_t>(column)];
    if (!text.empty())
      longest = std::max(longest, static_cast<int>(SendMessageW(list_, LVM_GETSTRINGWIDTHW, 0,
                                                                reinterpret_cast<LPARAM>(text.c_str()))));
  }
  return longest;
}

int Win32GridColumns::EdgeAt(int x) const {
  std::vector<int> widths;
  for (int column = 0; column < ColumnCount(); ++column) widths.push_back(ListView_GetColumnWidth(list_, column));
  // Scrolled to the right, column 0's left edge lies left of the client area;
  // a report view scrolls sideways by pixels.
  return GridColumns::EdgeAt(widths, x + GetScrollPos(list_, SB_HORZ));
}

bool Win32GridColumns::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  static const HCURSOR resize = LoadCursorW(nullptr, IDC_SIZEWE);
  switch (message) {
    case WM_SETCURSOR: {
      // Scroll bars and borders keep their own cursors. The message carries no position, so the
      // pointer's is asked for below.
      if (LOWORD(lParam) != HTCLIENT) return false;
      POINT at{};
      GetCursorPos(&at);
      ScreenToClient(list_, &at);
      if (!columns_.Dragging() && EdgeAt(at.x) < 0) return false;
      SetCursor(resize);
      return true;
    }
    case WM_LBUTTONDOWN: {
      const int x = GET_X_LPARAM(lParam);
      const int column = EdgeAt(x);
      if (column < 0) return false;
      // The press holds the line: it selects no row, and the list view's own
      // drag detection never sees it.
      columns_.BeginDrag(column, x, ListView_GetColumnWidth(list_, column));
      // With the capture, moves and the release still arrive when the pointer leaves the list
      // view.
      SetCapture(list_);
      SetCursor(resize);
      return true;
    }
    case WM_MOUSEMOVE:
      if (!columns_.Dragging()) return false;
      // A move without the button held: it was let go where this grid did
      // not hear it (another window took the mouse meanwhile). The drag
      // ends where it was.
      if ((wParam & MK_LBUTTON) == 0) {
        EndDrag();
        return false;
      }
      ListView_SetColumnWidth(list_, columns_.DragColumn(), columns_.DragTo(GET_X_LPARAM(lParam)));
      return true;
    case WM_LBUTTONUP:
      if (!columns_.Dragging()) return false;
      EndDrag();
      return true;
    case WM_CAPTURECHANGED:
      // The mouse is already gone, so only the drag state is reset and there is no capture to
      // release.
      columns_.EndDrag();
      return false;
    case WM_LBUTTONDBLCLK: {
      const int column = EdgeAt(GET_X_LPARAM(lParam));
      if (column < 0) return false;
      ListView_SetColumnWidth(list_, column, columns_.FitByHand(column, LayoutWidth(column), LongestText(column)));
      return true;
    }
    default:
      return false;
  }
}

void Win32GridColumns::EndDrag() {
  // ReleaseCapture sends WM_CAPTURECHANGED, which re-enters Handle and ends the drag a second
  // time, so GridColumns::EndDrag has to accept repeated calls.
  columns_.EndDrag();
  if (GetCapture() == list_) ReleaseCapture();
}

LRESULT CALLBACK Win32GridColumns::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self) {
  auto* columns = reinterpret_cast<Win32GridColumns*>(self);
  if (message == WM_NCDESTROY) {
    // The list view is going before this object: clearing list_ keeps the destructor from using a
    // dead handle. The message still goes on below for the control's own cleanup.
    RemoveWindowSubclass(window, Proc, 0);
    columns->list_ = nullptr;
  } else if (columns->Handle(message, wParam, lParam)) {
    // TRUE for WM_SETCURSOR stops further processing, which could replace the resize cursor; the
    // other messages taken here answer 0.
    return message == WM_SETCURSOR ? TRUE : 0;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace ui
