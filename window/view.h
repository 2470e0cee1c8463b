#pragma once
// What the form needs from a toolkit. The Qt window implements it, and so
// does the headless view that the tests use.

#include <functional>
#include <optional>
#include <string>

#include "window/components.h"

namespace ui {

class View : public ChangeListener {
public:
  // Shows a message box with an OK button and returns when it is dismissed.
  virtual void ShowMessage(const std::string& text) = 0;
  // Asks for a folder, starting in startFolder. Nothing when cancelled.
  virtual std::optional<std::string> SelectFolder(const std::string& caption, const std::string& startFolder) = 0;
  // Lets the user-interface thread run what is pending: repaints, input and
  // the hand-offs posted to it. Called on the user-interface thread.
  virtual void ProcessPendingMessages() = 0;
  // Queues a hand-off to run on the user-interface thread the next time it
  // processes messages. Safe to call from any thread.
  virtual void PostToUiThread(std::function<void()> handOff) = 0;
  // The size of the screen the window is centred on, in pixels.
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
  // Closes the window (a close the user asked for while the form was busy).
  virtual void CloseWindow() = 0;
};

}  // namespace ui
