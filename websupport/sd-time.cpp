/*
 * Turns seconds since 1970 into local calendar fields by integer arithmetic and prints them as
 * fixed-width text. sd_time_init must come first, because convert adds the zone it stored; the
 * formatting calls run convert and then read the fields it left in the sd_time.
 */
#include "websupport/sd-time.h"

#include <stdio.h>
#include <string.h>

namespace {

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

void convert(sd_time* t, long long when) {
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  t->last = when;
  long long s = when + t->zone;
  if (s < 0) s = 0;  // before 1970 is outside the range
  long long days = s / 86400;
  long long rest = s % 86400;
  int year = 1970;
  while (days >= 366) {
    days -= leap(year) ? 366 : 365;
    year++;
  }
  // The loop stops below 366 days, which in a common year can leave one day too many: day 365 of
  // 1970, counted from 0, is 1 January 1971. In a leap year day 365 is 31 December and stays.
  if (!leap(year) && days == 365) {
    days = 0;
    year++;
  }
  int month = 0;
  // Day 59 of a common year: 59 - 31 - 28 = 0 at index 2, that is 1 March.
  for (; month < 12; month++) {
    int length = kMonthDays[month] + (month == 1 && leap(year) ? 1 : 0);
    if (days < length) break;
    days -= length;
  }
  t->year = year;
  t->month = month + 1;
  t->day = static_cast<int>(days) + 1;
  t->hour = static_cast<int>(rest / 3600);
  t->minute = static_cast<int>(rest % 3600 / 60);
  t->second = static_cast<int>(rest % 60);
}

}  // namespace

void sd_time_init(sd_time* t) {
  tzset();
  t->zone = -timezone;  // timezone counts seconds west of UTC, standard time
  t->last = 0;
  t->year = 1970;
  t->month = 1;
  t->day = 1;
  t->hour = t->minute = t->second = 0;
}

void sd_time_fields(sd_time* t, int* year, int* month, int* day, int* hour, int* minute, int* second,
                    long long when) {
  convert(t, when);
  *year = t->year;
  *month = t->month;
  *day = t->day;
  *hour = t->hour;
  *minute = t->minute;
  *second = t->second;
}

void sd_time_format_stamp(sd_time* t, char* buffer, long long when) {
  convert(t, when);
  char text[64];
  // The remainder keeps the year to four digits, so the stamp has exactly the 15 characters copied
  // below.
  snprintf(text, sizeof text, "%04d%02d%02d:%02d%02d%02d", t->year % 10000, t->month, t->day, t->hour,
           t->minute, t->second);
  memcpy(buffer, text, 15);
  buffer[15] = '\0';
}

void sd_time_format_parts(sd_time* t, char* date, char* time_text, long long when) {
  convert(t, when);
  char text[64];
  snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t->year % 10000, t->month, t->day, t->hour,
           t->minute, t->second);
  memcpy(date, text, 8);
  date[8] = '\0';
  memcpy(time_text, text + 8, 6);
  time_text[6] = '\0';
}

void sd_time_format_parts_hour(sd_time* t, char* date, char* time_text, int* hour, long long when) {
  sd_time_format_parts(t, date, time_text, when);
  *hour = t->hour;
}

void sd_time_now_stamp(sd_time* t, char* buffer) { sd_time_format_stamp(t, buffer, time(nullptr)); }
