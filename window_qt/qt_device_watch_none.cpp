// The device watch where the system offers no monitor velmar can use.
#include "window_qt/qt_live_list.h"

namespace ui {

struct QtDeviceWatch::Monitor {};

QtDeviceWatch::QtDeviceWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)), monitor_(new Monitor) {}

QtDeviceWatch::~QtDeviceWatch() { delete monitor_; }

}  // namespace ui
