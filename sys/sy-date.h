// Dates, local-time helpers and section stopwatches of the engine files.
//
// A stopwatch has sections 0 to 49; each accumulates the time between its
// starts and stops and counts its stops. Section 0 is the whole measurement:
// starting it resets every section. A report prints every section with its
// share of the total, in Korean (code page 949). Three kinds exist:
// - the processing-time watch, on the process's processor time;
// - the elapsed-seconds watch, in whole seconds of the engine clock;
// - elapsed-millisecond watches (one, and an array of SY_MSX_WATCHES more),
//   on the engine clock to the microsecond.
// Elapsed times come from the engine's monotonic clock (sys/sy-clock.h), so a
// change of the system time, a month end or a year end never shows up as a
// negative or huge duration. Each watch is guarded by a spin lock, so starts,
// stops and stamps from several threads never lose updates (two threads
// timing the same section with start/stop still share one start reading;
// they should use stamps). Section numbers outside 0..49 and watch indexes
// outside the array are ignored.
#ifndef SYS_SY_DATE_H
#define SYS_SY_DATE_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

// A calendar date.
struct T_DATE {
  int16_t year;
  uint8_t month;  // 1-12
  uint8_t day;    // 1-31
};
static_assert(sizeof(T_DATE) == 4, "T_DATE is a 4-byte record");

// A calendar date and time of day.
struct T_DATE_TIME {
  int16_t year;
  uint8_t month;
  uint8_t day;
  int16_t hour;
  uint8_t minute;
  uint8_t second;
};
static_assert(sizeof(T_DATE_TIME) == 8, "T_DATE_TIME is an 8-byte record");

// The local date, or date and time, of a calendar time.
void sy_date_of(T_DATE* date, time_t t);
void sy_date_time_of(T_DATE_TIME* date_time, time_t t);

// Writes "%4d-%02d-%02d %02d:%02d:%02d".
void sy_date_time_print(const T_DATE_TIME* date_time, FILE* stream);

// Compare a with b by year, then month, then day: 1 when it holds, else 0.
int sy_date_equal(const T_DATE* a, const T_DATE* b);
int sy_date_differs(const T_DATE* a, const T_DATE* b);
int sy_date_later(const T_DATE* a, const T_DATE* b);
int sy_date_later_or_equal(const T_DATE* a, const T_DATE* b);
int sy_date_earlier(const T_DATE* a, const T_DATE* b);
int sy_date_not_later(const T_DATE* a, const T_DATE* b);

// The same over year, month, day, hour, minute and second.
int sy_date_time_equal(const T_DATE_TIME* a, const T_DATE_TIME* b);
int sy_date_time_differs(const T_DATE_TIME* a, const T_DATE_TIME* b);
int sy_date_time_later(const T_DATE_TIME* a, const T_DATE_TIME* b);
int sy_date_time_later_or_equal(const T_DATE_TIME* a, const T_DATE_TIME* b);
int sy_date_time_earlier(const T_DATE_TIME* a, const T_DATE_TIME* b);
int sy_date_time_not_later(const T_DATE_TIME* a, const T_DATE_TIME* b);

// The current calendar time in seconds: the system's, or, once a test has
// set a base, that base plus the engine clock's seconds since
// (sys/sy-clock.h), so that a compressed clock moves the calendar too.
time_t sy_time_now(void);
// Test seam: base 0 goes back to the system's time.
void sy_time_set_base(time_t base);

// The current local date.
void sy_today(int* year, int* month, int* day);

// 1 when the current local date is later than the given one, else 0.
int sy_today_after(int year, int month, int day);

// The last modification of path as a calendar time; 0 when it cannot be
// asked.
time_t sy_file_mtime(const char* path);

// The current local time broken down: weekday 0 is Sunday, year in full,
// month 1-12.
void sy_local_time_parts(int* weekday, int* year, int* month, int* day, int* hour, int* minute, int* second);

// The sections of every stopwatch.
#define SY_WATCH_SECTIONS 50

// The number of watches in the elapsed-millisecond array.
#define SY_MSX_WATCHES 10

// Processing-time watch. Names are the caller's texts, kept by pointer (not
// copied), so they must outlive the watch's use; a reset, and so a start of
// section 0, clears them.
void sy_cpu_watch_reset(void);
void sy_cpu_watch_start(int n);
void sy_cpu_watch_stop(int n);
void sy_cpu_watch_name(int n, const char* text);
void sy_cpu_watch_add(int amount);
// The amount counter that sy_cpu_watch_add raises and the reset clears.
int sy_cpu_watch_amount(void);
// The seconds of section 0.
double sy_cpu_watch_total(void);
void sy_cpu_watch_report(FILE* stream);

// Elapsed-seconds watch.
void sy_wall_watch_reset(void);
void sy_wall_watch_start(int n);
void sy_wall_watch_stop(int n);
void sy_wall_watch_name(int n, const char* text);
// The seconds of section 0, or while they are 0 the seconds since section 0
// was started (0 when it never was).
double sy_wall_watch_total(void);
void sy_wall_watch_report(FILE* stream);

// Elapsed-millisecond watch.
void sy_ms_watch_reset(void);
void sy_ms_watch_start(int n);
void sy_ms_watch_stop(int n);
void sy_ms_watch_name(int n, const char* text);
// Hands out the current clock reading (microseconds) as a stamp; with flag 0
// it first resets the watch and makes the stamp section 0's start.
void sy_ms_watch_stamp(int flag, int64_t* stamp);
// Adds the time from stamp to now to section n and 1 to its count, so that
// many threads can time one section with their own stamps.
void sy_ms_watch_stop_stamp(int n, int64_t stamp);
void sy_ms_watch_report(FILE* stream);
void sy_ms_watch_report_div(FILE* stream, double divisor);
// Appends the report to path; 1 when written, 0 when the file cannot be
// opened.
int sy_ms_watch_report_file(const char* path);

// The elapsed-millisecond watch i of the array.
void sy_msx_watch_start(int i, int n);
void sy_msx_watch_stop(int i, int n);
void sy_msx_watch_report(int i, FILE* stream);

#endif
