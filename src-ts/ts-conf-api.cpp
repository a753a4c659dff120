/*
 * Answers callers' questions about the configuration, mostly by reading the C_CONF that ts_conf()
 * returns, and passes set-up, reconfiguration and schedule calls on to the conf_ and sched_table_
 * functions. Numeric settings can be had through a getter of their own or by item name; the name
 * lookups ignore case and share one error path for unknown items. Some fields may be stored while
 * sessions read them, so these are read atomically, one at a time. Strings and arrays are handed
 * out as pointers into the configuration, not as copies. Virtual volumes are found by name first
 * and then addressed by index.
 */
#include "src-ts/ts-conf-api.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "src-ts/ts-conf-sched.h"
#include "src-ts/ts-conf-token.h"
#include "sys/sy-msg.h"
#include "sys/sy-file.h"
#include "sys/sy-utf8.h"

namespace {

// Passed to conf_init when the caller of ts_sys_conf_initialize brings no message buffer.
char g_own_message[SY_MSG_SIZE];

// The position of a name here is the index into C_CONF's agents array, so the order must match the
// one used to fill that array.
const char* const kAgentNames[CONF_AGENT_COUNT] = {"ORACLE", "DB2", "SYBASE", "MSSQL", "MYSQL", "EXCHANGE", "CUBRID"};

// The result of sy_msg becomes the result of the lookup that failed. The name comes from the
// caller and may have any length, so it is shortened to fit 64 bytes; a null item is shown as an
// empty name.
int no_such_item(char* message, const char* item) {
  char shown[64];
  sy_shorten_name(shown, sizeof shown, item ? item : "");
  return sy_msg(message, "no such item '%s'.", shown);
}

// The agent whose "<KIND><suffix>" equals item (any case), or -1.
int agent_of(const char* item, const char* suffix) {
  // Ample for the suffixes in use: the longest name, EXCHANGE_AGENT_PORT, takes 19 characters and
  // the NUL.
  char name[64];
  for (int i = 0; i < CONF_AGENT_COUNT; ++i) {
    snprintf(name, sizeof name, "%s%s", kAgentNames[i], suffix);
    if (strcasecmp(item, name) == 0) return i;
  }
  return -1;
}

}  // namespace

int ts_sys_conf_initialize(char* message, char* path) { return conf_init(message ? message : g_own_message, path); }
int ts_sys_conf_finalize(void) { return conf_finalize(); }
// Unlike initialization, a call without a message buffer is refused with -1 before anything is
// changed.
int ts_sys_conf_reconfigure(char* message, char* text) {
  if (!message) return -1;
  return conf_reconfigure(message, text);
}

// Fixed, not configurable: the page images of ts-btrpage.h are laid out for this size
// (BTR_PAGE_SIZE).
int ts_sys_conf_get_page_size(void) { return 4096; }
int ts_sys_conf_get_max_no_of_connections(void) { return ts_conf()->max_no_of_connections; }
int ts_sys_conf_get_max_no_of_open_files(void) { return ts_conf()->max_no_of_open_files; }
// The setting counts units of 1024 bytes. The product is formed in 64 bits and capped to what an
// int holds: 2097151 gives 2147482624, while 2097152 would give 2147483648 and returns 2147483647.
int ts_sys_conf_get_max_temp_buffer_size(void) {
  long long bytes = (long long)ts_conf()->max_temp_buffer_size * 1024;
  return bytes > 0x7fffffff ? 0x7fffffff : (int)bytes;
}
int ts_sys_conf_get_no_of_parallel_task(void) { return ts_conf()->no_of_parallel_task; }
int ts_sys_conf_get_transaction_handler_count(void) { return ts_conf()->no_of_transaction_handlers; }
int ts_sys_conf_get_working_memory_idle_free_time(void) { return ts_conf()->working_memory_idle_free_time; }
// A relaxed load gives a whole value even while a reconfiguration stores a new one, but sets no
// order between this setting and others read near it.
int ts_sys_conf_get_connection_time_out(void) {
  return __atomic_load_n(&ts_conf()->connection_time_out, __ATOMIC_RELAXED);
}
int ts_sys_conf_get_connection_decay_interval(void) {
  return __atomic_load_n(&ts_conf()->connection_decay_interval, __ATOMIC_RELAXED);
}
char* ts_sys_conf_get_data_location(void) { return (char*)ts_conf()->data_location; }
int ts_sys_conf_get_language(void) { return ts_conf()->language; }
int ts_sys_conf_get_charset(void) { return ts_conf()->charset; }
int ts_sys_conf_get_send_volume_bit_rate(void) {
  return __atomic_load_n(&ts_conf()->send_volume_bit_rate, __ATOMIC_RELAXED);
}
int ts_sys_conf_allow_dirty_read(void) { return __atomic_load_n(&ts_conf()->allow_dirty_read, __ATOMIC_RELAXED); }
// Seconds to milliseconds, capped like the buffer size: 2147483 gives 2147483000, and from 2147484
// on the result stays at 2147483647.
int ts_sys_conf_get_peer_wait_time_msec(void) {
  long long ms = (long long)__atomic_load_n(&ts_conf()->peer_wait_time, __ATOMIC_RELAXED) * 1000;
  return ms > 0x7fffffff ? 0x7fffffff : (int)ms;
}

