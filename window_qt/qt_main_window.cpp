/*
 * Shows a form's layout as Qt widgets and menu entries, and carries the user's input back to the
 * form's handlers. Construction creates one widget or action per component, records each pair in
 * bindings_, and then connects the signals, which look their widgets up there. A component's
 * change reaches its widget through ComponentChanged and the Show functions, with memo texts held
 * back and set together from the event loop. In the other direction, clicks, selections and the
 * window's own events run their handlers through Deliver, which catches exceptions. The showing_
 * flag separates the two directions, so a selection or tab set by the program is not handed back
 * as the user's.
 */
#include "window_qt/qt_main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <exception>

#include "window_qt/qt_grid_columns.h"
#include "window_qt/qt_text.h"
#include "window_qt/qt_wear_map.h"

namespace ui {

namespace {

// Marks the widgets as being set from their components, so the signals that
// setting them raises are not taken for the user's doing.
class ShowingScope {
public:
  // The earlier value is kept because scopes nest: Build holds one while each Show opens another,
  // and the inner one must leave the flag true when it ends.
  explicit ShowingScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~ShowingScope() { flag_ = before_; }
  ShowingScope(const ShowingScope&) = delete;
  ShowingScope& operator=(const ShowingScope&) = delete;

private:
  bool& flag_;
  bool before_;
};

// The three arg calls fill the lowest numbered place left in turn, so a colour of 255, 128, 0
// gives rgb(255, 128, 0) for the filled part of the bar.
QString GaugeStyle(Colour colour) {
  return QStringLiteral(
             "QProgressBar { border: 1px solid black; background-color: white; color: black; text-align: center; }"
             " QProgressBar::chunk { background-color: rgb(%1, %2, %3); }")
      .arg(colour.red)
      .arg(colour.green)
      .arg(colour.blue);
}

// Bars are permanently on or off, never shown on demand: None gives no bars, Both gives two, and
// any other value only the vertical one.
void SetScrollBars(QAbstractScrollArea& area, ScrollBars scrollBars) {
  area.setVerticalScrollBarPolicy(scrollBars == ScrollBars::None ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
  area.setHorizontalScrollBarPolicy(scrollBars == ScrollBars::Both ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

}  // namespace

// Build has to come first, since ConnectEvents finds its widgets and actions through the bindings
// Build makes.
QtMainWindow::QtMainWindow(MainFormLayout& layout, FormHandlers& handlers, QWidget* parent)
    : QMainWindow(parent), layout_(layout), handlers_(handlers) {
  Build();
  ConnectEvents();
}

// The widgets and actions belong to their Qt parents, so the raw pointers kept in the members are
// not deleted here.
QtMainWindow::~QtMainWindow() = default;

// Components are created in the order of layout_.Components(), and a parent must come before its
// children: the lookup of an unbound parent throws std::out_of_range.
void QtMainWindow::Build() {
  setWindowTitle(ToQString(layout_.caption));
  setFont(ToQFont(layout_.font));
  // A fixed single border with the system menu and minimise only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  // Components without a parent are placed on this widget, so their coordinates count from below
  // the menu bar.
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(MainFormLayout::kClientWidth, MainFormLayout::kClientHeight);
  setCentralWidget(client);

  ShowingScope showing(showing_);
  for (Component* component : layout_.Components()) {
    QWidget* parent = ParentWidget(*component);
    const QString name = QString::fromStdString(component->Name());
    switch (component->Kind()) {
      case ComponentKind::Panel: {
        auto* frame = new QFrame(parent);
        frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
        Bind(*component, frame);
        break;
      }
      case ComponentKind::ListView: {
        auto& list = static_cast<ListView&>(*component);
        auto* tree = new QTreeWidget(parent);
        tree->setColumnCount(static_cast<int>(list.Columns().size()));
        QStringList captions;
        for (const ListColumn& column : list.Columns()) captions << ToQString(column.caption);
        tree->setHeaderLabels(captions);
        tree->header()->setStretchLastSection(false);
        tree->header()->setSectionsMovable(false);
        // With the style's own minimum left in place, a column narrower than it would be widened;
        // 0 lets the layout's widths stand.
        tree->header()->setMinimumSectionSize(0);
        for (size_t i = 0; i < list.Columns().size(); ++i)
          tree->setColumnWidth(static_cast<int>(i), list.Columns()[i].width);
        tree->setRootIsDecorated(false);
        tree->setItemsExpandable(false);
        tree->setUniformRowHeights(true);
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        tree->setSelectionBehavior(QAbstractItemView::SelectRows);
        tree->setAllColumnsShowFocus(true);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The selection stays as visible when the list loses the focus.
        QPalette palette = tree->palette();
        palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Active, QPalette::Highlight));
        palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                         palette.brush(QPalette::Active, QPalette::HighlightedText));
        tree->setPalette(palette);
        Bind(*component, tree);
        break;
      }
      case ComponentKind::PageControl:
        // The tabs start empty; each tab sheet that follows adds its own page.
        Bind(*component, new QTabWidget(parent));
        break;
      case ComponentKind::TabSheet: {
        // The page needs no parent here because addTab takes ownership of it. The cast relies on a
        // tab sheet's parent being a page control.
        auto* page = new QWidget;
        static_cast<QTabWidget*>(parent)->addTab(page, ToQString(static_cast<TabSheet&>(*component).Caption()));
        Bind(*component, page);
        break;
      }
      case ComponentKind::GroupBox: {
        auto* box = new QGroupBox(ToQString(static_cast<GroupBox&>(*component).Caption()), parent);
        // The caption sits in the frame's top line, so the controls placed
        // 16 pixels down are inside the frame.
        box->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: 6px; }"
                                          " QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; }"));
        Bind(*component, box);
        break;
      }
      case ComponentKind::Memo: {
        auto& memo = static_cast<Memo&>(*component);
        auto* edit = new QPlainTextEdit(parent);
        edit->setReadOnly(memo.ReadOnly());
        edit->setUndoRedoEnabled(!memo.ReadOnly());
        // A memo with a horizontal scroll bar keeps long lines whole.
        edit->setLineWrapMode(memo.Scrolling() == ScrollBars::Both ? QPlainTextEdit::NoWrap
                                                                   : QPlainTextEdit::WidgetWidth);
        SetScrollBars(*edit, memo.Scrolling());
        edit->setFont(ToQFont(memo.TextFont()));
        Bind(*component, edit);
        break;
      }
      case ComponentKind::StringGrid: {
        auto& grid = static_cast<StringGrid&>(*component);
        auto* table = new QTableWidget(parent);
        // Row 0 is an ordinary row: no header sections.
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        // As in the list view, no minimum size of the style may override the widths and row
        // heights asked for.
        table->horizontalHeader()->setMinimumSectionSize(0);
        table->verticalHeader()->setMinimumSectionSize(0);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(grid.RowHeight());
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setWordWrap(false);
        // Registered before the first Show of the grid, because ShowGrid looks the entry up with
        // at().
        gridColumns_[&grid] = new QtGridColumns(grid, *table);
        Bind(*component, table);
        break;
      }
      case ComponentKind::Gauge: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setTextVisible(true);
        bar->setAlignment(Qt::AlignCenter);
        Bind(*component, bar);
        break;
      }
      case ComponentKind::Button: {
        auto& button = static_cast<Button&>(*component);
        auto* push = new QPushButton(ToQString(button.Caption()), parent);
        push->setFont(ToQFont(button.TextFont()));
        push->setAutoDefault(false);
        Bind(*component, push);
        break;
      }
      case ComponentKind::MenuItem: {
        const QString caption = ToQString(static_cast<MenuItem&>(*component).Caption());
        // An item without a parent becomes a menu in the menu bar, and one with a parent becomes
        // an entry of that parent's menu. Only items without a parent are bound with a menu, so
        // they alone can hold entries.
        if (component->Parent() == nullptr) {
          QMenu* menu = menuBar()->addMenu(caption);
          menu->setObjectName(name);
          Bind(*component, nullptr, menu->menuAction(), menu);
        } else {
          QMenu* menu = bindings_.at(component->Parent()).menu;
          Bind(*component, nullptr, menu->addAction(caption));
        }
        break;
      }
    }
    // Every case above has to call Bind, or this lookup throws.
    const Binding& binding = bindings_.at(component);
    if (binding.widget != nullptr) {
      binding.widget->setObjectName(name);
      // A tab page gets its place and size from the tab widget, so the component's own bounds are
      // not applied to it.
      if (component->Kind() != ComponentKind::TabSheet) {
        const Bounds& b = component->Position();
        binding.widget->setGeometry(b.left, b.top, b.width, b.height);
      }
    }
    if (binding.action != nullptr) binding.action->setObjectName(name);
  }
  // Values are set in a second pass, once every widget exists: a page control, for instance, can
  // select its active page only after its pages have been added. Show leaves memo texts alone, so
  // they are set here directly instead of waiting for the event loop.
  for (Component* component : layout_.Components()) {
    Show(*component);
    if (component->Kind() == ComponentKind::Memo) {
      ShowMemo(static_cast<Memo&>(*component), static_cast<QPlainTextEdit&>(*bindings_.at(component).widget));
    }
  }

  // The wear map gets a function instead of the texts, so it reads the three memos as they are at
  // the moment of the call.
  auto* tabs = static_cast<QTabWidget*>(WidgetOf(layout_.PageControl1));
  wearMap_ = new QtWearMap([this] {
    return QtWearMap::Texts{layout_.EraseCountMemo.Text(), layout_.BadBlockSummaryMemo.Text(),
                            layout_.DetailedBadBlockInfoMemo.Text()};
  });
  wearMap_->setObjectName(QStringLiteral("WearMapTab"));
  // Counted before the window's own tab is added, so indexes below formPages_ are the form's. With
  // six form pages these are 0 to 5, and the wear map is 6.
  formPages_ = tabs->count();
  tabs->addTab(wearMap_, tr("Wear Map"));

  // The window's own item, after the form's: the save pass's pictures.
  savePictures_ = bindings_.at(&layout_.File).menu->addAction(tr("Save Pictures"));
  savePictures_->setObjectName(QStringLiteral("SavePicturesAction"));
  savePictures_->setCheckable(true);
  // The item is there from the start but does nothing until SetCapture has supplied a function.
  QAction* capture = bindings_.at(&layout_.File).menu->addAction(tr("Capture..."));
  capture->setObjectName(QStringLiteral("CaptureAction"));
  connect(capture, &QAction::triggered, this, [this] {
    if (capture_) Deliver(capture_);
  });

  menuBar()->setObjectName(QStringLiteral("MainMenu"));
  // The menu bar's height is added on top, so the client area keeps its full height below it.
  setFixedSize(MainFormLayout::kClientWidth, MainFormLayout::kClientHeight + menuBar()->sizeHint().height());
  move(layout_.left, layout_.top);
}

