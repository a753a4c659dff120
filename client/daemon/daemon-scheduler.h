// The scheduler "S0": runs the statement texts of the configuration's
// schedule entries at their times, through the in-process statement runner,
// traces each run, keeps the entries' counters (through the kernel, under
// the schedule table's lock) and applies their exception rules.
//
// Times: local time from sy_local_time_parts (sys/sy-date.h: a test sets
// its base), and the scheduler's calendar seconds, 64-bit, in which every
// month has 31 days and every year 372: monotonic in the date, so a change
// of month adds the missing days at once. A time of day is matched against
// the span between two checks, so a late pass still runs each crossed time
// once.
#ifndef CLIENT_DAEMON_DAEMON_SCHEDULER_H
#define CLIENT_DAEMON_DAEMON_SCHEDULER_H

#include <stdint.h>

#include <string>

#include "client/hwzm.h"
#include "src-ts/hwzl.h"

struct SchedTime {
  int weekday = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

int64_t sched_calendar_seconds(const SchedTime& t);
// Whether entry time hour:minute lies in (previous, current], the day's
// turn between them allowed for.
bool sched_time_crossed(const SchedTime& previous, const SchedTime& current, int hour, int minute);
// Whether now lies in the window start..end (both ends in); never when the
// start hour is -1; over midnight when start >= end.
bool sched_in_window(int start_hour, int start_minute, int end_hour, int end_minute, const SchedTime& now);
// "%d %d:%02d:%02d", "%d:%02d:%02d" or "%d:%02d" of the seconds between.
std::string sched_elapsed_text(const SchedTime& start, const SchedTime& end);
// Whether the entry is due in a pass between the checks previous and
// current (same_minute: they are in one minute) at now.
bool sched_due(const T_SCHED_INFO& e, const SchedTime& previous, const SchedTime& current, bool same_minute,
               const SchedTime& now);
// The trace line of one run (without the newline).
std::string sched_trace_line(const char* status, int number, const T_SCHED_INFO& e, const SchedTime& start,
                             const SchedTime& end, const char* message);

// What the scheduler calls; tests replace them.
struct DaemonSchedulerCalls {
  void (*local_time)(SchedTime* out);
  // As daemon_sleep_ms: 1 when the daemon stops.
  int (*sleep_ms)(int ms, int* elapsed);
  int (*run_text)(char* err, const char* tag, char* volume, const char* text, VRXC_QUERY_CALLBACK callback,
                  void* user);
  void (*trace)(const char* line);       // timed trace lines
  void (*trace_output)(const char* text);  // a statement's output
  int64_t (*clock_ms)(void);
};
void daemon_set_scheduler_calls(const DaemonSchedulerCalls* calls);  // null: the daemon's own
const DaemonSchedulerCalls* daemon_default_scheduler_calls(void);

struct T_DAEMON_THREAD;
// The loop; returns when the sleep reports the stop.
void daemon_scheduler_run(T_DAEMON_THREAD* head);

#endif