char** ts_sys_conf_get_daemon_member_volume(int* count) {
  C_CONF* c = ts_conf();
  if (count) *count = c->volume_count;
  return c->volume_paths;
}

// One count covers both arrays. Each out pointer may be null when the caller does not want that
// part.
void ts_sys_conf_get_listener(char*** hosts, int** ports, int* count) {
  C_CONF* c = ts_conf();
  if (hosts) *hosts = c->listener_hosts;
  if (ports) *ports = c->listener_ports;
  if (count) *count = c->listener_count;
}

int ts_sys_conf_get_virtual_volume_count(void) { return ts_conf()->virtual_volume_count; }

// Names compare with case, unlike item names, and the first of equal names wins. The result is the
// index the other virtual volume calls take; their range checks turn a -1 passed on from here into
// their own failure value.
int conf_find_virtual_volume(const char* name) {
  C_CONF* c = ts_conf();
  if (!name) return -1;
  for (int i = 0; i < c->virtual_volume_count; ++i)
    if (strcmp(c->virtual_volumes[i].name, name) == 0) return i;
  return -1;
}

int ts_sys_conf_find_virtual_volume(char* name) { return conf_find_virtual_volume(name); }

char* ts_sys_conf_get_virtual_volume_name(int index) {
  C_CONF* c = ts_conf();
  if (index < 0 || index >= c->virtual_volume_count) return nullptr;
  return c->virtual_volumes[index].name;
}

int ts_sys_conf_get_virtual_volume_member_count(int index) {
  C_CONF* c = ts_conf();
  if (index < 0 || index >= c->virtual_volume_count) return -1;
  return c->virtual_volumes[index].member_count;
}

// The outputs are cleared before the range checks, so a bad index or member leaves null, 0 and
// null instead of whatever the caller had there. ts_sys_conf_get_virtual_volume_member drops the
// result, and its callers can tell failure only by these values.
int conf_get_member(int index, int member, char** host, int* port, char** volume) {
  C_CONF* c = ts_conf();
  if (host) *host = nullptr;
  if (port) *port = 0;
  if (volume) *volume = nullptr;
  if (index < 0 || index >= c->virtual_volume_count) return -1;
  const T_VIRTUAL_VOLUME* v = &c->virtual_volumes[index];
  if (member < 0 || member >= v->member_count) return -1;
  if (host) *host = v->members[member].host;
  if (port) *port = v->members[member].port;
  if (volume) *volume = v->members[member].volume;
  return 0;
}

void ts_sys_conf_get_virtual_volume_member(int index, int member, char** host, int* port, char** volume) {
  conf_get_member(index, member, host, port, volume);
}

// Looks up the path stored under "table.field", compared with case; a null part counts as empty,
// so a null table with field x looks for ".x".
const char* conf_lookup_qualified_item(const char* table, const char* field) {
  C_CONF* c = ts_conf();
  char name[1024];
  int n = snprintf(name, sizeof name, "%s.%s", table ? table : "", field ? field : "");
  // A cut-off name could equal some other entry, so a name of 1024 characters or more finds
  // nothing.
  if (n < 0 || (size_t)n >= sizeof name) return nullptr;
  for (int i = 0; i < c->index_summary_count; ++i)
    if (strcmp(c->index_summary_names[i], name) == 0) return c->index_summary_paths[i];
  return nullptr;
}

int ts_sys_conf_get_schedule_count(void) { return sched_table_count(&ts_conf()->sched); }
int ts_sys_conf_get_schedule_period(void) { return sched_table_period(&ts_conf()->sched); }
T_SCHED* ts_sys_conf_get_schedule_entry(int index) { return sched_table_entry(&ts_conf()->sched, index); }
int ts_sys_conf_get_schedule_info(int index, T_SCHED_INFO* info) {
  return sched_table_info(&ts_conf()->sched, index, info);
}
int ts_sys_conf_set_schedule_status(int index, int status) {
  return sched_table_set_status(&ts_conf()->sched, index, status);
}
int ts_sys_conf_record_schedule_run(int index, int ran, int failed, int skipped, long long last_run) {
  return sched_table_record_run(&ts_conf()->sched, index, ran, failed, skipped, last_run);
}