// Widgets come without an action and menu items without a widget, so users of a binding test for
// nullptr first.
void QtMainWindow::Bind(Component& component, QWidget* widget, QAction* action, QMenu* menu) {
  bindings_[&component] = Binding{widget, action, menu};
}

// Build calls this for menu entries too; their parent has no widget, so the result is nullptr,
// which that case does not use.
QWidget* QtMainWindow::ParentWidget(const Component& component) const {
  if (component.Parent() == nullptr) return centralWidget();
  return bindings_.at(component.Parent()).widget;
}

// Gives nullptr both for a component that is not bound and for a menu item, which has an action
// only.
QWidget* QtMainWindow::WidgetOf(const Component& component) const {
  auto it = bindings_.find(&component);
  return it == bindings_.end() ? nullptr : it->second.widget;
}

QAction* QtMainWindow::ActionOf(const Component& component) const {
  auto it = bindings_.find(&component);
  return it == bindings_.end() ? nullptr : it->second.action;
}

// A component the window has no binding for is ignored.
void QtMainWindow::ComponentChanged(Component& component) {
  auto it = bindings_.find(&component);
  if (it == bindings_.end()) return;
  if (component.Kind() != ComponentKind::Memo) {
    Show(component);
    return;
  }
  // A report may add thousands of lines one by one: the text is set once,
  // when the window next processes its events (and so before it repaints).
  ShowCommon(component, it->second);
  // The set holds each memo once, and its lines are read only when the text is set. 5000 lines
  // added one by one to a memo therefore cost one queued call and one setPlainText.
  pendingMemos_.insert(static_cast<const Memo*>(&component));
  if (!memosScheduled_) {
    memosScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { ShowPendingMemos(); }, Qt::QueuedConnection);
  }
}

