/*
 * Runs configured statements at startup, at times of day or after a period, on one thread.
 * daemon_scheduler_run runs the startup entries once, then alternates a sleep with a pass of
 * run_due, which asks sched_due about each remaining entry and hands the due ones to run_entry.
 * The Scheduler object carries the last two checks between passes, and the time-of-day tests
 * depend on run_due moving them forward before any entry is judged. The sched_ functions work only
 * on their arguments, apart from text helpers, so they can be tested without the loop.
 */
#include "client/daemon/daemon-scheduler.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <atomic>

#include "client/api/vrxc-query.h"
#include "client/daemon/daemon-limits.h"
#include "client/daemon/daemon-object.h"
#include "client/statements/exec/vrx-exec-show.h"
#include "client/statements/run/vrx-interpreter.h"
#include "sys/sy-clock.h"
#include "sys/sy-date.h"
#include "sys/sy-file.h"

namespace {

constexpr int64_t kMonthS = 2678400;  // 31 days
constexpr int64_t kYearS = 32140800;  // 12 such months
constexpr int kDayMinutes = 1440;
constexpr int kPeriodCapS = 60;
constexpr int kShortWaitMs = 200;
constexpr int kMessageShown = 256;

void local_time_now(SchedTime* t) {
  sy_local_time_parts(&t->weekday, &t->year, &t->month, &t->day, &t->hour, &t->minute, &t->second);
}
// The text goes in as an argument, so a percent sign in a statement or message is not taken as a
// format.
void trace_timed(const char* line) { ts_time_trace("%s", line); }
void trace_plain(const char* text) { ts_trace("%s", text); }
// Advances in steps of 1000, so the length of a pass measured with it is a multiple of 1000 ms.
int64_t wall_ms() { return static_cast<int64_t>(sy_time_now()) * 1000; }

const DaemonSchedulerCalls default_calls = {local_time_now, daemon_sleep_ms, vrxc_query_local,
                                            trace_timed,    trace_plain,     wall_ms};
std::atomic<const DaemonSchedulerCalls*> calls{&default_calls};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Only differences between two results matter. The leap days counted from y - 1 are those of
// earlier years; the current year's own is added below, from March on. A month outside 1 to 12
// counts as January.
int64_t day_number(int y, int m, int d) {
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int64_t n = static_cast<int64_t>(y) * 365 + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 +
              before[(m >= 1 && m <= 12) ? m - 1 : 0] + d;
  if (leap(y) && m >= 3) n++;
  return n;
}

std::string printed_time(const SchedTime& t) {
  char b[64];
  snprintf(b, sizeof b, "%4d%02d%02d:%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return b;
}

std::string shortened(const std::string& text, size_t n) {
  std::string out(n + 1, '\0');
  sy_shorten_name(out.data(), n + 1, text.c_str());
  out.resize(strlen(out.c_str()));
  return out;
}

bool same_minute_of(const SchedTime& a, const SchedTime& b) {
  return a.weekday == b.weekday && a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute;
}

// Passes the text on without its length, so output has to be a terminated string.
void trace_output(const char*, const char*, const char* output, int length, int*, void*) {
  if (length > 0) calls.load()->trace_output(output);
}

struct Scheduler {
  T_DAEMON_THREAD* head;
  const DaemonSchedulerCalls* c;
  SchedTime previous, current;

  SchedTime now() const {
    SchedTime t;
    c->local_time(&t);
    return t;
  }

  void line(const std::string& text) { c->trace(text.c_str()); }

  // One entry: 1 when it was off.
  int run_entry(char* volume, int number) {
    T_SCHED_INFO e;
    if (ts_sys_conf_get_schedule_info(number, &e) < 0) return 1;
    char msg[SY_MSG_SIZE] = "";
    SchedTime start = now();
    if (e.status != 0) {
      ts_sys_conf_record_schedule_run(number, 0, 0, 1, -1);
      line(sched_trace_line("OFF", number, e, start, now(), msg) + "\n");
      return 1;
    }
    int rc = c->run_text(msg, "", volume, e.statement, trace_output, nullptr);
    // Only a negative result is recorded here; a positive one is traced as END and is not a
    // failure.
    if (rc < 0) ts_sys_conf_record_schedule_run(number, 0, 1, 0, -1);
    const char* status = rc == 0 ? "OK" : rc < 0 ? "FAILED" : "END";
    line(sched_trace_line(status, number, e, start, now(), msg) + "\n");
    for (int i = 0; i < e.exception_count; i++) {
      const char* condition = e.exception_conditions[i] ? e.exception_conditions[i] : "";
      const char* action = e.exception_actions[i] ? e.exception_actions[i] : "";
      // A condition fires on a case-sensitive match anywhere in the message, or as the word OK or
      // FAILED, in any case, against the result. An empty condition is found in every message, so
      // it fires each time. rc stays the statement's own result throughout the loop.
      bool fires = strstr(msg, condition) != nullptr || (rc == 0 && strcasecmp(condition, "OK") == 0) ||
                   (rc < 0 && strcasecmp(condition, "FAILED") == 0);
      if (!fires) continue;
      int ar = c->run_text(msg, "", volume, action, trace_output, nullptr);
      std::string text = "EXCEPTION (" + shortened(condition, DAEMON_TRACE_NAME_MAX) + ", " +
                         shortened(vrx_schedule_action_text(action), DAEMON_TRACE_NAME_MAX) +
                         "): " + std::to_string(ar) + " " + (ar != 0 ? shortened(msg, kMessageShown) : "") + "\n";
      line(text);
    }
    return 0;
  }

  void run_startup() {
    // One buffer serves the whole pass, so whatever a statement leaves in it is what the next
    // entry starts with.
    char volume[VRX_VOLUME_BUFFER_SIZE] = "";
    for (int i = 0, n = ts_sys_conf_get_schedule_count(); i < n; i++) {
      T_SCHED_INFO e;
      if (ts_sys_conf_get_schedule_info(i, &e) < 0 || e.kind != 1) continue;
      ts_sys_conf_record_schedule_run(i, 1, 0, 0, -1);
      run_entry(volume, i);
    }
  }

  void run_due() {
    char volume[VRX_VOLUME_BUFFER_SIZE] = "";
    SchedTime t = now();
    int64_t seconds = sched_calendar_seconds(t);
    // The clock went back. With current set to t, the shift below makes both checks equal, or same
    // is true, so no time of day fires in this pass.
    if (seconds < sched_calendar_seconds(current)) {
      current = t;
      line("time adjusted.\n");
    }
    // Compares with previous, not current. After checks at 10:00:50 and 10:01:05, one at 10:01:20
    // still shifts, giving an empty span from 10:01 to 10:01; the next in that minute is the same
    // and changes nothing. So 10:01 fires once.
    bool same = same_minute_of(previous, t);
    if (!same) {
      previous = current;
      current = t;
    }
    for (int i = 0, n = ts_sys_conf_get_schedule_count(); i < n; i++) {
      T_SCHED_INFO e;
      if (ts_sys_conf_get_schedule_info(i, &e) < 0 || e.kind == 1) continue;
      // The clock is read again for each entry, because statements run earlier in the pass may
      // have taken long.
      if (!sched_due(e, previous, current, same, now())) continue;
      ts_sys_conf_record_schedule_run(i, 1, 0, 0, -1);
      run_entry(volume, i);
      // The end of the run, less one second, is recorded in the calendar seconds that sched_due
      // compares with last_run.
      ts_sys_conf_record_schedule_run(i, 0, 0, 0, sched_calendar_seconds(now()) - 1);
    }
  }

  int period() const {
    int p = ts_sys_conf_get_schedule_period();
    // With entries present the wait is cut to a minute, the resolution of the times of day.
    if (ts_sys_conf_get_schedule_count() > 0 && p > kPeriodCapS) p = kPeriodCapS;
    return p;
  }
};

}  // namespace

// Not for measuring real time: from day 30 of month 4, 23:59:50, to day 1 of month 5, 00:00:00, it
// gives 86410 where 10 s passed. sched_elapsed_text uses day_number instead.
int64_t sched_calendar_seconds(const SchedTime& t) {
  return (static_cast<int64_t>(t.year) - 1970) * kYearS + (static_cast<int64_t>(t.month) - 1) * kMonthS +
         (static_cast<int64_t>(t.day) - 1) * 86400 + static_cast<int64_t>(t.hour) * 3600 + t.minute * 60 +
         t.second;
}

bool sched_time_crossed(const SchedTime& previous, const SchedTime& current, int hour, int minute) {
  int p = previous.hour * 60 + previous.minute;
  int c = current.hour * 60 + current.minute;
  int t = hour * 60 + minute;
  // Midnight lies between the checks. From 23:58 to 00:03 with an entry at 00:01: p is 1438, t
  // becomes 1441 and c 1443, so it is crossed.
  if (p > c) {
    if (t < p) t += kDayMinutes;
    c += kDayMinutes;
  }
  return p < t && t <= c;
}

bool sched_in_window(int start_hour, int start_minute, int end_hour, int end_minute, const SchedTime& now) {
  if (start_hour == -1) return false;
  int s = start_hour * 60 + start_minute, e = end_hour * 60 + end_minute, n = now.hour * 60 + now.minute;
  if (s < e) return s <= n && n <= e;
  // For 22:00 to 06:00, 23:00 passes the first test and 05:00 the second, while 12:00 fails both.
  // Equal start and end cover the whole day.
  return n >= s || n <= e;
}

std::string sched_elapsed_text(const SchedTime& a, const SchedTime& b) {
  int64_t seconds = (day_number(b.year, b.month, b.day) - day_number(a.year, a.month, a.day)) * 86400 +
                    (b.hour * 3600 + b.minute * 60 + b.second) - (a.hour * 3600 + a.minute * 60 + a.second);
  // A clock set back during a run shows as 0:00. Otherwise 65 s gives 1:05 and 90061 s gives 1
  // 1:01:01.
  if (seconds < 0) seconds = 0;
  int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60, s = seconds % 60;
  char out[64];
  if (days > 0) {
    snprintf(out, sizeof out, "%lld %lld:%02lld:%02lld", (long long)days, (long long)hours, (long long)minutes,
             (long long)s);
  } else if (hours > 0) {
    snprintf(out, sizeof out, "%lld:%02lld:%02lld", (long long)hours, (long long)minutes, (long long)s);
  } else {
    snprintf(out, sizeof out, "%lld:%02lld", (long long)minutes, (long long)s);
  }
  return out;
}

bool sched_due(const T_SCHED_INFO& e, const SchedTime& previous, const SchedTime& current, bool same_minute,
               const SchedTime& now) {
  // The first of day, weekday, hour and period that is not -1 decides alone. For the first two,
  // both checks must fall on the named day.
  if (e.day != -1) {
    return !same_minute && previous.day == e.day && current.day == e.day &&
           sched_time_crossed(previous, current, e.hour, e.minute);
  }
  if (e.weekday != -1) {
    return !same_minute && previous.weekday == e.weekday && current.weekday == e.weekday &&
           sched_time_crossed(previous, current, e.hour, e.minute);
  }
  if (e.hour != -1) return !same_minute && sched_time_crossed(previous, current, e.hour, e.minute);
  if (e.period == -1) return false;
  return sched_calendar_seconds(now) - e.last_run >= e.period &&
         !sched_in_window(e.but_start_hour, e.but_start_minute, e.but_end_hour, e.but_end_minute, now);
}

std::string sched_trace_line(const char* status, int number, const T_SCHED_INFO& e, const SchedTime& start,
                             const SchedTime& end, const char* message) {
  std::string out = std::string(status) + " / Schedule " + std::to_string(number) + " [";
  if (e.name != nullptr && e.name[0] != '\0') out += shortened(e.name, DAEMON_TRACE_NAME_MAX) + ", ";
  // The action as SHOW SCHEDULES shows it: connection strings masked.
  out += "\"" + shortened(vrx_schedule_action_text(e.statement ? e.statement : ""), DAEMON_TRACE_NAME_MAX) + "\"] ";
  out += printed_time(start) + "-" + printed_time(end) + " (" + sched_elapsed_text(start, end) + ")";
  if (message != nullptr && message[0] != '\0') out += " [" + shortened(message, kMessageShown) + "]";
  return out;
}

const DaemonSchedulerCalls* daemon_default_scheduler_calls(void) { return &default_calls; }
void daemon_set_scheduler_calls(const DaemonSchedulerCalls* c) { calls = c ? c : &default_calls; }

void daemon_scheduler_run(T_DAEMON_THREAD* head) {
  Scheduler s;
  s.head = head;
  // Loaded once, so a table set later does not reach a running loop, except in trace_output, which
  // loads it on each call.
  s.c = calls.load();
  SchedTime t = s.now();
  int count = ts_sys_conf_get_schedule_count();
  if (count > 0) {
    for (int i = 0; i < count; i++) ts_sys_conf_record_schedule_run(i, 0, 0, 0, sched_calendar_seconds(t));
    // The first span begins at the start, so a time of day already past is not made up for.
    s.previous = s.current = t;
  }
  char started[128];
  snprintf(started, sizeof started, "scheduler %d (%d) started (%d).\n", head->index.load(), head->process_id.load(),
           s.period());
  s.line(started);
  int64_t pass_start = s.c->clock_ms(), pass_end = pass_start;
  for (;;) {
    head->state = DAEMON_BUSY;
    // rounds doubles as the guard: it leaves 0 only after a full pass, and a stop during the first
    // sleep ends the loop before that.
    if (head->rounds == 0) s.run_startup();
    head->state = DAEMON_IDLE;
    int p = s.period();
    // With a period of 1 s, a pass longer than 200 ms is followed by a short wait, to make up for
    // the time it used.
    int wait = p == 1 && pass_end - pass_start > kShortWaitMs ? kShortWaitMs : p * 1000;
    int slept = 0;
    // The stop is noticed only here, so a pass under way finishes all its due entries first.
    if (s.c->sleep_ms(wait, &slept) == 1) break;
    head->state = DAEMON_BUSY;
    pass_start = s.c->clock_ms();
    s.run_due();
    pass_end = s.c->clock_ms();
    head->rounds++;
  }
  char stopped[128];
  snprintf(stopped, sizeof stopped, "scheduler %d (%d) stopped.\n", head->index.load(), head->process_id.load());
  s.line(stopped);
}

void daemon_scheduler_loop(T_DAEMON* d) { daemon_scheduler_run(&d->scheduler); }
