/*
 * Starts programs and drives their windows from outside: finds windows and controls, reads texts,
 * rows, columns and tabs, posts mouse and key input, and saves pictures of the screen as PNG.
 * Queries go through a send with a time limit, so a hung program cannot block the caller for good.
 * Where a message carries a pointer that the system does not translate between processes, the
 * structure is placed in the other process, the message is sent, and the answer is copied back.
 * Input is posted instead of sent, so those calls return before the program has reacted, and a
 * caller has to wait for the effect, for instance with WaitUntil.
 */
#include "tests/window_win32/remote_window.h"

#include <commctrl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <thread>
#include <vector>

namespace remote {

namespace {

constexpr UINT kAnswerMs = 5000;  // the longest a control may take to answer a message

// Returns 0 when the window is hung, gone or too slow, which a caller cannot tell from a control
// that answered 0.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerMs, &result)) return 0;
  return static_cast<LRESULT>(result);
}

// Memory in the process that owns a window, for the messages whose
// arguments point to memory: the control reads and writes them there.
class RemoteMemory {
public:
  // Either step may fail; address_ then stays null, so Ok() has to be checked before the memory is
  // used.
  RemoteMemory(HWND window, size_t size) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    if (process_ != nullptr) address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteMemory() {
    // MEM_RELEASE requires a size of 0 and frees the whole block. It needs the process handle, so
    // it comes before CloseHandle.
    if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_ != nullptr) CloseHandle(process_);
  }
  // A copy would free the same block and close the same handle twice.
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;

  bool Ok() const { return address_ != nullptr; }
  // The result is an address in the other process: it may be passed in messages or to Read and
  // Write, but not dereferenced here.
  char* At(size_t offset) const { return static_cast<char*>(address_) + offset; }
  LPARAM Param(size_t offset = 0) const { return reinterpret_cast<LPARAM>(At(offset)); }
  bool Write(size_t offset, const void* data, size_t size) const {
    return WriteProcessMemory(process_, At(offset), data, size, nullptr) != 0;
  }
  bool Read(size_t offset, void* data, size_t size) const {
    return ReadProcessMemory(process_, At(offset), data, size, nullptr) != 0;
  }

private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
};

// Counted in UTF-16 units with the terminator, so a control can return at most 1023 units of text.
constexpr int kTextUnits = 1024;

// Sends a message whose argument is a structure that names a text buffer;
// returns the text the control wrote there.
template <class Item>
std::wstring TextThroughItem(HWND control, UINT message, WPARAM wParam, Item item, LPWSTR Item::*text,
                             int Item::*capacity) {
  // One block holds both parts: the structure at offset 0 and the text buffer of 2048 bytes right
  // after it, at sizeof(Item).
  RemoteMemory memory(control, sizeof(Item) + kTextUnits * sizeof(wchar_t));
  if (!memory.Ok()) return L"<no memory in the other process>";
  // The pointer stored in the structure must be valid where the control runs, so it is the remote
  // address and not one of a local buffer.
  item.*text = reinterpret_cast<LPWSTR>(memory.At(sizeof(Item)));
  item.*capacity = kTextUnits;
  const wchar_t empty = 0;
  // The empty string gives a defined result when the control writes no text.
  if (!memory.Write(0, &item, sizeof item) || !memory.Write(sizeof(Item), &empty, sizeof empty)) return {};
  Send(control, message, wParam, memory.Param());
  // The extra unit stays 0, so the string ends even if the control filled the buffer without a
  // terminator.
  std::vector<wchar_t> buffer(kTextUnits + 1, 0);
  if (!memory.Read(sizeof(Item), buffer.data(), kTextUnits * sizeof(wchar_t))) return {};
  return std::wstring(buffer.data());
}

// The rectangle travels both ways: some messages read a request from it before they overwrite it.
// Without remote memory the result is all zeros; if the control writes nothing, the initial value
// comes back.
RECT RectThroughMemory(HWND control, UINT message, WPARAM wParam, RECT initial) {
  RemoteMemory memory(control, sizeof(RECT));
  RECT rect = initial;
  if (!memory.Ok() || !memory.Write(0, &rect, sizeof rect)) return {};
  Send(control, message, wParam, memory.Param());
  memory.Read(0, &rect, sizeof rect);
  return rect;
}

