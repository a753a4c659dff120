// The daemon's timed threads on their seams: the scheduler's calendar,
// its crossing and window rules, its elapsed and trace texts; the
// reclaimer's wait and which job runs when, in compressed time.
#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "client/daemon/daemon-object.h"
#include "client/daemon/daemon-reclaimer.h"
#include "client/daemon/daemon-scheduler.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

// Checks the scheduler's and reclaimer's rules on hand-built times, then runs both thread loops in
// the test's own thread, with clocks, sleeps and jobs replaced by recording calls. Those calls are
// lambdas without captures, so they reach the test only through the file-level rec and ran, which
// have to be reset before each loop starts. A loop has no other way out than its fake sleep
// returning 1 once the planned rounds are used up. After that the test compares what was recorded
// with counts worked out from the intervals.
SchedTime at(int year, int month, int day, int hour, int minute, int second = 0, int weekday = 0) {
  SchedTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.weekday = weekday;
  return t;
}

TEST(SchedulerCalendar, SecondsGrowWithTheDateAndPast2036) {
  struct Case {
    SchedTime earlier, later;
    int64_t seconds;  // later - earlier
  };
  // Mostly differences are compared, so the origin of the count stays open. With 31-day months, 28
  // February to 1 March is 31 - 28 + 1 = 4 days, although the real calendar has one; what matters
  // is that a later date never gives a smaller number.
  const Case cases[] = {
      {at(2026, 1, 31, 23, 59, 59), at(2026, 2, 1, 0, 0, 0), 1},
      // Months count 31 days: the end of February jumps.
      {at(2026, 2, 28, 0, 0, 0), at(2026, 3, 1, 0, 0, 0), 4 * 86400},
      {at(2026, 12, 31, 23, 59, 59), at(2027, 1, 1, 0, 0, 0), 1},
      // Where 32-bit seconds of 372-day years wrap.
      {at(2036, 10, 1, 0, 0, 0), at(2036, 10, 2, 0, 0, 0), 86400},
      {at(2036, 12, 31, 23, 0, 0), at(2037, 1, 1, 1, 0, 0), 7200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sched_calendar_seconds(c.later) - sched_calendar_seconds(c.earlier), c.seconds)
        << c.later.year << "-" << c.later.month << "-" << c.later.day;
  }
  // A year of 372 days has 32,140,800 seconds, so a signed 32-bit count is full after about 66.8
  // such years. This pins the absolute value, which the differences above cannot do.
  EXPECT_GT(sched_calendar_seconds(at(2037, 6, 1, 0, 0)), static_cast<int64_t>(INT32_MAX));
}

TEST(SchedulerCalendar, TimesCrossedAndWindows) {
  struct Crossed {
    SchedTime previous, current;
    int hour, minute;
    bool crossed;
  };
  // The span between two checks is open at its start and closed at its end. As one check's current
  // time becomes the next one's previous time, an entry at exactly 10:05 runs in the check that
  // ends there and not again in the one that starts there.
  const Crossed crossed[] = {
      {at(2026, 5, 1, 10, 0), at(2026, 5, 1, 10, 5), 10, 3, true},
      {at(2026, 5, 1, 10, 0), at(2026, 5, 1, 10, 5), 10, 0, false},  // the previous check ran it
      {at(2026, 5, 1, 10, 0), at(2026, 5, 1, 10, 5), 10, 5, true},
      {at(2026, 5, 1, 10, 0), at(2026, 5, 1, 10, 5), 10, 6, false},
      {at(2026, 5, 1, 23, 58), at(2026, 5, 2, 0, 2), 0, 1, true},  // over midnight
      {at(2026, 5, 1, 23, 58), at(2026, 5, 2, 0, 2), 23, 59, true},
      {at(2026, 5, 1, 23, 58), at(2026, 5, 2, 0, 2), 12, 0, false},
  };
  for (const Crossed& c : crossed) {
    EXPECT_EQ(sched_time_crossed(c.previous, c.current, c.hour, c.minute), c.crossed)
        << c.previous.hour << ":" << c.previous.minute << " .. " << c.current.hour << ":" << c.current.minute
        << " entry " << c.hour << ":" << c.minute;
  }
  struct Window {
    int sh, sm, eh, em;
    SchedTime now;
    bool inside;
  };
  // A window whose start is later than its end wraps over midnight: 22:00-6:00 holds 23:00 and
  // 3:00 but not 12:00. A start hour of -1 means there is no window, whatever the end says.
  const Window windows[] = {
      {-1, 0, 17, 0, at(2026, 5, 1, 12, 0), false},  // no window
      {9, 0, 17, 0, at(2026, 5, 1, 12, 0), true},
      {9, 0, 17, 0, at(2026, 5, 1, 8, 59), false},
      {9, 0, 17, 0, at(2026, 5, 1, 17, 0), true},  // both ends in
      {22, 0, 6, 0, at(2026, 5, 1, 23, 0), true},  // over midnight
      {22, 0, 6, 0, at(2026, 5, 1, 3, 0), true},
      {22, 0, 6, 0, at(2026, 5, 1, 12, 0), false},
  };
  for (const Window& w : windows) {
    EXPECT_EQ(sched_in_window(w.sh, w.sm, w.eh, w.em, w.now), w.inside)
        << w.sh << ":" << w.sm << "-" << w.eh << ":" << w.em << " at " << w.now.hour << ":" << w.now.minute;
  }
}

