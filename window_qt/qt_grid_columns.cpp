/*
 * Sizes a table's columns to their content and lets the user drag or double-click the grid lines.
 * The event filter sees the viewport's mouse events first, turns x into a column through EdgeAt,
 * and leaves the width decisions to columns_, applying the results to the table. Events it
 * consumes never reach the table; the others pass on unchanged.
 */
#include "window_qt/qt_grid_columns.h"

#include <QMouseEvent>
#include <QTableWidget>
#include <algorithm>
#include <vector>

namespace ui {

QtGridColumns::QtGridColumns(const StringGrid& grid, QTableWidget& table)
    : QObject(&table), grid_(grid), table_(table), viewport_(table.viewport()) {
  // The cursor changes over a grid line before any button is down.
  viewport_->setMouseTracking(true);
  viewport_->installEventFilter(this);
}

void QtGridColumns::Fit() {
  for (int column = 0; column < table_.columnCount(); ++column) {
    const int width = columns_.Width(column, grid_.ColWidth(column), LongestText(column));
    if (table_.columnWidth(column) != width) table_.setColumnWidth(column, width);
  }
}

// In pixels of the table's font, without any cell margin; 0 when the column has no text.
int QtGridColumns::LongestText(int column) const {
  const QFontMetrics metrics(table_.font());
  int longest = 0;
  for (int row = 0; row < table_.rowCount(); ++row)
    if (const QTableWidgetItem* item = table_.item(row, column); item != nullptr && !item->text().isEmpty())
      longest = std::max(longest, metrics.horizontalAdvance(item->text()));
  return longest;
}

// With the grid scrolled 30 pixels, column 0 starts at -30, so x = 100 is looked up at 130 from
// the first column's left edge.
int QtGridColumns::EdgeAt(int x) const {
  if (table_.columnCount() == 0) return -1;
  std::vector<int> widths;
  for (int column = 0; column < table_.columnCount(); ++column) widths.push_back(table_.columnWidth(column));
  // Column 0's left edge moves left as the grid scrolls.
  return GridColumns::EdgeAt(widths, x - table_.columnViewportPosition(0));
}

void QtGridColumns::SetCursorOverEdge(bool over) {
  // cursorSet_ remembers the last state, so the cursor is touched only when it changes and not on
  // every mouse move.
  if (over == cursorSet_) return;
  cursorSet_ = over;
  if (over) viewport_->setCursor(Qt::SizeHorCursor);
  else viewport_->unsetCursor();
}

bool QtGridColumns::eventFilter(QObject* watched, QEvent* event) {
  // Compares with the stored pointer and does not ask table_, which may already be partly
  // destroyed when an event arrives.
  if (watched != viewport_) return false;
  switch (event->type()) {
    case QEvent::MouseMove: {
      const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
      if (columns_.Dragging()) {
        table_.setColumnWidth(columns_.DragColumn(), columns_.DragTo(x));
        // Consumed, so dragging a line does not also extend a cell selection.
        return true;
      }
      SetCursorOverEdge(EdgeAt(x) >= 0);
      return false;
    }
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const int x = mouse->position().toPoint().x();
      const int column = mouse->button() == Qt::LeftButton ? EdgeAt(x) : -1;
      if (column < 0) return false;
      // The press holds the line: it selects no cell.
      columns_.BeginDrag(column, x, table_.columnWidth(column));
      SetCursorOverEdge(true);
      return true;
    }
    case QEvent::MouseButtonRelease:
      // Releasing another button leaves the drag running.
      if (!columns_.Dragging() || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      columns_.EndDrag();
      // The width may have stopped following the pointer, so the cursor is decided afresh from
      // where the button was released.
      SetCursorOverEdge(EdgeAt(static_cast<QMouseEvent*>(event)->position().toPoint().x()) >= 0);
      return true;
    // Qt sends this in place of the second press, so no drag starts and the release that follows
    // passes through.
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const int column = mouse->button() == Qt::LeftButton ? EdgeAt(mouse->position().toPoint().x()) : -1;
      if (column < 0) return false;
      table_.setColumnWidth(column, columns_.FitByHand(column, grid_.ColWidth(column), LongestText(column)));
      return true;
    }
    case QEvent::Leave:
      // During a drag the resize cursor stays, even when the pointer leaves the viewport.
      if (!columns_.Dragging()) SetCursorOverEdge(false);
      return false;
    default:
      return false;
  }
}

}  // namespace ui
