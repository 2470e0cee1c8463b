#pragma once
// The window's save pass with "Save Pictures" checked: once the pass has
// ended (its last worker has written the bad block section), each drive's
// pictures are drawn from its system information file into the folder this
// pass made for it; a cancelled pass draws none.

class TMainForm;

namespace ui {

class QtMainWindow;

// Called when a save handler returns; nothing unless "Save Pictures" is
// checked. A message box lists the pictures that could not be written. While
// the pass's last worker writes, a timer named "SavePicturesWait", child of
// the window, waits for it.
void DrawPicturesAfterSave(QtMainWindow& window, TMainForm& form);

}  // namespace ui
