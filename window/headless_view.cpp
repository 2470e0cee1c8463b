/*
 * Plays the view's part without a screen: message boxes and picker calls are recorded, and
 * component changes are counted by name. Work posted from other threads waits in a mutex-guarded
 * queue until ProcessPendingMessages runs it on the calling thread.
 */
#include "window/headless_view.h"

#include <algorithm>

namespace ui {

void HeadlessView::ShowMessage(const std::string& text) {
  messages.push_back(text);
  if (onMessage) onMessage(text);
}

std::optional<std::string> HeadlessView::SelectFolder(const std::string& caption, const std::string& startFolder) {
  lastPickerCaption = caption;
  lastPickerStart = startFolder;
  if (folderAnswers.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(folderAnswers.front());
  folderAnswers.pop_front();
  return answer;
}

void HeadlessView::ProcessPendingMessages() {
  for (;;) {
    std::function<void()> handOff;
    {
      std::lock_guard lock(mutex_);
      if (handOffs_.empty()) return;
      handOff = std::move(handOffs_.front());
      handOffs_.pop_front();
    }
    // Runs with the mutex released, so a hand-off may itself post another without a deadlock; the
    // loop runs that one too before returning.
    handOff();
  }
}

void HeadlessView::PostToUiThread(std::function<void()> handOff) {
  std::lock_guard lock(mutex_);
  handOffs_.push_back(std::move(handOff));
}

void HeadlessView::ComponentChanged(Component& component) {
  auto it = std::find_if(changes_.begin(), changes_.end(), [&](auto& entry) { return entry.first == component.Name(); });
  if (it == changes_.end()) changes_.emplace_back(component.Name(), 1);
  else ++it->second;
}

int HeadlessView::ChangeCount(const std::string& name) const {
  auto it = std::find_if(changes_.begin(), changes_.end(), [&](auto& entry) { return entry.first == name; });
  return it == changes_.end() ? 0 : it->second;
}

}  // namespace ui
