// The view in Qt: message boxes, the folder picker, hand-offs from other
// threads and the worker, and pictures of the window.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "tests/window_qt/qt_test_support.h"
#include "window_qt/qt_main_window.h"
#include "window_qt/qt_view.h"
#include "window_qt/window_image.h"
#include "window/worker.h"

namespace {

// These tests drive the Qt view through a real window on the GUI thread. The fixture builds the
// window from the layout and recording handlers, attaches it to the view and makes the view the
// layout's listener, so component changes can reach the widgets. Tests of blocking dialogs must
// arm their answer before the call that opens the dialog, since that call returns only once it is
// closed. Tests of hand-offs queue work from other threads, then let the GUI thread run it and
// compare what arrived.
class QtViewTest : public testing::Test {
protected:
  void SetUp() override {
    layout.caption = "ZR Velmar Utility Tool V0.05b";
    window = std::make_unique<ui::QtMainWindow>(layout, handlers);
    view.Attach(window.get());
    // Set last, so the view already has its window when the first component change is announced to
    // it.
    layout.SetListener(&view);
  }

  ui::MainFormLayout layout;
  qttest::RecordingHandlers handlers;
  ui::QtView view;
  // Declared last and so destroyed first, while the layout and handlers it was built with still
  // exist.
  std::unique_ptr<ui::QtMainWindow> window;
};

TEST_F(QtViewTest, AMessageBoxIsModalWithOkOnlyAndReturnsWhenDismissed) {
  // Filled inside the box's event loop, so the checks after ShowMessage needn't touch the box.
  struct Seen {
    QString title, text;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
  } seen;
  qttest::AnswerNextModal([&](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(), box->text(), box->standardButtons(), box->windowModality()};
    box->button(QMessageBox::Ok)->click();
  });
  // The two escaped bytes are the UTF-8 form of µ, so a view that read its text as Latin-1 would
  // show two characters and fail the comparison below.
  view.ShowMessage("FAIL!!! Can't find code block. \xc2\xb5");
  EXPECT_EQ(seen.title, "ZR Velmar Utility Tool V0.05b");
  EXPECT_EQ(seen.text, QString::fromUtf8("FAIL!!! Can't find code block. µ"));
  EXPECT_EQ(seen.buttons, QMessageBox::Ok);
  EXPECT_EQ(seen.modality, Qt::ApplicationModal);
}

// Before the window exists (a failed start, say) a message box still
// carries the window's caption.
TEST(QtViewWithoutWindow, TitlesAMessageBoxWithTheWindowsCaption) {
  ui::QtView view;
  QString title;
  qttest::AnswerNextModal([&](QWidget& modal) {
    title = modal.windowTitle();
    qobject_cast<QMessageBox*>(&modal)->button(QMessageBox::Ok)->click();
  });
  view.ShowMessage("cannot open the trace file x");
  EXPECT_EQ(title, "ZR Velmar Utility Tool V0.05b");
}

TEST_F(QtViewTest, TheFolderPickerStartsWhereAskedAndGivesTheChosenFolder) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString start = temp.path() + QString::fromUtf8("/Start é");
  const QString chosen = start + "/Reports";
  ASSERT_TRUE(QDir().mkpath(chosen));
  struct Case {
    const char* what;
    bool accept;
    // A cancelled picker gives nullopt, which differs from an empty folder name.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"chosen", true, QFile::encodeName(chosen).toStdString()},
      {"cancelled", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString title, startShown;
    bool newFolderOffered = false;
    // Armed anew for each case, because the timer behind it stops after its first dialog.
    qttest::AnswerNextModal([&](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      startShown = dialog->directory().absolutePath();
      // The object names looked up here and below belong to Qt's own file dialog; a native one has
      // no such child widgets.
      auto* newFolder = dialog->findChild<QToolButton*>("newFolderButton");
      newFolderOffered = newFolder != nullptr && newFolder->isVisible() && newFolder->isEnabled();
      if (!c.accept) {
        dialog->reject();
        return;
      }
      // The relative name resolves against the folder shown, so "Reports" under the start folder
      // gives the chosen path.
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText("Reports");
      // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
      // file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    });
    const std::optional<std::string> folder =
        view.SelectFolder("Please Select Save Path", QFile::encodeName(start).toStdString());
    EXPECT_EQ(folder, c.expected);
    EXPECT_EQ(title, "Please Select Save Path");
    EXPECT_EQ(startShown, start);
    EXPECT_TRUE(newFolderOffered);
  }
}

TEST_F(QtViewTest, HandOffsFromAnyThreadRunOnTheGuiThreadInOrder) {
  constexpr int kThreads = 4, kEach = 50;
  // One list per posting thread: order is promised within a thread, not between threads.
  std::vector<std::vector<int>> ran(kThreads);
  std::atomic<int> wrongThread{0}, count{0};
  const QThread* gui = QThread::currentThread();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // t and i are captured by value because the loops have moved on, or ended, by the time the
        // hand-off runs.
        view.PostToUiThread([&, t, i] {
          if (QThread::currentThread() != gui) ++wrongThread;
          ran[t].push_back(i);
          ++count;
        });
      }
    });
  }
  // After the joins all 4 * 50 = 200 hand-offs are queued, so the single ProcessPendingMessages
  // below must run every one.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(count, 0);  // nothing runs before the GUI thread processes its events
  view.ProcessPendingMessages();
  EXPECT_EQ(count, kThreads * kEach);
  EXPECT_EQ(wrongThread, 0);
  std::vector<int> inOrder(kEach);
  for (int i = 0; i < kEach; ++i) inOrder[i] = i;
  for (const std::vector<int>& one : ran) EXPECT_EQ(one, inOrder);
}

