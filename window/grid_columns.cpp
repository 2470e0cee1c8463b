#include "window/grid_columns.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {

// More columns than any grid of the form has: a column index beyond it is
// a fault of the caller, not a width to keep.
constexpr int kMaxColumns = 1024;

int Clamped(int width, int narrowest) { return std::clamp(width, narrowest, GridColumns::kMaxWidth); }

}  // namespace

int GridColumns::EdgeAt(const std::vector<int>& widths, int x) {
  int found = -1;
  int nearest = kEdgeReach;
  int edge = 0;
  const int columns = std::min(static_cast<int>(widths.size()), kMaxColumns);
  for (int column = 0; column < columns; ++column) {
    edge += std::clamp(widths[static_cast<size_t>(column)], 0, kMaxWidth);
    const int distance = std::abs(x - edge);
    if (distance <= nearest) {
      nearest = distance;
      found = column;
    }
  }
  return found;
}

int GridColumns::Width(int column, int layoutWidth, int textWidth) const {
  const int user = UserWidth(column);
  const int least = user > 0 ? user : layoutWidth;
  const int fitted = textWidth > 0 ? textWidth + kCellMargins : 0;
  return Clamped(std::max(least, fitted), 0);
}

int GridColumns::FitByHand(int column, int layoutWidth, int textWidth) {
  const int width = Clamped(textWidth > 0 ? textWidth + kCellMargins : layoutWidth, kMinWidth);
  SetUserWidth(column, width);
  return width;
}

void GridColumns::BeginDrag(int column, int x, int width) {
  if (column < 0 || column >= kMaxColumns) return;
  dragColumn_ = column;
  dragStartX_ = x;
  dragStartWidth_ = width;
}

int GridColumns::DragTo(int x) {
  if (!Dragging()) return 0;
  // The pointer may leave the window while it holds the line: any distance
  // still gives a width in bounds.
  const long long wanted = static_cast<long long>(dragStartWidth_) + x - dragStartX_;
  const int width = static_cast<int>(std::clamp<long long>(wanted, kMinWidth, kMaxWidth));
  SetUserWidth(dragColumn_, width);
  return width;
}

int GridColumns::UserWidth(int column) const {
  if (column < 0 || column >= static_cast<int>(userWidths_.size())) return 0;
  return userWidths_[static_cast<size_t>(column)];
}

void GridColumns::SetUserWidth(int column, int width) {
  if (column < 0 || column >= kMaxColumns) return;
  if (column >= static_cast<int>(userWidths_.size())) userWidths_.resize(static_cast<size_t>(column) + 1, 0);
  userWidths_[static_cast<size_t>(column)] = width;
}

}  // namespace ui