int ts_sys_conf_attach_schedule(char* message, char* name, int at_startup, char* statement, int period, int weekday,
                                int day, int hour, int minute) {
  // The name a configuration file could give: one token, valid UTF-8.
  if (name != nullptr) {
    // The count stops at CONF_TOKEN_SIZE, so an overlong name is not read to its end; reaching the
    // limit means there is no room for the NUL. A null name skips both checks and is passed on as
    // null.
    size_t n = strnlen(name, CONF_TOKEN_SIZE);
    if (n >= CONF_TOKEN_SIZE) return sy_msg(message, "schedule name too long (<= %d).", CONF_TOKEN_SIZE - 1);
    if (!sy_utf8_valid(name, n)) return sy_msg(message, "schedule name not valid UTF-8.");
  }
  return sched_table_attach(&ts_conf()->sched, message, name, at_startup, statement, period, -1, -1, -1, -1, weekday,
                            day, hour, minute, nullptr, nullptr, 0);
}

void ts_sys_conf_disable_console_log(void) {
  C_CONF* c = ts_conf();
  // Only the pointer is swapped, and only when the log goes to the console; another destination
  // stays. The replacement has static storage, so a reader may keep the pointer it loaded after
  // this call returns.
  const char* log = __atomic_load_n(&c->sys_log, __ATOMIC_ACQUIRE);
  static const char kNoLog[] = "";
  if (log && strcasecmp(log, "CONSOLE") == 0) __atomic_store_n(&c->sys_log, (const char*)kNoLog, __ATOMIC_RELEASE);
}

int ts_sys_const_get_value(char* message, char* item, int* value) {
  if (item && strcasecmp(item, "MAX_SEGMENT_SIZE") == 0) {
    if (value) *value = 419430400;
    return 0;
  }
  return no_such_item(message, item);
}

// The table is built anew on each call, so every listed field is loaded before the name is
// compared, and the values need not stem from one moment. A null value pointer just tests whether
// the item exists.
int ts_sys_conf_get_value(char* message, char* item, int* value) {
  C_CONF* c = ts_conf();
  if (!item) return no_such_item(message, item);
  // RECONFIGURE may store any of them meanwhile.
  auto load = [](const auto& field) { return static_cast<int>(conf_live(field)); };
  struct Entry {
    const char* name;
    int v;
  } const entries[] = {
      {"MAX_NO_OF_SESSION_HANDLES", load(c->max_no_of_connections)},
      {"MAX_NO_OF_VOLUME_HANDLES", load(c->max_no_of_volume_handles)},
      {"MAX_NO_OF_TABLE_HANDLES", load(c->max_no_of_table_handles)},
      {"WORKING_MEMORY_USAGE_IN_VOLUME_COPY", load(c->working_memory_usage_in_volume_copy)},
      {"ALLOCATION_RETRY_TIME", load(c->allocation_retry_time)},
      {"CONNECTION_TIME_OUT", load(c->connection_time_out)},
      {"CLOCK_INTERVAL", load(c->clock_interval)},
      {"RPC_REQUEST_TIME_OUT", load(c->rpc_request_time_out)},
      {"RPC_IDLE_TIME_OUT", load(c->rpc_idle_time_out)},
      {"RPC_ACCEPT_OTHER_USERS", load(c->rpc_accept_other_users)},
      {"CREATE_MANAGING_THREADS", load(c->create_managing_threads)},
      {"CREATE_VOLUME_BY_FORCE", load(c->create_volume_by_force)},
      {"ALLOW_EXEC_STATEMENT", load(c->allow_exec_statement)},
      {"TEST_FAST_HOT_BUFFER", load(c->test_fast_hot_buffer)},
      {"RECV_VOLUME_BIT_RATE", load(c->recv_volume_bit_rate)},
      {"COPY_VOLUME_BIT_RATE", load(c->recv_volume_bit_rate)},
      {"SEND_VOLUME_BIT_RATE", load(c->send_volume_bit_rate)},
      {"GATEWAY_RUN_TIME_LIMIT", load(c->gateway_run_time_limit)},
      {"AGENT_START_TIME_LIMIT", load(c->agent_start_time_limit)},
      {"AGENT_WAIT_TIME", load(c->agent_wait_time)},
  };
  for (const Entry& e : entries)
    if (strcasecmp(item, e.name) == 0) {
      if (value) *value = e.v;
      return 0;
    }
  // Agent ports are not in the table; the name is matched against each agent in turn.
  // DB2_AGENT_PORT matches at index 1 and yields agents[1].port.
  int agent = agent_of(item, "_AGENT_PORT");
  if (agent >= 0) {
    if (value) *value = c->agents[agent].port;
    return 0;
  }
  return no_such_item(message, item);
}

// A null item must not reach agent_of, which compares it as a string; it takes the same error path
// as an unknown name.
int ts_sys_conf_get_text_value(char* message, char* item, char** value) {
  int agent = item ? agent_of(item, "_AGENT_LOG") : -1;
  if (agent < 0) return no_such_item(message, item);
  if (value) *value = ts_conf()->agents[agent].log;
  return 0;
}
