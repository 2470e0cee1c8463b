// The window shows the form's layout, follows every change of a component
// and hands the user's events to the form.
#include <QAction>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/window_qt/qt_test_support.h"
#include "window_qt/qt_main_window.h"
#include "window_qt/qt_view.h"

namespace {

using Events = std::vector<std::string>;

// Joins a form layout, a recorder of the form's events and the real window. Changes travel from
// the layout through the view to the window's widgets, and user actions travel from the window to
// the handlers, so a test can drive one end and check the other.
class QtWindow : public testing::Test {
protected:
  void SetUp() override {
    // Set before the window exists and before the view listens, so no change notice carries them:
    // the window has to read them from the layout itself.
    layout.caption = "ZR Velmar Utility Tool V0.05b";
    layout.left = 37;
    layout.top = 23;
    window = std::make_unique<ui::QtMainWindow>(layout, handlers);
    view.Attach(window.get());
    layout.SetListener(&view);
  }

  template <class W>
  W& Widget(const ui::Component& component) {
    // The cast gives null both when the component has no widget and when the widget is of another
    // class. Throwing names the component instead of crashing the whole test program.
    W* widget = qobject_cast<W*>(window->WidgetOf(component));
    if (widget == nullptr) throw std::logic_error("no widget of that kind for " + component.Name());
    return *widget;
  }

  void ShowWindow() {
    window->show();
    // Lets the events that showing queues be handled, so that geometry and visibility are settled
    // before a test looks at them.
    QCoreApplication::processEvents();
  }

  void ClickListRow(int row) {
    auto& tree = Widget<QTreeWidget>(layout.DeviceListView);
    // An item view takes its mouse events on the viewport, and visualItemRect is in the viewport's
    // coordinates, so the click has to go there and not to the tree itself.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(tree.topLevelItem(row)).center());
    QCoreApplication::processEvents();
  }

