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

namespace {

// The window's own clock and timer: the system's tick count, and the
// window's timer kTimerId, whose WM_TIMER the list takes in HandleMessage.
class WindowTimer : public LiveListTimer {
public:
  explicit WindowTimer(HWND window) : window_(window) {}
  int64_t NowMs() override { return static_cast<int64_t>(GetTickCount64()); }
  void Arm(int64_t ms) override {
    if (window_ != nullptr) SetTimer(window_, Win32LiveList::kTimerId, static_cast<UINT>(ms), nullptr);
  }
  void Disarm() override {
    if (window_ != nullptr) KillTimer(window_, Win32LiveList::kTimerId);
  }

private:
  HWND window_;
};

}  // namespace

Win32LiveList::Win32LiveList(HWND window, std::function<bool()> mustWait, std::function<void()> rescan,
                             bool watchSystem, LiveListTiming timing)
    : window_(window),
      mustWait_(std::move(mustWait)),
      rescan_(std::move(rescan)),
      scheduler_(timing.quietMs, timing.busyPollMs),
      timer_(timing.timer ? std::move(timing.timer) : std::make_shared<WindowTimer>(window)) {
  timer_->SetDue([this] { Check(); });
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

Win32LiveList::~Win32LiveList() {
  Stop();
  timer_->SetDue(nullptr);
}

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
  scheduler_.Notify(timer_->NowMs());
  Arm();
}

void Win32LiveList::Stop() {
  stopped_ = true;
  timer_->Disarm();
  if (notification_ != nullptr) UnregisterDeviceNotification(notification_);
  notification_ = nullptr;
}

void Win32LiveList::Check() {
  if (stopped_) return;
  if (scheduler_.TakeDue(timer_->NowMs(), mustWait_())) rescan_();
  // Announcements that came during the rescan, or a busy form: look again.
  Arm();
}

void Win32LiveList::Arm() {
  if (stopped_) return;
  const int64_t wait = scheduler_.WaitMs(timer_->NowMs());
  if (wait >= 0) timer_->Arm(wait);
}

}  // namespace ui
