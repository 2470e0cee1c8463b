#include "window_win32/win32_save_pictures.h"

#include <string>
#include <vector>

#include "pictures/wear_pictures.h"
#include "window/main_form.h"
#include "window_win32/win32_main_window.h"
#include "window_win32/win32_text.h"

namespace ui {

namespace {

// The pass waited for; the save handlers never run inside each other, so
// there is one at most.
struct Waiting {
  Win32MainWindow* window = nullptr;
  TMainForm* form = nullptr;
  UINT_PTR timer = 0;
};
Waiting waiting;

void CALLBACK DrawOnceThePassHasEnded(HWND, UINT, UINT_PTR, DWORD) {
  if (waiting.form->ScanMustWait()) return;  // the pass's last worker still writes
  KillTimer(nullptr, waiting.timer);
  waiting.timer = 0;
  std::vector<std::string> problems;
  // The folders this pass wrote, and no drive's folder of an earlier one.
  for (const TMainForm::SavedDrive& drive : waiting.form->SavedDrives()) {
    if (drive.systemInfoFile.empty()) continue;
    // Drawn from the records the pass read; a drive read again since has
    // records of another read.
    const TMainForm::DriveOutcome& outcome = waiting.form->Outcome(drive.instance);
    if (outcome.systemInfoFile != drive.systemInfoFile) {
      problems.push_back(drive.folder + ": the drive was read again before its pictures were drawn");
      continue;
    }
    for (std::string& problem : pictures::WriteDrivePictures(outcome.report, drive.folder))
      problems.push_back(std::move(problem));
  }
  if (problems.empty() || waiting.window->Handle() == nullptr) return;
  std::string text = "These pictures were not written:";
  for (const std::string& problem : problems) text += "\n" + problem;
  MessageBoxW(waiting.window->Handle(), Widen(text).c_str(), Widen(waiting.window->Caption()).c_str(),
              MB_OK | MB_ICONWARNING);
}

}  // namespace

void DrawPicturesAfterSave(Win32MainWindow& window, TMainForm& form) {
  // A cancelled pass saved nothing: nothing to draw.
  if (!window.SavePictures() || form.SavedDrives().empty() || waiting.timer != 0) return;
  waiting = {&window, &form, 0};
  waiting.timer = SetTimer(nullptr, 0, 50, DrawOnceThePassHasEnded);
}

}  // namespace ui
