// The executors that report on the engine in boxed tables: EXPLAIN
// (DESCRIBE, DESC), SHOW TABLES, SHOW VOLUMES and SHOW SCHEDULES; and the
// schedule changes SCHEDULE and ATTACH SCHEDULE. Reports are appended to
// the statement's output; each executor takes the error buffer first.
//
// Invariants: schedule entries are read and their status written only
// through the kernel's accessors under the schedule table's lock; the
// strings of a connection clause in a schedule's action (an import or
// watcher action holds a database user and password) are shown as "***".
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_SHOW_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_SHOW_H

#include <string>

#include "client/statements/run/vrx-context.h"
#include "src-ts/hwzl.h"

int vrx_exec_explain(char* err, const char* volume, const char* table, int detail, VrxOutput* out);
int vrx_exec_show_tables(char* err, const char* volume, VrxOutput* out);
int vrx_exec_show_volumes(char* err, VrxOutput* out);
// STATUS and VERSION of one configured volume: "OK", "Not Consistent",
// "Not Created", "Busy" or "Unknown".
int vrx_volume_status(char* err, const char* volume, std::string* status, std::string* version);
int vrx_exec_show_schedules(char* err, VrxOutput* out);
// The SCHED cell of an entry: "On Start Up", a time of day, or a period.
std::string vrx_schedule_text(const T_SCHED_INFO& e);
// The action as shown: its first 120 characters, with every string after
// a connection keyword (ORACLE, MYSQL, SQLSERVER, DB2, SYBASE, NOTES,
// EXCHANGE, CUBRID) up to the end of the statement written "***".
std::string vrx_schedule_action_text(const char* action);
// name (null: by numbers), first and last entry number (-1: all), "ON"
// or "OFF".
int vrx_exec_schedule(char* err, const char* name, int first, int last, const char* status);
int vrx_exec_attach_schedule(char* err, const char* name, int at_startup, const char* action, int period,
                             int weekday, int day, int hour, int minute);

#endif