// May also be called directly to bring the memos up to date at once; a call still in the queue
// then finds the set empty and does nothing.
void QtMainWindow::ShowPendingMemos() {
  memosScheduled_ = false;
  std::unordered_set<const Memo*> memos;
  // The set is emptied before the loop, so a memo that changes meanwhile goes into a fresh set
  // with a new call, and the set being walked is not altered.
  memos.swap(pendingMemos_);
  for (const Memo* memo : memos) ShowMemo(*memo, static_cast<QPlainTextEdit&>(*bindings_.at(memo).widget));
}

// Needs a bound component. A memo falls to the default case, so only its visibility and enabled
// state are set here; its text goes through ShowMemo.
void QtMainWindow::Show(Component& component) {
  const Binding& binding = bindings_.at(&component);
  // Setting a selection or the current tab raises the same signals as the user's click; the flag
  // makes their receivers drop them.
  ShowingScope showing(showing_);
  switch (component.Kind()) {
    case ComponentKind::ListView:
      ShowList(static_cast<ListView&>(component), static_cast<QTreeWidget&>(*binding.widget));
      break;
    case ComponentKind::StringGrid:
      ShowGrid(static_cast<StringGrid&>(component), static_cast<QTableWidget&>(*binding.widget));
      break;
    case ComponentKind::Gauge:
      ShowGauge(static_cast<Gauge&>(component), static_cast<QProgressBar&>(*binding.widget));
      break;
    case ComponentKind::PageControl:
      static_cast<QTabWidget&>(*binding.widget).setCurrentIndex(static_cast<PageControl&>(component).ActivePage());
      break;
    default:
      break;
  }
  ShowCommon(component, binding);
}