  ui::MainFormLayout layout;
  qttest::RecordingHandlers handlers;
  ui::QtView view;
  // Declared last and so destroyed first, while the layout and the handlers it was built with
  // still exist.
  std::unique_ptr<ui::QtMainWindow> window;
};

QRect RectOf(const ui::Bounds& b) { return {b.left, b.top, b.width, b.height}; }

TEST_F(QtWindow, ShowsTheLayout) {
  ShowWindow();
  EXPECT_EQ(window->windowTitle(), "ZR Velmar Utility Tool V0.05b");
  // The form's size is that of the central widget; the menu bar takes its height from the window
  // outside it.
  EXPECT_EQ(window->centralWidget()->size(), QSize(905, 615));
  // Equal limits mean that the user cannot resize the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->pos(), QPoint(37, 23));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint) && flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(window->font().family(), "Arial");
  EXPECT_EQ(window->font().pixelSize(), 11);

  // Every control sits in its parent's widget at the layout's place.
  int placed = 0;
  for (ui::Component* component : layout.Components()) {
    QWidget* widget = window->WidgetOf(*component);
    // A menu item is shown as an action, not a widget, and is checked through the menu bar further
    // down.
    if (component->Kind() == ui::ComponentKind::MenuItem) {
      EXPECT_EQ(widget, nullptr);
      continue;
    }
    ASSERT_NE(widget, nullptr) << component->Name();
    EXPECT_EQ(widget->objectName().toStdString(), component->Name());
    // The tab widget itself hides the pages that are not in front and sets their geometry, so for
    // a page the visibility of its tab is compared instead.
    if (component->Kind() == ui::ComponentKind::TabSheet) {
      auto& tabs = Widget<QTabWidget>(*component->Parent());
      EXPECT_EQ(tabs.isTabVisible(tabs.indexOf(widget)), component->Visible()) << component->Name();
      continue;
    }
    // isHidden reports the widget's own flag, whatever its parents do. isVisible would be false
    // for each control on a page behind the front one.
    EXPECT_EQ(widget->isHidden(), !component->Visible()) << component->Name();
    EXPECT_EQ(widget->geometry(), RectOf(component->Position())) << component->Name();
    // A component without a parent lies directly on the form, which is the central widget here.
    QWidget* parent = component->Parent() ? window->WidgetOf(*component->Parent()) : window->centralWidget();
    EXPECT_EQ(widget->parentWidget(), parent) << component->Name();
    ++placed;
  }
  // Menu items and tab sheets left the loop early, so they are not in this count. Without it the
  // loop would also pass if the layout listed too few components.
  EXPECT_EQ(placed, 28);
  for (const ui::Component* hidden : {static_cast<ui::Component*>(&layout.CGauge1),
                                      static_cast<ui::Component*>(&layout.SmartInfoMemo),
                                      static_cast<ui::Component*>(&layout.VendorSMARTInfo)}) {
    EXPECT_FALSE(window->WidgetOf(*hidden)->isVisible()) << hidden->Name();
  }
  // isVisible also needs all the parents to be shown, so this proves that the memo can really be
  // seen on the page in front.
  EXPECT_TRUE(window->WidgetOf(layout.SSDSettingMemo)->isVisible());

  auto& tabs = Widget<QTabWidget>(layout.PageControl1);
  const QStringList tabCaptions{"SSD Info", "Erase Count", "Bad Block Info", "SMART Info", "Device Info", "UART Log",
                                 "Wear Map"};
  ASSERT_EQ(tabs.count(), tabCaptions.size());
  for (int i = 0; i < tabs.count(); ++i) EXPECT_EQ(tabs.tabText(i), tabCaptions[i]);
  EXPECT_EQ(tabs.currentIndex(), 0);
  EXPECT_EQ(Widget<QGroupBox>(layout.SmartInfoGroupbox).title(), "SMART / Health Information");
  EXPECT_EQ(Widget<QGroupBox>(layout.EraseCountListGroupBox).title(), "Erase Count List(BlockU)");
  EXPECT_EQ(Widget<QPushButton>(layout.Button2).text(), "ScanDisk");
  EXPECT_EQ(Widget<QPushButton>(layout.Button3).text(), "Save");

  const QList<QAction*> menus = window->menuBar()->actions();
  ASSERT_EQ(menus.size(), 1);
  EXPECT_EQ(menus[0]->text(), "File");
  const QList<QAction*> entries = menus[0]->menu()->actions();
  // The form's two items, then the window's own: its check item and Capture.
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[0]->text(), "ScanDisk");
  EXPECT_EQ(entries[1]->text(), "Save Log");
  EXPECT_EQ(entries[2]->text(), "Save Pictures");
  EXPECT_TRUE(entries[2]->isCheckable());
  EXPECT_EQ(entries[3]->text(), "Capture...");
  EXPECT_EQ(entries[3]->objectName(), "CaptureAction");
  // The lookup gives the very action that the menu holds, so the tests that trigger it later take
  // the same path as a user's choice in the menu.
  EXPECT_EQ(entries[0], window->ActionOf(layout.ScanDisk1));

