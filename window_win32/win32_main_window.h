#pragma once
// The main window in Win32: one control per component of the form's layout,
// kept in step with its component, and the user's events delivered to the
// form's handlers.
//
//   panel        a container window with a raised edge
//   list view    SysListView32 (report style, whole-row selection)
//   page control SysTabControl32, its tab sheets container windows inside it
//   group box    a container window holding a BS_GROUPBOX button
//   memo         a multi-line EDIT
//   string grid  SysListView32 (report style, no header, grid lines that the
//                user drags to size the columns: Win32GridColumns)
//   gauge        msctls_progress32, drawn as the form library's sample gauge
//   button       BUTTON
//   menu item    the menu bar's popup, or an entry in it
//
// Every control's ID, and every menu entry's command, is ControlIdOf its
// component (window_win32/control_ids.h).
//
// The layout is in pixels at 96 DPI: places, sizes, fonts, the list's
// column widths and the grids' rows are scaled to the DPI of the monitor the
// window is on, and again when the system moves it to another (WM_DPICHANGED).

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "window/form_handlers.h"
#include "window/live_list.h"
#include "window/main_form_layout.h"
#include "window_win32/win32_grid_columns.h"
#include "window_win32/win32_wear_map.h"

namespace ui {

class Win32LiveList;

class Win32MainWindow : public ChangeListener {
public:
  // Builds the window from the layout as it is now (caption and place
  // included), hidden, at the DPI of the monitor it is on (dpi 0) or at the
  // one given. The layout and the handlers must outlive the window.
  Win32MainWindow(MainFormLayout& layout, FormHandlers& handlers, int dpi = 0);
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  // Shows the window; the form's first scan runs once it is on the screen.
  void Show();
  // The top-level window; nullptr once it has been destroyed.
  HWND Handle() const { return window_; }
  const std::string& Caption() const { return layout_.caption; }
  // The DPI the window is laid out for.
  int Dpi() const { return dpi_; }

  // On the user-interface thread: brings the component's control in step
  // with it. A memo's text is set in one go the next time the window
  // processes its messages, however many changes came before; everything
  // else is set at once.
  void ComponentChanged(Component& component) override;

  // The control showing a component (for a group box, its container); nullptr
  // for none and for menu entries.
  HWND WindowOf(const Component& component) const;

  // Sets every pending memo text now.
  void ShowPendingMemos();

  // The list follows the disks that arrive and leave: each announcement (the
  // system's disk broadcasts when watchSystem holds, or DisksChanged) leads
  // to one rescan per burst, run once mustWait is false. Until the window
  // closes; the callbacks must outlive it.
  void FollowDisks(std::function<bool()> mustWait, std::function<void()> rescan, bool watchSystem,
                   LiveListTiming timing = {});
  // A disk arrived or left. Safe from any thread: the announcement is posted
  // to the window.
  void DisksChanged();

  // The "Wear Map" tab, after the form's own: the window's own page, drawn
  // from the erase count and bad block memos.
  Win32WearMap* WearMap() const { return wearMap_.get(); }
  // File > "Save Pictures", the window's own entry: checked, the save pass
  // also draws each drive's pictures (afterSave runs when a save handler
  // returns).
  bool SavePictures() const { return savePictures_; }
  void SetAfterSave(std::function<void()> afterSave) { afterSave_ = std::move(afterSave); }
  // What File > "Capture..." does (the window's own item).
  void SetCapture(std::function<void()> capture) { capture_ = std::move(capture); }

private:
  struct Binding {
    HWND window = nullptr;
    HWND frame = nullptr;  // a group box's frame and caption
    HMENU menu = nullptr;  // a popup of the menu bar
    int id = 0;
  };

  static LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Build();
  void CreateControl(const Component& component, HWND parent, Binding& binding);
  void PlaceTabSheets();
  void FitGridRows();
  // Lays the window out again at dpi: its controls' places, fonts, columns
  // and rows (its own size is the caller's).
  void ApplyDpi(int dpi);
  // A length of the layout at the window's DPI; a place by its edges, so a
  // control that ends where its parent ends still does.
  int Scale(int length) const;
  RECT Place(const Bounds& b) const;
  HWND CreateChild(DWORD exStyle, const wchar_t* className, const std::wstring& text, DWORD style, const RECT& place,
                   HWND parent, int id);
  // The font at the window's DPI.
  HFONT FontFor(const Font& font);
  static void SetRowHeight(HWND list, int height);
  HWND ParentWindow(const Component& component) const;
  const Component* ComponentOf(int id) const;
  void Show(Component& component);
  void ShowCommon(const Component& component, const Binding& binding);
  void ShowList(const ListView& list, HWND control);
  void ShowGrid(const StringGrid& grid, HWND control);
  void ShowGauge(const Gauge& gauge, HWND control);
  void ShowMemo(const Memo& memo, HWND control);
  void ShowPages();
  void Command(int id);
  void Notify(const NMHDR& header);
  void ListSelectionChanged();
  void DeliverListSelection();
  int ShownListRow() const;
  // Runs a handler; an exception that escapes it is shown in a message box
  // and the window goes on.
  bool Deliver(const std::function<void()>& handler);

  MainFormLayout& layout_;
  FormHandlers& handlers_;
  HWND window_ = nullptr;
  HMENU menuBar_ = nullptr;
  int dpi_ = 96;
  std::unordered_map<const Component*, Binding> bindings_;
  std::map<std::pair<std::string, int>, HFONT> fonts_;  // by name and height at the DPI
  HFONT mapFont_ = nullptr;                             // the wear map's, at 96 DPI
  // What each grid's cells show, so a change sets only the cells it touched.
  std::unordered_map<const StringGrid*, std::vector<std::vector<std::wstring>>> gridTexts_;
  // Each grid's column widths, which the user can drag.
  std::unordered_map<const StringGrid*, std::unique_ptr<Win32GridColumns>> gridColumns_;
  std::unordered_set<const Memo*> pendingMemos_;
  std::unique_ptr<Win32WearMap> wearMap_;
  bool savePictures_ = false;
  std::function<void()> afterSave_;
  std::function<void()> capture_;
  bool memosPosted_ = false;
  bool showing_ = false;  // a control is being set from its component
  bool listDeliveryQueued_ = false;
  bool deliveringList_ = false;
  bool shownBefore_ = false;
  std::unique_ptr<Win32LiveList> liveList_;
  // Where DisksChanged posts from other threads; cleared as the window goes.
  std::atomic<HWND> postTarget_{nullptr};
};

}  // namespace ui
