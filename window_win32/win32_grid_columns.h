#pragma once
// A Win32 string grid's columns (a list view without a header): fitted to
// their texts whenever the grid changes, and widened or narrowed by the user
// with the grid line after a column, as a header's divider would be. The
// list view is subclassed: over a grid line the pointer becomes the
// horizontal resize cursor, a press there drags the line (the mouse
// captured), a double-click fits the column to its texts.

#include <windows.h>

#include <string>
#include <vector>

#include "window/components.h"
#include "window/grid_columns.h"

namespace ui {

class Win32GridColumns {
public:
  // texts: what the grid's cells show, [row][column], kept by the window.
  // The grid and the texts must outlive this; the list view may go first.
  Win32GridColumns(const StringGrid& grid, HWND list, const std::vector<std::vector<std::wstring>>& texts);
  ~Win32GridColumns();
  Win32GridColumns(const Win32GridColumns&) = delete;
  Win32GridColumns& operator=(const Win32GridColumns&) = delete;

  // Every column at the width its texts, the layout and the user ask for.
  void Fit();
  // The layout's widths are for 96 DPI; the grid is shown at dpi.
  void SetDpi(int dpi) { dpi_ = dpi; }

private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR self);
  // True when the message was the grid line's.
  bool Handle(UINT message, WPARAM wParam, LPARAM lParam);
  // Lets the line go and the mouse with it.
  void EndDrag();
  // The column whose grid line is under the client area's x, -1 for none.
  int EdgeAt(int x) const;
  int ColumnCount() const;
  int LongestText(int column) const;
  int LayoutWidth(int column) const { return MulDiv(grid_.ColWidth(column), dpi_, 96); }

  const StringGrid& grid_;
  HWND list_;
  const std::vector<std::vector<std::wstring>>& texts_;
  GridColumns columns_;
  int dpi_ = 96;
};

}  // namespace ui
