#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

#include "hosts/tqvi-schedule.h"
#include "hosts/tqvi-timers.h"
#include "platform/ipc/ipc-window.h"
#include "sys/sy-clock.h"
#include "tests/hosts/tqvi_fixture.h"

namespace {

// Local wall-clock seconds of a date in Seoul.
time_t seoul(int y, int mo, int d, int h, int mi, int s = 0) {
  setenv("TZ", "Asia/Seoul", 1);
  tzset();
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return mktime(&t);
}

// Thursday 17 December 2026, 10:30:20 in Seoul.
const time_t kNow = seoul(2026, 12, 17, 10, 30, 20);

TEST(Schedule, EntriesBecomeTheirNextWallClockTimes) {
  struct Case {
    const char* entry;
    time_t due;
    bool weekly;
  } cases[] = {
      {"0001200;", seoul(2026, 12, 18, 0, 0), false},    // 12 AM is midnight, passed
      {"0011200;", seoul(2026, 12, 17, 12, 0), false},   // 12 PM is noon
      {"0010900;", seoul(2026, 12, 17, 21, 0), false},   // 9 PM
      {"0001030;", seoul(2026, 12, 18, 10, 30), false},  // the current minute counts as past
      {"0001031;", seoul(2026, 12, 17, 10, 31), false},
      {"0011300;", seoul(2026, 12, 17, 12, 0), false},   // "13 PM" is above 24: noon
      {"1401030;", seoul(2026, 12, 24, 10, 30), true},   // today, current minute: next week
      {"1411100;", seoul(2026, 12, 17, 23, 0), true},    // today, later: today
      {"1110205;", seoul(2026, 12, 21, 14, 5), true},    // Monday
      {"1300100;", seoul(2026, 12, 23, 1, 0), true},     // Wednesday: six days on
  };
  for (const Case& c : cases) {
    ScheduleLists lists;
    ASSERT_TRUE(loadSchedule(c.entry, kNow, &lists));
    const auto& got = c.weekly ? lists.weekly : lists.daily;
    ASSERT_EQ(got.size(), 1u) << c.entry;
    EXPECT_EQ(got[0], c.due) << c.entry;
    EXPECT_TRUE((c.weekly ? lists.daily : lists.weekly).empty());
  }
}

TEST(Schedule, TenEntriesLoadAndALongerTextKeepsTheOldLists) {
  std::string ten;
  for (int i = 0; i < 10; i++) ten += i % 2 ? "1110205;" : "0000830;";
  ScheduleLists lists;
  ASSERT_TRUE(loadSchedule(ten, kNow, &lists));
  EXPECT_EQ(lists.daily.size(), 5u);
  EXPECT_EQ(lists.weekly.size(), 5u);
  EXPECT_FALSE(loadSchedule(ten + "0", kNow, &lists));
  EXPECT_EQ(lists.daily.size(), 5u);
  ScheduleLists partial;
  ASSERT_TRUE(loadSchedule("0000830;1110", kNow, &partial));  // a trailing piece is no entry
  EXPECT_EQ(partial.daily.size(), 1u);
  EXPECT_TRUE(partial.weekly.empty());
  ASSERT_TRUE(loadSchedule("", kNow, &lists));
  EXPECT_TRUE(lists.daily.empty());
}

// A due time far behind (a sleep, the clock set) moves on by whole
// periods: the next due time is the first after now, never one per period
// missed.
TEST(Schedule, APastDueTimeMovesOnByWholePeriods) {
  int64_t due = seoul(2026, 12, 14, 8, 30);
  EXPECT_EQ(nextDue(due, kDaySeconds, due), due + kDaySeconds);
  EXPECT_EQ(nextDue(due, kDaySeconds, due + 3 * kDaySeconds + 5), due + 4 * kDaySeconds);
  EXPECT_EQ(nextDue(due, kDaySeconds, due + 3 * kDaySeconds), due + 4 * kDaySeconds);
  EXPECT_EQ(nextDue(due, kWeekSeconds, due + 20 * kWeekSeconds - 1), due + 20 * kWeekSeconds);
}

TEST(Schedule, ThreeDaysAsleepGiveOneScheduledScan) {
  SyClockSpeedScope fast(100);
  HostFixture f;
  f.setDword("SOFTWARE\\TQV\\Config\\Index", "I19", 1);
  f.setText("SOFTWARE\\TQV\\Config\\Index", "I18", "0000830;");
  // Loaded three days ago, then the machine slept until now.
  time_t loaded = time(nullptr) - 3 * kDaySeconds - 60;
  f.now = loaded;
  ASSERT_EQ(f.host->startUp(), 0);
  ASSERT_TRUE(f.host->scheduleTimers().armed(0));
  int64_t firstDue = f.host->schedule().daily[0];
  ASSERT_LT(firstDue, time(nullptr));
  f.now = 0;  // the real clock again
  f.engine.calls.clear();
  f.runFor(3000);
  EXPECT_EQ(f.engine.count("startFullScan"), 1u);
  int64_t next = f.host->schedule().daily[0];
  EXPECT_GT(next, time(nullptr));
  EXPECT_LE(next, time(nullptr) + kDaySeconds);
  EXPECT_EQ((next - firstDue) % kDaySeconds, 0);
}

TEST(Schedule, ScheduleOffArmsNoTimer) {
  // A switch is on only when it reads exactly 1: 2 is off too.
  for (int32_t off : {0, 2}) {
    HostFixture g;
    g.setText("SOFTWARE\\TQV\\Config\\Index", "I18", "0000830;1110205;");
    g.setDword("SOFTWARE\\TQV\\Config\\Index", "I19", off);
    ASSERT_EQ(g.host->startUp(), 0);
    for (int id = 0; id < 20; id++) EXPECT_FALSE(g.host->scheduleTimers().armed(id)) << off;
  }
  HostFixture f;
  f.setText("SOFTWARE\\TQV\\Config\\Index", "I18", "0000830;1110205;");
  f.setDword("SOFTWARE\\TQV\\Config\\Index", "I19", 0);
  ASSERT_EQ(f.host->startUp(), 0);
  f.setDword("SOFTWARE\\TQV\\Config\\Index", "I19", 1);
  f.text(IPC_CONFIGURE);
  EXPECT_TRUE(f.host->scheduleTimers().armed(0));
  EXPECT_TRUE(f.host->scheduleTimers().armed(kWeeklyTimerBase));
}

}  // namespace