void QtMainWindow::ShowCommon(const Component& component, const Binding& binding) {
  // For a sheet the tab is hidden or disabled, not the page: which page is visible is for the tab
  // widget to decide, and showing a page directly would interfere with that.
  if (component.Kind() == ComponentKind::TabSheet) {
    auto& tabs = static_cast<QTabWidget&>(*bindings_.at(component.Parent()).widget);
    const int index = tabs.indexOf(binding.widget);
    tabs.setTabVisible(index, component.Visible());
    tabs.setTabEnabled(index, component.Enabled());
    return;
  }
  if (binding.widget != nullptr) {
    // isHidden tells the widget's own state, while isVisible is false also as long as a parent or
    // the window is not shown. The two values being equal means widget and component disagree, and
    // only then is the widget changed.
    if (binding.widget->isHidden() == component.Visible()) binding.widget->setVisible(component.Visible());
    binding.widget->setEnabled(component.Enabled());
  }
  if (binding.action != nullptr) {
    binding.action->setVisible(component.Visible());
    binding.action->setEnabled(component.Enabled());
  }
}

// Rows are added or removed at the end and the others reused, with only differing texts written,
// so a refresh does not rebuild the list.
void QtMainWindow::ShowList(const ListView& list, QTreeWidget& tree) {
  const std::vector<ListItem>& items = list.Items();
  const int rows = static_cast<int>(items.size());
  while (tree.topLevelItemCount() > rows) delete tree.takeTopLevelItem(tree.topLevelItemCount() - 1);
  while (tree.topLevelItemCount() < rows) tree.addTopLevelItem(new QTreeWidgetItem);
  const int columns = tree.columnCount();
  for (int row = 0; row < rows; ++row) {
    const ListItem& item = items[static_cast<size_t>(row)];
    QTreeWidgetItem* shown = tree.topLevelItem(row);
    for (int column = 0; column < columns; ++column) {
      QString text;
      // Column 0 is the caption and column n is subItems[n - 1]. An item with two sub items in a
      // list of four columns fills columns 0 to 2 and leaves column 3 empty, which also clears any
      // text left from a former item.
      if (column == 0) text = ToQString(item.caption);
      else if (static_cast<size_t>(column) <= item.subItems.size()) text = ToQString(item.subItems[column - 1]);
      if (shown->text(column) != text) shown->setText(column, text);
    }
  }
  // A negative index means no selection. The current item is cleared as well as the selection, so
  // no row keeps the focus mark.
  if (list.Selected() >= 0) {
    tree.setCurrentItem(tree.topLevelItem(list.Selected()));
  } else {
    tree.clearSelection();
    tree.setCurrentItem(nullptr);
  }
}

