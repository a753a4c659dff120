// The kernel's configuration record C_CONF: every setting of the engine
// configuration file, read directly by the kernel's code.
//
// Invariants: the record is all zero before conf_init and after
// conf_finalize; between them every member holds its default, its loaded
// value or a reconfigured one. Each setting is one byte, one 32-bit word or
// one pointer, and a text setting is replaced by a pointer to a fresh copy
// in the string pool (old copies stay until conf_finalize), so a reader
// that still holds an old pointer never reads freed memory. Lists and the
// schedule are fixed after a load; the schedule alone may grow at run time,
// under its own lock.
#ifndef SRC_TS_TS_CONF_H
#define SRC_TS_TS_CONF_H

#include <stddef.h>
#include <stdint.h>

#include <mutex>

#include "src-ts/ts-conf-pool.h"

#define CONF_LANG_COUNT 27
#define CONF_AGENT_COUNT 7
#define CONF_MAX_EXCEPTIONS 16
#define CONF_MAX_MEMBERS 512

// One member of a virtual volume: host (empty for a local member), port (0
// for a local member), volume name.
struct T_VOLUME_MEMBER {
  char* host;
  int32_t port;
  char* volume;
};

// A virtual volume made of member volumes.
struct T_VIRTUAL_VOLUME {
  char* name;
  int32_t member_count;
  T_VOLUME_MEMBER* members;
};

// One database agent: port, log file.
struct T_AGENT_CONF {
  int32_t port;
  char* log;
};

// One schedule entry. Texts and arrays come from the process heap and are
// owned by the schedule table.
struct T_SCHED {
  char* name;
  char* statement;
  int8_t weekday;       // 0 Sunday .. 6 Saturday, -1 when not weekly
  int8_t day;           // 0..31, -1 when not monthly
  int8_t hour;          // 0..23, -1 when no time of day
  int8_t minute;        // 0..59, -1 when no time of day
  int32_t period;       // seconds; -1 at a time of day; 0 ON STARTUP
  int8_t but_start_hour, but_start_minute, but_end_hour, but_end_minute;
  uint8_t suspended;
  uint8_t at_startup;
  int64_t last_run;  // the scheduler's calendar seconds
  int32_t run_count;
  int32_t failure_count;
  int32_t skip_count;
  int32_t exception_count;
  char** exception_patterns;
  char** exception_statements;
};

// The schedule. Entries are allocated one by one and never move, so an
// entry's address stays valid until the table is destroyed; the pointer
// array itself is grown and read under the lock.
struct C_SCHED_TABLE {
  std::mutex* lock;  // made by sched_table_init, null on a zero record
  T_SCHED** entries;
  int32_t count;
  int32_t capacity;
  int32_t period;
};

// Keyword settings of one language code.
struct T_LANG_CONF {
  char* user_dic_coined_word;
  char* user_dic_stop_word;
  char* user_dic_synonym;
  char* user_dic_word_weight;
  int8_t query_compound_level;
  int8_t document_compound_level;
  int8_t ngram_level;
  uint8_t use_string_synonym;
  uint8_t use_word_keyword_en;
  uint8_t use_stem_keyword_en;
  uint8_t use_word_keyword;
  uint8_t use_stem_keyword;
  uint8_t use_morph_keyword;
  uint8_t use_symbol_keyword;
  uint8_t use_tagged_keyword;
  uint8_t prefer_noun_query;
  uint8_t allow_query_escaping;
  int8_t keyword_charset;
  int8_t keyword_case;  // 0 MIXED, 1 LOWER, 2 UPPER
  uint8_t use_han_sound_keyword;
  uint8_t use_initial_sound_keyword;
  uint8_t stop_knx, stop_kad, stop_kvv, stop_enn, stop_nud;
  int8_t language_alias;
  uint8_t use_space_insensitive_keyword_query;
  uint8_t use_space_insensitive_keyword_document;
  uint8_t use_syllable_based_word_no;
  uint8_t use_symbol_normalize;
  int32_t max_keyword_occurrence;
  int32_t sbcs_stop_level;
  int32_t mbcs_stop_level;
};

