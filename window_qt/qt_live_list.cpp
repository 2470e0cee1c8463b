#include "window_qt/qt_live_list.h"

#include <QElapsedTimer>
#include <QTimer>

namespace ui {

namespace {

// The window's own clock and timer: the monotonic clock, and a single-shot
// timer of the event loop.
class EventLoopTimer : public LiveListTimer {
public:
  EventLoopTimer() {
    clock_.start();
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Due(); });
  }
  int64_t NowMs() override { return clock_.elapsed(); }
  void Arm(int64_t ms) override { timer_.start(static_cast<int>(ms)); }
  void Disarm() override { timer_.stop(); }

private:
  QElapsedTimer clock_;
  QTimer timer_;
};

}  // namespace

QtLiveList::QtLiveList(std::function<bool()> mustWait, std::function<void()> rescan, LiveListTiming timing,
                       QObject* parent)
    : QObject(parent),
      mustWait_(std::move(mustWait)),
      rescan_(std::move(rescan)),
      scheduler_(timing.quietMs, timing.busyPollMs),
      timer_(timing.timer ? std::move(timing.timer) : std::make_shared<EventLoopTimer>()) {
  timer_->SetDue([this] { Check(); });
}

QtLiveList::~QtLiveList() {
  timer_->Disarm();
  timer_->SetDue(nullptr);
}

void QtLiveList::Notify() {
  ++notifications_;
  scheduler_.Notify(timer_->NowMs());
  timer_->Arm(scheduler_.WaitMs(timer_->NowMs()));
}

void QtLiveList::NotifyFromAnyThread() {
  QMetaObject::invokeMethod(this, [this] { Notify(); }, Qt::QueuedConnection);
}

void QtLiveList::Check() {
  if (scheduler_.TakeDue(timer_->NowMs(), mustWait_())) {
    ++rescans_;
    rescan_();
  }
  // Announcements that came during the rescan, or a busy form: look again.
  if (scheduler_.Pending()) timer_->Arm(scheduler_.WaitMs(timer_->NowMs()));
}

}  // namespace ui
