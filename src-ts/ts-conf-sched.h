// The schedule table of the configuration: entries of SCHEDULE statements
// and of ts_sys_conf_attach_schedule.
//
// The table is read and appended under its lock. Entries are allocated one
// by one and never move, so the address of an entry stays valid until the
// table is destroyed (the engine daemon's scheduler may keep it across
// appends).
#ifndef SRC_TS_TS_CONF_SCHED_H
#define SRC_TS_TS_CONF_SCHED_H

#include "src-ts/hwzl.h"
#include "src-ts/ts-conf.h"

// Empty table, period 600; 0, or -1 when its lock cannot be made.
int sched_table_init(C_SCHED_TABLE* t);
// Appends one entry with copies of every text. 0, or -1 with the
// allocation message (the table unchanged).
int sched_table_attach(C_SCHED_TABLE* t, char* msg, const char* name, int at_startup, const char* statement,
                       int period, int but_start_hour, int but_start_minute, int but_end_hour, int but_end_minute,
                       int weekday, int day, int hour, int minute, char* const* patterns, char* const* statements,
                       int pair_count);
// Frees every entry and the lock; the table is zero afterwards.
void sched_table_destroy(C_SCHED_TABLE* t);
int sched_table_count(C_SCHED_TABLE* t);
int sched_table_period(C_SCHED_TABLE* t);
// The entry at index, or null for an index outside the table.
T_SCHED* sched_table_entry(C_SCHED_TABLE* t, int index);

// A copy of the entry's fields under the lock (T_SCHED_INFO of hwzl.h);
// -1 for an index outside the table or a null info.
int sched_table_info(C_SCHED_TABLE* t, int index, T_SCHED_INFO* info);
// The entry's status byte (0 or 1) under the lock; -1 for an index
// outside or another status.
int sched_table_set_status(C_SCHED_TABLE* t, int index, int status);
// Adds to the entry's counters and sets its last run (unless below 0)
// under the lock; -1 for an index outside the table.
int sched_table_record_run(C_SCHED_TABLE* t, int index, int ran, int failed, int skipped, int64_t last_run);

// 0 Sunday .. 6 Saturday for SUN/SUNDAY .. SAT/SATURDAY (any case), else -1.
int conf_weekday_code(const char* word);

#endif
