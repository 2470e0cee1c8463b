#include "window_win32/win32_main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>

#include "window_win32/control_ids.h"
#include "window_win32/win32_live_list.h"
#include "window_win32/win32_save_pictures.h"
#include "window_win32/win32_text.h"

namespace ui {

namespace {

constexpr wchar_t kMainClass[] = L"VelmarMainWindow";
constexpr wchar_t kContainerClass[] = L"VelmarContainer";
// Posted to the main window: run the form's show event, hand a moved list
// selection to the form, set the pending memo texts.
constexpr UINT kFormShowMessage = WM_APP + 1;
constexpr UINT kListSelectionMessage = WM_APP + 2;
constexpr UINT kMemosMessage = WM_APP + 3;
// A fixed single border with the system menu and minimise only.
constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr LONG_PTR kRaisedEdge = 1;  // a container's user data: draw a panel's edge
constexpr int kLayoutDpi = 96;        // the DPI the layout's pixels are for
constexpr int kDefaultFontHeight = -11;  // the form library's font, at kLayoutDpi

// Functions of newer systems, looked up as the program runs: it also runs
// where they are missing.
template <class Function>
Function* User32Function(const char* name) {
  return reinterpret_cast<Function*>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kLayoutDpi;
}

// The DPI of the monitor the window is on (Windows 10 1607 on), else the
// system's.
int DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT WINAPI(HWND);
  static auto* const getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  const UINT dpi = getDpiForWindow != nullptr ? getDpiForWindow(window) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : SystemDpi();
}

// The main window's outer size for the layout's client area at dpi.
RECT FrameFor(int dpi) {
  RECT frame{0, 0, MulDiv(MainFormLayout::kClientWidth, dpi, kLayoutDpi),
             MulDiv(MainFormLayout::kClientHeight, dpi, kLayoutDpi)};
  using AdjustFunction = BOOL WINAPI(LPRECT, DWORD, BOOL, DWORD, UINT);
  static auto* const adjust = User32Function<AdjustFunction>("AdjustWindowRectExForDpi");
  if (adjust == nullptr || !adjust(&frame, kMainStyle, TRUE, 0, static_cast<UINT>(dpi)))
    AdjustWindowRectEx(&frame, kMainStyle, TRUE, 0);
  return frame;
}

class ShowingScope {
public:
  explicit ShowingScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~ShowingScope() { flag_ = before_; }
  ShowingScope(const ShowingScope&) = delete;
  ShowingScope& operator=(const ShowingScope&) = delete;

private:
  bool& flag_;
  bool before_;
};

// Panels, tab sheets and group boxes are containers: the controls inside
// them are their children, placed in their coordinates as the layout places
// them. A container sends its children's notifications and colour requests on
// to the main window, which handles them all.
LRESULT CALLBACK ContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      return SendMessageW(GetAncestor(window, GA_ROOT), message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (GetWindowLongPtrW(window, GWLP_USERDATA) == kRaisedEdge) {
        RECT client;
        GetClientRect(window, &client);
        DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
      }
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// A group box's frame draws only its line and caption: it fills the rest of
// its face itself, where the controls inside leave it showing.
LRESULT CALLBACK GroupFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message != WM_ERASEBKGND) return DefSubclassProc(window, message, wParam, lParam);
  RECT client;
  GetClientRect(window, &client);
  FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
  return 1;
}

// The sample gauge: a black frame, a white field filled from the left in the
// fore colour up to the progress, and the progress in per cent in the middle.
// The progress bar keeps the position and colour, so other programs can read
// them with its own messages; the font comes with the subclass.
LRESULT CALLBACK GaugeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR font) {
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT) return DefSubclassProc(window, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  const int progress = std::clamp(static_cast<int>(SendMessageW(window, PBM_GETPOS, 0, 0)), 0, 100);
  const auto colour = static_cast<COLORREF>(SendMessageW(window, PBM_GETBARCOLOR, 0, 0));
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT bar = client;
  InflateRect(&bar, -1, -1);
  bar.right = bar.left + (bar.right - bar.left) * progress / 100;
  HBRUSH fill = CreateSolidBrush(colour);
  FillRect(dc, &bar, fill);
  DeleteObject(fill);
  FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const std::wstring text = std::to_wstring(progress) + L"%";
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, oldFont);
  EndPaint(window, &paint);
  return 0;
}

}  // namespace

