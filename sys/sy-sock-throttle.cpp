#include "sys/sy-sock-throttle.h"

#include <string.h>

#include "sys/sy-clock.h"

void sy_throttle_init(C_RATE_THROTTLE* t, int rate, int check_interval) {
  memset(t, 0, sizeof *t);
  t->check_interval = check_interval;
  if (rate >= 100) {
    t->bits_per_second = rate;
  } else if (rate > 0) {
    t->pause_factor = rate;
  }
  t->start_ms = sy_clock_ms();
  t->last_ms = t->start_ms;
}

// How long the transfer must rest, in clock milliseconds, to stay within
// its allowance; 0 when it is not ahead.
static int64_t throttle_pause_ms(const C_RATE_THROTTLE* t, int64_t now_ms) {
  double elapsed = (double)(now_ms - t->start_ms) / 1000.0;
  double pause;
  if (t->bits_per_second > 0) {
    double bytes_per_second = (double)t->bits_per_second / 8.0;
    pause = (t->total_bytes - elapsed * bytes_per_second) / bytes_per_second;
  } else {
    pause = (double)t->pause_factor * t->working_seconds - elapsed;
  }
  if (!(pause > 0.0)) return 0;
  if (pause * 1000.0 >= (double)SY_THROTTLE_MAX_PAUSE_MS) return SY_THROTTLE_MAX_PAUSE_MS;
  int64_t ms = (int64_t)(pause * 1000.0);
  return ms < 1 ? 1 : ms;
}

void sy_throttle_account(C_RATE_THROTTLE* t, int64_t n) {
  if (t->bits_per_second <= 0 && t->pause_factor <= 0) return;
  int64_t now = sy_clock_ms();
  t->total_bytes += (double)n;
  t->since_check += n;
  t->working_seconds += (double)(now - t->last_ms) / 1000.0;
  if (t->since_check >= t->check_interval) {
    int64_t pause = throttle_pause_ms(t, now);
    if (pause > 0) sy_sleep_ms(pause);
    t->since_check = 0;
  }
  // Taken after the sleep, so that resting never counts as working time.
  t->last_ms = sy_clock_ms();
}