  auto& list = Widget<QTreeWidget>(layout.DeviceListView);
  const QStringList columns{"PhyN", "Model Name", "Serial Number", "FW Revision", "Capacity(GB)", "Interface"};
  const int widths[] = {40, 220, 150, 100, 100, 100};
  ASSERT_EQ(list.columnCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list.headerItem()->text(i), columns[i]);
    EXPECT_EQ(list.columnWidth(i), widths[i]);
  }
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list.editTriggers(), QAbstractItemView::NoEditTriggers);
  ASSERT_EQ(list.topLevelItemCount(), 3);
  EXPECT_EQ(list.topLevelItem(2)->text(0), "3");
  // The chosen row keeps its colour when the window is not the active one; many styles would turn
  // it grey.
  EXPECT_EQ(list.palette().color(QPalette::Inactive, QPalette::Highlight),
            list.palette().color(QPalette::Active, QPalette::Highlight));

  auto& grid = Widget<QTableWidget>(layout.SmartStringGrid);
  EXPECT_EQ(grid.columnCount(), 5);
  EXPECT_EQ(grid.rowCount(), 18);
  EXPECT_EQ(grid.columnWidth(4), 337);
  EXPECT_EQ(grid.rowHeight(17), 24);
  EXPECT_TRUE(grid.horizontalHeader()->isHidden() && grid.verticalHeader()->isHidden());
  EXPECT_EQ(Widget<QTableWidget>(layout.StandardSmartInfoStringGrid).columnWidth(1), 241);

  // Memos: read-only flags, scroll bars, fonts and the initial lines.
  struct MemoCase {
    const ui::Memo& memo;
    bool readOnly;
    Qt::ScrollBarPolicy vertical, horizontal;
    const char* family;
    const char* installedFamily;  // the metric-compatible font that stands in
    int pixelSize;
  };
  const MemoCase memos[] = {
      {layout.SSDSettingMemo, true, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff, "Arial", "Liberation Sans", 11},
      {layout.FwInfoMemo, true, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOff, "Arial", "Liberation Sans", 11},
      {layout.EraseCountMemo, true, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOn, "Courier New", "Liberation Mono",
       11},
      {layout.DeviceInfoMemo, false, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff, "Arial", "Liberation Sans", 11},
      {layout.UartLogMemo, true, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOn, "Arial", "Liberation Sans", 11},
  };
  for (const MemoCase& c : memos) {
    auto& edit = Widget<QPlainTextEdit>(c.memo);
    EXPECT_EQ(edit.isReadOnly(), c.readOnly) << c.memo.Name();
    EXPECT_EQ(edit.verticalScrollBarPolicy(), c.vertical) << c.memo.Name();
    EXPECT_EQ(edit.horizontalScrollBarPolicy(), c.horizontal) << c.memo.Name();
    EXPECT_EQ(edit.font().family(), c.family) << c.memo.Name();
    EXPECT_EQ(edit.font().pixelSize(), c.pixelSize) << c.memo.Name();
    const QString shown = QFontInfo(edit.font()).family();
    EXPECT_TRUE(shown == c.family || shown == c.installedFamily) << c.memo.Name() << " shows " << shown.toStdString();
  }
  // Checks the property and not a name, as the columns of this memo line up with any font of fixed
  // width.
  EXPECT_TRUE(QFontInfo(Widget<QPlainTextEdit>(layout.BadBlockSummaryMemo).font()).fixedPitch());
  EXPECT_EQ(Widget<QPushButton>(layout.Button3).font().pixelSize(), 13);
  EXPECT_TRUE(Widget<QPlainTextEdit>(layout.SSDSettingMemo).toPlainText().startsWith("Channel number:\nTotal bank:\n"));
  EXPECT_EQ(Widget<QPlainTextEdit>(layout.DeviceInfoMemo).toPlainText(), "Memo1");
  EXPECT_EQ(Widget<QProgressBar>(layout.CGauge1).maximum(), 100);
}

