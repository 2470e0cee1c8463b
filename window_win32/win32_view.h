#pragma once
// The form's view in Win32: message boxes, the folder picker, the message
// loop and the hand-offs to the user-interface thread. Changes to components
// go to the window.

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "window/view.h"
#include "window_win32/win32_main_window.h"

namespace ui {

class Win32View : public View {
public:
  // Made on the user-interface thread. The window can be attached later: the
  // form is made (and centred through this view) before the window that shows
  // it, and is destroyed after it (attach nullptr first).
  explicit Win32View(Win32MainWindow* window = nullptr);
  ~Win32View() override;
  Win32View(const Win32View&) = delete;
  Win32View& operator=(const Win32View&) = delete;
  void Attach(Win32MainWindow* window) { window_ = window; }

  // A message box with the text and an OK button, over the window.
  void ShowMessage(const std::string& text) override;
  // The system's folder dialog (folders only, with an edit box and, on
  // Windows, a new-folder button), starting in startFolder. Paths are UTF-8.
  std::optional<std::string> SelectFolder(const std::string& caption, const std::string& startFolder) override;
  // Dispatches every message waiting in the thread's queue, hand-offs
  // included. A quit request stays queued for the message loop.
  void ProcessPendingMessages() override;
  // Dispatches one message as the message loop does: keys that move the
  // focus (Tab, arrows among buttons) move it between the window's controls.
  void Dispatch(MSG& message);
  // Posts a message to a window of the view's own; the hand-off runs when the
  // user-interface thread dispatches it: in the message loop, in a modal
  // loop (a message box, the folder picker) or in ProcessPendingMessages.
  // Hand-offs run one at a time, in the order posted.
  void PostToUiThread(std::function<void()> handOff) override;
  void ComponentChanged(Component& component) override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  // Asks the window to close once the running handler has returned.
  void CloseWindow() override;

private:
  static LRESULT CALLBACK HandOffProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void RunOneHandOff();
  HWND Owner() const;
  std::wstring Title() const;

  Win32MainWindow* window_;
  HWND handOffWindow_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> handOffs_;
  bool wakePosted_ = false;  // a message is on its way to run the next hand-off
};

}  // namespace ui