// GDI+, started once for the pictures.
ULONG_PTR GdiplusToken() {
  // The static initializer runs once, even with several threads. A failed start leaves the token
  // at 0, which the picture functions test, and is not tried again.
  static const ULONG_PTR token = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR started = 0;
    Gdiplus::GdiplusStartup(&started, &input, nullptr);
    return started;
  }();
  return token;
}

bool PngEncoder(CLSID& clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  // The size is in bytes and covers more than the array of count entries, since the strings they
  // point to lie in the same buffer. The buffer must therefore outlive the comparisons below.
  std::vector<char> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (lstrcmpW(encoders[i].MimeType, L"image/png") == 0) {
      clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with ms 0, and once more
// after the last sleep. Time spent inside done() is not cut short, so the wait can exceed ms.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Turns an absolute Unix path into one on drive Z:, where Wine by default shows the root:
// "/tmp/a.png" becomes "Z:\tmp\a.png". Other paths come back unchanged. Characters are widened one
// by one without decoding, which suits ASCII only.
std::wstring SystemPath(const std::string& path) {
  std::wstring wide(path.begin(), path.end());
  if (wide.empty() || wide[0] != L'/') return wide;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return L"Z:" + wide;
}

Program::Program(const std::wstring& executable, const std::wstring& arguments, const std::wstring& folder,
                 bool quiet, const std::wstring& output) {
  // CreateProcessW may write into the command line, so it needs this modifiable string. The quotes
  // keep an executable path with spaces together as the first argument.
  std::wstring commandLine = L"\"" + executable + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE nothing = INVALID_HANDLE_VALUE;
  if (quiet) {
    // TRUE makes the handles inheritable; without it, and without the inherit flag passed to
    // CreateProcessW, the new program could not use them.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                          OPEN_EXISTING, 0, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nothing;
    // Only standard output goes to the file; input and errors stay on NUL. Without quiet, the
    // output argument has no effect.
    if (!output.empty())
      startup.hStdOutput = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0,
                                       nullptr);
  }
  if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, quiet ? TRUE : FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process_)) {
    process_ = {};
  }
  // The started program holds its own inherited copies, so these can be closed at once.
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  // With no output file, hStdOutput is the same handle as nothing, already closed above; the test
  // on output prevents a second close.
  if (quiet && !output.empty() && startup.hStdOutput != INVALID_HANDLE_VALUE) CloseHandle(startup.hStdOutput);
}