Win32MainWindow::Win32MainWindow(MainFormLayout& layout, FormHandlers& handlers, int dpi)
    : layout_(layout), handlers_(handlers) {
  dpi_ = dpi > 0 ? dpi : 0;
  Build();
}

Win32MainWindow::~Win32MainWindow() {
  liveList_.reset();
  wearMap_.reset();
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  for (auto& [key, font] : fonts_) DeleteObject(font);
  if (mapFont_ != nullptr) DeleteObject(mapFont_);
}

void Win32MainWindow::Build() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static const bool registered = [instance] {
    WNDCLASSEXW main{};
    main.cbSize = sizeof main;
    main.lpfnWndProc = &Win32MainWindow::MainProc;
    main.hInstance = instance;
    main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    main.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    main.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    main.lpszClassName = kMainClass;
    WNDCLASSEXW container = main;
    container.lpfnWndProc = ContainerProc;
    container.hIcon = nullptr;
    container.lpszClassName = kContainerClass;
    return RegisterClassExW(&main) != 0 && RegisterClassExW(&container) != 0;
  }();
  (void)registered;

  menuBar_ = CreateMenu();
  // The monitor the window will be on decides the DPI (the system's own on
  // systems that know one DPI only).
  const int given = dpi_;
  if (given == 0) dpi_ = SystemDpi();
  const RECT frame = FrameFor(dpi_);
  window_ = CreateWindowExW(0, kMainClass, Widen(layout_.caption).c_str(), kMainStyle, layout_.left, layout_.top,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, menuBar_, instance, this);
  if (window_ == nullptr) return;
  if (given == 0) dpi_ = DpiOf(window_);
  // Sized again: at another DPI than the system's, and where the system
  // made it smaller than the screen (before the window saw WM_GETMINMAXINFO).
  const RECT sized = FrameFor(dpi_);
  SetWindowPos(window_, nullptr, 0, 0, sized.right - sized.left, sized.bottom - sized.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  postTarget_ = window_;
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(layout_.font)), FALSE);

  ShowingScope showing(showing_);
  for (Component* component : layout_.Components()) {
    Binding& binding = bindings_[component];
    binding.id = ControlIdOf(layout_, *component);
    if (component->Kind() != ComponentKind::MenuItem) {
      CreateControl(*component, ParentWindow(*component), binding);
      continue;
    }
    const std::wstring caption = Widen(static_cast<MenuItem&>(*component).Caption());
    if (component->Parent() == nullptr) {
      binding.menu = CreatePopupMenu();
      AppendMenuW(menuBar_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(binding.menu), caption.c_str());
    } else {
      AppendMenuW(bindings_.at(component->Parent()).menu, MF_STRING, static_cast<UINT_PTR>(binding.id),
                  caption.c_str());
    }
  }
  AppendMenuW(bindings_.at(&layout_.File).menu, MF_STRING, kSavePicturesCommand, L"Save Pictures");
  AppendMenuW(bindings_.at(&layout_.File).menu, MF_STRING, kCaptureCommand, L"Capture...");
  for (auto& [component, binding] : bindings_) {
    // A new child window goes below its siblings: a group box's frame goes
    // below the controls made inside it after it, or it would hide them.
    if (binding.frame != nullptr)
      SetWindowPos(binding.frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  PlaceTabSheets();
  // The map draws at 96 DPI, scaled as a whole: its font is the layout's own.
  mapFont_ = MakeFont(layout_.font);
  wearMap_ = std::make_unique<Win32WearMap>(WindowOf(layout_.PageControl1), mapFont_, [this] {
    return Win32WearMap::Texts{layout_.EraseCountMemo.Text(), layout_.BadBlockSummaryMemo.Text(),
                               layout_.DetailedBadBlockInfoMemo.Text()};
  });
  wearMap_->Place(dpi_);
  for (Component* component : layout_.Components()) {
    Show(*component);
    if (component->Kind() == ComponentKind::Memo) ShowMemo(static_cast<Memo&>(*component), WindowOf(*component));
  }
  FitGridRows();
  DrawMenuBar(window_);
}

// The tab sheets fill the tab control's display area.
void Win32MainWindow::PlaceTabSheets() {
  for (Component* component : layout_.Components()) {
    if (component->Kind() != ComponentKind::TabSheet) continue;
    HWND tabs = WindowOf(*component->Parent());
    RECT area;
    GetClientRect(tabs, &area);
    TabCtrl_AdjustRect(tabs, FALSE, &area);
    SetWindowPos(WindowOf(*component), nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The system adds its own padding to a list view's row: measure a row and
// make up the difference, so the grids' rows are as high as the layout says.
void Win32MainWindow::FitGridRows() {
  for (Component* component : layout_.Components()) {
    if (component->Kind() != ComponentKind::StringGrid) continue;
    const int wanted = Scale(static_cast<StringGrid&>(*component).RowHeight());
    HWND control = WindowOf(*component);
    RECT row{};
    if (!ListView_GetItemRect(control, 0, &row, LVIR_BOUNDS)) continue;
    const int extra = (row.bottom - row.top) - wanted;
    if (extra != 0 && wanted - extra > 0) SetRowHeight(control, wanted - extra);
  }
}

// A list view's rows are as high as its small images (or its text, when
// that is higher): an empty image list of the height sets it.
void Win32MainWindow::SetRowHeight(HWND list, int height) {
  HIMAGELIST previous =
      ListView_SetImageList(list, ImageList_Create(1, std::max(height, 1), ILC_COLOR, 1, 0), LVSIL_SMALL);
  if (previous != nullptr) ImageList_Destroy(previous);
}

HFONT Win32MainWindow::FontFor(const Font& font) {
  // The form library's default height is the 96-DPI one too.
  const Font scaled{font.name, Scale(font.height != 0 ? font.height : kDefaultFontHeight)};
  HFONT& made = fonts_[{scaled.name, scaled.height}];
  if (made == nullptr) made = MakeFont(scaled);
  return made;
}

HWND Win32MainWindow::ParentWindow(const Component& component) const {
  if (component.Parent() == nullptr) return window_;
  return bindings_.at(component.Parent()).window;
}

HWND Win32MainWindow::CreateChild(DWORD exStyle, const wchar_t* className, const std::wstring& text, DWORD style,
                                  const RECT& place, HWND parent, int id) {
  return CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_CLIPSIBLINGS | style, place.left, place.top,
                         place.right - place.left, place.bottom - place.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

int Win32MainWindow::Scale(int length) const { return MulDiv(length, dpi_, kLayoutDpi); }

RECT Win32MainWindow::Place(const Bounds& b) const {
  return RECT{Scale(b.left), Scale(b.top), Scale(b.left + b.width), Scale(b.top + b.height)};
}

void Win32MainWindow::ApplyDpi(int dpi) {
  if (window_ == nullptr || dpi <= 0 || dpi == dpi_) return;
  dpi_ = dpi;
  ShowingScope showing(showing_);
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(layout_.font)), FALSE);
  HFONT formFont = FontFor(layout_.font);
  for (Component* component : layout_.Components()) {
    if (component->Kind() == ComponentKind::MenuItem) continue;
    const Binding& binding = bindings_.at(component);
    HWND control = binding.window;
    if (control == nullptr) continue;
    if (component->Kind() != ComponentKind::TabSheet) {
      const RECT place = Place(component->Position());
      SetWindowPos(control, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HFONT font = formFont;
    switch (component->Kind()) {
      case ComponentKind::Memo:
        font = FontFor(static_cast<const Memo&>(*component).TextFont());
        break;
      case ComponentKind::Button:
        font = FontFor(static_cast<const Button&>(*component).TextFont());
        break;
      case ComponentKind::Gauge:
        // Its font comes with its subclass, as when it was made.
        SetWindowSubclass(control, GaugeProc, 0, reinterpret_cast<DWORD_PTR>(formFont));
        font = nullptr;
        break;
      case ComponentKind::Panel:
      case ComponentKind::TabSheet:
      case ComponentKind::GroupBox:
        font = nullptr;  // containers: their controls have their own
        break;
      default:
        break;
    }
    if (font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (binding.frame != nullptr) {
      const RECT place = Place(component->Position());
      SetWindowPos(binding.frame, nullptr, 0, 0, place.right - place.left, place.bottom - place.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      SendMessageW(binding.frame, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), TRUE);
    }
    if (component->Kind() == ComponentKind::ListView) {
      const auto& list = static_cast<const ListView&>(*component);
      for (size_t i = 0; i < list.Columns().size(); ++i)
        ListView_SetColumnWidth(control, static_cast<int>(i), Scale(list.Columns()[i].width));
    }
    if (component->Kind() == ComponentKind::StringGrid) {
      const auto& grid = static_cast<const StringGrid&>(*component);
      SetRowHeight(control, Scale(grid.RowHeight()));
      gridColumns_.at(&grid)->SetDpi(dpi_);
      gridColumns_.at(&grid)->Fit();
    }
  }
  // The tab control's new font gives it new tabs: its sheets follow.
  PlaceTabSheets();
  if (wearMap_ != nullptr) wearMap_->Place(dpi_);
  FitGridRows();
  InvalidateRect(window_, nullptr, TRUE);
}

void Win32MainWindow::CreateControl(const Component& component, HWND parent, Binding& binding) {
  const RECT bounds = Place(component.Position());
  const int id = binding.id;
  HFONT formFont = FontFor(layout_.font);
  HWND control = nullptr;
  switch (component.Kind()) {
    case ComponentKind::Panel:
      control = CreateChild(WS_EX_CONTROLPARENT, kContainerClass, L"", WS_CLIPCHILDREN, bounds, parent, id);
      SetWindowLongPtrW(control, GWLP_USERDATA, kRaisedEdge);
      break;
    case ComponentKind::ListView: {
      auto& list = static_cast<const ListView&>(component);
      control = CreateChild(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, bounds,
                            parent, id);
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), FALSE);
      ListView_SetExtendedListViewStyle(control, LVS_EX_FULLROWSELECT);
      for (size_t i = 0; i < list.Columns().size(); ++i) {
        std::wstring caption = Widen(list.Columns()[i].caption);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = Scale(list.Columns()[i].width);
        column.pszText = caption.data();
        SendMessageW(control, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
      }
      break;
    }
    case ComponentKind::PageControl:
      control = CreateChild(WS_EX_CONTROLPARENT, WC_TABCONTROLW, L"", WS_CLIPCHILDREN | WS_TABSTOP, bounds, parent, id);
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), FALSE);
      break;
    case ComponentKind::TabSheet: {
      std::wstring caption = Widen(static_cast<const TabSheet&>(component).Caption());
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = caption.data();
      SendMessageW(parent, TCM_INSERTITEMW, TabCtrl_GetItemCount(parent), reinterpret_cast<LPARAM>(&item));
      control = CreateChild(WS_EX_CONTROLPARENT, kContainerClass, L"", WS_CLIPCHILDREN, bounds, parent, id);
      break;
    }
    case ComponentKind::GroupBox: {
      control = CreateChild(WS_EX_CONTROLPARENT, kContainerClass, L"", WS_CLIPCHILDREN, bounds, parent, id);
      // The frame and its caption, below the controls placed inside it.
      binding.frame = CreateChild(0, L"BUTTON", Widen(static_cast<const GroupBox&>(component).Caption()),
                                  WS_VISIBLE | BS_GROUPBOX, {0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top},
                                  control, 0);
      SendMessageW(binding.frame, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), FALSE);
      SetWindowSubclass(binding.frame, GroupFrameProc, 0, 0);
      break;
    }
    case ComponentKind::Memo: {
      auto& memo = static_cast<const Memo&>(component);
      DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
      if (memo.ReadOnly()) style |= ES_READONLY;
      if (memo.Scrolling() != ScrollBars::None) style |= WS_VSCROLL;
      // A memo with a horizontal scroll bar keeps long lines whole.
      if (memo.Scrolling() == ScrollBars::Both) style |= WS_HSCROLL | ES_AUTOHSCROLL;
      control = CreateChild(WS_EX_CLIENTEDGE, L"EDIT", L"", style, bounds, parent, id);
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(memo.TextFont())), FALSE);
      // A report can be far longer than an edit control takes by default.
      SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
      break;
    }
    case ComponentKind::StringGrid: {
      auto& grid = static_cast<const StringGrid&>(component);
      // Row 0 is an ordinary row: no header.
      control = CreateChild(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER, bounds,
                            parent, id);
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), FALSE);
      ListView_SetExtendedListViewStyle(control, LVS_EX_GRIDLINES);
      SetRowHeight(control, Scale(grid.RowHeight()));
      gridColumns_[&grid] = std::make_unique<Win32GridColumns>(grid, control, gridTexts_[&grid]);
      gridColumns_[&grid]->SetDpi(dpi_);
      break;
    }
    case ComponentKind::Gauge:
      control = CreateChild(0, PROGRESS_CLASSW, L"", 0, bounds, parent, id);
      SendMessageW(control, PBM_SETRANGE32, 0, 100);
      SetWindowSubclass(control, GaugeProc, 0, reinterpret_cast<DWORD_PTR>(formFont));
      break;
    case ComponentKind::Button: {
      auto& button = static_cast<const Button&>(component);
      control = CreateChild(0, L"BUTTON", Widen(button.Caption()), WS_TABSTOP | BS_PUSHBUTTON, bounds, parent, id);
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(button.TextFont())), FALSE);
      break;
    }
    case ComponentKind::MenuItem:
      break;
  }
  binding.window = control;
}

