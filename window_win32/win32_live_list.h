#pragma once
// The live device list in the Win32 window: the system's broadcasts of disk
// interfaces that arrive or leave (WM_DEVICECHANGE), and announcements posted
// from any thread, lead to one rescan per burst, run from the window's timer
// once the form is no longer busy.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "window/live_list.h"

namespace ui {

// True for a WM_DEVICECHANGE whose event is an arrival or a completed
// removal of a disk interface. Everything in the broadcast is untrusted: its
// size and device type are checked before anything else in it is read, and a
// broadcast too short for what it claims to be leaves a trace line.
bool IsDiskArrivalOrRemoval(WPARAM event, LPARAM broadcast);

class Win32LiveList {
public:
  // Posted to the window by Post(): a disk arrived or left.
  static constexpr UINT kDisksChangedMessage = WM_APP + 16;
  // The window's timer that asks whether the rescan is due (when the list
  // waits with the window's own timer).
  static constexpr UINT_PTR kTimerId = 0x4C4C;

  // mustWait: true while a scan has to wait (a refresh or save pass runs);
  // rescan: the scan itself. With watchSystem the window registers for the
  // system's disk interface broadcasts until Stop. Without a timer of its
  // own the list waits with the window's timer and the system's tick count.
  Win32LiveList(HWND window, std::function<bool()> mustWait, std::function<void()> rescan, bool watchSystem,
                LiveListTiming timing = {});
  ~Win32LiveList();
  Win32LiveList(const Win32LiveList&) = delete;
  Win32LiveList& operator=(const Win32LiveList&) = delete;

  // From any thread: posts the announcement to the window.
  static void Post(HWND window);
  // On the window's thread: true when the message was the live list's own
  // (its timer, its announcement). A WM_DEVICECHANGE is read but not taken:
  // the window answers it as it would without the list.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // A disk arrived or left.
  void Notify();
  // No more broadcasts and no more rescans (the window is going).
  void Stop();
  // The system's broadcasts reach the window.
  bool Watching() const { return notification_ != nullptr; }

private:
  void Check();
  void Arm();

  HWND window_;
  std::function<bool()> mustWait_;
  std::function<void()> rescan_;
  LiveListScheduler scheduler_;
  std::shared_ptr<LiveListTimer> timer_;
  HDEVNOTIFY notification_ = nullptr;
  bool stopped_ = false;
};

}  // namespace ui
