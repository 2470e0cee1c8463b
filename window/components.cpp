/*
 * Holds the state of the window's controls and tells a listener when it changes. A setter stores
 * its value and then calls Changed, which reports at once or, inside an update, only marks the
 * component so that EndUpdate reports a single time. Row and column arguments of the grid and the
 * list are checked against the current size before they index anything. The grid's counts and its
 * storage are kept in step by Resize, which has to run after a count is altered and before the
 * listener reads cells.
 */
#include "window/components.h"

#include <algorithm>

namespace ui {

Component::Component(ComponentKind kind, std::string name, Component* parent, Bounds bounds)
    : kind_(kind), name_(std::move(name)), parent_(parent), bounds_(bounds) {}

const char* Component::ClassName() const {
  switch (kind_) {
    case ComponentKind::Panel: return "TPanel";
    case ComponentKind::ListView: return "TListView";
    case ComponentKind::PageControl: return "TPageControl";
    case ComponentKind::TabSheet: return "TTabSheet";
    case ComponentKind::GroupBox: return "TGroupBox";
    case ComponentKind::Memo: return "TMemo";
    case ComponentKind::StringGrid: return "TStringGrid";
    case ComponentKind::Gauge: return "TCGauge";
    case ComponentKind::Button: return "TButton";
    case ComponentKind::MenuItem: return "TMenuItem";
  }
  // Reached only by a value that is no enumerator. With no default in the switch, a compiler that
  // checks enum switches can point out a kind added without a name.
  return "";
}

void Component::SetVisible(bool visible) {
  // Setting the value already held is silent, whereas SetActivePage and the gauge's setters report
  // even then.
  if (visible_ == visible) return;
  visible_ = visible;
  Changed();
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed();
}

void Component::EndUpdate() {
  // Updates nest: after two BeginUpdate calls only the second EndUpdate reports. An EndUpdate
  // without a matching begin leaves the count at 0. pending_ is cleared before the listener runs,
  // so an update the listener opens and closes without a change reports nothing.
  if (updates_ > 0 && --updates_ == 0 && pending_) {
    pending_ = false;
    if (listener_) listener_->ComponentChanged(*this);
  }
}

void Component::Changed() {
  if (updates_ > 0) {
    pending_ = true;
    return;
  }
  if (listener_) listener_->ComponentChanged(*this);
}

void PageControl::SetActivePage(int index) {
  active_ = index;
  Changed();
}

Memo::Memo(std::string name, Component* parent, Bounds bounds, bool readOnly, ScrollBars scrollBars, Font font,
           std::vector<std::string> lines)
    : Component(ComponentKind::Memo, std::move(name), parent, bounds),
      readOnly_(readOnly),
      scrollBars_(scrollBars),
      font_(std::move(font)),
      lines_(std::move(lines)) {}

void Memo::Add(std::string line) {
  lines_.push_back(std::move(line));
  Changed();
}

void Memo::Clear() {
  lines_.clear();
  Changed();
}

void Memo::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  // Splits "a\r\nb\n\nc" into "a", "b", "" and "c". A break at the very end adds no empty entry,
  // and an empty text leaves the memo with none.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines_.emplace_back(text.substr(start));
      break;
    }
    lines_.emplace_back(text.substr(start, end - start));
    // CR LF counts as one break of two bytes. The length test comes before text[end + 1] is read,
    // for a CR that is the last byte.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  Changed();
}

std::string Memo::Text() const {
  size_t size = 0;
  // The 2 is for the "\r\n" after each entry: "ab" and "c" reserve 4 + 3 = 7 bytes.
  for (const std::string& line : lines_) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

StringGrid::StringGrid(std::string name, Component* parent, Bounds bounds, int colCount, int rowCount,
                       std::vector<int> colWidths, int rowHeight)
    : Component(ComponentKind::StringGrid, std::move(name), parent, bounds),
      colCount_(colCount),
      rowCount_(rowCount),
      colWidths_(std::move(colWidths)),
      rowHeight_(rowHeight) {
  // The widths given may be fewer or more than the columns: {100, 80} for four columns becomes
  // {100, 80, 64, 64}.
  Resize();
}

// Needs both counts at 0 or more, because the casts would turn a negative one into a huge size.
// Cells and widths that still fit keep their values.
void StringGrid::Resize() {
  colWidths_.resize(static_cast<size_t>(colCount_), 64);
  cells_.resize(static_cast<size_t>(rowCount_));
  for (auto& row : cells_) row.resize(static_cast<size_t>(colCount_));
}

int StringGrid::ColWidth(int col) const {
  return col >= 0 && col < colCount_ ? colWidths_[static_cast<size_t>(col)] : 0;
}

void StringGrid::SetColCount(int count) {
  colCount_ = std::max(count, 0);
  Resize();
  Changed();
}

void StringGrid::SetRowCount(int count) {
  rowCount_ = std::max(count, 0);
  Resize();
  Changed();
}

void StringGrid::SetColWidth(int col, int width) {
  if (col < 0 || col >= colCount_) return;
  colWidths_[static_cast<size_t>(col)] = width;
  Changed();
}

const std::string& StringGrid::Cell(int col, int row) const {
  // Static, so that the reference returned for a cell outside the grid stays valid after the call.
  static const std::string empty;
  if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_) return empty;
  return cells_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void StringGrid::SetCell(int col, int row, std::string text) {
  if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_) return;
  cells_[static_cast<size_t>(row)][static_cast<size_t>(col)] = std::move(text);
  Changed();
}

void StringGrid::ClearRow(int row) {
  if (row < 0 || row >= rowCount_) return;
  // Empties the texts but keeps the strings in place, so the row still has colCount_ cells to
  // index.
  for (std::string& cell : cells_[static_cast<size_t>(row)]) cell.clear();
  Changed();
}

ListView::ListView(std::string name, Component* parent, Bounds bounds, std::vector<ListColumn> columns)
    : Component(ComponentKind::ListView, std::move(name), parent, bounds), columns_(std::move(columns)) {}

void ListView::Clear() {
  items_.clear();
  // The old index would name a row that is gone.
  selected_ = -1;
  Changed();
}

int ListView::AddItem(std::string caption) {
  items_.push_back(ListItem{std::move(caption), {}});
  Changed();
  return static_cast<int>(items_.size() - 1);
}

void ListView::AddSubItem(int row, std::string text) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  items_[static_cast<size_t>(row)].subItems.push_back(std::move(text));
  Changed();
}

void ListView::SetSelected(int row) {
  selected_ = row >= 0 && row < static_cast<int>(items_.size()) ? row : -1;
  Changed();
}

Gauge::Gauge(std::string name, Component* parent, Bounds bounds, Colour foreColour)
    : Component(ComponentKind::Gauge, std::move(name), parent, bounds), colour_(foreColour) {}

void Gauge::SetProgress(int progress) {
  // Lets a caller add a step without checking: 95 plus 10 is kept as 100.
  progress_ = std::clamp(progress, 0, 100);
  Changed();
}

void Gauge::SetForeColour(Colour colour) {
  colour_ = colour;
  Changed();
}

}  // namespace ui