HWND Win32MainWindow::WindowOf(const Component& component) const {
  auto it = bindings_.find(&component);
  return it == bindings_.end() ? nullptr : it->second.window;
}

const Component* Win32MainWindow::ComponentOf(int id) const {
  const std::vector<Component*>& components = layout_.Components();
  const int index = id - kFirstControlId;
  return index >= 0 && index < static_cast<int>(components.size()) ? components[static_cast<size_t>(index)] : nullptr;
}

void Win32MainWindow::Show() {
  if (window_ == nullptr) return;
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  if (shownBefore_) return;
  shownBefore_ = true;
  // The form's first scan runs once the window is on the screen.
  PostMessageW(window_, kFormShowMessage, 0, 0);
}

void Win32MainWindow::ComponentChanged(Component& component) {
  auto it = bindings_.find(&component);
  if (it == bindings_.end() || window_ == nullptr) return;
  if (component.Kind() != ComponentKind::Memo) {
    Show(component);
    return;
  }
  // A report may add thousands of lines one by one: the text is set once,
  // when the window next processes its messages (and so before it repaints).
  ShowCommon(component, it->second);
  pendingMemos_.insert(static_cast<const Memo*>(&component));
  if (!memosPosted_) memosPosted_ = PostMessageW(window_, kMemosMessage, 0, 0) != 0;
}

