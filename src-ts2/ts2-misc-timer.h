// The time-out of a search's long loops: a loop that began with its search
// at a start time tests, every SRCH_TIMER_STEPS steps, whether more seconds
// than RETRIEVAL_TIME_OUT (read once at the start; 0 or less: no limit)
// have passed since. Checking only every few steps keeps the clock out of
// the inner loop; the first step is checked too, so a search that is over
// its time already does not start one more walk.
//
// The timer is a plain value owned by the loop; it takes no lock and
// allocates nothing. Once expired it stays expired.
#ifndef SRC_TS2_TS2_MISC_TIMER_H
#define SRC_TS2_TS2_MISC_TIMER_H

#include <stdint.h>
#include <time.h>

#define SRCH_TIMER_STEPS 32

struct T_SEARCH_TIMER {
  time_t started;
  int32_t limit;    // seconds; 0 or less: none
  int32_t steps;    // steps taken
  int32_t expired;  // 1 once the limit was passed
};

// started 0 is now.
void srch_timer_start(T_SEARCH_TIMER* t, time_t started);
// Counts one step: 1 when the limit has passed (tested at every
// SRCH_TIMER_STEPS-th step, the first included), else 0.
int srch_timer_step(T_SEARCH_TIMER* t);
// Writes the WARNING line of a loop cut short: what stopped, after how
// many of how many steps.
void srch_timer_log_cut(const T_SEARCH_TIMER* t, const char* what, int done, int total);

#endif
