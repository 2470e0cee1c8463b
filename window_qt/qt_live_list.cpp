#include "window_qt/qt_live_list.h"

namespace ui {

QtLiveList::QtLiveList(std::function<bool()> mustWait, std::function<void()> rescan, int64_t quietMs, QObject* parent)
    : QObject(parent), mustWait_(std::move(mustWait)), rescan_(std::move(rescan)), scheduler_(quietMs) {
  clock_.start();
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
}

void QtLiveList::Notify() {
  scheduler_.Notify(clock_.elapsed());
  timer_.start(static_cast<int>(scheduler_.WaitMs(clock_.elapsed())));
}

void QtLiveList::NotifyFromAnyThread() {
  QMetaObject::invokeMethod(this, [this] { Notify(); }, Qt::QueuedConnection);
}

void QtLiveList::Check() {
  if (scheduler_.TakeDue(clock_.elapsed(), mustWait_())) {
    ++rescans_;
    rescan_();
  }
  // Announcements that came during the rescan, or a busy form: look again.
  if (scheduler_.Pending()) timer_.start(static_cast<int>(scheduler_.WaitMs(clock_.elapsed())));
}

}  // namespace ui