// An entry with nothing scheduled. The time fields are -1 because 0 is a real hour and minute, so
// a zeroed struct would mean midnight. The texts are plain pointers: a test that sets its own must
// keep the string alive as long as the entry.
T_SCHED_INFO entry() {
  T_SCHED_INFO e = {};
  e.name = "";
  e.statement = "sync ;";
  e.weekday = e.day = e.hour = e.minute = -1;
  e.period = -1;
  e.but_start_hour = e.but_start_minute = e.but_end_hour = e.but_end_minute = -1;
  return e;
}

TEST(SchedulerCalendar, PeriodEntriesFallDueIn2037) {
  SchedTime now = at(2037, 3, 1, 12, 0);
  T_SCHED_INFO e = entry();
  e.period = 3600;
  // Exactly one period has passed, which is already enough; moving last_run one second later
  // leaves 3599 seconds and the entry is not due.
  e.last_run = sched_calendar_seconds(now) - 3600;
  EXPECT_TRUE(sched_due(e, now, now, true, now));
  e.last_run += 1;
  EXPECT_FALSE(sched_due(e, now, now, true, now));
  e.last_run -= 1;
  // last_run is back at a full period, so the only thing that can hold the entry now is the window
  // 11:00-13:00 around 12:00.
  e.but_start_hour = 11;
  e.but_start_minute = 0;
  e.but_end_hour = 13;
  e.but_end_minute = 0;
  EXPECT_FALSE(sched_due(e, now, now, true, now)) << "inside its exception window";
  // A time of day runs once, not again within the same minute.
  T_SCHED_INFO daily = entry();
  daily.hour = 12;
  daily.minute = 0;
  EXPECT_TRUE(sched_due(daily, at(2037, 3, 1, 11, 59), now, false, now));
  EXPECT_FALSE(sched_due(daily, now, now, true, now));
}

TEST(SchedulerTrace, ElapsedTextsAndLinesWithLongNamesAndPasswords) {
  struct Elapsed {
    SchedTime start, end;
    const char* text;
  };
  // The differences are 65, 3725 and 90061 seconds. Hours appear only from an hour on, and days
  // stand in front, parted by a space: 90061 = 86400 + 3600 + 60 + 1 gives "1 1:01:01".
  const Elapsed elapsed[] = {
      {at(2026, 5, 1, 10, 0, 0), at(2026, 5, 1, 10, 1, 5), "1:05"},
      {at(2026, 5, 1, 10, 0, 0), at(2026, 5, 1, 11, 2, 5), "1:02:05"},
      {at(2026, 5, 1, 10, 0, 0), at(2026, 5, 2, 11, 1, 1), "1 1:01:01"},
  };
  for (const Elapsed& c : elapsed) EXPECT_EQ(sched_elapsed_text(c.start, c.end), c.text);

  std::string long_name(2000, 'N');
  T_SCHED_INFO e = entry();
  e.name = long_name.c_str();
  e.statement = "import records from oracle ('scott', 'tiger', 'orcl') to T through W ;";
  std::string line = sched_trace_line("OK", 6, e, at(2026, 5, 1, 10, 0, 0), at(2026, 5, 1, 10, 0, 30), "");
  // rfind with position 0 can match only at the start, so this asks whether the line begins with
  // the text.
  EXPECT_EQ(line.rfind("OK / Schedule 6 [", 0), 0u) << line;
  EXPECT_EQ(line.find("tiger"), std::string::npos) << line;
  EXPECT_EQ(line.find("scott"), std::string::npos) << line;
  EXPECT_NE(line.find("***"), std::string::npos) << line;
  EXPECT_EQ(line.find(std::string(65, 'N')), std::string::npos) << "names cut to 64";
  EXPECT_NE(line.find("20260501:100000-20260501:100030 (0:30)"), std::string::npos) << line;
  EXPECT_LT(line.size(), 200u);
}

// ---- The reclaimer in compressed time ----
struct Recorded {
  // In the order memory, decay, clock, the same as in the cases' intervals.
  int intervals[3] = {0, 0, 0};
  int rounds_left = 0;
  std::vector<int> waits;
  std::vector<int> memory, decay;
  int clock = 0;
};
Recorded rec;

