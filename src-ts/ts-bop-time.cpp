#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <stdlib.h>
#include <time.h>

#include <mutex>
#include <string>

#include "src-ts/ts-bop.h"

namespace {

// Seconds of a SYSTEMTIME read as a calendar time in UTC. Both ends of a
// duration are read the same way, so the zone cancels out.
double calendar_seconds(const SYSTEMTIME* t) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = t->wYear - 1900;
  tm.tm_mon = t->wMonth - 1;
  tm.tm_mday = t->wDay;
  tm.tm_hour = t->wHour;
  tm.tm_min = t->wMinute;
  tm.tm_sec = t->wSecond;
  return (double)timegm(&tm) + t->wMilliseconds / 1000.0;
}

// How long a time-zone setting read from the system is trusted before it is
// read again: a zone the user changes shows within this many seconds.
constexpr time_t kZoneRecheckSeconds = 60;

// tzset() reads the zone file again on every call, which cost a log line
// more than its text: it runs only when TZ changed since the last call or
// the zone is older than kZoneRecheckSeconds.
// Returns how many times the zone was read so far: a text made from the same
// second and the same count shows the same local time.
unsigned refresh_zone(time_t now) {
  static std::mutex lock;
  static unsigned reads = 0;
  static std::string last_tz;
  static bool had_tz = false;
  static time_t last_read = 0;
  std::lock_guard<std::mutex> hold(lock);
  const char* tz = getenv("TZ");
  bool same = last_read != 0 && had_tz == (tz != nullptr) && (tz == nullptr || last_tz == tz) &&
              now - last_read < kZoneRecheckSeconds && now >= last_read;
  if (same) return reads;
  tzset();
  had_tz = tz != nullptr;
  last_tz = tz != nullptr ? tz : "";
  last_read = now;
  return ++reads;
}

void local_now(struct tm* tm) {
  time_t now = time(nullptr);
  refresh_zone(now);
  localtime_r(&now, tm);
}

// The stamp of the current second, made once a second and zone: a bulk call
// stamps many lines a second, each one else a localtime_r.
struct NowText {
  time_t second = -1;
  unsigned zone_reads = 0;
  char text[80] = "";
};

}  // namespace

void bop_get_system_time(SYSTEMTIME* out) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t s = tv.tv_sec;
  struct tm tm;
  gmtime_r(&s, &tm);
  out->wYear = (uint16_t)(tm.tm_year + 1900);
  out->wMonth = (uint16_t)(tm.tm_mon + 1);
  out->wDayOfWeek = (uint16_t)tm.tm_wday;
  out->wDay = (uint16_t)tm.tm_mday;
  out->wHour = (uint16_t)tm.tm_hour;
  out->wMinute = (uint16_t)tm.tm_min;
  out->wSecond = (uint16_t)tm.tm_sec;
  out->wMilliseconds = (uint16_t)(tv.tv_usec / 1000);
}

char* bop_format_duration(char* buffer, size_t size, const SYSTEMTIME* start, const SYSTEMTIME* end) {
  double seconds = calendar_seconds(end) - calendar_seconds(start);
  if (seconds < 0) seconds = 0;
  long long total = (long long)seconds;
  long long days = total / 86400;
  long long rest = total % 86400;
  int hours = (int)(rest / 3600);
  int minutes = (int)(rest % 3600 / 60);
  int secs = (int)(rest % 60);
  if (days >= 1)
    snprintf(buffer, size, "%lld %d:%02d:%02d", days, hours, minutes, secs);
  else
    snprintf(buffer, size, "%d:%02d:%02d", hours, minutes, secs);
  return buffer;
}

char* bop_format_duration_since(char* buffer, size_t size, const SYSTEMTIME* start) {
  SYSTEMTIME now;
  bop_get_system_time(&now);
  return bop_format_duration(buffer, size, start, &now);
}

char* bop_format_now(char* buffer, size_t size) {
  thread_local NowText last;
  time_t now = time(nullptr);
  unsigned reads = refresh_zone(now);
  if (now != last.second || reads != last.zone_reads) {
    struct tm tm;
    localtime_r(&now, &tm);
    snprintf(last.text, sizeof last.text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    last.second = now;
    last.zone_reads = reads;
  }
  snprintf(buffer, size, "%s", last.text);
  return buffer;
}

char* bop_format_clock(char* buffer, size_t size) {
  struct tm tm;
  local_now(&tm);
  snprintf(buffer, size, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}
