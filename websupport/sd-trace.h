// The location-trace table: one per process, counting the places
// ("unit:line") that code has entered and not yet left, for a look at where
// the threads of a program are. Every operation takes the table's lock.
#ifndef WEBSUPPORT_SD_TRACE_H
#define WEBSUPPORT_SD_TRACE_H

// Opens the table; it counts only when enable is non-zero.
int sd_trace_open(char* errbuf, int enable);
int sd_trace_close(char* errbuf);
// The key's counter goes up (a new key starts at 1); nothing when disabled.
int sd_trace_enter(char* errbuf, const char* unit, int line);
// The key's counter goes down; "cannot find key '%s' (C61184)" and -1 for a
// key never entered.
int sd_trace_leave(char* errbuf, const char* unit, int line);
// Up to max keys whose counter is above 0, in table order, each cut to
// text_size - 1 characters, with their counters; n gets the number.
int sd_trace_list(char* errbuf, int* n, char** texts, int* counters, int max, int text_size);

#endif
