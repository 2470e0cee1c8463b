#pragma once
// A live list's clock and timer stepped by the test: time moves only when
// the test says, and the armed timer fires on the way, at its time.

#include <cstdint>

#include "window/live_list.h"

namespace testsupport {

class SteppedTimer : public ui::LiveListTimer {
public:
  int64_t NowMs() override { return now_; }
  void Arm(int64_t ms) override { dueAt_ = now_ + ms; }
  void Disarm() override { dueAt_ = -1; }

  bool Armed() const { return dueAt_ >= 0; }
  // How long until the armed time; -1 when nothing is armed.
  int64_t Left() const { return dueAt_ < 0 ? -1 : dueAt_ - now_; }
  // Moves the clock on by ms. Each time the armed time is reached on the way
  // the clock stops there and the timer fires (it may arm itself again).
  void Advance(int64_t ms) {
    const int64_t end = now_ + ms;
    while (dueAt_ >= 0 && dueAt_ <= end) {
      now_ = dueAt_;
      dueAt_ = -1;
      Due();
    }
    now_ = end;
  }

private:
  int64_t now_ = 0;
  int64_t dueAt_ = -1;
};

}  // namespace testsupport
