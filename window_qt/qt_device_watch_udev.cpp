// The device watch on Linux: a udev monitor of block disks, read when its
// socket has data.
#include <libudev.h>

#include <QSocketNotifier>
#include <cstring>

#include "foundation/trace.h"
#include "window_qt/qt_live_list.h"

namespace ui {

struct QtDeviceWatch::Monitor {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  QSocketNotifier* notifier = nullptr;
};

QtDeviceWatch::QtDeviceWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)), monitor_(new Monitor) {
  monitor_->context = udev_new();
  if (monitor_->context) monitor_->monitor = udev_monitor_new_from_netlink(monitor_->context, "udev");
  if (!monitor_->monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor_->monitor, "block", "disk") < 0 ||
      udev_monitor_enable_receiving(monitor_->monitor) < 0) {
    TracePrint("######### - no udev monitor: the device list changes only with ScanDisk\n");
    return;
  }
  watching_ = true;
  monitor_->notifier = new QSocketNotifier(udev_monitor_get_fd(monitor_->monitor), QSocketNotifier::Read, this);
  connect(monitor_->notifier, &QSocketNotifier::activated, this, [this] {
    // The socket does not block: take what is there, a bounded number at a time.
    bool arrivedOrLeft = false;
    for (int i = 0; i < 256; ++i) {
      udev_device* device = udev_monitor_receive_device(monitor_->monitor);
      if (!device) break;
      const char* action = udev_device_get_action(device);
      if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) arrivedOrLeft = true;
      udev_device_unref(device);
    }
    if (arrivedOrLeft) changed_();
  });
}

QtDeviceWatch::~QtDeviceWatch() {
  if (monitor_->monitor) udev_monitor_unref(monitor_->monitor);
  if (monitor_->context) udev_unref(monitor_->context);
  delete monitor_;
}

}  // namespace ui
