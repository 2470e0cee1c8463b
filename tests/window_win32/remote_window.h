#pragma once
// Driving a program's windows from another process, as a user or an
// accessibility tool would: finding its windows, reading texts back (list
// views through memory reserved in the other process), real clicks and
// keystrokes posted to its controls, and pictures of what the screen shows.
// Every wait has a time limit.

#include <windows.h>

#include <functional>
#include <string>

namespace remote {

// Polls done() every 20 ms until it holds or ms have passed.
bool WaitUntil(const std::function<bool()>& done, int ms);

// A path of the build machine as the program sees it: under wine a Unix path
// is reached through drive Z:.
std::wstring SystemPath(const std::string& path);

// A program the test starts; ended (forcibly if need be) when it goes.
class Program {
public:
  // quiet: its standard streams go nowhere, or its standard output into the
  // file output names.
  Program(const std::wstring& executable, const std::wstring& arguments, const std::wstring& folder,
          bool quiet = false, const std::wstring& output = std::wstring());
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return process_.hProcess != nullptr; }
  // The program's first visible top-level window of that class (nullptr: any)
  // with that caption (nullptr: any), or nullptr.
  HWND FindWindow(const wchar_t* className, const wchar_t* caption) const;
  HWND WaitForWindow(const wchar_t* className, const wchar_t* caption, int ms) const;
  // True once the program has ended within ms; its exit code in code.
  bool WaitForExit(int ms, DWORD& code) const;

private:
  PROCESS_INFORMATION process_{};
};

// Runs a program quietly to its end (at most ms); false when it could not
// start or did not end in time (it is then ended).
bool Run(const std::wstring& executable, const std::wstring& arguments, int ms, DWORD& code);
// The same, its standard output written into the file output.
bool RunWritingOutput(const std::wstring& executable, const std::wstring& arguments, const std::wstring& output, int ms,
                      DWORD& code);

// The descendant of top with that control ID, or nullptr.
HWND Child(HWND top, int id);
// The first descendant of that class, or nullptr.
HWND ChildOfClass(HWND top, const wchar_t* className);
std::wstring ClassOf(HWND window);
// A window's text (WM_GETTEXT; empty when it does not answer in time).
std::wstring Text(HWND window);
// The window's place in its parent's client area.
RECT PlaceInParent(HWND window);
bool HasStyle(HWND window, LONG_PTR style);

// A list view in another process.
int ItemCount(HWND list);
std::wstring ItemText(HWND list, int row, int column);
RECT ItemRect(HWND list, int row);
int SelectedRow(HWND list);
int ColumnCount(HWND list);
std::wstring ColumnText(HWND list, int column);
int ColumnWidth(HWND list, int column);

// A tab control in another process.
int TabCount(HWND tabs);
std::wstring TabText(HWND tabs, int index);
RECT TabRect(HWND tabs, int index);
int CurrentTab(HWND tabs);

// A left click at a point of the control's client area.
void Click(HWND control, POINT at);
// The mouse moved onto a point of the control's client area: the cursor is
// put there, and the control told.
void Hover(HWND control, POINT at);
// Presses a button.
void Press(HWND button);
// A key pressed and released in the window's thread.
void Key(HWND window, WORD virtualKey);

// The window's menu bar and client area as the screen shows them, as PNG,
// once the screen has settled.
bool SavePicture(HWND window, const std::wstring& path);
// A part of the screen, as PNG, once it has settled.
bool SaveScreenPicture(const RECT& area, const std::wstring& path);
// A window's menu bar and client area as PNG, also when larger than the
// screen: the window is moved piece by piece onto the screen and put back.
// For windows of this process's thread.
bool SaveWindowPicture(HWND window, const std::wstring& path);

}  // namespace remote
