#pragma once
// The form's view in Qt: message boxes, the folder picker, the event loop and
// the hand-offs to the GUI thread. Changes to components go to the window.

#include <QPointer>

#include "window_qt/qt_main_window.h"
#include "window/view.h"

namespace ui {

class QtView : public View {
public:
  // Needs a QApplication. The window can be attached later: the form is made
  // (and centred through this view) before the window that shows it.
  explicit QtView(QtMainWindow* window = nullptr) : window_(window) {}
  void Attach(QtMainWindow* window) { window_ = window; }

  // A modal box with the text and an OK button, over the window.
  void ShowMessage(const std::string& text) override;
  // Qt's own folder dialog, which always offers a new-folder button and an
  // edit box for the name. The path is given and returned in the file
  // system's 8-bit encoding.
  std::optional<std::string> SelectFolder(const std::string& caption, const std::string& startFolder) override;
  void ProcessPendingMessages() override;
  // Runs the hand-off from the GUI thread's event loop (or its next
  // ProcessPendingMessages), in the order posted.
  void PostToUiThread(std::function<void()> handOff) override;
  void ComponentChanged(Component& component) override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  // Asks the window to close once the running handler has returned.
  void CloseWindow() override;

private:
  QPointer<QtMainWindow> window_;
};

}  // namespace ui
