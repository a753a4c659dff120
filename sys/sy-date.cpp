/*
 * Turns calendar times into local dates, compares such dates, and supplies the current time to the
 * helpers that need today's date or its parts. Those helpers take the time from sy_time_now, so a
 * base set by a test moves them all together. The base and its clock reading form a pair under one
 * mutex; the conversions and comparisons keep no state of their own.
 */
#include "sys/sy-date.h"

#include <sys/stat.h>

#include <mutex>

#include "sys/sy-clock.h"

namespace {

// Orders two dates (and times) field by field: negative, 0 or positive.
int compare_dates(const T_DATE* a, const T_DATE* b) {
  if (a->year != b->year) return a->year < b->year ? -1 : 1;
  if (a->month != b->month) return a->month < b->month ? -1 : 1;
  if (a->day != b->day) return a->day < b->day ? -1 : 1;
  return 0;
}

int compare_date_times(const T_DATE_TIME* a, const T_DATE_TIME* b) {
  // Fields run from most to least significant, so the first difference decides: 2024-01-31
  // 23:00:00 is earlier than 2024-02-01 00:00:00 because the month settles it before the day is
  // looked at.
  const int left[] = {a->year, a->month, a->day, a->hour, a->minute, a->second};
  const int right[] = {b->year, b->month, b->day, b->hour, b->minute, b->second};
  for (int i = 0; i < 6; ++i)
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  return 0;
}

void local_parts(time_t t, struct tm* local) {
  // A time that cannot be converted leaves all fields zero, which the callers turn into year 1900,
  // month 1, day 0 rather than reading an unset structure.
  if (localtime_r(&t, local) == nullptr) *local = tm{};
}

}  // namespace

void sy_date_of(T_DATE* date, time_t t) {
  struct tm local;
  local_parts(t, &local);
  date->year = (int16_t)(local.tm_year + 1900);
  date->month = (uint8_t)(local.tm_mon + 1);
  date->day = (uint8_t)local.tm_mday;
}

void sy_date_time_of(T_DATE_TIME* date_time, time_t t) {
  struct tm local;
  local_parts(t, &local);
  date_time->year = (int16_t)(local.tm_year + 1900);
  date_time->month = (uint8_t)(local.tm_mon + 1);
  date_time->day = (uint8_t)local.tm_mday;
  date_time->hour = (int16_t)local.tm_hour;
  date_time->minute = (uint8_t)local.tm_min;
  date_time->second = (uint8_t)local.tm_sec;
}

void sy_date_time_print(const T_DATE_TIME* d, FILE* stream) {
  fprintf(stream, "%4d-%02d-%02d %02d:%02d:%02d", d->year, d->month, d->day, d->hour, d->minute, d->second);
}

int sy_date_equal(const T_DATE* a, const T_DATE* b) { return compare_dates(a, b) == 0; }
int sy_date_differs(const T_DATE* a, const T_DATE* b) { return compare_dates(a, b) != 0; }
int sy_date_later(const T_DATE* a, const T_DATE* b) { return compare_dates(a, b) > 0; }
int sy_date_later_or_equal(const T_DATE* a, const T_DATE* b) { return compare_dates(a, b) >= 0; }
int sy_date_earlier(const T_DATE* a, const T_DATE* b) { return compare_dates(a, b) < 0; }
int sy_date_not_later(const T_DATE* a, const T_DATE* b) { return compare_dates(a, b) <= 0; }

int sy_date_time_equal(const T_DATE_TIME* a, const T_DATE_TIME* b) { return compare_date_times(a, b) == 0; }
int sy_date_time_differs(const T_DATE_TIME* a, const T_DATE_TIME* b) { return compare_date_times(a, b) != 0; }
int sy_date_time_later(const T_DATE_TIME* a, const T_DATE_TIME* b) { return compare_date_times(a, b) > 0; }
int sy_date_time_later_or_equal(const T_DATE_TIME* a, const T_DATE_TIME* b) { return compare_date_times(a, b) >= 0; }
int sy_date_time_earlier(const T_DATE_TIME* a, const T_DATE_TIME* b) { return compare_date_times(a, b) < 0; }
int sy_date_time_not_later(const T_DATE_TIME* a, const T_DATE_TIME* b) { return compare_date_times(a, b) <= 0; }

namespace {
// The test base and the engine clock when it was set; read together.
std::mutex base_lock;
// Zero doubles as the mark for no base, so the epoch itself cannot serve as a test base.
time_t base_time = 0;
int64_t base_clock_ms = 0;
}  // namespace

time_t sy_time_now(void) {
  std::lock_guard<std::mutex> g(base_lock);
  if (base_time == 0) return time(nullptr);
  // Part seconds are dropped: with base 1000 set at clock 5000 ms, a reading at 7900 ms gives
  // 1002. The clock's own mutex is taken inside base_lock here, so code holding that mutex must
  // not call back into this function.
  return base_time + static_cast<time_t>((sy_clock_ms() - base_clock_ms) / 1000);
}

void sy_time_set_base(time_t base) {
  std::lock_guard<std::mutex> g(base_lock);
  base_time = base;
  base_clock_ms = sy_clock_ms();
}

void sy_today(int* year, int* month, int* day) {
  T_DATE today;
  // One reading supplies all three fields, so a midnight between them cannot mix two days.
  sy_date_of(&today, sy_time_now());
  *year = today.year;
  *month = today.month;
  *day = today.day;
}

int sy_today_after(int year, int month, int day) {
  int y, m, d;
  sy_today(&y, &m, &d);
  // A differing year settles the answer, then a differing month; the day counts only when both
  // match. The same day gives 0.
  if (y != year) return y > year;
  if (m != month) return m > month;
  return d > day;
}

time_t sy_file_mtime(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  return st.st_mtime;
}

void sy_local_time_parts(int* weekday, int* year, int* month, int* day, int* hour, int* minute, int* second) {
  struct tm local;
  local_parts(sy_time_now(), &local);
  *weekday = local.tm_wday;
  *year = local.tm_year + 1900;
  *month = local.tm_mon + 1;
  *day = local.tm_mday;
  *hour = local.tm_hour;
  *minute = local.tm_min;
  *second = local.tm_sec;
}
