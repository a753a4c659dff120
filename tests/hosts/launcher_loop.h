// Running a launcher's window loop in a test for a span of the clock.
//
// Invariants: the loop ends after ms (on the test's own timer, whose id no
// launcher timer uses), every other timer reaching the launcher in the
// meantime; afterwards the window's timer handler is the launcher's alone
// again, as the fixtures set it.
#pragma once

#include <stdint.h>

#include <memory>

#include "hosts/tqv-launcher.h"

inline void runLauncherFor(IpcWindow& window, const std::unique_ptr<Launcher>& launcher, int64_t ms) {
  constexpr int kEndOfSpan = 123456;
  window.setTimer(kEndOfSpan, ms);
  window.setTimerHandler([&launcher, &window](int id) {
    if (id == kEndOfSpan) return window.endLoop(0);
    launcher->onTimer(id);
  });
  window.run();
  window.setTimerHandler([&launcher](int id) { launcher->onTimer(id); });
}
