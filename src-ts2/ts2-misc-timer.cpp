/*
 * Keeps a loop's deadline in a struct the caller owns: starting fills it, stepping counts and now
 * and then reads the clock, and the log call only prints the progress its caller passes in.
 */
#include "src-ts2/ts2-misc-timer.h"

#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"

void srch_timer_start(T_SEARCH_TIMER* t, time_t started) {
  t->started = started != 0 ? started : time(nullptr);
  t->limit = conf_live(ts_conf()->retrieval_time_out);
  t->steps = 0;
  t->expired = 0;
}

int srch_timer_step(T_SEARCH_TIMER* t) {
  if (t->expired) return 1;
  int32_t n = t->steps++;
  if (t->limit <= 0 || n % SRCH_TIMER_STEPS != 0) return 0;
  // With a limit of 10, exactly 10 seconds still passes.
  if (difftime(time(nullptr), t->started) > (double)t->limit) t->expired = 1;
  return t->expired;
}

void srch_timer_log_cut(const T_SEARCH_TIMER* t, const char* what, int done, int total) {
  write_log_line_tagged(LOG_WARNING, "Warning: %s cut short by RETRIEVAL_TIME_OUT (%d s) after %d of %d.\n", what,
                        (int)t->limit, done, total);
}
