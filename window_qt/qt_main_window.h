#pragma once
// The main window in Qt Widgets: one widget per component of the form's
// layout, kept in step with its component, and the user's events delivered to
// the form's handlers.
//
//   panel        QFrame (raised)        memo         QPlainTextEdit
//   list view    QTreeWidget (flat)     string grid  QTableWidget (no headers)
//   page control QTabWidget             gauge        QProgressBar 0..100
//   tab sheet    a page of the tabs     button       QPushButton
//   group box    QGroupBox              menu item    QMenu in the menu bar / QAction
//
// Every widget carries its component's name as its object name.

#include <QMainWindow>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "window/form_handlers.h"
#include "window/main_form_layout.h"

class QAction;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QTableWidget;
class QTreeWidget;

namespace ui {
class QtGridColumns;
class QtWearMap;
}

namespace ui {

class QtMainWindow : public QMainWindow, public ChangeListener {
  Q_OBJECT

public:
  // Builds the window from the layout as it is now (caption and place
  // included). The layout and the handlers must outlive the window.
  QtMainWindow(MainFormLayout& layout, FormHandlers& handlers, QWidget* parent = nullptr);
  ~QtMainWindow() override;

  // On the GUI thread: brings the component's widget in step with it. A
  // memo's text is set in one go the next time the window processes its
  // events, however many changes came before; everything else is set at once.
  void ComponentChanged(Component& component) override;

  // The widget showing a component, or its menu entry; nullptr for none.
  QWidget* WidgetOf(const Component& component) const;
  QAction* ActionOf(const Component& component) const;

  // Sets every pending memo text now.
  void ShowPendingMemos();

  // The "Wear Map" tab, after the form's own six: the window's own page,
  // drawn from the erase count and bad block memos.
  QtWearMap* WearMap() const { return wearMap_; }
  // The File menu's "Save Pictures" check item: whether a save pass also
  // draws each drive's pictures. afterSave runs when a save handler returns.
  bool SavePictures() const;
  // The File menu's "Keep history" check item (shown when the program keeps
  // a history): whether a save pass also keeps each drive's report in it.
  void ShowKeepHistory();
  bool KeepHistory() const;
  void SetAfterSave(std::function<void()> afterSave) { afterSave_ = std::move(afterSave); }
  // What File > "Capture..." does (the window's own item).
  void SetCapture(std::function<void()> capture) { capture_ = std::move(capture); }

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  struct Binding {
    QWidget* widget = nullptr;
    QAction* action = nullptr;  // a menu entry, or the menu's own entry in the menu bar
    QMenu* menu = nullptr;
  };

  void Build();
  void Bind(Component& component, QWidget* widget, QAction* action = nullptr, QMenu* menu = nullptr);
  QWidget* ParentWidget(const Component& component) const;
  void Show(Component& component);
  void ShowCommon(const Component& component, const Binding& binding);
  void ShowList(const ListView& list, QTreeWidget& tree);
  void ShowGrid(const StringGrid& grid, QTableWidget& table);
  void ShowGauge(const Gauge& gauge, QProgressBar& bar);
  void ShowMemo(const Memo& memo, QPlainTextEdit& edit);
  void ConnectEvents();
  void ListSelectionChanged();
  void DeliverListSelection();
  int ShownListRow() const;
  // Runs a handler; an exception that escapes it is shown in a message box
  // and the window goes on.
  bool Deliver(const std::function<void()>& handler);

  MainFormLayout& layout_;
  FormHandlers& handlers_;
  std::unordered_map<const Component*, Binding> bindings_;
  std::unordered_set<const Memo*> pendingMemos_;
  // Each grid's column widths (children of their tables).
  std::unordered_map<const StringGrid*, QtGridColumns*> gridColumns_;
  bool memosScheduled_ = false;
  bool showing_ = false;            // a widget is being set from its component
  bool listDeliveryQueued_ = false;
  bool deliveringList_ = false;
  bool shownBefore_ = false;
  QtWearMap* wearMap_ = nullptr;
  int formPages_ = 0;
  QAction* savePictures_ = nullptr;
  QAction* keepHistory_ = nullptr;
  std::function<void()> afterSave_;
  std::function<void()> capture_;
};

}  // namespace ui
