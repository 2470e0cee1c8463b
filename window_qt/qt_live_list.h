#pragma once
// The live device list in the Qt window: announcements of disks that arrive
// or leave (from the udev monitor, the simulated machine's timeline, or raised
// by a test) lead to one rescan per burst, run from the event loop once the
// form is no longer busy.

#include <QObject>
#include <functional>
#include <memory>

#include "window/live_list.h"

namespace ui {

class QtLiveList : public QObject {
  Q_OBJECT

public:
  // mustWait: true while a scan has to wait (a refresh or save pass runs);
  // rescan: the scan itself. Without a timer of its own the list waits with
  // the event loop's timers and the monotonic clock.
  QtLiveList(std::function<bool()> mustWait, std::function<void()> rescan, LiveListTiming timing = {},
             QObject* parent = nullptr);
  ~QtLiveList() override;

  // A disk arrived or left.
  void Notify();
  // The same, announced from any thread (the simulated machine's player):
  // Notify runs on the list's own thread, from its event loop.
  void NotifyFromAnyThread();
  int Rescans() const { return rescans_; }
  // The announcements that have reached the list.
  int Notifications() const { return notifications_; }

private:
  void Check();

  std::function<bool()> mustWait_;
  std::function<void()> rescan_;
  LiveListScheduler scheduler_;
  std::shared_ptr<LiveListTimer> timer_;
  int rescans_ = 0;
  int notifications_ = 0;
};

// Listens to the system's announcements of block disks added or removed
// (udev on Linux) and calls changed for each; does nothing where there is no
// such monitor.
class QtDeviceWatch : public QObject {
  Q_OBJECT

public:
  explicit QtDeviceWatch(std::function<void()> changed, QObject* parent = nullptr);
  ~QtDeviceWatch() override;
  bool Watching() const { return watching_; }

private:
  struct Monitor;
  std::function<void()> changed_;
  Monitor* monitor_ = nullptr;
  bool watching_ = false;
};

}  // namespace ui