// Each case changes the form's components, lets the window handle its events and then looks at the
// widgets. The cases share one window and run in order, so a case starts from whatever the earlier
// ones left.
TEST_F(QtWindow, ShowsEveryChangeOfAComponent) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"memo entries, decoded, with their own line breaks",
       [&] {
         // The two bytes are the UTF-8 form of one accented letter. In the next two entries CR LF,
         // a lone CR and a lone LF each count as one line break, so the three entries give 1 + 2 +
         // 3 = 6 lines.
         layout.FwInfoMemo.Add("caf\xc3\xa9");
         layout.FwInfoMemo.Add("a\r\nb");
         layout.FwInfoMemo.Add("c\rd\ne");
       },
       [&] {
         EXPECT_EQ(Widget<QPlainTextEdit>(layout.FwInfoMemo).toPlainText(), QString::fromUtf8("café\na\nb\nc\nd\ne"));
       }},
      {"memo text replaced, then cleared",
       [&] {
         // Replaced and cleared with no event handled in between, so the widget has to end at the
         // last state and not at the text set first.
         layout.UartLogMemo.SetText("one\r\ntwo");
         layout.UartLogMemo.Clear();
         layout.SSDSettingMemo.SetText("Channel number : 8\nTotal bank : 4");
       },
       [&] {
         EXPECT_EQ(Widget<QPlainTextEdit>(layout.UartLogMemo).toPlainText(), "");
         EXPECT_EQ(Widget<QPlainTextEdit>(layout.SSDSettingMemo).toPlainText(), "Channel number : 8\nTotal bank : 4");
       }},
      {"grid sizes, widths and cells",
       [&] {
         ui::StringGrid& grid = layout.SmartStringGrid;
         // The grid grows first, as column 5 and row 19, filled below, lie outside its starting
         // size of 5 columns and 18 rows.
         grid.SetColCount(6);
         grid.SetRowCount(20);
         grid.SetColWidth(2, 40);
         grid.SetCell(5, 19, "last");
         grid.SetCell(1, 0, "Attribute");
         grid.SetCell(0, 1, "01");
         // Comes after the cell in row 1 was filled, so there is a text to remove.
         grid.ClearRow(1);
       },
       [&] {
         auto& table = Widget<QTableWidget>(layout.SmartStringGrid);
         EXPECT_EQ(table.columnCount(), 6);
         EXPECT_EQ(table.rowCount(), 20);
         EXPECT_EQ(table.columnWidth(2), 40);
         EXPECT_EQ(table.rowHeight(19), 24);
         // The form's cells are named column first and the table's row first, so cell (5, 19) is
         // item(19, 5). The item may be missing, and the next line would then follow a null
         // pointer.
         ASSERT_NE(table.item(19, 5), nullptr);
         EXPECT_EQ(table.item(19, 5)->text(), "last");
         EXPECT_EQ(table.item(0, 1)->text(), "Attribute");
         // A table cell without an item shows nothing, so both a missing item and an empty text
         // count as cleared.
         EXPECT_TRUE(table.item(1, 0) == nullptr || table.item(1, 0)->text().isEmpty());
       }},
      {"a grid column widens to its longest text, never below the form's width",
       [&] {
         ui::StringGrid& grid = layout.StandardSmartInfoStringGrid;
         // Column 0 gets a text that fits in its 30 pixels and must stay as it is. Column 1 gets
         // one far wider than its 60 and must grow.
         grid.SetColWidth(0, 30);
         grid.SetColWidth(1, 60);
         grid.SetCell(0, 2, "1");
         grid.SetCell(1, 2, "0x0123456789ABCDEF0123456789ABCDEF (raw value)");
       },
       [&] {
         auto& table = Widget<QTableWidget>(layout.StandardSmartInfoStringGrid);
         EXPECT_EQ(table.columnWidth(0), 30);
         const int textWidth = table.fontMetrics().horizontalAdvance("0x0123456789ABCDEF0123456789ABCDEF (raw value)");
         // A lower bound is enough here. The exact margin, 12 pixels beyond the text, is checked
         // in the test that drags the columns.
         EXPECT_GE(table.columnWidth(1), textWidth);
       }},
      {"list rows, sub-items and selection",
       [&] {
         ui::ListView& list = layout.DeviceListView;
         // Removes the three rows the layout starts with, so the rows added next are numbered from
         // 0.
         list.Clear();
         list.AddItem("2");
         // The first argument is the row. The item's own text fills column 0 and its sub-items the
         // columns after it, so the serial number lands in column 2, and column 3 stays empty.
         list.AddSubItem(0, "ZR Velmar SSD 512GB");
         list.AddSubItem(0, "SN0001");
         list.AddItem("5");
         list.AddSubItem(1, "ZR Velmar SSD 1TB");
         list.SetSelected(1);
       },
       [&] {
         auto& tree = Widget<QTreeWidget>(layout.DeviceListView);
         ASSERT_EQ(tree.topLevelItemCount(), 2);
         EXPECT_EQ(tree.topLevelItem(0)->text(0), "2");
         EXPECT_EQ(tree.topLevelItem(0)->text(2), "SN0001");
         EXPECT_EQ(tree.topLevelItem(0)->text(3), "");
         EXPECT_EQ(tree.topLevelItem(1)->text(1), "ZR Velmar SSD 1TB");
         EXPECT_TRUE(tree.topLevelItem(1)->isSelected());
         EXPECT_FALSE(tree.topLevelItem(0)->isSelected());
       }},
      {"gauge progress (kept to 100) and visibility",
       [&] {
         // Above the gauge's end on purpose: 150 has to show as 100.
         layout.CGauge1.SetProgress(150);
         layout.CGauge1.SetVisible(true);
       },
       [&] {
         EXPECT_EQ(Widget<QProgressBar>(layout.CGauge1).value(), 100);
         EXPECT_FALSE(Widget<QProgressBar>(layout.CGauge1).isHidden());
       }},
      {"enabled states of the buttons, the menu entries and the list",
       [&] {
         for (ui::Component* c : std::initializer_list<ui::Component*>{&layout.Button2, &layout.Button3,
                                                                       &layout.ScanDisk1, &layout.Save1,
                                                                       &layout.DeviceListView})
           c->SetEnabled(false);
         // Enabled again after being disabled, so the case covers both directions and shows that
         // the last state wins.
         layout.Button3.SetEnabled(true);
       },
       [&] {
         EXPECT_FALSE(Widget<QPushButton>(layout.Button2).isEnabled());
         EXPECT_TRUE(Widget<QPushButton>(layout.Button3).isEnabled());
         EXPECT_FALSE(window->ActionOf(layout.ScanDisk1)->isEnabled());
         EXPECT_FALSE(window->ActionOf(layout.Save1)->isEnabled());
         EXPECT_FALSE(Widget<QTreeWidget>(layout.DeviceListView).isEnabled());
       }},
      {"group box, memo and tab visibility",
       [&] {
         layout.VendorSMARTInfo.SetVisible(true);
         layout.SmartInfoMemo.SetVisible(true);
         // This sheet is the second page, so its tab has index 1 in the check.
         layout.TabSheet2.SetVisible(false);
       },
       [&] {
         EXPECT_FALSE(Widget<QGroupBox>(layout.VendorSMARTInfo).isHidden());
         EXPECT_FALSE(Widget<QPlainTextEdit>(layout.SmartInfoMemo).isHidden());
         EXPECT_FALSE(Widget<QTabWidget>(layout.PageControl1).isTabVisible(1));
       }},
      {"active page", [&] { layout.PageControl1.SetActivePage(3); },
       [&] { EXPECT_EQ(Widget<QTabWidget>(layout.PageControl1).currentIndex(), 3); }},
  };
  ShowWindow();
  // Drops the event of the first show, so that the comparison after the loop sees just what the
  // changes themselves caused.
  handlers.events.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The window may gather changes and apply them later, as it does for memo lines, so the check
    // has to wait for its events.
    QCoreApplication::processEvents();
    c.check();
  }
  // What the form does to its components is no event of the user's.
  EXPECT_EQ(handlers.events, Events{});
}

