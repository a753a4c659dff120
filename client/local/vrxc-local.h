// The in-process operations: the client operations carried out against the
// engine kernel running in this process, on the handle numbers of the
// client handle manager.
//
// Every operation takes the caller's error buffer first (at least
// VRXC_ERROR_BUFFER_SIZE bytes; never handed to the kernel itself, see
// vrxc-local-msg.h) and returns 0 on success, a negative code with one line
// in the buffer on failure, and the kernel's own positive result (1:
// nothing found, or the end of a walk) where the kernel gives one.
//
// A table operation runs its kernel call inside a transaction of the
// table's kernel volume: ts_volume_bot, the call, ts_volume_eot on success,
// ts_volume_rbt (with a null buffer, so the first failure's text stays) on
// failure. Write operations take the write transaction and so run one at a
// time per volume.
//
// Lists (table names, descriptions) are allocated from the caller's memory
// block list and live until the caller resets it; their pointer arrays are
// 8-aligned.
#ifndef CLIENT_LOCAL_VRXC_LOCAL_H
#define CLIENT_LOCAL_VRXC_LOCAL_H

#include "sys/sy-buf-mbl.h"

// ---- The local engine ----
// Starts the kernel on the configuration file and builds the handle
// manager from its settings; with CREATE_MANAGING_THREADS on, through the
// engine daemon (client/daemon/daemon.h), which then serves this engine on
// its loopback listener until the finalisation.
int vrxc_local_initialize(char* err, const char* conf_path);
// Stops the daemon (when one runs), frees the handle manager and stops the
// kernel. 0.
int vrxc_local_finalize(char* err);
// Test seam: CREATE_MANAGING_THREADS as on (1) or off (0) whatever the
// configuration says (the kernel's profile turns it off); -1 reads it.
void vrxc_local_force_managing_threads(int on);
// The handle manager from the running kernel's settings, and its end
// (the daemon's start and destruction use them too).
int vrxc_local_start_handles(char* msg);
void vrxc_local_stop_handles(void);

// ---- Link level ----
int vrxc_local_abort_task(char* err, int task_id, int mode);
// Log type 0 trace, 1 time-stamped trace, 2 trace file, 3 time-stamped
// trace file; any other type writes nothing. 0.
int vrxc_local_put_log(char* err, int type, const char* text);
int vrxc_local_get_sys_info(char* err, const char* item, char* out);
int vrxc_local_configure_rlimit(char* err, const char* item, int value);
int vrxc_local_summarize_text(char* err, const char* keywords, const char* text, int text_length,
                              const char* mark_before, const char* mark_after, char* out, int out_size,
                              int* out_length);
int vrxc_local_get_term_aliases(char* err, int* count, char** aliases, int* lengths, char* buffer, int size, int max,
                                const char* term, int term_length, int language, int charset);
int vrxc_local_register_daemon_module_func(char* err, const char* name, void* context,
                                           int (*func)(char*, void*, void*));

// ---- Sessions ----
int vrxc_local_connect(char* err, int link_id, int* session);
int vrxc_local_disconnect(char* err, int session);
int vrxc_local_cook_user_query(char* err, int session, char* keyword_text, int* keyword_length, const char* query,
                               int keyword_size, int mode, int language, int charset, int compound_level);
int vrxc_local_get_term_associate(char* err, int session, char* out, int out_size, int* out_count, const char* term,
                                  const char* text, int number, int language, int charset);

// ---- Volumes and tables ----
int vrxc_local_open_volume(char* err, int session, const char* name, int mode, int* volume);
int vrxc_local_close_volume(char* err, int volume);
int vrxc_local_list_tables(char* err, int volume, C_MBL* pool, char*** names, int* count);
int vrxc_local_open_table(char* err, int volume, const char* name, int* table, int* field_count);
int vrxc_local_close_table(char* err, int table);
// The span transaction of a volume handle (VRXC_BeginTransaction).
int vrxc_local_begin_transaction(char* err, int volume, int write);
int vrxc_local_end_transaction(char* err, int volume);
int vrxc_local_rollback_transaction(char* err, int volume);

// The description of a table; each array is filled only when not null.
struct VrxcTableDescription {
  int* record_count;
  int* record_count_hwm;
  int* field_count;
  char** field_names;
  char** field_types;
  char** field_stats;
  int* constraint_count;
  char** constraint_names;
  char** constraint_texts;
  int* index_count;
  char** index_names;
  char** index_fields;
  int* gateway_count;
  char** gateway_names;
  char** gateway_texts;
  // capped: the arrays hold the capacities below, and each list is filled
  // up to its capacity while its count still tells the table's own (a
  // table whose schema grew since the caller sized the arrays shows as a
  // count above the capacity). Not capped: the arrays hold the counts.
  bool capped = false;
  int field_capacity = 0;
  int constraint_capacity = 0;
  int index_capacity = 0;
  int gateway_capacity = 0;
};
int vrxc_local_describe_table(char* err, int table, C_MBL* pool, const VrxcTableDescription* out);

// ---- Records ----
int vrxc_local_bind_field(char* err, int table, const char* list, int* count);
int vrxc_local_build_index(char* err, int table);
int vrxc_local_store_record(char* err, int table, char** values, int* lengths, int value_count, int language,
                            int charset);
