#pragma once
// The view without a window: records what the form shows and answers
// message boxes and the folder picker from answers queued beforehand.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/view.h"

namespace ui {

class HeadlessView : public View {
public:
  // Every message box shown, in order.
  std::vector<std::string> messages;
  // Answers for the folder picker, taken in order; with none left it is cancelled.
  std::deque<std::optional<std::string>> folderAnswers;
  // Called with each message box text as it is shown.
  std::function<void(const std::string&)> onMessage;

  void ShowMessage(const std::string& text) override;
  std::optional<std::string> SelectFolder(const std::string& caption, const std::string& startFolder) override;
  void ProcessPendingMessages() override;
  void PostToUiThread(std::function<void()> handOff) override;
  void ComponentChanged(Component& component) override;
  int ScreenWidth() override { return screenWidth; }
  int ScreenHeight() override { return screenHeight; }
  void CloseWindow() override { closed = true; }

  int screenWidth = 1920, screenHeight = 1080;
  bool closed = false;

  // How often each component was reported changed, by name.
  int ChangeCount(const std::string& name) const;
  // The folder picker's last caption and starting folder.
  std::string lastPickerCaption, lastPickerStart;

private:
  std::mutex mutex_;
  std::deque<std::function<void()>> handOffs_;
  std::vector<std::pair<std::string, int>> changes_;
};

}  // namespace ui