// The grids show no header: the grid line after a column is its handle. A
// drag moves the column's width by the distance, a double-click fits it to
// its texts, and later changes of the grid keep the user's width.
TEST_F(QtWindow, AGridLineDraggedOrDoubleClickedSetsItsColumnsWidth) {
  ShowWindow();
  // Brings the SMART page to the front, so that the grid is shown and its lines lie where the
  // mouse events below are aimed.
  layout.PageControl1.SetActivePage(3);
  QCoreApplication::processEvents();
  ui::StringGrid& grid = layout.StandardSmartInfoStringGrid;
  auto& table = Widget<QTableWidget>(grid);
  QWidget* viewport = table.viewport();
  // The grid line drawn after a column, in the viewport.
  auto lineOf = [&](int column) { return table.visualRect(table.model()->index(0, column)).right() + 1; };
  // Moves the pointer with no button held. The event is sent straight to the viewport, so the
  // cursor can be read as soon as the call returns.
  auto hover = [&](QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
  };
  // Presses on the line, moves in two steps and releases. The pointer also drifts down by 5
  // pixels, which must not affect the width.
  auto drag = [&](int column, int distance, int y) {
    const int from = lineOf(column);
    QTest::mousePress(viewport, Qt::LeftButton, {}, {from, y});
    QTest::mouseMove(viewport, {from + distance / 2, y + 3});
    QTest::mouseMove(viewport, {from + distance, y + 5});
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, {from + distance, y + 5});
  };
  // The column's longest text once the long one is removed again, and so the measure for the
  // double-click.
  const int textWidth = table.fontMetrics().horizontalAdvance("Temperature");

  // The resize cursor over a grid line, on any row, and nowhere else.
  struct Hover {
    int dx, y;
    Qt::CursorShape shape;
  };
  // Offsets from the line after column 0, in pixels. Those from -2 to 3 must hold the line, while
  // 12 and -20 lie inside the cells and must not.
  const Hover hovers[] = {{0, 5, Qt::SizeHorCursor},    {-2, 200, Qt::SizeHorCursor}, {3, 100, Qt::SizeHorCursor},
                          {12, 100, Qt::ArrowCursor},   {-20, 5, Qt::ArrowCursor},    {1, 350, Qt::SizeHorCursor}};
  for (const Hover& h : hovers) {
    hover({lineOf(0) + h.dx, h.y});
    EXPECT_EQ(viewport->cursor().shape(), h.shape) << h.dx << "," << h.y;
  }

  EXPECT_EQ(table.columnWidth(0), 64);
  drag(0, 50, 30);
  // 64 pixels from the layout plus the 50 of the drag.
  EXPECT_EQ(table.columnWidth(0), 114);
  EXPECT_FALSE(table.selectionModel()->hasSelection());  // the press held the line, it chose no cell
  EXPECT_EQ(grid.ColWidth(0), 64);                        // the form's layout is the form's

  // Narrowed by hand below the layout's width: a change of the grid keeps
  // it, a text longer than it widens it.
  drag(1, -41, 60);
  // The layout's 241 pixels less 41.
  EXPECT_EQ(table.columnWidth(1), 200);
  grid.SetCell(1, 3, "Temperature");
  EXPECT_EQ(table.columnWidth(1), 200);
  const QString longText = "Data Units Read 0x0123456789ABCDEF0123456789ABCDEF";
  grid.SetCell(1, 4, longText.toStdString());
  // The text's width plus a margin of 12 pixels. A text that does not fit overrides the user's
  // width, but just for its own column: column 0 keeps 114 below.
  EXPECT_EQ(table.columnWidth(1), table.fontMetrics().horizontalAdvance(longText) + 12);
  EXPECT_EQ(table.columnWidth(0), 114);

  // A double-click on the line fits the column to its texts, even below the
  // layout's width, and that width is kept.
  grid.SetCell(1, 4, "");
  // Makes the column 100 pixels wider than it was, so the double-click has to shrink it.
  drag(1, 100, 90);
  // The line's place is worked out again here, since the drag before has moved it.
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, {lineOf(1), 90});
  EXPECT_EQ(table.columnWidth(1), textWidth + 12);
  // A change in another column makes the grid look at its widths again, and the fitted one must
  // survive that.
  grid.SetCell(2, 0, "x");
  EXPECT_EQ(table.columnWidth(1), textWidth + 12);

  // Scrolled to the right, the lines are held where they are drawn.
  drag(0, 300, 120);
  // Column 0 has just been widened by 300 pixels, so that the columns together are wider than the
  // viewport and there is something to scroll.
  table.horizontalScrollBar()->setValue(table.horizontalScrollBar()->maximum());
  QCoreApplication::processEvents();
  // Proves that the table did scroll: column 0 now begins left of the viewport's edge. Without
  // that the drag below would test nothing new.
  ASSERT_LT(table.columnViewportPosition(0), 0);
  const int before = table.columnWidth(2);
  drag(2, -30, 120);
  EXPECT_EQ(table.columnWidth(2), before - 30);
  // The neighbour's width is unchanged, so the drag took hold of the line after column 2 and not
  // one displaced by the scrolling.
  EXPECT_EQ(table.columnWidth(1), textWidth + 12);
  EXPECT_EQ(handlers.events, Events{"FormShow"});
}