// A cell gets an item only once it has text; an item that is already there is kept and set to an
// empty text when its cell is emptied.
void QtMainWindow::ShowGrid(const StringGrid& grid, QTableWidget& table) {
  if (table.columnCount() != grid.ColCount()) table.setColumnCount(grid.ColCount());
  if (table.rowCount() != grid.RowCount()) table.setRowCount(grid.RowCount());
  table.verticalHeader()->setDefaultSectionSize(grid.RowHeight());
  for (int row = 0; row < grid.RowCount(); ++row) {
    for (int column = 0; column < grid.ColCount(); ++column) {
      const QString text = ToQString(grid.Cell(column, row));
      QTableWidgetItem* item = table.item(row, column);
      if (item == nullptr) {
        if (!text.isEmpty()) table.setItem(row, column, new QTableWidgetItem(text));
      } else if (item->text() != text) {
        item->setText(text);
      }
    }
  }
  gridColumns_.at(&grid)->Fit();
}

void QtMainWindow::ShowGauge(const Gauge& gauge, QProgressBar& bar) {
  // QProgressBar ignores a value outside its range, so progress beyond 0 to 100 leaves the bar as
  // it was.
  bar.setValue(gauge.Progress());
  const QString style = GaugeStyle(gauge.ForeColour());
  // Setting a style sheet makes Qt work out the widget's style again, so it is done only when the
  // colour has changed and not at each step of progress.
  if (bar.styleSheet() != style) {
    bar.setStyleSheet(style);
    QPalette palette = bar.palette();
    const Colour colour = gauge.ForeColour();
    palette.setColor(QPalette::Highlight, QColor(colour.red, colour.green, colour.blue));
    bar.setPalette(palette);
  }
}

// Replaces the whole text, which also resets the cursor and the undo history. The three memos
// compared here are the ones the wear map reads, so its drawing is marked stale with them; during
// the first fill in Build there is no wear map yet.
void QtMainWindow::ShowMemo(const Memo& memo, QPlainTextEdit& edit) {
  edit.setPlainText(MemoText(memo.Lines()));
  if (wearMap_ != nullptr && (&memo == &layout_.EraseCountMemo || &memo == &layout_.BadBlockSummaryMemo ||
                              &memo == &layout_.DetailedBadBlockInfoMemo))
    wearMap_->MarkStale();
}

// The lambdas connect a button or a menu entry to a handler. They keep a reference to the
// component, which is one reason the layout must outlive the window.
void QtMainWindow::ConnectEvents() {
  auto clicked = [this](Component& component, void (FormHandlers::*handler)(), bool save = false) {
    connect(static_cast<QPushButton*>(WidgetOf(component)), &QPushButton::clicked, this, [this, &component, handler, save] {
      // The component's state is what counts, also if its widget should still let the click
      // through.
      if (!component.Enabled()) return;
      Deliver([this, handler] { (handlers_.*handler)(); });
      // Runs even when the save handler threw: Deliver has then shown the error, and its result is
      // not looked at here.
      if (save && afterSave_) afterSave_();
    });
  };
  auto triggered = [this](Component& component, void (FormHandlers::*handler)(), bool save = false) {
    connect(ActionOf(component), &QAction::triggered, this, [this, &component, handler, save] {
      if (!component.Enabled()) return;
      Deliver([this, handler] { (handlers_.*handler)(); });
      if (save && afterSave_) afterSave_();
    });
  };
  clicked(layout_.Button2, &FormHandlers::Button1Click);
  // The last argument marks a save handler; this button and Save1 are the two entries after which
  // afterSave_ runs.
  clicked(layout_.Button3, &FormHandlers::SaveUartLogButtonClick, true);
  triggered(layout_.ScanDisk1, &FormHandlers::ScanDisk1Click);
  triggered(layout_.Save1, &FormHandlers::Save1Click, true);

  auto* tree = static_cast<QTreeWidget*>(WidgetOf(layout_.DeviceListView));
  // The signal comes for mouse, keyboard and program alike; ListSelectionChanged sorts out the
  // program's own changes.
  connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ListSelectionChanged(); });

  auto* tabs = static_cast<QTabWidget*>(WidgetOf(layout_.PageControl1));
  connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
    // The form knows its own six pages only; the wear map is the window's.
    if (!showing_ && index < formPages_)
      layout_.PageControl1.SetActivePage(index);
  });
}

