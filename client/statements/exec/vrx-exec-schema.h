// The executors of the volume and table definition statements: CREATE
// VOLUME, CREATE and DROP TABLE, CREATE and DROP INDEX, CREATE and DROP
// VIEW, TRUNCATE TABLE. Each takes the statement's error buffer first and
// returns 0, a positive result where it says so, or the failing step's
// negative result with its message.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_SCHEMA_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_SCHEMA_H

#include <stdint.h>

// mode 0 follows CREATE_VOLUME_BY_FORCE; 1 (IF NOT EXISTS) answers 1 with
// nothing done when the volume is created already; 2 (BY FORCE) formats
// it again.
int vrx_exec_create_volume(char* err, const char* name, int mode, int size_mb);
int vrx_exec_create_table(char* err, const char* volume, const char* table, char** names, char** definitions,
                          int count, char** constraints, int constraint_count, int top);
int vrx_exec_drop_table(char* err, const char* volume, const char* table, int if_exists, int top);
int vrx_exec_create_index(char* err, const char* volume, const char* table, const char* index, char** fields,
                          int count, int top);
int vrx_exec_drop_index(char* err, const char* volume, const char* table, const char* index, int top);
// A view of the kind ("MERGE") over count base tables, each named by a
// volume ("": the current one) and a table.
int vrx_exec_create_view(char* err, const char* volume, const char* kind, const char* view, char** base_volumes,
                         char** base_tables, int count, int top);
int vrx_exec_drop_view(char* err, const char* volume, const char* view, int if_exists, int top);
// Always in a transaction of its own; on success the message is the total
// line "Total <count> record<s>." of the records the table held.
int vrx_exec_truncate_table(char* err, const char* volume, const char* table);

#endif
