// The one clock and sleeper of the engine files.
//
// Every timed wait (stalled reads, lock back-offs, thread joins, idle
// periods, time-outs) measures time with sy_clock_ms() and sleeps with
// sy_sleep_ms(), never with the system calls directly. Tests compress time
// with sy_clock_set_speed(): at speed F a sleep of n ms really lasts n / F ms
// and the clock runs F times faster, so code that waits "until 5 s have
// passed" still sees 5 s go by, only sooner. Speed 1 is real time.
#ifndef SYS_SY_CLOCK_H
#define SYS_SY_CLOCK_H

#include <stdint.h>

// Milliseconds on a monotonic clock, scaled by the current speed. Only
// differences mean anything.
int64_t sy_clock_ms(void);

// Microseconds on the same clock.
int64_t sy_clock_us(void);

// Sleeps n milliseconds (n / speed of real time); n <= 0 only yields.
void sy_sleep_ms(int64_t n);

// Sleeps n microseconds (n / speed of real time).
void sy_sleep_us(int64_t n);

// The real duration, in microseconds, of a wait of n clock milliseconds at
// the current speed: for condition-variable and poll time-outs.
int64_t sy_clock_real_us(int64_t n_ms);

// Sets the speed (1 .. 1000000); returns the previous one. Changing the speed
// keeps sy_clock_ms() monotonic.
int sy_clock_set_speed(int speed);
int sy_clock_speed(void);
// Test seam: called on the sleeping thread, before it sleeps, with the
// clock microseconds of every sleep of n > 0 (a yield is not a sleep) and of
// every wait for a wake-up (sys/sy-wake.h; INT64_MAX for a wait without
// limit), so that a test can count how a waiter waits. Null (the default)
// for none.
typedef void (*sy_sleep_observer)(int64_t us);
void sy_clock_set_sleep_observer(sy_sleep_observer observer);
// Calls the observer, when one is set, with us.
void sy_clock_observe_sleep(int64_t us);

#ifdef __cplusplus
// Test helper: compresses time for the lifetime of the object.
class SyClockSpeedScope {
 public:
  explicit SyClockSpeedScope(int speed) : previous_(sy_clock_set_speed(speed)) {}
  ~SyClockSpeedScope() { sy_clock_set_speed(previous_); }
  SyClockSpeedScope(const SyClockSpeedScope&) = delete;
  SyClockSpeedScope& operator=(const SyClockSpeedScope&) = delete;

 private:
  int previous_;
};
#endif

#endif
