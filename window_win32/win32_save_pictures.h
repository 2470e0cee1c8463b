#pragma once
// The window's save pass with File > "Save Pictures" checked: once the pass
// has ended (its last worker has written the bad block section), each drive's
// pictures are drawn from its system information file into the folder this
// pass made for it; a cancelled pass draws none.

#include <windows.h>

class TMainForm;

namespace ui {

class Win32MainWindow;

// The command of the File menu's "Save Pictures", the window's own entry
// after the form's.
constexpr int kSavePicturesCommand = 1901;
// File > "Capture..." (the window's own item, beside Save Pictures).
constexpr int kCaptureCommand = 1902;

// Called when a save handler returns; nothing unless "Save Pictures" is
// checked. A message box lists the pictures that could not be written.
void DrawPicturesAfterSave(Win32MainWindow& window, TMainForm& form);

}  // namespace ui
