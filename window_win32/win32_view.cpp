/*
 * Gives the form its message boxes, folder picker and message dispatch, and lets other threads
 * queue work for the user-interface thread. PostToUiThread puts a callback in a queue under the
 * mutex and posts a wake message to a message-only window; HandOffProc receives it, and
 * RunOneHandOff takes one callback off and runs it outside the lock. One wake message is on its
 * way at a time, so the queue and its flag must change together. The remaining calls go through
 * the attached window, if there is one.
 */
#include "window_win32/win32_view.h"

#include <shobjidl.h>

#include <exception>

#include "foundation/trace.h"
#include "window_win32/win32_text.h"

namespace ui {

namespace {

constexpr wchar_t kHandOffClass[] = L"VelmarHandOffs";
constexpr UINT kHandOffMessage = WM_APP + 1;

// Releases a COM interface when it goes out of scope.
template <class T>
class ComPointer {
public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  T* operator->() const { return pointer_; }
  T** Out() { return &pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

private:
  T* pointer_ = nullptr;
};

}  // namespace

Win32View::Win32View(Win32MainWindow* window) : window_(window) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static const bool registered = [instance] {
    WNDCLASSEXW handOffs{};
    handOffs.cbSize = sizeof handOffs;
    handOffs.lpfnWndProc = HandOffProc;
    handOffs.hInstance = instance;
    handOffs.lpszClassName = kHandOffClass;
    return RegisterClassExW(&handOffs) != 0;
  }();
  (void)registered;
  // A message-only window: modal loops dispatch its messages as they do any
  // window's, where a thread message would be lost.
  handOffWindow_ = CreateWindowExW(0, kHandOffClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  if (handOffWindow_ == nullptr) TracePrint("Win32View: no window for hand-offs (error %lu)\n", GetLastError());
}

// The pointer is cleared first, so messages sent while the window is destroyed no longer reach
// this object. Hand-offs still queued are dropped unrun.
Win32View::~Win32View() {
  if (handOffWindow_ != nullptr) {
    SetWindowLongPtrW(handOffWindow_, GWLP_USERDATA, 0);
    DestroyWindow(handOffWindow_);
  }
}

HWND Win32View::Owner() const { return window_ != nullptr ? window_->Handle() : nullptr; }

std::wstring Win32View::Title() const { return window_ != nullptr ? Widen(window_->Caption()) : L"velmar"; }

void Win32View::ShowMessage(const std::string& text) {
  // Modal to the window; without one, to every window of the program.
  HWND owner = Owner();
  MessageBoxW(owner, Widen(text).c_str(), Title().c_str(), MB_OK | (owner != nullptr ? MB_APPLMODAL : MB_TASKMODAL));
}

std::optional<std::string> Win32View::SelectFolder(const std::string& caption, const std::string& startFolder) {
  // S_FALSE, for a thread that already has COM, counts as success and needs its own
  // CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not be balanced. The scope object is
  // declared before the COM pointers, so they are released before COM goes.
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  struct ComScope {
    bool on;
    ~ComScope() {
      if (on) CoUninitialize();
    }
  } comScope{SUCCEEDED(initialised)};

  ComPointer<IFileDialog> dialog;
  HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                    reinterpret_cast<void**>(dialog.Out()));
  if (FAILED(result)) {
    TracePrint("SelectFolder: no folder dialog (0x%08lx)\n", static_cast<unsigned long>(result));
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(Widen(caption).c_str());
  if (!startFolder.empty()) {
    ComPointer<IShellItem> start;
    if (SUCCEEDED(SHCreateItemFromParsingName(Widen(startFolder).c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(start.Out()))))
      dialog->SetFolder(start.operator->());
  }
  result = dialog->Show(Owner());
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  ComPointer<IShellItem> chosen;
  PWSTR path = nullptr;
  // The tests run in this order so that each call is made only if the one before it succeeded. The
  // path is memory the shell allocated, freed below once copied.
  if (FAILED(result) || FAILED(dialog->GetResult(chosen.Out())) ||
      FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
    TracePrint("SelectFolder: the dialog gave no folder (0x%08lx)\n", static_cast<unsigned long>(result));
    return std::nullopt;
  }
  std::string folder = Narrow(path);
  CoTaskMemFree(path);
  return folder;
}

void Win32View::ProcessPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Taking WM_QUIT off the queue would leave the outer loop running, so it is posted again with
    // its exit code and the draining stops.
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}

void Win32View::Dispatch(MSG& message) {
  HWND window = Owner();
  // A message that IsDialogMessageW handled has been dispatched already and must not go out twice.
  if (window != nullptr && IsDialogMessageW(window, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void Win32View::PostToUiThread(std::function<void()> handOff) {
  std::lock_guard lock(mutex_);
  handOffs_.push_back(std::move(handOff));
  // If three hand-offs arrive before the first runs, one message is posted; a failed post leaves
  // the flag false, so the next hand-off tries again.
  if (!wakePosted_) wakePosted_ = PostMessageW(handOffWindow_, kHandOffMessage, 0, 0) != 0;
}

void Win32View::RunOneHandOff() {
  std::function<void()> handOff;
  {
    std::lock_guard lock(mutex_);
    wakePosted_ = false;
    if (handOffs_.empty()) return;
    // Moved out and removed before it runs, so the hand-off can itself call PostToUiThread without
    // waiting on a mutex its own thread holds.
    handOff = std::move(handOffs_.front());
    handOffs_.pop_front();
    // The next one runs from its own message, so a hand-off that opens a
    // modal loop (a message box) does not hold up those queued behind it.
    if (!handOffs_.empty()) wakePosted_ = PostMessageW(handOffWindow_, kHandOffMessage, 0, 0) != 0;
  }
  // Nothing may unwind through the system's dispatch code.
  try {
    handOff();
  } catch (const std::exception& e) {
    TracePrint("A hand-off to the user-interface thread ended by an exception: %s\n", e.what());
  } catch (...) {
    TracePrint("A hand-off to the user-interface thread ended by an exception\n");
  }
}

LRESULT CALLBACK Win32View::HandOffProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The object comes in through CreateWindowExW's last argument; messages before this one, when
  // there is no pointer yet, go to the default procedure.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kHandOffMessage && self != nullptr) {
    self->RunOneHandOff();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32View::ComponentChanged(Component& component) {
  if (window_ != nullptr) window_->ComponentChanged(component);
}

int Win32View::ScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }

int Win32View::ScreenHeight() { return GetSystemMetrics(SM_CYSCREEN); }

void Win32View::CloseWindow() {
  if (HWND owner = Owner()) PostMessageW(owner, WM_CLOSE, 0, 0);
}

}  // namespace ui
