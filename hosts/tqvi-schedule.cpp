/*
 * Cuts the schedule text into fixed-width entries, places each on today's local date and moves it
 * forward to its next occurrence; a due time that fired is later stepped on past the present. An
 * overlong text is refused before either list is touched.
 */
#include "hosts/tqvi-schedule.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The decimal number of exactly the characters [at, at + n) of an entry.
int field(const char* entry, int at, int n) {
  // The fourth byte stays zero to end the string for atoi, so n may be at most 3.
  char part[4] = {0, 0, 0, 0};
  memcpy(part, entry + at, (size_t)n);
  return atoi(part);
}

}  // namespace

int scheduleHour(int hour12, bool afternoon) {
  if (hour12 == 12) return afternoon ? 12 : 0;
  int h = afternoon ? hour12 + 12 : hour12;
  return h > 24 ? 12 : h;
}

bool loadSchedule(const std::string& text, time_t now, ScheduleLists* out) {
  if (text.size() > kScheduleTextMax) return false;
  struct tm today;
  localtime_r(&now, &today);
  size_t n = text.size() / 8;
  if (n > kScheduleEntryMax) n = kScheduleEntryMax;
  out->daily.clear();
  out->weekly.clear();
  for (size_t k = 0; k < n; k++) {
    const char* e = text.c_str() + 8 * k;
    int h = scheduleHour(field(e, 3, 2), e[2] != '0');
    int m = field(e, 5, 2);
    struct tm at = today;
    at.tm_hour = h;
    at.tm_min = m;
    at.tm_sec = 0;
    at.tm_isdst = today.tm_isdst;
    int64_t base = (int64_t)mktime(&at);
    bool passed = h < today.tm_hour || (h == today.tm_hour && m <= today.tm_min);
    if (e[0] == '0') {
      out->daily.push_back(passed ? base + kDaySeconds : base);
      continue;
    }
    int w = field(e, 1, 1);
    if (w == today.tm_wday && passed) {
      out->weekly.push_back(base + kWeekSeconds);
    } else {
      // With today Wednesday (3), a Monday entry (1) gives -2, wrapped to 5 days ahead.
      int d = w - today.tm_wday;
      if (d < 0) d += 7;
      out->weekly.push_back(base + d * kDaySeconds);
    }
  }
  return true;
}

int64_t nextDue(int64_t due, int64_t period, time_t now) {
  if (due > now) return due + period;
  // Whole periods at once: a due time years back costs one division.
  int64_t behind = ((int64_t)now - due) / period + 1;
  // Strictly later than now: due 1000, period 86400, now 200000 gives 2 + 1 periods, so 260200.
  return due + behind * period;
}
