// Events of the indexing threads (see indexer/ix-event.h).
#include "indexer/ix-event.h"

#include <chrono>

#include "sys/sy-clock.h"

void IndexEvent::set() {
  {
    std::lock_guard<std::mutex> guard(m_);
    signalled_ = true;
  }
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void IndexEvent::reset() {
  std::lock_guard<std::mutex> guard(m_);
  signalled_ = false;
}

bool IndexEvent::isSet() const {
  std::lock_guard<std::mutex> guard(m_);
  return signalled_;
}

void IndexEvent::wait() {
  sy_clock_observe_sleep(INT64_MAX);
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [this] { return signalled_; });
  if (!manual_) signalled_ = false;
}

bool IndexEvent::waitFor(int64_t ms) {
  if (ms < 0) ms = 0;
  sy_clock_observe_sleep(ms * 1000);
  // The limit is measured on the project clock, so a compressed clock
  // shortens it; a spurious wake re-waits for what is left.
  int64_t end = sy_clock_ms() + ms;
  std::unique_lock<std::mutex> lock(m_);
  while (!signalled_) {
    int64_t left = end - sy_clock_ms();
    if (left <= 0) return false;
    cv_.wait_for(lock, std::chrono::microseconds(sy_clock_real_us(left)));
  }
  if (!manual_) signalled_ = false;
  return true;
}
