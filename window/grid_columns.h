#pragma once
// A string grid's column widths as a window shows them. The grids show no
// header row, so the vertical grid line after a column is its handle: the
// user drags it to widen or narrow the column, or double-clicks it to fit the
// column to its texts. Whenever the grid changes, each column is fitted
// again: as wide as its longest text, and never narrower than the user's
// width, or the layout's while the user has set none. Both windows keep one
// of these per grid; they measure the texts and move the columns.

#include <vector>

namespace ui {

class GridColumns {
public:
  // Room around a cell's text, left and right together.
  static constexpr int kCellMargins = 12;
  // How far either side of a grid line the pointer takes hold of it.
  static constexpr int kEdgeReach = 3;
  // The narrowest a drag leaves a column: two grid lines' reaches never meet.
  static constexpr int kMinWidth = 2 * kEdgeReach + 2;
  // The widest a column gets, whatever its text or the pointer says.
  static constexpr int kMaxWidth = 8192;

  // The column whose right grid line is within kEdgeReach of x, x counted
  // from column 0's left edge; of two as near, the later (a column dragged
  // down to nothing can be pulled out again). -1 for none.
  static int EdgeAt(const std::vector<int>& widths, int x);

  // The width a column is shown at. textWidth: its longest text's width
  // without margins, 0 when it has none.
  int Width(int column, int layoutWidth, int textWidth) const;

  // A double-click on the column's grid line: the column fitted to its texts
  // (the layout's width when it has none), kept as the user's width.
  int FitByHand(int column, int layoutWidth, int textWidth);

  // The pointer went down on the column's grid line at x, the column then
  // width wide.
  void BeginDrag(int column, int x, int width);
  bool Dragging() const { return dragColumn_ >= 0; }
  int DragColumn() const { return dragColumn_; }
  // The pointer at x: the dragged column's new width, kept as the user's.
  int DragTo(int x);
  void EndDrag() { dragColumn_ = -1; }

  // The width the user gave the column, 0 for none.
  int UserWidth(int column) const;

private:
  void SetUserWidth(int column, int width);

  std::vector<int> userWidths_;  // by column, 0 for none
  int dragColumn_ = -1;
  int dragStartX_ = 0;
  int dragStartWidth_ = 0;
};

}  // namespace ui
