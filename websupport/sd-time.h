// sd_time: calendar fields of a time in local standard time, with the sd
// library's fixed text forms.
//
// The zone offset is the time zone's standard offset (local standard time
// minus UTC) read at initialisation; daylight saving time is never applied,
// as the day files and stamps of the programs expect. Times before 1970 in
// local time are outside the range. Belongs to one thread at a time.
#ifndef WEBSUPPORT_SD_TIME_H
#define WEBSUPPORT_SD_TIME_H

#include <time.h>

struct sd_time {
  long zone;        // seconds: local standard time minus UTC
  long long last;   // the last converted time
  int year, month, day, hour, minute, second;
};

// Reads the zone; the fields become 1970-01-01 00:00:00.
void sd_time_init(sd_time* t);

// Converts t (seconds since 1970 UTC) and copies the six fields.
void sd_time_fields(sd_time* t, int* year, int* month, int* day, int* hour, int* minute, int* second,
                    long long when);

// "%04d%02d%02d:%02d%02d%02d" into buffer (16 bytes).
void sd_time_format_stamp(sd_time* t, char* buffer, long long when);
// date "%04d%02d%02d" (9 bytes), time "%02d%02d%02d" (7 bytes).
void sd_time_format_parts(sd_time* t, char* date, char* time_text, long long when);
void sd_time_format_parts_hour(sd_time* t, char* date, char* time_text, int* hour, long long when);
// sd_time_format_stamp of the current time.
void sd_time_now_stamp(sd_time* t, char* buffer);

#endif