DaemonReclaimerCalls recording_calls() {
  DaemonReclaimerCalls c;
  c.memory_interval = [] { return rec.intervals[0]; };
  c.decay_interval = [] { return rec.intervals[1]; };
  c.clock_interval = [] { return rec.intervals[2]; };
  c.reclaim_memory = [](int s) { rec.memory.push_back(s); };
  c.decay_handles = [](int s) { rec.decay.push_back(s); };
  c.set_standard_time = [] { rec.clock++; };
  // Counts down after the comparison, so rounds_left = N gives N full waits and then one that is
  // cut. The cut wait is recorded too, which is why the test expects rounds + 1 waits.
  c.sleep_sec = [](int s, int* elapsed) {
    rec.waits.push_back(s);
    if (rec.rounds_left-- <= 0) {
      *elapsed = s / 2;  // the stop cuts the wait short
      return 1;
    }
    *elapsed = s;
    return 0;
  };
  return c;
}

TEST(Reclaimer, WaitsAndJobsForIntervals) {
  struct Case {
    int intervals[3];
    int rounds;
    int wait;
    size_t memory_runs, decay_runs;
    int clock_runs;
    int first_memory_seconds;
  };
  // The wait is the greatest common divisor of the positive intervals, at most 1000. With 600 and
  // 900 it is 300, so 6 rounds make 1800 seconds: decay runs at 600, 1200 and 1800, the clock at
  // 900 and 1800, and the negative interval never runs. With 86400 the cap applies: 86 rounds
  // reach only 86000, so the jobs run in round 87.
  const Case cases[] = {
      {{10, 60, 3600}, 360, 10, 360, 60, 1, 10},
      {{300, 0, 0}, 10, 300, 10, 0, 0, 300},
      {{86400, 86400, 86400}, 87, 1000, 1, 1, 1, 87000},
      {{-5, 600, 900}, 6, 300, 0, 3, 2, 0},
      {{7, 11, 13}, 77, 1, 11, 7, 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.intervals[0]) + "," + std::to_string(c.intervals[1]) + "," +
                 std::to_string(c.intervals[2]));
    rec = Recorded();
    for (int i = 0; i < 3; i++) rec.intervals[i] = c.intervals[i];
    rec.rounds_left = c.rounds;
    EXPECT_EQ(reclaimer_sleep_step(c.intervals, 3), c.wait);
    DaemonReclaimerCalls calls = recording_calls();
    daemon_set_reclaimer_calls(&calls);
    T_DAEMON_THREAD head;
    daemon_reclaimer_run(&head);
    // Taken back while calls is still in scope, since the table is a local of this iteration.
    daemon_set_reclaimer_calls(nullptr);
    // Only completed waits count as rounds; the one cut by the stop does not.
    EXPECT_EQ(head.rounds.load(), c.rounds);
    ASSERT_EQ(rec.waits.size(), static_cast<size_t>(c.rounds) + 1);
    EXPECT_EQ(rec.waits[0], c.wait);
    EXPECT_EQ(rec.memory.size(), c.memory_runs);
    EXPECT_EQ(rec.decay.size(), c.decay_runs);
    EXPECT_EQ(rec.clock, c.clock_runs);
    // The job is handed the seconds that really passed, 87000 and not 86400 in the capped case.
    // Where memory never ran there is no first element to read.
    if (c.memory_runs > 0) {
      EXPECT_EQ(rec.memory[0], c.first_memory_seconds);
    }
  }
  int none[3] = {0, 0, 0};
  EXPECT_EQ(reclaimer_sleep_step(none, 3), 1000) << "every interval off: the longest wait";
}

}  // namespace

