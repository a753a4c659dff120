/*
 * Converts between calendar fields, time_t values and digit text. The functions shift years by
 * 1900 and months by 1 on the way into and out of struct tm, so callers see plain calendar
 * numbers. Normalising out-of-range fields is left to mktime and timegm, which the date arithmetic
 * relies on.
 */
#include "indexer/iz-date.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "indexer/hwzi.h"

namespace {

// Skipping null outputs lets getToday pass nullptr for the time fields it does not need.
void put(int* out, int v) {
  if (out) *out = v;
}

// One reading of the clock gives every field, so they always agree.
void putTm(const struct tm& t, int* year, int* month, int* day, int* hour, int* minute, int* second) {
  put(year, t.tm_year + 1900);
  put(month, t.tm_mon + 1);
  put(day, t.tm_mday);
  put(hour, t.tm_hour);
  put(minute, t.tm_min);
  put(second, t.tm_sec);
}

}  // namespace

void getNow(int* year, int* month, int* day, int* hour, int* minute, int* second, int* weekday) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  putTm(t, year, month, day, hour, minute, second);
  put(weekday, t.tm_wday);
}

void getToday(int* year, int* month, int* day, int* weekday) {
  getNow(year, month, day, nullptr, nullptr, nullptr, weekday);
}

void subtractDays(int year, int month, int day, int* outYear, int* outMonth, int* outDay, int days) {
  // Noon keeps a daylight-saving change from moving the date.
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  // The day may drop to zero or below, and mktime carries it into earlier months: 1 March 2024
  // less 1 day is day 0 of March, which becomes 29 February. A negative count moves forward.
  t.tm_mday = day - days;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  mktime(&t);
  put(outYear, t.tm_year + 1900);
  put(outMonth, t.tm_mon + 1);
  put(outDay, t.tm_mday);
}

namespace {

struct tm calendarFields(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // With -1 mktime works out for itself whether daylight saving applies; 0 would put summer times
  // off by the daylight-saving shift.
  t.tm_isdst = -1;
  return t;
}

}  // namespace

time_t makeLocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = calendarFields(year, month, day, hour, minute, second);
  return mktime(&t);
}

time_t makeUniversalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = calendarFields(year, month, day, hour, minute, second);
  return timegm(&t);
}

void splitTime(time_t v, int* year, int* month, int* day, int* hour, int* minute, int* second) {
  struct tm t;
  localtime_r(&v, &t);
  putTm(t, year, month, day, hour, minute, second);
}

void parseDateByPattern(const char* pattern, const char* text, int* a, int* b, int* c, int* d, int* e, int* f) {
  int* outs[6] = {a, b, c, d, e, f};
  int run = 0;
  size_t textLength = strlen(text);
  size_t i = 0;
  size_t n = strlen(pattern);
  while (i < n && run < 6) {
    char letter = static_cast<char>(toupper(static_cast<unsigned char>(pattern[i])));
    if (!strchr("YMDHS", letter)) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < n && toupper(static_cast<unsigned char>(pattern[i])) == letter) ++i;
    // Fields are cut by the pattern's positions, whatever the text holds there. Pattern YYYY-MM-DD
    // on 2024-03 gives 2024 and 3; the day run starts at 8, past the text's 7 characters, so it
    // yields 0.
    std::string field = start < textLength ? std::string(text + start, std::min(i, textLength) - start) : "";
    put(outs[run++], atoi(field.c_str()));
  }
}

int toLocalTime(char* err, const CalendarTime& utc, CalendarTime* local) {
  struct tm u = {};
  u.tm_year = utc.year - 1900;
  u.tm_mon = utc.month - 1;
  u.tm_mday = utc.day;
  u.tm_hour = utc.hour;
  u.tm_min = utc.minute;
  u.tm_sec = utc.second;
  // timegm also returns -1 for a valid time, 23:59:59 on 31 December 1969, so errno is cleared
  // first and tells that result from a failure.
  errno = 0;
  time_t v = timegm(&u);
  struct tm t;
  if ((v == static_cast<time_t>(-1) && errno != 0) || !localtime_r(&v, &t)) {
    snprintf(err, HWZI_ERRBUF_SIZE, "error code is %d", errno ? errno : EINVAL);
    return 1;
  }
  *local = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  return 0;
}
