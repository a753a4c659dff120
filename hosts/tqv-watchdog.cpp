#include "hosts/tqv-watchdog.h"

#include "platform/ipc/ipc-records.h"
#include "platform/ipc/ipc-window.h"
#include "sys/sy-clock.h"

namespace {

const char* const kChildren[2] = {kIndexerWindow, kWebServerWindow};

}  // namespace

void Watchdog::start() {
  started_ = true;
  window_->setTimer(kTimerWatchBegin, kWatchBeginMs);
}

void Watchdog::stop() {
  started_ = false;
  window_->killTimer(kTimerWatchStep);
}

bool Watchdog::watching() const { return started_ && window_->timerArmed(kTimerWatchStep); }

bool Watchdog::onTimer(int id) {
  if (id == kTimerWatchBegin) {
    window_->killTimer(id);
    childIndex_ = 0;
    restartCount_ = 0;
    if (!started_) return true;
    seams_.log("TQV child manager start. (mode:1)\n");
    window_->setTimer(kTimerWatchStep, kWatchStepMs);
    return true;
  }
  if (id != kTimerWatchStep) return false;
  window_->killTimer(id);
  if (seams_.windowExists(kChildren[childIndex_]) || restartChild(childIndex_) == 0) {
    childIndex_ = 1 - childIndex_;
    window_->setTimer(kTimerWatchStep, kWatchStepMs);
  }
  return true;
}

int Watchdog::restartChild(int index) {
  const char* name = kChildren[index];
  restartCount_++;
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
  sy_sleep_ms(2000);
  seams_.log("*** before kill process.(C3391) \n");
  seams_.stop(name);
  seams_.start(name);
  errorText_ = std::string("서비스데몬 오류. 재실행 해주세요. [") + name + "]";
  seams_.log(std::string("*** cannot manage for child death.(") + name + ")(C2932)\n");
  return -1;
}