void Win32MainWindow::ShowPendingMemos() {
  memosPosted_ = false;
  std::unordered_set<const Memo*> memos;
  memos.swap(pendingMemos_);
  for (const Memo* memo : memos) ShowMemo(*memo, WindowOf(*memo));
}

void Win32MainWindow::Show(Component& component) {
  const Binding& binding = bindings_.at(&component);
  ShowingScope showing(showing_);
  switch (component.Kind()) {
    case ComponentKind::ListView:
      ShowList(static_cast<ListView&>(component), binding.window);
      break;
    case ComponentKind::StringGrid:
      ShowGrid(static_cast<StringGrid&>(component), binding.window);
      break;
    case ComponentKind::Gauge:
      ShowGauge(static_cast<Gauge&>(component), binding.window);
      break;
    case ComponentKind::PageControl:
      TabCtrl_SetCurSel(binding.window, static_cast<PageControl&>(component).ActivePage());
      ShowPages();
      break;
    default:
      break;
  }
  ShowCommon(component, binding);
}

void Win32MainWindow::ShowCommon(const Component& component, const Binding& binding) {
  if (component.Kind() == ComponentKind::TabSheet) {
    ShowPages();
    return;
  }
  if (component.Kind() == ComponentKind::MenuItem) {
    const UINT state = component.Enabled() ? MF_ENABLED : MF_GRAYED;
    if (binding.menu != nullptr) {
      const int count = GetMenuItemCount(menuBar_);
      for (int i = 0; i < count; ++i)
        if (GetSubMenu(menuBar_, i) == binding.menu) EnableMenuItem(menuBar_, static_cast<UINT>(i), MF_BYPOSITION | state);
      DrawMenuBar(window_);
    } else {
      EnableMenuItem(menuBar_, static_cast<UINT>(binding.id), MF_BYCOMMAND | state);
    }
    return;
  }
  if (binding.window == nullptr) return;
  const bool shown = (GetWindowLongPtrW(binding.window, GWL_STYLE) & WS_VISIBLE) != 0;
  if (shown != component.Visible()) ShowWindow(binding.window, component.Visible() ? SW_SHOWNA : SW_HIDE);
  if ((IsWindowEnabled(binding.window) != FALSE) != component.Enabled()) EnableWindow(binding.window, component.Enabled());
}

