// Exports through which the host, the client library and the engine daemon
// read the configuration. Texts and arrays returned belong to the record;
// the caller frees nothing and uses none of them after
// ts_sys_conf_finalize. Getters that take an index check it.
#ifndef SRC_TS_TS_CONF_API_H
#define SRC_TS_TS_CONF_API_H

#include "src-ts/ts-conf.h"
#include "src-ts/ts-visibility.h"

// Life of the record. A null message buffer of the first stands for the
// kernel's own buffer; reconfigure needs one.
TS_EXPORT int ts_sys_conf_initialize(char* message, char* path);
TS_EXPORT int ts_sys_conf_finalize(void);
TS_EXPORT int ts_sys_conf_reconfigure(char* message, char* text);

// Single settings.
TS_EXPORT int ts_sys_conf_get_page_size(void);
TS_EXPORT int ts_sys_conf_get_max_no_of_connections(void);
TS_EXPORT int ts_sys_conf_get_max_no_of_open_files(void);
TS_EXPORT int ts_sys_conf_get_max_temp_buffer_size(void);  // bytes
TS_EXPORT int ts_sys_conf_get_no_of_parallel_task(void);
TS_EXPORT int ts_sys_conf_get_transaction_handler_count(void);
TS_EXPORT int ts_sys_conf_get_working_memory_idle_free_time(void);
TS_EXPORT int ts_sys_conf_get_connection_time_out(void);
TS_EXPORT int ts_sys_conf_get_connection_decay_interval(void);
TS_EXPORT char* ts_sys_conf_get_data_location(void);
TS_EXPORT int ts_sys_conf_get_language(void);
TS_EXPORT int ts_sys_conf_get_charset(void);
TS_EXPORT int ts_sys_conf_get_send_volume_bit_rate(void);
TS_EXPORT int ts_sys_conf_allow_dirty_read(void);
TS_EXPORT int ts_sys_conf_get_peer_wait_time_msec(void);

// Lists.
TS_EXPORT char** ts_sys_conf_get_daemon_member_volume(int* count);
TS_EXPORT void ts_sys_conf_get_listener(char*** hosts, int** ports, int* count);
TS_EXPORT int ts_sys_conf_get_virtual_volume_count(void);
TS_EXPORT int ts_sys_conf_find_virtual_volume(char* name);
// Null for an index outside the list.
TS_EXPORT char* ts_sys_conf_get_virtual_volume_name(int index);
// -1 for an index outside the list.
TS_EXPORT int ts_sys_conf_get_virtual_volume_member_count(int index);
// Null texts and port 0 for an index outside the lists.
TS_EXPORT void ts_sys_conf_get_virtual_volume_member(int index, int member, char** host, int* port, char** volume);

// Schedule.
TS_EXPORT int ts_sys_conf_get_schedule_count(void);
TS_EXPORT int ts_sys_conf_get_schedule_period(void);
// The entry's address, valid until ts_sys_conf_finalize; null for an index
// outside the table.
TS_EXPORT T_SCHED* ts_sys_conf_get_schedule_entry(int index);
TS_EXPORT int ts_sys_conf_attach_schedule(char* message, char* name, int at_startup, char* statement, int period,
                                          int weekday, int day, int hour, int minute);

// Control and lookups by name.
TS_EXPORT void ts_sys_conf_disable_console_log(void);
TS_EXPORT int ts_sys_const_get_value(char* message, char* item, int* value);
TS_EXPORT int ts_sys_conf_get_value(char* message, char* item, int* value);
// The text form of ts_sys_conf_get_value (the agent log names).
TS_EXPORT int ts_sys_conf_get_text_value(char* message, char* item, char** value);

#ifdef __cplusplus
inline int ts_sys_conf_get_value(char* message, char* item, char** value) {
  return ts_sys_conf_get_text_value(message, item, value);
}
#endif

// Kernel-internal lookups.
// The path of the index-summary item "table.field" (exact), or null.
const char* conf_lookup_qualified_item(const char* table, const char* field);
// Index of the virtual volume of that name (exact), or -1.
int conf_find_virtual_volume(const char* name);
// One member's fields; 0, or -1 for an index outside the lists.
int conf_get_member(int index, int member, char** host, int* port, char** volume);

#endif
