/*
 * Keeps two child programs running from timers of the launcher's window. start arms the begin
 * timer, whose handler resets the counters and arms the first step; each step kills its own timer,
 * makes its check and arms the next one only if the watch goes on. Both modes share childIndex_,
 * which flips between 0 and 1 after a passed check or a successful restart, and restartCount_,
 * which counts the restarts of both children together.
 */
#include "hosts/tqv-watchdog.h"

#include <time.h>

#include "platform/ipc/ipc-records.h"
#include "platform/ipc/ipc-window.h"
#include "sys/sy-clock.h"

namespace {

const char* const kChildren[2] = {kIndexerWindow, kWebServerWindow};

}  // namespace

void Watchdog::start(int mode) {
  started_ = true;
  mode_ = mode;
  window_->setTimer(kTimerWatchBegin, kWatchBeginMs);
}

void Watchdog::killStepTimers() {
  for (int id : {kTimerWatchStep, kTimerPing, kTimerPongCheck}) window_->killTimer(id);
}

void Watchdog::stop() {
  started_ = false;
  // The begin timer is left armed; when it fires, onTimer finds started_ false and arms nothing.
  killStepTimers();
}

// False also between start and the begin timer, since no step timer is armed yet.
bool Watchdog::watching() const {
  return started_ && (window_->timerArmed(kTimerWatchStep) || window_->timerArmed(kTimerPing) ||
                      window_->timerArmed(kTimerPongCheck));
}

bool Watchdog::onTimer(int id) {
  switch (id) {
    case kTimerWatchBegin:
      window_->killTimer(id);
      childIndex_ = 0;
      restartCount_ = 0;
      if (!started_) return true;
      seams_.log("TQV child manager start. (mode:" + std::to_string(mode_) + ")\n");
      if (mode_ == WATCH_PING) {
        random_.seed((std::mt19937::result_type)time(nullptr));
        window_->setTimer(kTimerPing, kWatchStepMs);
      } else {
        window_->setTimer(kTimerWatchStep, kWatchStepMs);
      }
      return true;
    case kTimerWatchStep:
      window_->killTimer(id);
      // A child is restarted only when its window is missing, and a restart that returns 0 counts
      // like a passed check.
      if (seams_.windowExists(kChildren[childIndex_]) || restartChild(childIndex_) == 0) {
        childIndex_ = 1 - childIndex_;
        window_->setTimer(kTimerWatchStep, kWatchStepMs);
      } else {
        killStepTimers();
      }
      return true;
    case kTimerPing:
      window_->killTimer(id);
      sendPing();
      return true;
    case kTimerPongCheck:
      window_->killTimer(id);
      checkPong();
      return true;
    default:
      return false;
  }
}

void Watchdog::sendPing() {
  // A value that the last answer already holds would pass a child that
  // never answers this ping.
  do pingValue_ = (int32_t)random_();
  while (pingValue_ == pongValue_);
  const char* child = kChildren[childIndex_];
  if (seams_.windowExists(child) && seams_.ping) seams_.ping(child, pingValue_);
  window_->setTimer(kTimerPongCheck, kPongWaitMs);
}

void Watchdog::checkPong() {
  if (pongValue_ != pingValue_ && restartChild(childIndex_) != 0) {
    killStepTimers();
    return;
  }
  childIndex_ = 1 - childIndex_;
  window_->setTimer(kTimerPing, kWatchStepMs);
}

int Watchdog::restartChild(int index) {
  const char* name = kChildren[index];
  restartCount_++;
  // The count is raised first, so the 20th restart still runs here and the 21st takes the path
  // below. That one returns -1 even if the program starts, which makes the caller end the watch.
  if (restartCount_ <= kWatchRestarts) {
    seams_.log("*** before kill process.(C3392) \n");
    seams_.stop(name);
    sy_sleep_ms(1000);
    if (seams_.start(name) == 0) {
      seams_.log(std::string("*** (") + name + ") is alive!!!.(alive count:" +
                 std::to_string(restartCount_) + ")(C2913)\n");
      return 0;
    }
    errorText_ = std::string("cannot excute (") + name + ").(C2293)\n";
    return -1;
  }
  window_->killTimer(kTimerPing);
  window_->killTimer(kTimerPongCheck);
  sy_sleep_ms(2000);
  seams_.log("*** before kill process.(C3391) \n");
  seams_.stop(name);
  seams_.start(name);
  errorText_ = std::string("서비스데몬 오류. 재실행 해주세요. [") + name + "]";
  seams_.log(std::string("*** cannot manage for child death.(") + name + ")(C2932)\n");
  return -1;
}
