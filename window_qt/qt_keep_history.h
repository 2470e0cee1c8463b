#pragma once
// The window's save pass with File > "Keep history" checked (Linux): once the
// pass has ended (its last worker has written), each drive it saved is kept
// in the history by keep, which gives back what could not be kept; a
// cancelled pass keeps nothing.

#include <functional>
#include <string>
#include <vector>

class TMainForm;

namespace ui {

class QtMainWindow;

using HistoryKeep = std::function<std::vector<std::string>(const TMainForm& form)>;

// Called when a save handler returns; nothing unless "Keep history" is
// checked. A message box lists what keep could not keep. While the pass's
// last worker writes, a timer named "KeepHistoryWait", child of the window,
// waits for it.
void KeepHistoryAfterSave(QtMainWindow& window, TMainForm& form, const HistoryKeep& keep);

}  // namespace ui
