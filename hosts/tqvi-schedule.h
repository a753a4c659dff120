// The full-scan schedule of the indexer host: the Config\Index I18 text
// turned into absolute due times, and how a due time moves on after it
// fired.
//
// I18: entries of 8 characters back to back, at most 10 (80 characters):
//   0    "0" daily, anything else weekly
//   1    weekly: weekday digit, 0 Sunday .. 6 Saturday (not read for daily)
//   2    "0" morning, anything else afternoon
//   3-4  hour on the 12-hour clock
//   5-6  minute
//   7    separator, not read
// A trailing piece shorter than 8 characters is no entry.
//
// Invariants: due times are wall-clock seconds (time_t), computed from the
// local date at load time; an entry for the current minute counts as past.
// Daily entry i is timer i, weekly entry i is timer 10 + i. A due time that
// has passed (the machine slept, the clock was set) fires once, and then
// moves on by whole periods until it lies in the future, so a sleep over
// several due times gives one scan, not one per missed period.
#ifndef HOSTS_TQVI_SCHEDULE_H
#define HOSTS_TQVI_SCHEDULE_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

constexpr size_t kScheduleTextMax = 80;
constexpr size_t kScheduleEntryMax = 10;
constexpr int kWeeklyTimerBase = 10;
constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kWeekSeconds = 604800;

struct ScheduleLists {
  std::vector<int64_t> daily;
  std::vector<int64_t> weekly;
};

// The hour of an entry's fields on the 24-hour clock: 12 is 0 in the
// morning and 12 in the afternoon; other afternoon hours add 12, and a
// result above 24 becomes 12.
int scheduleHour(int hour12, bool afternoon);

// Loads the text at now into out (emptied first); false, leaving out as it
// was, when the text is longer than kScheduleTextMax (it cannot be read).
bool loadSchedule(const std::string& text, time_t now, ScheduleLists* out);

// The due time after one that fired at now: due plus whole periods, the
// first that lies after now.
int64_t nextDue(int64_t due, int64_t period, time_t now);

#endif
