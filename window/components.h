#pragma once
// The window's components as plain objects: what each control holds and how
// it is laid out. Reports and handlers write to them exactly as the window
// would show them; a view (the Qt window, or the headless one) is told of
// every change and draws from them.
//
// Texts are 8-bit byte strings end to end.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Component;

// Told of every change a handler or a report makes to a component.
class ChangeListener {
public:
  virtual ~ChangeListener() = default;
  virtual void ComponentChanged(Component& component) = 0;
};

enum class ComponentKind { Panel, ListView, PageControl, TabSheet, GroupBox, Memo, StringGrid, Gauge, Button, MenuItem };

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
};

// A font as the form library gives it: a negative height is a size in pixels.
struct Font {
  std::string name = "Arial";
  int height = -11;
};

struct Colour {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Colour&) const = default;
};
constexpr Colour kYellow{255, 255, 0};
constexpr Colour kLime{0, 255, 0};

enum class ScrollBars { None, Vertical, Both };

class Component {
public:
  Component(ComponentKind kind, std::string name, Component* parent, Bounds bounds);
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  ComponentKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  Component* Parent() const { return parent_; }
  const Bounds& Position() const { return bounds_; }
  // The form library's class name ("TMemo", "TStringGrid", ...).
  const char* ClassName() const;

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  void SetListener(ChangeListener* listener) { listener_ = listener; }

  // While an update is open, changes are collected and told once at its end,
  // so a report of thousands of lines reaches the view in one piece.
  void BeginUpdate() { ++updates_; }
  void EndUpdate();

protected:
  void Changed();

private:
  ComponentKind kind_;
  std::string name_;
  Component* parent_;
  Bounds bounds_;
  bool visible_ = true;
  bool enabled_ = true;
  ChangeListener* listener_ = nullptr;
  int updates_ = 0;
  bool pending_ = false;
};

class Panel : public Component {
public:
  Panel(std::string name, Component* parent, Bounds bounds) : Component(ComponentKind::Panel, std::move(name), parent, bounds) {}
};

class GroupBox : public Component {
public:
  GroupBox(std::string name, Component* parent, Bounds bounds, std::string caption)
      : Component(ComponentKind::GroupBox, std::move(name), parent, bounds), caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }

private:
  std::string caption_;
};

class TabSheet : public Component {
public:
  TabSheet(std::string name, Component* parent, std::string caption)
      : Component(ComponentKind::TabSheet, std::move(name), parent, {}), caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }

private:
  std::string caption_;
};

class PageControl : public Component {
public:
  PageControl(std::string name, Component* parent, Bounds bounds)
      : Component(ComponentKind::PageControl, std::move(name), parent, bounds) {}
  int ActivePage() const { return active_; }
  void SetActivePage(int index);

private:
  int active_ = 0;
};

// A memo is a list of entries. Adding an entry appends it as it is, even when
// it holds line breaks of its own; the memo's text is every entry followed by
// "\r\n".
class Memo : public Component {
public:
  Memo(std::string name, Component* parent, Bounds bounds, bool readOnly, ScrollBars scrollBars, Font font,
       std::vector<std::string> lines);
  bool ReadOnly() const { return readOnly_; }
  ScrollBars Scrolling() const { return scrollBars_; }
  const Font& TextFont() const { return font_; }

  const std::vector<std::string>& Lines() const { return lines_; }
  void Add(std::string line);
  void Clear();
  // Replaces the entries with the text split at CR LF, CR or LF.
  void SetText(std::string_view text);
  std::string Text() const;

private:
  bool readOnly_;
  ScrollBars scrollBars_;
  Font font_;
  std::vector<std::string> lines_;
};

// Cells addressed (column, row); row 0 is an ordinary row.
class StringGrid : public Component {
public:
  StringGrid(std::string name, Component* parent, Bounds bounds, int colCount, int rowCount,
             std::vector<int> colWidths, int rowHeight);
  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  int RowHeight() const { return rowHeight_; }
  int ColWidth(int col) const;
  void SetColCount(int count);
  void SetRowCount(int count);
  void SetColWidth(int col, int width);
  // Cells outside the grid read as empty and are not written.
  const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::string text);
  void ClearRow(int row);

private:
  void Resize();
  int colCount_, rowCount_;
  std::vector<int> colWidths_;
  int rowHeight_;
  std::vector<std::vector<std::string>> cells_;  // [row][col]
};

struct ListColumn {
  std::string caption;
  int width = 0;
};

struct ListItem {
  std::string caption;
  std::vector<std::string> subItems;
};

// A report-style list: whole-row selection, read-only.
class ListView : public Component {
public:
  ListView(std::string name, Component* parent, Bounds bounds, std::vector<ListColumn> columns);
  const std::vector<ListColumn>& Columns() const { return columns_; }
  const std::vector<ListItem>& Items() const { return items_; }
  void Clear();
  // Adds a row and returns its index.
  int AddItem(std::string caption);
  void AddSubItem(int row, std::string text);
  // The selected row, -1 for none.
  int Selected() const { return selected_; }
  void SetSelected(int row);

private:
  std::vector<ListColumn> columns_;
  std::vector<ListItem> items_;
  int selected_ = -1;
};

// The progress gauge: 0 to 100, its fill colour and visibility.
class Gauge : public Component {
public:
  Gauge(std::string name, Component* parent, Bounds bounds, Colour foreColour);
  int Progress() const { return progress_; }
  void SetProgress(int progress);  // kept within 0..100
  Colour ForeColour() const { return colour_; }
  void SetForeColour(Colour colour);

private:
  int progress_ = 0;
  Colour colour_;
};

class Button : public Component {
public:
  Button(std::string name, Component* parent, Bounds bounds, std::string caption, Font font)
      : Component(ComponentKind::Button, std::move(name), parent, bounds), caption_(std::move(caption)), font_(std::move(font)) {}
  const std::string& Caption() const { return caption_; }
  const Font& TextFont() const { return font_; }

private:
  std::string caption_;
  Font font_;
};

class MenuItem : public Component {
public:
  MenuItem(std::string name, Component* parent, std::string caption)
      : Component(ComponentKind::MenuItem, std::move(name), parent, {}), caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }

private:
  std::string caption_;
};

}  // namespace ui