bool QtMainWindow::SavePictures() const { return savePictures_ != nullptr && savePictures_->isChecked(); }

// A second call does nothing, so the menu never gets the item twice.
void QtMainWindow::ShowKeepHistory() {
  if (keepHistory_) return;
  keepHistory_ = bindings_.at(&layout_.File).menu->addAction(tr("Keep history"));
  keepHistory_->setObjectName(QStringLiteral("KeepHistoryAction"));
  keepHistory_->setCheckable(true);
}

// False as well while ShowKeepHistory has not been called and there is no item to check.
bool QtMainWindow::KeepHistory() const { return keepHistory_ != nullptr && keepHistory_->isChecked(); }

// The -1 for no selection lets the result be compared directly with the component's Selected().
int QtMainWindow::ShownListRow() const {
  auto* tree = static_cast<QTreeWidget*>(WidgetOf(layout_.DeviceListView));
  const QList<QTreeWidgetItem*> selected = tree->selectedItems();
  return selected.isEmpty() ? -1 : tree->indexOfTopLevelItem(selected.front());
}

void QtMainWindow::ListSelectionChanged() {
  // Several moves before the queued call runs lead to one delivery, which reads the row selected
  // by then.
  if (showing_ || listDeliveryQueued_) return;
  // Delivered once the click or key that moved the selection has been
  // handled, so a long refresh never runs inside the list's own input code.
  listDeliveryQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { DeliverListSelection(); }, Qt::QueuedConnection);
}

void QtMainWindow::DeliverListSelection() {
  // Cleared before the handlers run, so that a move made while they process events can queue a new
  // delivery.
  listDeliveryQueued_ = false;
  // A selection moved while the form handles the last one is picked up when
  // that handler returns: the events of two moves never interleave.
  if (deliveringList_) return;
  ListView& list = layout_.DeviceListView;
  if (!list.Enabled()) {
    Show(list);  // the form did not take it: the list shows the form's selection again
    return;
  }
  // A handler may run an event loop of its own, for example in a message box, and a queued
  // delivery can then arrive in the middle of this one. The flag makes that call return, and the
  // loop below picks the move up.
  deliveringList_ = true;
  // Repeats until the component has the row the widget shows. From row 2 to row 5, the first round
  // sets 5, reports 2 as deselected and 5 as selected; the second finds 5 on both sides and ends.
  // From no selection only the select is reported, and to no selection only the deselect.
  for (;;) {
    const int row = ShownListRow();
    const int old = list.Selected();
    if (row == old) break;
    // Set before the handlers are called, so that both find the new row in the component.
    list.SetSelected(row);
    if (old >= 0) Deliver([&] { handlers_.DeviceListViewSelectItem(old, false); });
    // The deselect handler may have emptied or refilled the list.
    if (row >= 0 && list.Selected() == row) Deliver([&] { handlers_.DeviceListViewSelectItem(row, true); });
  }
  // Reached also after a failing handler, because Deliver does not let its exception through;
  // otherwise the list would stop reporting selections.
  deliveringList_ = false;
}

void QtMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt sends this event again when a hidden window is shown once more, and FormShow must run for
  // the first time only.
  if (shownBefore_) return;
  shownBefore_ = true;
  // The form's first scan runs once the window is on the screen.
  QMetaObject::invokeMethod(this, [this] { Deliver([this] { handlers_.FormShow(); }); }, Qt::QueuedConnection);
}

// The window closes unless CloseQuery answers false. If it throws, close is still true, so after
// the message box the window closes all the same.
void QtMainWindow::closeEvent(QCloseEvent* event) {
  bool close = true;
  Deliver([&] { close = handlers_.CloseQuery(); });
  if (close) event->accept();
  else event->ignore();
}

// Qt does not support exceptions passing through its event loop, so handlers called from signals
// and events go through here. Returns false if the handler threw.
bool QtMainWindow::Deliver(const std::function<void()>& handler) {
  QString error;
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    error = ToQString(e.what());
  } catch (...) {
    error = tr("An unexpected error occurred.");
  }
  // The box is opened after the catch blocks, when the exception has already been released. Its
  // exec runs a nested event loop, so other events are handled before Deliver returns.
  QMessageBox box(QMessageBox::Critical, windowTitle(), error, QMessageBox::Ok, this);
  box.exec();
  return false;
}

}  // namespace ui