namespace {

// ---- The scheduler's loop on its seam: a kernel with schedule entries,
// a clock the test moves, statements recorded instead of run ----
struct Ran {
  SchedTime now;
  int64_t ms = 0;
  int passes_left = 0;
  int step_s = 60;  // what one sleep moves the clock by
  std::vector<std::string> statements;
  std::vector<std::string> lines;
  // Called after the clock has moved and before the loop goes on, with passes numbered from 0.
  std::function<void(int pass)> on_pass;
  int pass = 0;
};
Ran ran;

void advance(SchedTime* t, int seconds) {
  // Within a month, as the entries here need.
  int64_t s = ((t->day * 24LL + t->hour) * 60 + t->minute) * 60 + t->second + seconds;
  t->second = static_cast<int>(s % 60);
  t->minute = static_cast<int>(s / 60 % 60);
  t->hour = static_cast<int>(s / 3600 % 24);
  int day = static_cast<int>(s / 86400);
  // Needs the old day, so it has to come before the day is stored. The added 700 is a multiple of
  // 7 and keeps the remainder from going negative.
  t->weekday = (t->weekday + day - t->day + 7 * 100) % 7;
  t->day = day;
}

DaemonSchedulerCalls scheduler_calls() {
  DaemonSchedulerCalls c;
  c.local_time = [](SchedTime* out) { *out = ran.now; };
  // The requested time is ignored: each sleep is one pass of step_s seconds, however long the loop
  // meant to wait.
  c.sleep_ms = [](int, int* elapsed) {
    if (ran.passes_left-- <= 0) return 1;
    advance(&ran.now, ran.step_s);
    // The millisecond clock moves by the same step as the calendar, so the two never drift apart
    // and no time adjustment shows in the trace.
    ran.ms += ran.step_s * 1000LL;
    *elapsed = ran.step_s * 1000;
    if (ran.on_pass) ran.on_pass(ran.pass);
    ran.pass++;
    return 0;
  };
  c.run_text = [](char* err, const char*, char*, const char* text, VRXC_QUERY_CALLBACK, void*) {
    ran.statements.push_back(text);
    err[0] = '\0';
    return 0;
  };
  c.trace = [](const char* line) { ran.lines.push_back(line); };
  c.trace_output = [](const char*) {};
  c.clock_ms = [] { return ran.ms; };
  return c;
}

class SchedulerLoop : public KernelFolder {
 protected:
  // Resets ran, so passes_left and on_pass must be set after this call and before run(). The clock
  // starts at 11:58, two minutes short of noon.
  void start(const std::string& schedules) {
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\n" + schedules);
    char msg[1024] = "";
    ASSERT_EQ(ts_sys_initialize(msg, conf_.c_str()), 0) << msg;
    ran = Ran();
    ran.now = at(2037, 3, 1, 11, 58, 0, 0);
  }
  void run() {
    DaemonSchedulerCalls c = scheduler_calls();
    daemon_set_scheduler_calls(&c);
    T_DAEMON_THREAD head;
    daemon_scheduler_run(&head);
    daemon_set_scheduler_calls(nullptr);
  }
  int count(const std::string& statement) const {
    int n = 0;
    for (const std::string& s : ran.statements) n += s == statement;
    return n;
  }
};

TEST_F(SchedulerLoop, EntriesRunAtTheirTimesIn2037) {
  start("SCHEDULE = boot, \"show tables ;\", ON STARTUP\n"
        "SCHEDULE = noon, \"sync ;\", EVERY 12:00\n"
        "SCHEDULE = often, \"show volumes ;\", EVERY 10 MIN\n");
  // The clock goes from 11:58 to 12:58: noon is crossed once, in the second pass, and 60 minutes
  // hold six periods of 10.
  ran.passes_left = 60;  // an hour, a minute a pass
  run();
  EXPECT_EQ(count("show tables ;"), 1) << "at start-up only";
  EXPECT_EQ(count("sync ;"), 1) << "12:00 crossed once";
  EXPECT_EQ(count("show volumes ;"), 6) << "every 10 minutes of the hour";
  T_SCHED_INFO e;
  ASSERT_EQ(ts_sys_conf_get_schedule_info(1, &e), 0);
  EXPECT_EQ(e.run_count, 1);
  for (const std::string& line : ran.lines) EXPECT_EQ(line.find("time adjusted."), std::string::npos) << line;
}

TEST_F(SchedulerLoop, AnEntrySwitchedOffWhileRunningIsSkippedUntilOn) {
  start("SCHEDULE = often, \"sync ;\", EVERY 1 MIN\n");
  ran.passes_left = 30;
  ran.on_pass = [](int pass) {
    // Status 1 switches the entry off and 0 switches it on again, so about 10 of the 30 minutes
    // are skipped.
    if (pass == 10) ts_sys_conf_set_schedule_status(0, 1);
    if (pass == 20) ts_sys_conf_set_schedule_status(0, 0);
  };
  run();
  T_SCHED_INFO e;
  ASSERT_EQ(ts_sys_conf_get_schedule_info(0, &e), 0);
  EXPECT_GT(e.skip_count, 0);
  // run_count includes the skipped turns, so the statements that really ran are the difference,
  // about 30 - 10 = 20. The bounds below leave room for a turn more or less at the edges.
  EXPECT_EQ(static_cast<int>(ran.statements.size()), e.run_count - e.skip_count);
  EXPECT_GE(ran.statements.size(), 15u);
  EXPECT_LE(ran.statements.size(), 22u);
  bool off_line = false;
  for (const std::string& line : ran.lines) off_line = off_line || line.rfind("OFF / Schedule 0 [often, ", 0) == 0;
  EXPECT_TRUE(off_line);
}

}  // namespace
