/*
 * Keeps one scaled monotonic clock and the sleeps that go with it. Clock readings and speed
 * changes share a mutex, so a reader sees both bases and the speed from the same moment. Sleeps
 * and wait conversions need only the speed and load it atomically without the mutex.
 */
#include "sys/sy-clock.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The scaled clock is base_scaled + (real - base_real) * speed; rebasing on
// every speed change keeps it monotonic.
std::mutex g_clock_mutex;
std::atomic<int> g_speed{1};
int64_t g_base_real_us = 0;
int64_t g_base_scaled_us = 0;
std::atomic<sy_sleep_observer> g_sleep_observer{nullptr};

int64_t real_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

int64_t sy_clock_us(void) {
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  int64_t now = real_us();
  return g_base_scaled_us + (now - g_base_real_us) * g_speed.load(std::memory_order_relaxed);
}

int64_t sy_clock_ms(void) { return sy_clock_us() / 1000; }

int sy_clock_set_speed(int speed) {
  if (speed < 1) speed = 1;
  if (speed > 1000000) speed = 1000000;
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  int64_t now = real_us();
  int previous = g_speed.load(std::memory_order_relaxed);
  // Time elapsed so far is banked at the old speed before the new one is stored. Going from 1 to
  // 10 after 2 real seconds banks 2 s; one real second later the clock reads 12 s.
  g_base_scaled_us += (now - g_base_real_us) * previous;
  g_base_real_us = now;
  g_speed.store(speed, std::memory_order_relaxed);
  return previous;
}

int sy_clock_speed(void) { return g_speed.load(std::memory_order_relaxed); }

int64_t sy_clock_real_us(int64_t n_ms) {
  if (n_ms <= 0) return 0;
  return n_ms * 1000 / g_speed.load(std::memory_order_relaxed);
}

void sy_clock_set_sleep_observer(sy_sleep_observer observer) {
  g_sleep_observer.store(observer, std::memory_order_release);
}

void sy_clock_observe_sleep(int64_t us) {
  sy_sleep_observer observer = g_sleep_observer.load(std::memory_order_acquire);
  if (observer) observer(us);
}

void sy_sleep_us(int64_t n) {
  if (n > 0) sy_clock_observe_sleep(n);
  int64_t real = n > 0 ? n / g_speed.load(std::memory_order_relaxed) : 0;
  // Integer division can leave nothing to sleep: 500 us at speed 1000 gives 0, so the thread
  // yields, though the observer was already told 500.
  if (real <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(real));
}

void sy_sleep_ms(int64_t n) { sy_sleep_us(n * 1000); }