// Fills the memo once between BeginUpdate and EndUpdate and once with plain calls of Add. Both
// ways must reach the document as a single change; an update for each of the 50000 lines would
// make a long report very slow to show.
TEST_F(QtWindow, ABigMemoIsFilledInOneUpdate) {
  constexpr int kLines = 50000;
  auto& edit = Widget<QPlainTextEdit>(layout.EraseCountMemo);
  ShowWindow();
  struct Way {
    const char* name;
    bool batched;
  };
  for (const Way way : {Way{"one change", true}, Way{"line by line", false}}) {
    SCOPED_TRACE(way.name);
    layout.EraseCountMemo.Clear();
    QCoreApplication::processEvents();
    // Set up after the events of the clearing were handled, so the spy counts the filling alone.
    QSignalSpy updates(edit.document(), &QTextDocument::contentsChanged);
    QElapsedTimer timer;
    timer.start();
    if (way.batched) layout.EraseCountMemo.BeginUpdate();
    for (int i = 0; i < kLines; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "%5d\t%u\t%u\t%u\t%u", i, 100u + i % 7, 90u, 88u + i % 3, 91u);
      layout.EraseCountMemo.Add(line);
    }
    if (way.batched) layout.EraseCountMemo.EndUpdate();
    // The time the form's side took. What is added up to the second reading is the widget's own
    // work, its repaint included.
    const qint64 formMs = timer.elapsed();
    QCoreApplication::processEvents();
    edit.repaint();
    const qint64 ms = timer.elapsed();
    std::printf("[ measured ] %d-line memo filled %s in %lld ms (the widget's part %lld ms)\n", kLines, way.name,
                static_cast<long long>(ms), static_cast<long long>(ms - formMs));
    // The times are recorded for comparison and not checked, since they depend on the machine.
    RecordProperty(way.batched ? "fill_ms_batched" : "fill_ms_line_by_line", static_cast<int>(ms));
    EXPECT_EQ(updates.count(), 1);
    // An empty document already holds one block, which the first line has to fill. An extra break
    // at the start or the end would make this 50001.
    EXPECT_EQ(edit.blockCount(), kLines);
    // Traced for i = 49999: i % 7 is 5, giving 105, and i % 3 is 1, giving 89.
    EXPECT_EQ(edit.document()->lastBlock().text(), "49999\t105\t90\t89\t91");
  }
}