// Hands lines to the UART log memo, the way the worker of a refresh does.
class LogWorker : public ui::Worker {
public:
  LogWorker(ui::View& view, ui::Memo& memo, int lines) : Worker(view), memo_(memo), lines_(lines) {}
  // Atomic because the worker's thread increments it while the test's thread reads it.
  std::atomic<int> handedOver{0};
  std::atomic<int> offGuiThread{0};

protected:
  void Execute() override {
    for (int i = 0; i < lines_ && !Terminated(); ++i) {
      Synchronize([this, i] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offGuiThread;
        memo_.Add("UART line " + std::to_string(i));
      });
      // Counted only after Synchronize returns, and Terminated() is checked again before the next
      // line.
      ++handedOver;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

private:
  ui::Memo& memo_;
  int lines_;
};

TEST_F(QtViewTest, AWorkersHandOffsRunOnTheGuiThreadWhileItIsWaitedFor) {
  layout.UartLogMemo.Clear();
  LogWorker worker(view, layout.UartLogMemo, 40);
  worker.Start();
  // This blocks the GUI thread that the hand-offs need, so WaitFor itself has to run them; no
  // other event processing happens before the counts are checked.
  worker.WaitFor();
  EXPECT_EQ(worker.handedOver, 40);
  EXPECT_EQ(worker.offGuiThread, 0);
  QCoreApplication::processEvents();
  auto& edit = static_cast<QPlainTextEdit&>(*window->WidgetOf(layout.UartLogMemo));
  EXPECT_EQ(edit.blockCount(), 40);
  EXPECT_EQ(edit.document()->lastBlock().text(), "UART line 39");
}

TEST_F(QtViewTest, AWorkersHandOffsRunFromTheEventLoopAndFreeingItNeverDeadlocks) {
  layout.UartLogMemo.Clear();
  // At 1 ms or more a line this would take over 1000 seconds, so the worker can't end by itself
  // before Terminate.
  auto worker = std::make_unique<LogWorker>(view, layout.UartLogMemo, 1000000);
  worker->Start();
  // The window's own event processing runs the hand-offs...
  while (worker->handedOver < 5) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_FALSE(worker->Finished());
  // ...and freeing it mid-way, with a hand-off maybe pending, returns.
  worker->Terminate();
  worker->WaitFor();
  EXPECT_TRUE(worker->Finished());
  EXPECT_LT(worker->handedOver, 1000000);
  // Each line counted as handed over is in the memo, and no line is there uncounted, even when the
  // stop came mid-way.
  EXPECT_EQ(layout.UartLogMemo.Lines().size(), static_cast<size_t>(worker->handedOver.load()));
  worker.reset();
}

TEST_F(QtViewTest, PicturesOfTheWindowAndEachTab) {
  layout.CGauge1.SetVisible(true);
  layout.CGauge1.SetProgress(50);
  layout.DeviceListView.SetSelected(0);
  window->show();
  QCoreApplication::processEvents();
  auto& tabs = static_cast<QTabWidget&>(*window->WidgetOf(layout.PageControl1));
  for (int tab = 0; tab < tabs.count(); ++tab) {
    // The page is switched through the layout rather than the tab widget, so the change has to
    // pass through the view.
    layout.PageControl1.SetActivePage(tab);
    QCoreApplication::processEvents();
    const QString path = QStringLiteral(VELMAR_TEST_IMAGE_DIR "/window_tab%1.png").arg(tab + 1);
    ASSERT_TRUE(ui::SaveWindowImage(*window, path)) << path.toStdString();
    const QImage image(path);
    // The picture is in device pixels: at a ratio of 2, an 800 x 600 window gives 1600 x 1200.
    EXPECT_EQ(image.size(), window->size() * window->devicePixelRatio());
    // The gauge's filled part, below the tabs.
    const QPoint gauge = window->WidgetOf(layout.CGauge1)->mapTo(window.get(), QPoint(10, 15));
    // The point lies 10 pixels from the gauge's left edge, inside the filled half at progress 50
    // if the gauge is wider than 20 pixels.
    EXPECT_EQ(image.pixelColor(gauge), QColor(255, 255, 0));
  }
}

}  // namespace
