#include "window_win32/win32_live_list.h"

// <initguid.h> first, so the disk interface class GUID is defined here.
#include <initguid.h>
#include <dbt.h>
#include <winioctl.h>
#include <ntddstor.h>

#include <cstddef>

#include "foundation/trace.h"

namespace ui {

bool IsDiskArrivalOrRemoval(WPARAM event, LPARAM broadcast) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return false;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(broadcast);
  if (header == nullptr) {
    TracePrint("######### - a device broadcast without its data: ignored\n");
    return false;
  }
  // The size says how much may be read; nothing past the header is read
  // before it has been checked.
  const DWORD size = header->dbch_size;
  if (size < sizeof(DEV_BROADCAST_HDR)) {
    TracePrint("######### - a device broadcast of %lu bytes, shorter than its header: ignored\n",
               static_cast<unsigned long>(size));
    return false;
  }
  if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return false;  // a volume, a port, a handle
  if (size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
    TracePrint("######### - a device interface broadcast of %lu bytes has no room for its class: ignored\n",
               static_cast<unsigned long>(size));
    return false;
  }
  const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(broadcast);
  return IsEqualGUID(device->dbcc_classguid, GUID_DEVINTERFACE_DISK) != FALSE;
}

Win32LiveList::Win32LiveList(HWND window, std::function<bool()> mustWait, std::function<void()> rescan,
                             bool watchSystem, int64_t quietMs)
    : window_(window), mustWait_(std::move(mustWait)), rescan_(std::move(rescan)), scheduler_(quietMs) {
  if (!watchSystem) return;
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_DISK;
  notification_ = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (notification_ == nullptr) {
    TracePrint("######### - no disk broadcasts (error %lu): the device list changes only with ScanDisk\n",
               static_cast<unsigned long>(GetLastError()));
  }
}

Win32LiveList::~Win32LiveList() { Stop(); }

void Win32LiveList::Post(HWND window) {
  if (window != nullptr) PostMessageW(window, kDisksChangedMessage, 0, 0);
}

bool Win32LiveList::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DEVICECHANGE:
      if (IsDiskArrivalOrRemoval(wParam, lParam)) Notify();
      return false;
    case WM_TIMER:
      if (wParam != kTimerId) return false;
      // The timer repeats: it is set again only while something is pending.
      KillTimer(window_, kTimerId);
      Check();
      return true;
    case kDisksChangedMessage:
      Notify();
      return true;
    default:
      return false;
  }
}

void Win32LiveList::Notify() {
  if (stopped_) return;
  scheduler_.Notify(static_cast<int64_t>(GetTickCount64()));
  Arm();
}

void Win32LiveList::Stop() {
  stopped_ = true;
  if (window_ != nullptr) KillTimer(window_, kTimerId);
  if (notification_ != nullptr) UnregisterDeviceNotification(notification_);
  notification_ = nullptr;
}

void Win32LiveList::Check() {
  if (stopped_) return;
  if (scheduler_.TakeDue(static_cast<int64_t>(GetTickCount64()), mustWait_())) rescan_();
  // Announcements that came during the rescan, or a busy form: look again.
  Arm();
}

void Win32LiveList::Arm() {
  if (stopped_) return;
  const int64_t wait = scheduler_.WaitMs(static_cast<int64_t>(GetTickCount64()));
  if (wait >= 0) SetTimer(window_, kTimerId, static_cast<UINT>(wait), nullptr);
}

}  // namespace ui