TEST_F(QtWindow, UserEventsReachTheFormInOrder) {
  ShowWindow();
  window->hide();
  ShowWindow();  // a second show is no first show
  auto& scanButton = Widget<QPushButton>(layout.Button2);
  auto& saveButton = Widget<QPushButton>(layout.Button3);
  // The handler's name differs from the button's: Button2 raises Button1Click, and Button3 raises
  // SaveUartLogButtonClick, as the expected list below shows.
  QTest::mouseClick(&scanButton, Qt::LeftButton);
  QTest::mouseClick(&saveButton, Qt::LeftButton);
  window->ActionOf(layout.ScanDisk1)->trigger();
  window->ActionOf(layout.Save1)->trigger();
  ClickListRow(0);
  ClickListRow(2);
  ClickListRow(2);  // the selected row again: nothing
  // Moves from row 2 to row 1, so a choice made with the keyboard has to give the same pair of
  // events as a click.
  QTest::keyClick(window->WidgetOf(layout.DeviceListView), Qt::Key_Up);
  QCoreApplication::processEvents();
  // A move of the selection gives two events, first the old row with false and then the new one
  // with true. The first click has no old row, so it gives one event.
  EXPECT_EQ(handlers.events, (Events{"FormShow", "Button1Click", "SaveUartLogButtonClick", "ScanDisk1Click",
                                     "Save1Click", "Select 0 true", "Select 0 false", "Select 2 true",
                                     "Select 2 false", "Select 1 true"}));
  // The component has followed the user's choice too, so the form can read the row from its own
  // list.
  EXPECT_EQ(layout.DeviceListView.Selected(), 1);

  // A row chosen while the form still handles the last choice waits for it:
  // the two moves' events never interleave.
  handlers.events.clear();
  handlers.during = [&](const std::string& event) {
    // Acts on this one event alone; otherwise the events of the nested click would start further
    // clicks.
    if (event != "Select 0 true") return;
    ClickListRow(2);
    QCoreApplication::processEvents();  // as a refresh lets the window do
  };
  ClickListRow(0);
  // Taken out before the later clicks, so that they are plain clicks again.
  handlers.during = nullptr;
  // Row 1 was selected before. Its move to row 0 is complete before the nested move from row 0 to
  // row 2 begins.
  EXPECT_EQ(handlers.events, (Events{"Select 1 false", "Select 0 true", "Select 0 false", "Select 2 true"}));

  // Controls the form has disabled deliver nothing.
  handlers.events.clear();
  for (ui::Component* c : std::initializer_list<ui::Component*>{&layout.Button2, &layout.Button3, &layout.ScanDisk1,
                                                                &layout.Save1, &layout.DeviceListView})
    c->SetEnabled(false);
  QTest::mouseClick(&scanButton, Qt::LeftButton);
  QTest::mouseClick(&saveButton, Qt::LeftButton);
  // Triggering a disabled action from code does nothing in Qt, just as a click on it in the menu
  // would.
  window->ActionOf(layout.ScanDisk1)->trigger();
  window->ActionOf(layout.Save1)->trigger();
  ClickListRow(0);
  EXPECT_EQ(handlers.events, Events{});
  // Row 2 is still selected from the nested click, in the component as well as in the widget: the
  // click on row 0 changed neither.
  EXPECT_EQ(layout.DeviceListView.Selected(), 2);
  EXPECT_TRUE(Widget<QTreeWidget>(layout.DeviceListView).topLevelItem(2)->isSelected());
}

