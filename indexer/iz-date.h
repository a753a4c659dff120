// Local dates and times of the indexers (months 1 to 12, weekday 0 is
// Sunday), through localtime_r, mktime and timegm under the process's TZ.
#ifndef INDEXER_IZ_DATE_H
#define INDEXER_IZ_DATE_H

#include <time.h>

void getToday(int* year, int* month, int* day, int* weekday);
void getNow(int* year, int* month, int* day, int* hour, int* minute, int* second, int* weekday);
// The date the given number of days earlier.
void subtractDays(int year, int month, int day, int* outYear, int* outMonth, int* outDay, int days);
// Fields out of range (minute -30, day 0) are carried over as mktime does.
time_t makeLocalTime(int year, int month, int day, int hour, int minute, int second);
time_t makeUniversalTime(int year, int month, int day, int hour, int minute, int second);
// Every output but the year may be null.
void splitTime(time_t t, int* year, int* month, int* day, int* hour, int* minute, int* second);
// Reads numbers out of text at the positions of the letter runs (Y, M, D, H,
// S, any case) of the pattern, into the outputs in run order (at most six).
// Positions past the end of the text give 0.
void parseDateByPattern(const char* pattern, const char* text, int* a, int* b, int* c, int* d, int* e, int* f);

struct CalendarTime {
  int year, month, day, hour, minute, second;
};
// Universal time to local time; 0, or 1 with "error code is %d".
int toLocalTime(char* err, const CalendarTime& utc, CalendarTime* local);

#endif