int vrxc_local_insert(char* err, int table, char** values, int* lengths, int value_count, int language, int charset);
int vrxc_local_bulk_insert(char* err, int table, char** values, int* lengths, int value_count, int record_count,
                           int language, int charset);
int vrxc_local_update(char* err, int table, char** values, int* lengths, int value_count, int language, int charset);
int vrxc_local_update_bulk(char* err, int table, char** values, int* lengths, int value_count, int record_count,
                           int language, int charset);
int vrxc_local_update_by_key(char* err, int table, char** keys, int key_count, char** values, int* lengths,
                             int value_count, int language, int charset);
int vrxc_local_update_by_id(char* err, int table, int row_id, char** values, int* lengths, int value_count,
                            int language, int charset);
int vrxc_local_update_selection(char* err, int table, const char* selection, char** values, int* lengths,
                                int value_count, int language, int charset, int* updated);
int vrxc_local_delete_by_key(char* err, int table, char** keys, int key_count, int to_trash);
int vrxc_local_delete_by_id(char* err, int table, int* row_ids, int count, int to_trash);
int vrxc_local_delete_selection(char* err, int table, const char* selection, int language, int charset,
                                int to_trash, int* deleted);
int vrxc_local_age_table(char* err, int table);

// ---- Reads ----
// member_index -1 and member_row_id the row id: a plain table.
int vrxc_local_read_record(char* err, int table, int row_id, char** values, int* lengths, int* member_index,
                           int* member_row_id);
int vrxc_local_read_record_by_key(char* err, int table, char** keys, int key_count, int field_count, char** values,
                                  int* lengths, int* row_id);
int vrxc_local_get_record_no(char* err, int table, char** keys, int key_count, int* row_id);
int vrxc_local_get_info_int32(char* err, int table, const char* item, int* value);
int vrxc_local_get_document_frequency(char* err, int table, const char* index_name, const char* keyword, int* posts,
                                      int* occurrences);
int vrxc_local_get_first_record(char* err, int table, const char* field_name, char** values, int* lengths);
int vrxc_local_get_next_record(char* err, int table, char** values, int* lengths);
int vrxc_local_load_page_rank_field(char* err, int table, const char* field_name);
int vrxc_local_load_meta_field(char* err, int table, const char* field_name);
int vrxc_local_read_meta_field(char* err, int table, const char* field_name, int first_record, int record_count,
                               void* buffer, int buffer_size, int* bytes, int* width);
int vrxc_local_print_meta_value(char* err, int table, const char* field_name, void* value, char* text);

// ---- Search ----
int vrxc_local_select(char* err, int table, const char* where_text, const char* clause_text, int language,
                      int charset, int start, int* ids, int count, int* returned, int* total, char* keyword_text,
                      int keyword_size);
int vrxc_local_retrieve(char* err, int table, const char* where_text, const char* clause_text, int language,
                        int charset, int start, int* ids, unsigned int* ranks, int count, int* returned, int* total,
                        char* keyword_text, int keyword_size);
int vrxc_local_search(char* err, int table, int* ids, unsigned int* ranks, int start, int count, int* returned,
                      int* total, char* keyword_text, int* keyword_length, int keyword_size);
int vrxc_local_qx_search(char* err, int table, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                         int* total, int start, int count, int keyword_limit, char** keywords, int* keyword_lengths,
                         int* keyword_count, int keyword_size);
int vrxc_local_qx_retrieve(char* err, int table, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                           int* total, int start, int count, int keyword_limit, char** keywords, int* keyword_lengths,
                           int* keyword_count, int keyword_size, const char* where_text, const char* clause_text,
                           int language, int charset);
int vrxc_local_select_entry(char* err, int table, int max_keys, int max_records, int key_size, char** keys,
                            int** record_lists, int* key_count, int* record_counts, int descending);
int vrxc_local_add_search_query(char* err, int table, const char* index_name, const char* value, const char* value2,
                                int method, int rank_option, int verbatim, int verbatim2, int language, int charset);
int vrxc_local_add_select_query(char* err, int table, const char* select_text, const char* exclusion_text);
int vrxc_local_add_search_query_by_record_no(char* err, int table, const char* index_name, const char* field_name,
                                             int record_no, int unused, int language, int charset);
int vrxc_local_add_search_query_by_record_value(char* err, int table, const char* index_name,
                                                const char* field_name, const char* value, int length, int language,
                                                int charset);
int vrxc_local_set_search_condition(char* err, int table, int type, int value);
// The clustering options as one record: first list, its count, second
// list, its count, text.
struct VrxcClusterOptions {
  char** in1;
  int* in2;
  char** field_names;
  int* field_count;
  const char* in3;
};
int vrxc_local_cluster_record(char* err, int table, int* out1, char** out2, int** out3, int* out4, int* ids,
                              int id_count, const VrxcClusterOptions* options, int in4, int in5, int in6, int in7,
                              int language, int charset);
int vrxc_local_control_relevant_keyword_count(char* err, int table, int* values, int count, int which);

#endif