TEST_F(QtWindow, AFormThatRefusesToCloseKeepsTheWindowOpenUntilItClosesIt) {
  ShowWindow();
  handlers.allowClose = false;
  // close() returns false when the close event is refused, and here the form's answer to
  // CloseQuery refuses it.
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  // The busy handler returns and the form closes the window through its view.
  handlers.allowClose = true;
  view.CloseWindow();
  EXPECT_TRUE(window->isVisible());  // not from inside the handler
  // The view's request waits in the event queue until here. The window then asks the form again,
  // which is the second CloseQuery in the list below, and this time it may close.
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(handlers.events, (Events{"FormShow", "CloseQuery", "CloseQuery"}));
}

TEST_F(QtWindow, TheGaugeFillsInTheFormsColour) {
  struct Case {
    ui::Colour colour;
    QColor shown;
  };
  const Case cases[] = {{ui::kYellow, QColor(255, 255, 0)}, {ui::kLime, QColor(0, 255, 0)}};
  ShowWindow();
  auto& bar = Widget<QProgressBar>(layout.CGauge1);
  // The gauge is hidden in the layout until it is needed.
  layout.CGauge1.SetVisible(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.name().toStdString());
    layout.CGauge1.SetForeColour(c.colour);
    // At 50 the left half is filled, so a pixel 10 from the left edge lies in the filled part and
    // one 10 from the right edge in the empty part, both clear of the frame.
    layout.CGauge1.SetProgress(50);
    QCoreApplication::processEvents();
    const QImage image = bar.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, image.height() / 2), c.shown);                 // the filled half
    EXPECT_EQ(image.pixelColor(image.width() - 10, image.height() / 2), Qt::white);  // the rest
  }
}

TEST_F(QtWindow, AnExceptionFromAHandlerIsShownAndTheWindowGoesOn) {
  ShowWindow();
  handlers.during = [](const std::string& event) {
    if (event == "Button1Click") throw std::runtime_error("Scan failed");
  };
  QString shown;
  // Has to be set up before the click: the message box is modal, so the click does not return
  // until the box has been answered.
  qttest::AnswerNextModal([&](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    // A failed assertion leaves just this lambda, not the test, so the box would then stay without
    // an answer from here.
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  QTest::mouseClick(&Widget<QPushButton>(layout.Button2), Qt::LeftButton);
  EXPECT_EQ(shown, "Scan failed");
  // A second button shows that the window still delivers events after the exception. The list
  // below also has the handler that threw, as its event was recorded before the exception.
  QTest::mouseClick(&Widget<QPushButton>(layout.Button3), Qt::LeftButton);
  EXPECT_EQ(handlers.events, (Events{"FormShow", "Button1Click", "SaveUartLogButtonClick"}));
}

}  // namespace
