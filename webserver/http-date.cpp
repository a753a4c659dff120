/*
 * Converts between time_t and HTTP date text. The functions that take an offset or a path only
 * work out a time_t and leave the text to formatHttpDate, so a failure on either side reaches the
 * caller as an empty string. parseHttpDate picks one of three layouts, reads fields at fixed
 * positions through helpers that report bad text as -1 or 13, and checks the ranges once for all
 * layouts before timegm.
 */
#include "webserver/http-date.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 1 .. 12, or 13 for no month name.
int monthOf(const char* name) {
  // Three letters decide, in either case, so "NOV" and "November" both give 11.
  for (int i = 0; i < 12; i++) {
    if (strncasecmp(name, kMonths[i], 3) == 0) return i + 1;
  }
  return 13;
}

// The decimal number of the n characters at p, or -1 when one is no digit.
int numberAt(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; i++) {
    // The terminating null is no digit either, so a text that ends early stops the loop here.
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// Like numberAt for an asctime day, which may be written " 6".
int paddedNumberAt(const char* p, int n) {
  if (p[0] == ' ') return numberAt(p + 1, n - 1);
  return numberAt(p, n);
}

}  // namespace

std::string formatHttpDate(time_t t) {
  struct tm tm;
  if (gmtime_r(&t, &tm) == nullptr) return std::string();
  // Written by hand: every answer carries up to three dates, and snprintf's
  // parse of its format was the larger part of their cost.
  auto two = [](std::string& out, int v) {
    // Right for 0 to 99 only: 9 gives "09".
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
  };
  std::string out;
  out.reserve(32);
  out += kDays[tm.tm_wday];
  out += ", ";
  two(out, tm.tm_mday);
  out += ' ';
  out += kMonths[tm.tm_mon];
  out += ' ';
  // Widened before the addition, because 1900 added to an int near its limit would overflow.
  out += std::to_string(static_cast<long long>(tm.tm_year) + 1900);
  out += ' ';
  two(out, tm.tm_hour);
  out += ':';
  two(out, tm.tm_min);
  out += ':';
  two(out, tm.tm_sec);
  out += " GMT";
  return out;
}

// The cast precedes the product: in a 32-bit int, 24856 days x 86400 would already overflow.
std::string formatNowGmt(int days) { return formatHttpDate(time(nullptr) + static_cast<time_t>(days) * 86400); }

std::string formatNowPlusSeconds(long long seconds) { return formatHttpDate(time(nullptr) + seconds); }

std::string formatFileTimeGmt(const char* path, int days) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return std::string();
  return formatHttpDate(st.st_mtime + static_cast<time_t>(days) * 86400);
}

std::string formatAccessTimeGmt(const char* path, int days) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return std::string();
  return formatHttpDate(st.st_atime + static_cast<time_t>(days) * 86400);
}

int parseHttpDate(const char* text, time_t* time) {
  if (text == nullptr) return -1;
  size_t n = strlen(text);
  int day, month, year, hour, minute, second;
  // The fourth character tells the layouts apart; 24 is the end of the year, the last field read.
  if (n >= 24 && text[3] == ' ') {
    // Sun Nov  6 08:49:37 1994
    month = monthOf(text + 4);
    day = paddedNumberAt(text + 8, 2);
    hour = numberAt(text + 11, 2);
    minute = numberAt(text + 14, 2);
    second = numberAt(text + 17, 2);
    year = numberAt(text + 20, 4);
  } else if (n >= 25 && text[3] == ',') {
    // Sun, 06 Nov 1994 08:49:37 GMT
    day = numberAt(text + 5, 2);
    month = monthOf(text + 8);
    year = numberAt(text + 12, 4);
    hour = numberAt(text + 17, 2);
    minute = numberAt(text + 20, 2);
    second = numberAt(text + 23, 2);
  } else {
    // Sunday, 06-Nov-94 08:49:37 GMT
    const char* comma = strstr(text, ", ");
    if (comma == nullptr) return -1;
    size_t p = comma - text;
    // The seconds end at p + 19. With "Sunday, " p is 6, so 26 characters are needed.
    if (n < p + 20) return -1;
    day = numberAt(text + p + 2, 2);
    month = monthOf(text + p + 5);
    year = numberAt(text + p + 9, 2);
    // 94 becomes 1994 and 69 becomes 2069. A failed read stays -1, since adding a century would
    // make it pass the check below.
    if (year >= 0) year += year < 70 ? 2000 : 1900;
    hour = numberAt(text + p + 12, 2);
    minute = numberAt(text + p + 15, 2);
    second = numberAt(text + p + 18, 2);
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (month > 12 || day < 1 || day > 31 || year <= 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60) {
    return -1;
  }
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  time_t t = timegm(&tm);
  if (t == static_cast<time_t>(-1)) return -1;
  *time = t;
  return 0;
}
