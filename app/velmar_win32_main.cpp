// velmar.exe: the window on Windows. It scans the machine when it first shows;
// every event goes to the main form, which keeps the window's components.

#include <windows.h>
#include <commctrl.h>

#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "app/first_scan.h"
#include "app/program_arguments.h"
#include "app/session.h"
#include "app/session_flags.h"
#include "app/window_capture.h"
#include "window/main_form.h"
#include "window_win32/win32_main_window.h"
#include "window_win32/win32_save_pictures.h"
#include "window_win32/win32_text.h"
#include "window_win32/win32_view.h"

namespace {

// A window program has no console: what a console program prints goes into a
// message box.
void Tell(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, ui::Widen(text).c_str(), L"velmar", MB_OK | MB_TASKMODAL | icon);
}

std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return ui::Narrow(slash == std::wstring::npos ? std::wstring_view() : std::wstring_view(path).substr(0, slash));
}

}  // namespace

int main(int systemArgc, char** systemArgv) {
  // Names as the user typed them, in UTF-8, from the wide command line.
  ProgramArguments arguments(systemArgc, systemArgv);
  const int argc = arguments.argc();
  char** const argv = arguments.argv();
  CLI::App app{"velmar: finds ZR Velmar SSDs behind JM583 and ASM2362 USB bridges and shows what they know."};
  app.set_version_flag("--version", std::string("velmar ") + VELMAR_VERSION);
  SessionFlags flags(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    const int status = app.exit(e, out, err);
    Tell(out.str() + err.str(), status == 0 ? MB_ICONINFORMATION : MB_ICONERROR);
    return status == 0 ? 0 : 2;
  }
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // Recorded only while File > "Capture..." reads the drives.
  SessionOptions options = flags.Options();
  options.record = true;
  Session session(options);
  if (!session.ok()) {
    Tell(session.error(), MB_ICONERROR);
    return session.usageError() ? 2 : 1;
  }
  ui::Win32View view;
  TMainForm form(view, session.Backend());
  form.SetProgramFolder(ProgramFolder());
  int status = 0;
  {
    // The list follows the disks that arrive and leave: on a real machine as
    // the system broadcasts them, on the simulated one as its scenario's
    // timeline plugs and pulls them, from the end of the first scan on.
    const bool simulated = flags.Options().simulate.has_value() || flags.Options().replay.has_value();
    ui::Win32MainWindow* shown = nullptr;
    AfterFirstScan handlers(form, [&] {
      if (simulated) session.PlaySimulatedPlugs([&] { shown->DisksChanged(); });
    });
    ui::Win32MainWindow window(form.Layout(), handlers);
    if (window.Handle() == nullptr) {
      Tell("The window could not be made.", MB_ICONERROR);
      return 1;
    }
    shown = &window;
    view.Attach(&window);
    window.FollowDisks([&] { return form.ScanMustWait(); }, [&] { form.DevicesChanged(); }, !simulated);
    window.SetAfterSave([&] { ui::DrawPicturesAfterSave(window, form); });
    session.Recorder()->SetRecording(false);
    window.SetCapture([&] {
      CaptureListedDrives(form, view, *session.Recorder(), ProgramFolder(), std::string("velmar ") + VELMAR_VERSION);
    });
    window.Show();
    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) view.Dispatch(message);
    if (got == 0) status = static_cast<int>(message.wParam);
    // The player announces to the window, which goes first.
    session.StopSimulatedPlugs();
    // The form outlives the window: what its workers still hand over goes
    // nowhere.
    view.Attach(nullptr);
  }
  if (const std::string hint = session.AccessHint(); !hint.empty()) Tell(hint, MB_ICONWARNING);
  return status;
}