Program::~Program() {
  if (!Started()) return;
  // A program still running is ended with exit code 99. TerminateProcess returns before the
  // process is gone, hence the second wait, limited to 5 s.
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, 5000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

// Returns the first visible top-level window of this process that matches; a null class name or
// caption matches anything. In the callback TRUE goes on to the next window and FALSE ends the
// search.
HWND Program::FindWindow(const wchar_t* className, const wchar_t* caption) const {
  struct Search {
    DWORD process;
    const wchar_t* className;
    const wchar_t* caption;
    HWND found;
  } search{process_.dwProcessId, className, caption, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(parameter);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        // This test comes first because Text sends messages: windows of other processes are
        // skipped before they could delay the search.
        if (process != s.process || !IsWindowVisible(window)) return TRUE;
        if (s.className != nullptr && ClassOf(window) != s.className) return TRUE;
        if (s.caption != nullptr && Text(window) != s.caption) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND Program::WaitForWindow(const wchar_t* className, const wchar_t* caption, int ms) const {
  HWND found = nullptr;
  // The lambda stores its latest result in found, so after a timeout found is null.
  WaitUntil([&] { return (found = FindWindow(className, caption)) != nullptr; }, ms);
  return found;
}

// On a timeout code is left untouched. An ms of -1 turns into INFINITE in the cast and waits
// without limit.
bool Program::WaitForExit(int ms, DWORD& code) const {
  if (!Started() || WaitForSingleObject(process_.hProcess, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return false;
  return GetExitCodeProcess(process_.hProcess, &code) != 0;
}

bool Run(const std::wstring& executable, const std::wstring& arguments, int ms, DWORD& code) {
  // The destructor runs on return, so a program that outlasts ms is ended and not left behind.
  Program program(executable, arguments, std::wstring(), true);
  return program.WaitForExit(ms, code);
}

bool RunWritingOutput(const std::wstring& executable, const std::wstring& arguments, const std::wstring& output, int ms,
                      DWORD& code) {
  Program program(executable, arguments, std::wstring(), true, output);
  return program.WaitForExit(ms, code);
}

HWND Child(HWND top, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  // EnumChildWindows also descends into children of children, so the control may be nested at any
  // depth; the first one with the id wins.
  EnumChildWindows(
      top,
      [](HWND window, LPARAM parameter) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(parameter);
        if (GetDlgCtrlID(window) != s.id) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND ChildOfClass(HWND top, const wchar_t* className) {
  struct Search {
    const wchar_t* className;
    HWND found;
  } search{className, nullptr};
  EnumChildWindows(
      top,
      [](HWND window, LPARAM parameter) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(parameter);
        // Compared without regard to case, as Windows treats class names, while
        // Program::FindWindow needs an exact match.
        if (lstrcmpiW(ClassOf(window).c_str(), s.className) != 0) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}

std::wstring Text(HWND window) {
  const LRESULT length = Send(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  // WM_GETTEXT counts the terminator in the buffer size but not in its answer: for "Save" the
  // length is 4, the buffer 5 and copied 4.
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, 0);
  DWORD_PTR copied = 0;
  // The system carries WM_GETTEXT across processes itself, so a local buffer works here without
  // RemoteMemory.
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           kAnswerMs, &copied))
    return {};
  // The text may change between the two messages, and the announced length may be too large, so
  // the copied count decides, capped by the length.
  return std::wstring(text.data(), std::min<size_t>(copied, static_cast<size_t>(length)));
}

RECT PlaceInParent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // The RECT is passed as two points, its top left and bottom right corners. With no parent the
  // target is null, and the result stays in screen coordinates.
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// True only if all the given bits are set: WS_CAPTION consists of two bits, so a window with just
// WS_BORDER does not have it.
bool HasStyle(HWND window, LONG_PTR style) { return (GetWindowLongPtrW(window, GWL_STYLE) & style) == style; }

int ItemCount(HWND list) { return static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0)); }

std::wstring ItemText(HWND list, int row, int column) {
  LVITEMW item{};
  item.iSubItem = column;
  return TextThroughItem(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), item, &LVITEMW::pszText,
                         &LVITEMW::cchTextMax);
}

RECT ItemRect(HWND list, int row) {
  // LVM_GETITEMRECT reads from the left field which part of the row is wanted, then overwrites the
  // rectangle.
  return RectThroughMemory(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), RECT{LVIR_BOUNDS, 0, 0, 0});
}

int SelectedRow(HWND list) {
  // Starting at -1 includes row 0 in the search. The answer is the first selected row, or -1 if
  // there is none.
  return static_cast<int>(Send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int ColumnCount(HWND list) {
  HWND header = reinterpret_cast<HWND>(Send(list, LVM_GETHEADER, 0, 0));
  return header != nullptr ? static_cast<int>(Send(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

std::wstring ColumnText(HWND list, int column) {
  LVCOLUMNW item{};
  item.mask = LVCF_TEXT;
  return TextThroughItem(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), item, &LVCOLUMNW::pszText,
                         &LVCOLUMNW::cchTextMax);
}

int ColumnWidth(HWND list, int column) {
  return static_cast<int>(Send(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

int TabCount(HWND tabs) { return static_cast<int>(Send(tabs, TCM_GETITEMCOUNT, 0, 0)); }

std::wstring TabText(HWND tabs, int index) {
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  return TextThroughItem(tabs, TCM_GETITEMW, static_cast<WPARAM>(index), item, &TCITEMW::pszText,
                         &TCITEMW::cchTextMax);
}

RECT TabRect(HWND tabs, int index) { return RectThroughMemory(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), {}); }

int CurrentTab(HWND tabs) { return static_cast<int>(Send(tabs, TCM_GETCURSEL, 0, 0)); }

// The point is in client coordinates, packed with x in the low word and y in the high word: (10,
// 20) gives 20 * 65536 + 10 = 1310730. The real cursor does not move.
void Click(HWND control, POINT at) {
  const LPARAM where = MAKELPARAM(at.x, at.y);
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, where);
  PostMessageW(control, WM_LBUTTONUP, 0, where);
}

void Hover(HWND control, POINT at) {
  POINT screen = at;
  ClientToScreen(control, &screen);
  // The real cursor moves too, because hover tracking in Windows looks at the actual cursor
  // position and not only at messages.
  SetCursorPos(screen.x, screen.y);
  PostMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
}

// Posted, so a button that opens a modal dialog does not hold up the caller until the dialog
// closes.
void Press(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void Key(HWND window, WORD virtualKey) {
  PostMessageW(window, WM_KEYDOWN, virtualKey, 1);
  // The low bits are a repeat count of 1; bit 30 says the key was down before, and bit 31 that it
  // is being released.
  PostMessageW(window, WM_KEYUP, virtualKey, 1 | (1u << 30) | (1u << 31));
}

// Copies from the screen, so whatever covers the window appears in the picture. The title bar is
// left out.
bool SavePicture(HWND window, const std::wstring& path) {
  RECT client{};
  GetClientRect(window, &client);
  MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
  // The menu bar sits right above the client area.
  client.top -= GetSystemMetrics(SM_CYMENU);
  return SaveScreenPicture(client, path);
}

bool SaveScreenPicture(const RECT& area, const std::wstring& path) {
  CLSID png;
  if (GdiplusToken() == 0 || !PngEncoder(png)) return false;
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  // A negative height asks for rows from top to bottom. At 32 bits per pixel the rows need no
  // padding, so width * height values hold the picture.
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // A busy program paints late: the picture is taken once two copies of the
  // screen 150 ms apart are the same (or after 5 s).
  std::vector<uint32_t> pixels, previous;
  bool copied = false;
  // The result is ignored on purpose: after the timeout the last copy is saved, even if the screen
  // still changes.
  remote::WaitUntil(
      [&] {
        HGDIOBJ old = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != 0;
        // GetDIBits requires a bitmap that is not selected into a device context.
        SelectObject(memory, old);
        // The last copy moves to previous before pixels is refilled. In the first round previous
        // is empty and cannot be equal, so at least two copies are taken.
        previous.swap(pixels);
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS);
        if (pixels == previous) return true;
        // Together with the 20 ms sleep in WaitUntil this makes the 150 ms between copies.
        Sleep(130);
        return false;
      },
      5000);
  bool saved = false;
  if (copied) {
    // The inner block destroys the GDI+ picture before DeleteObject frees the bitmap it was made
    // from.
    Gdiplus::Bitmap picture(bitmap, nullptr);
    saved = picture.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

// Also pictures a window larger than the screen. On a 1920 x 1080 screen an area of 2500 x 1200
// takes four pieces, the last one 580 x 120.
bool SaveWindowPicture(HWND window, const std::wstring& path) {
  CLSID png;
  if (GdiplusToken() == 0 || !PngEncoder(png)) return false;
  RECT frame{}, area{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &area);
  MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&area), 2);
  area.top -= GetSystemMetrics(SM_CYMENU);  // the menu bar, right above the client area
  const int width = area.right - area.left, height = area.bottom - area.top;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 0 || height <= 0 || screenWidth <= 0 || screenHeight <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  bool copied = true;
  // Piece by piece: the window moved so that each piece lies at the screen's
  // top left corner, painted there at once (it is this thread's), copied.
  for (int y = 0; y < height; y += screenHeight) {
    for (int x = 0; x < width; x += screenWidth) {
      // The offset from area to frame corner, less x and y, brings point (x, y) of the area to the
      // screen's corner. With frame.left 100, area.left 108 and x 1920 the window goes to -1928,
      // so the area starts at -1920.
      SetWindowPos(window, HWND_TOP, frame.left - area.left - x, frame.top - area.top - y, 0, 0,
                   SWP_NOSIZE | SWP_NOACTIVATE);
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
      // GDI may batch this thread's drawing; the flush brings it to the screen before the copy.
      GdiFlush();
      HGDIOBJ old = SelectObject(memory, bitmap);
      // BitBlt stands before copied, so later pieces are still copied after a failure, while one
      // failure keeps the result false.
      copied = BitBlt(memory, x, y, std::min(screenWidth, width - x), std::min(screenHeight, height - y), screen, 0, 0,
                      SRCCOPY) != 0 && copied;
      SelectObject(memory, old);
    }
  }
  // Only the position is restored; the window keeps the place in the z-order that HWND_TOP gave
  // it.
  SetWindowPos(window, nullptr, frame.left, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  bool saved = false;
  if (copied) {
    Gdiplus::Bitmap picture(bitmap, nullptr);
    saved = picture.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

}  // namespace remote
