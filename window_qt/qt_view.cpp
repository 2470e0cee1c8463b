/*
 * Turns the form's requests for message boxes, a folder choice, event pumping, screen size and
 * closing into Qt calls. The window is held in a QPointer, which becomes null when the window is
 * destroyed: dialogs then have no parent and component changes are dropped. Closing and hand-offs
 * are queued, so they run from event processing and not inside the caller.
 */
#include "window_qt/qt_view.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>

#include "window/main_form.h"
#include "window_qt/qt_text.h"

namespace ui {

void QtView::ShowMessage(const std::string& text) {
  const QString title = window_ ? window_->windowTitle() : ToQString(MainWindowCaption());
  QMessageBox box(QMessageBox::NoIcon, title, ToQString(text), QMessageBox::Ok, window_);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

std::optional<std::string> QtView::SelectFolder(const std::string& caption, const std::string& startFolder) {
  const QString folder = QFileDialog::getExistingDirectory(
      window_, ToQString(caption), QFile::decodeName(startFolder.c_str()),
      QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // A cancelled dialog returns an empty string.
  if (folder.isEmpty()) return std::nullopt;
  return QFile::encodeName(folder).toStdString();
}

void QtView::ProcessPendingMessages() { QCoreApplication::processEvents(); }

void QtView::PostToUiThread(std::function<void()> handOff) {
  // The application object lives as long as the event loop that runs the
  // hand-off, so a hand-off is never dropped while a worker waits for it.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(handOff), Qt::QueuedConnection);
}

void QtView::ComponentChanged(Component& component) {
  if (window_) window_->ComponentChanged(component);
}

int QtView::ScreenWidth() { return QGuiApplication::primaryScreen()->geometry().width(); }

int QtView::ScreenHeight() { return QGuiApplication::primaryScreen()->geometry().height(); }

void QtView::CloseWindow() {
  if (!window_) return;
  QtMainWindow* window = window_.data();
  // The window is also the context object: if it is destroyed first, Qt drops the queued call, so
  // the captured raw pointer is not used afterwards.
  QMetaObject::invokeMethod(window, [window] { window->close(); }, Qt::QueuedConnection);
}

}  // namespace ui