// Only the chosen tab's sheet is shown, and only while its component is
// visible; the wear map's tab, the window's own, shows none of the form's.
void Win32MainWindow::ShowPages() {
  const PageControl& tabs = layout_.PageControl1;
  const int chosen = TabCtrl_GetCurSel(WindowOf(tabs));
  // What goes is hidden before what comes is shown.
  const bool wearMapShown = wearMap_ != nullptr && chosen == wearMap_->TabIndex();
  if (wearMap_ != nullptr && !wearMapShown) wearMap_->Show(false);
  int index = 0;
  for (Component* component : layout_.Components()) {
    if (component->Kind() != ComponentKind::TabSheet || component->Parent() != &tabs) continue;
    HWND page = WindowOf(*component);
    const bool visible = index++ == chosen && component->Visible();
    if (page != nullptr && (IsWindowVisible(page) != FALSE) != visible) ShowWindow(page, visible ? SW_SHOWNA : SW_HIDE);
  }
  if (wearMapShown) wearMap_->Show(true);
}

void Win32MainWindow::ShowList(const ListView& list, HWND control) {
  const std::vector<ListItem>& items = list.Items();
  const int rows = static_cast<int>(items.size());
  int shown = ListView_GetItemCount(control);
  while (shown > rows) ListView_DeleteItem(control, --shown);
  for (; shown < rows; ++shown) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = shown;
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(control, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  const int columns = static_cast<int>(list.Columns().size());
  for (int row = 0; row < rows; ++row) {
    const ListItem& item = items[static_cast<size_t>(row)];
    for (int column = 0; column < columns; ++column) {
      std::wstring text;
      if (column == 0) text = Widen(item.caption);
      else if (static_cast<size_t>(column) <= item.subItems.size()) text = Widen(item.subItems[column - 1]);
      LVITEMW cell{};
      cell.iSubItem = column;
      cell.pszText = text.data();
      SendMessageW(control, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
    }
  }
  ListView_SetItemState(control, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (list.Selected() >= 0) {
    ListView_SetItemState(control, list.Selected(), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
}

void Win32MainWindow::ShowGrid(const StringGrid& grid, HWND control) {
  HWND header = ListView_GetHeader(control);
  int columns = Header_GetItemCount(header);
  while (columns > grid.ColCount()) ListView_DeleteColumn(control, --columns);
  for (; columns < grid.ColCount(); ++columns) {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = Scale(grid.ColWidth(columns));
    SendMessageW(control, LVM_INSERTCOLUMNW, columns, reinterpret_cast<LPARAM>(&column));
  }
  std::vector<std::vector<std::wstring>>& shownTexts = gridTexts_[&grid];
  int rows = ListView_GetItemCount(control);
  while (rows > grid.RowCount()) ListView_DeleteItem(control, --rows);
  for (; rows < grid.RowCount(); ++rows) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = rows;
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(control, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  shownTexts.resize(static_cast<size_t>(grid.RowCount()));
  for (int row = 0; row < grid.RowCount(); ++row) {
    std::vector<std::wstring>& shownRow = shownTexts[static_cast<size_t>(row)];
    shownRow.resize(static_cast<size_t>(grid.ColCount()));
    for (int column = 0; column < grid.ColCount(); ++column) {
      std::wstring text = Widen(grid.Cell(column, row));
      std::wstring& shownCell = shownRow[static_cast<size_t>(column)];
      if (text == shownCell) continue;
      LVITEMW cell{};
      cell.iSubItem = column;
      cell.pszText = text.data();
      SendMessageW(control, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
      shownCell = std::move(text);
    }
  }
  gridColumns_.at(&grid)->Fit();
}

void Win32MainWindow::ShowGauge(const Gauge& gauge, HWND control) {
  const Colour colour = gauge.ForeColour();
  SendMessageW(control, PBM_SETBARCOLOR, 0, RGB(colour.red, colour.green, colour.blue));
  SendMessageW(control, PBM_SETPOS, gauge.Progress(), 0);
  InvalidateRect(control, nullptr, FALSE);
}

void Win32MainWindow::ShowMemo(const Memo& memo, HWND control) {
  if (control == nullptr) return;
  SetWindowTextW(control, MemoText(memo.Lines()).c_str());
  if (wearMap_ != nullptr && (&memo == &layout_.EraseCountMemo || &memo == &layout_.BadBlockSummaryMemo ||
                              &memo == &layout_.DetailedBadBlockInfoMemo))
    wearMap_->MarkStale();
}

LRESULT CALLBACK Win32MainWindow::MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->HandleMessage(window, message, wParam, lParam);
}

LRESULT Win32MainWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // A button's click, or a menu entry chosen.
      if ((lParam != 0 && HIWORD(wParam) == BN_CLICKED) || (lParam == 0 && HIWORD(wParam) == 0))
        Command(LOWORD(wParam));
      return 0;
    case WM_NOTIFY:
      Notify(*reinterpret_cast<const NMHDR*>(lParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      // A read-only memo keeps the white field of an editable one.
      wchar_t className[16] = {};
      GetClassNameW(reinterpret_cast<HWND>(lParam), className, 16);
      if (lstrcmpiW(className, L"EDIT") != 0) break;
      auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case kFormShowMessage:
      Deliver([this] { handlers_.FormShow(); });
      return 0;
    case kListSelectionMessage:
      DeliverListSelection();
      return 0;
    case kMemosMessage:
      ShowPendingMemos();
      return 0;
    case WM_GETMINMAXINFO: {
      // The layout's size, also on a screen smaller than the window at its
      // DPI (the user can move it to see the rest).
      auto& limits = *reinterpret_cast<MINMAXINFO*>(lParam);
      const RECT frame = FrameFor(dpi_);
      limits.ptMaxTrackSize.x = std::max<LONG>(limits.ptMaxTrackSize.x, frame.right - frame.left);
      limits.ptMaxTrackSize.y = std::max<LONG>(limits.ptMaxTrackSize.y, frame.bottom - frame.top);
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI (or its DPI changed): the system
      // suggests the window's new place and size.
      const auto& suggested = *reinterpret_cast<const RECT*>(lParam);
      ApplyDpi(HIWORD(wParam));
      SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE: {
      bool close = true;
      Deliver([&] { close = handlers_.CloseQuery(); });
      if (close) DestroyWindow(window);
      return 0;
    }
    case WM_DESTROY:
      postTarget_ = nullptr;
      if (liveList_ != nullptr) liveList_->Stop();
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      if (liveList_ != nullptr && liveList_->HandleMessage(message, wParam, lParam)) return 0;
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32MainWindow::FollowDisks(std::function<bool()> mustWait, std::function<void()> rescan, bool watchSystem,
                                  LiveListTiming timing) {
  if (window_ == nullptr) return;
  liveList_.reset();  // its timer has the new one's ID: gone before the new one sets it
  liveList_ = std::make_unique<Win32LiveList>(
      window_, std::move(mustWait), [this, rescan = std::move(rescan)] { Deliver(rescan); }, watchSystem,
      std::move(timing));
}

void Win32MainWindow::DisksChanged() { Win32LiveList::Post(postTarget_.load()); }

void Win32MainWindow::Command(int id) {
  if (id == kSavePicturesCommand) {
    savePictures_ = !savePictures_;
    CheckMenuItem(menuBar_, kSavePicturesCommand, MF_BYCOMMAND | (savePictures_ ? MF_CHECKED : MF_UNCHECKED));
    return;
  }
  if (id == kCaptureCommand) {
    if (capture_) Deliver(capture_);
    return;
  }
  const Component* component = ComponentOf(id);
  if (component == nullptr || !component->Enabled()) return;
  void (FormHandlers::*handler)() = nullptr;
  if (component == &layout_.Button2) handler = &FormHandlers::Button1Click;
  else if (component == &layout_.Button3) handler = &FormHandlers::SaveUartLogButtonClick;
  else if (component == &layout_.ScanDisk1) handler = &FormHandlers::ScanDisk1Click;
  else if (component == &layout_.Save1) handler = &FormHandlers::Save1Click;
  if (handler != nullptr) Deliver([this, handler] { (handlers_.*handler)(); });
  if (afterSave_ && (component == &layout_.Button3 || component == &layout_.Save1)) afterSave_();
}

void Win32MainWindow::Notify(const NMHDR& header) {
  const Component* component = ComponentOf(static_cast<int>(header.idFrom));
  if (component == &layout_.DeviceListView && header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if ((change.uChanged & LVIF_STATE) != 0 && ((change.uOldState ^ change.uNewState) & LVIS_SELECTED) != 0)
      ListSelectionChanged();
  } else if (component == &layout_.PageControl1 && header.code == TCN_SELCHANGE) {
    // The form knows its own pages only; the wear map's is the window's.
    const int chosen = TabCtrl_GetCurSel(header.hwndFrom);
    if (showing_) return;
    if (wearMap_ != nullptr && chosen == wearMap_->TabIndex()) ShowPages();
    else layout_.PageControl1.SetActivePage(chosen);
  }
}

int Win32MainWindow::ShownListRow() const {
  return ListView_GetNextItem(WindowOf(layout_.DeviceListView), -1, LVNI_SELECTED);
}

void Win32MainWindow::ListSelectionChanged() {
  if (showing_ || listDeliveryQueued_) return;
  // Delivered once the click or key that moved the selection has been
  // handled, so a long refresh never runs inside the list's own input code.
  listDeliveryQueued_ = PostMessageW(window_, kListSelectionMessage, 0, 0) != 0;
}

void Win32MainWindow::DeliverListSelection() {
  listDeliveryQueued_ = false;
  // A selection moved while the form handles the last one is picked up when
  // that handler returns: the events of two moves never interleave.
  if (deliveringList_) return;
  ListView& list = layout_.DeviceListView;
  if (!list.Enabled()) {
    Show(list);  // the form did not take it: the list shows the form's selection again
    return;
  }
  deliveringList_ = true;
  for (;;) {
    const int row = ShownListRow();
    const int old = list.Selected();
    if (row == old) break;
    list.SetSelected(row);
    if (old >= 0) Deliver([&] { handlers_.DeviceListViewSelectItem(old, false); });
    // The deselect handler may have emptied or refilled the list.
    if (row >= 0 && list.Selected() == row) Deliver([&] { handlers_.DeviceListViewSelectItem(row, true); });
    if (window_ == nullptr) break;
  }
  deliveringList_ = false;
}

bool Win32MainWindow::Deliver(const std::function<void()>& handler) {
  std::wstring error;
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    error = Widen(e.what());
  } catch (...) {
    error = L"An unexpected error occurred.";
  }
  MessageBoxW(window_, error.c_str(), Widen(layout_.caption).c_str(), MB_OK | MB_ICONERROR);
  return false;
}

}  // namespace ui