struct C_CONF {
  uint8_t trace_handle_creation;
  int32_t max_no_of_open_files;
  int32_t max_no_of_volume_handles;
  int32_t max_no_of_connections;
  int32_t max_no_of_table_handles;
  int32_t max_no_of_storage_files;
  int32_t storage_file_partition_size;
  int32_t max_buffer_cache_size;  // KB
  int32_t buffer_cache_address32;  // KB
  int32_t max_temp_buffer_size;  // KB
  int32_t buffer_cache_partition_size;
  int32_t no_of_parallel_task;
  const char* data_location;
  const char* sys_log;
  int32_t sys_log_limit;  // bytes
  const char* temp;
  int32_t max_post_size;
  int32_t post_reservation_factor;
  int32_t keyword_stop_threshold;
  int8_t keyword_stop_action;
  int32_t use_filter_daemon_fifo_mode;
  const char* default_retrieval_method;
  const char* file_server_host;
  int32_t file_server_port;
  char** listener_hosts;
  int32_t* listener_ports;
  int32_t listener_count;
  int32_t no_of_transaction_handlers;
  const char* server_host;
  int32_t server_port;
  uint8_t auto_volume_recovery;
  int32_t volume_wait_time;  // seconds
  int32_t index_wait_time;
  int32_t posting_wait_time;
  int32_t clob_wait_time;
  int32_t busy_wait_time;  // microseconds
  int32_t send_volume_bit_rate;
  int32_t recv_volume_bit_rate;
  int32_t max_volume_count;
  int32_t volume_count;
  char** volume_names;
  char** volume_paths;
  int32_t virtual_volume_count;
  T_VIRTUAL_VOLUME* virtual_volumes;
  int32_t index_summary_count;
  char** index_summary_names;
  char** index_summary_paths;
  C_SCHED_TABLE sched;
  T_AGENT_CONF agents[CONF_AGENT_COUNT];  // ORACLE DB2 SYBASE MSSQL MYSQL EXCHANGE CUBRID
  int32_t mean_record_size;
  int32_t working_memory_block_size;  // KB
  int32_t working_memory_idle_free_time;  // seconds
  int32_t max_table_record_count;
  int32_t allocation_retry_time;  // microseconds
  int8_t verbosity_level;
  int8_t language;
  int8_t charset;
  int32_t trace_interval_indexing;
  int32_t trace_interval_storing;
  int32_t max_no_of_segments;
  int32_t connection_time_out;
  int32_t connection_decay_interval;
  int32_t clock_interval;
  // The engine daemon's connections: a request whole within this of its
  // first byte (and a stalled send), a kept connection's silence between
  // requests, in seconds; whether peers of other users are served.
  int32_t rpc_request_time_out;
  int32_t rpc_idle_time_out;
  uint8_t rpc_accept_other_users;
  int32_t idle_deletion_time;
  int32_t max_field_size;
  int32_t lang_max_text_size;
  int8_t data_validation_level;
  uint8_t weak_key_check;
  uint8_t read_only_mode;
  uint8_t sys_log_message;  // level mask
  int8_t data_compression_level;
  uint8_t allow_incremental_copy;
  uint8_t allow_schema_change_on_volume_copy;
  uint8_t reuse_undo_files;
  uint8_t allow_dirty_read;
  uint8_t working_memory_lazy_binding;
  uint8_t buffer_cache_lazy_binding;
  uint8_t create_max_sized_segments;
  uint8_t create_implicit_index;
  uint8_t create_filter_service_on_startup;
  uint8_t ignore_post_corruption;
  uint8_t use_size_max_segment;
  int32_t rlimit_cpu;
  int32_t rlimit_counter;
  uint8_t use_awe;
  uint8_t create_volume_by_force;
  // The EXEC statement runs programs as the user; off unless the file turns
  // it on, and no reconfiguration may turn it on.
  uint8_t allow_exec_statement;
  uint8_t create_managing_threads;
  uint8_t create_accelerator_threads;
  uint8_t quick_update;
  int8_t working_memory_usage_in_bulk_indexing;
  uint8_t exclusive_keyword_lookup;
  uint8_t ignore_remote_filter_server_failure;
  uint8_t test_fast_hot_buffer;
  uint8_t test_fast_sort;
  int8_t working_memory_usage_in_volume_copy;
  int32_t peer_wait_time;  // seconds
  // Bounds of the gateways' outside programs, in seconds: one module
  // program's run, an agent's start run, and how long a live agent may keep
  // a request in its working state.
  int32_t gateway_run_time_limit;
  int32_t agent_start_time_limit;
  int32_t agent_wait_time;

  T_CONF_POOL pool;
  T_LANG_CONF lang[CONF_LANG_COUNT];

  int32_t long_query_min_length;
  int32_t long_query_max_keyword_count;
  int32_t retrieval_time_out;
  // LOCAL_REFERENCE_ROOT: the folder that LOCAL references without a
  // PREFIX rule must name files inside; "" lets them name any file.
  const char* local_reference_root;
};

// The kernel's one configuration record.
C_CONF* ts_conf(void);

// A setting RECONFIGURE may store while the kernel runs: the new value is
// published field by field with atomic stores (conf_publish_reconfigurable),
// so every read of such a field outside the configuration's own code is
// one atomic load: conf_live(ts_conf()->max_post_size).
template <class T>
inline T conf_live(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}

// Read-only mode: every write and every opening for writing is refused.
// The storage code asks here; tests set it.
int conf_read_only_mode(void);
void conf_set_read_only_mode(int on);

// Life of the kernel's record. conf_init zeroes it, assigns every default
// and, with a path, loads that file (parse, fixed profile, derived bounds,
// validation); a failure leaves a zero record. conf_reconfigure applies
// statements given as text, all of them or none. conf_finalize releases
// everything and zeroes the record; harmless on a zero record.
int conf_init(char* msg, const char* path);
int conf_load_file(char* msg, const char* path);
// conf_load_file for a text held by the caller; name stands for the file.
int conf_load_text(char* msg, const char* name, const char* text, size_t size);
int conf_reconfigure(char* msg, const char* text);
int conf_finalize(void);

// Defaults, fixed profile and derived bounds of a record.
void conf_set_defaults(C_CONF* c);
int conf_apply_profile(C_CONF* c, char* msg);
int conf_derive_settings(C_CONF* c, char* msg);

// Range checks after a load or a reconfiguration; 0 or -1 with the message
// of the first failing check. Sets the compound levels of DANISH to
// SWEDISH to 2.
int conf_validate(C_CONF* c, char* msg);
int conf_check_compound_levels(C_CONF* c, char* msg);

#endif
