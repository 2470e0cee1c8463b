#pragma once
// A Qt string grid's columns: fitted to their texts whenever the grid
// changes, and widened or narrowed by the user with the grid line after a
// column (the grids show no header to drag). Watches the table's viewport:
// over a grid line the pointer becomes the horizontal resize cursor, a press
// there drags the line, a double-click fits the column to its texts.

#include <QObject>

#include "window/components.h"
#include "window/grid_columns.h"

class QTableWidget;
class QWidget;

namespace ui {

class QtGridColumns : public QObject {
public:
  // Lives as long as the table (its child). The grid must outlive it.
  QtGridColumns(const StringGrid& grid, QTableWidget& table);

  // Every column at the width its texts, the layout and the user ask for.
  void Fit();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The column whose grid line is under the viewport's x, -1 for none.
  int EdgeAt(int x) const;
  int LongestText(int column) const;
  void SetCursorOverEdge(bool over);

  const StringGrid& grid_;
  QTableWidget& table_;
  // Kept apart from the table: while the table is destroyed its viewport
  // still sends events, and the table is no longer a table to ask.
  QWidget* viewport_;
  GridColumns columns_;
  bool cursorSet_ = false;
};

}  // namespace ui
