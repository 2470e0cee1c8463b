#pragma once
// The window's save pass with "Save Pictures" checked: once the pass has
// ended (its last worker has written the bad block section), each saved
// drive's pictures are drawn from its system information file into its folder.

class TMainForm;

namespace ui {

class QtMainWindow;

// Called when a save handler returns; nothing unless "Save Pictures" is
// checked. A message box lists the pictures that could not be written.
void DrawPicturesAfterSave(QtMainWindow& window, TMainForm& form);

}  // namespace ui
