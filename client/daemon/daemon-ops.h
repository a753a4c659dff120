// The operations the daemon's opcodes run: by default the client
// library's in-process operations (client/local/vrxc-local.h) and the few
// kernel and interpreter calls behind the link opcodes. The table is the
// seam the request fuzz program replaces with a stub that checks every
// pointer it is handed and answers results of chosen sizes.
#ifndef CLIENT_DAEMON_DAEMON_OPS_H
#define CLIENT_DAEMON_DAEMON_OPS_H

#include <stdint.h>

#include "client/local/vrxc-local.h"

// Only pointers to these two types pass through the table, so declaring them is enough and a user
// of this header need not pull in the interpreter.
struct VrxOutput;
struct VrxPosition;

// 2003: one statement of text from *position (remote: EXEC refused).
typedef int (*daemon_evaluate_fn)(char* err, const char* current_volume, const char* text, int64_t length,
                                  int* end, int* more, VrxPosition* position, int* first, int* second,
                                  char* returned, char* new_volume, VrxOutput* output);
// 7032 and 7034: the stream onto the connection, then the result.
typedef int (*daemon_send_volume_fn)(char* err, int socket, const char* volume);
// A patch names two volumes and carries the target's id and age, so it cannot share the pointer
// type of the whole-volume send.
typedef int (*daemon_send_patch_fn)(char* err, int socket, const char* source, const char* target,
                                    unsigned int target_id, unsigned int target_age);

// A table is complete only when the five fields that start as null are set: active_sessions,
// evaluate, the two volume sends and bound_fields. The others start at the in-process function, so
// a replacement table assigns only what it changes, and whatever it leaves alone runs for real.
// make_local assigns by name, so fields can be moved freely, but a new one that starts as null
// needs a line there.
struct DaemonOperations {
  int (*active_sessions)(void) = nullptr;
  // Taking the type from the function itself keeps the two in step: a changed signature in the
  // library changes the field, and a replacement with the old signature stops compiling. It also
  // means that the name must stand for one function, since the address of an overloaded name has
  // no single type here.
  decltype(&vrxc_local_put_log) put_log = vrxc_local_put_log;
  decltype(&vrxc_local_get_sys_info) get_sys_info = vrxc_local_get_sys_info;
  // Takes no flag for the last argument of vrx_evaluate_statement: evaluate_remote fixes that at
  // 1, so a caller of the table cannot choose it.
  daemon_evaluate_fn evaluate = nullptr;
  decltype(&vrxc_local_configure_rlimit) configure_rlimit = vrxc_local_configure_rlimit;
  decltype(&vrxc_local_abort_task) abort_task = vrxc_local_abort_task;
  decltype(&vrxc_local_connect) connect = vrxc_local_connect;
  // Besides its use through a table, end_by_peer in daemon-server.cpp calls this for the session
  // of a kept connection that its peer ended. That call goes straight to daemon_local_operations,
  // so a table placed in a request's ops does not reach it.
  decltype(&vrxc_local_disconnect) disconnect = vrxc_local_disconnect;
  decltype(&vrxc_local_open_volume) open_volume = vrxc_local_open_volume;
  decltype(&vrxc_local_close_volume) close_volume = vrxc_local_close_volume;
  decltype(&vrxc_local_list_tables) list_tables = vrxc_local_list_tables;
  decltype(&vrxc_local_open_table) open_table = vrxc_local_open_table;
  decltype(&vrxc_local_close_table) close_table = vrxc_local_close_table;
  decltype(&vrxc_local_describe_table) describe_table = vrxc_local_describe_table;
  decltype(&vrxc_local_bind_field) bind_field = vrxc_local_bind_field;
  decltype(&vrxc_local_build_index) build_index = vrxc_local_build_index;
  decltype(&vrxc_local_store_record) store_record = vrxc_local_store_record;
  decltype(&vrxc_local_insert) insert = vrxc_local_insert;
  decltype(&vrxc_local_bulk_insert) bulk_insert = vrxc_local_bulk_insert;
  decltype(&vrxc_local_update) update = vrxc_local_update;
  decltype(&vrxc_local_update_bulk) update_bulk = vrxc_local_update_bulk;
  decltype(&vrxc_local_update_by_key) update_by_key = vrxc_local_update_by_key;
  decltype(&vrxc_local_update_by_id) update_by_id = vrxc_local_update_by_id;
  decltype(&vrxc_local_update_selection) update_selection = vrxc_local_update_selection;
  decltype(&vrxc_local_delete_by_key) delete_by_key = vrxc_local_delete_by_key;
  decltype(&vrxc_local_delete_by_id) delete_by_id = vrxc_local_delete_by_id;
  decltype(&vrxc_local_delete_selection) delete_selection = vrxc_local_delete_selection;
  decltype(&vrxc_local_read_record) read_record = vrxc_local_read_record;
  decltype(&vrxc_local_age_table) age_table = vrxc_local_age_table;
  decltype(&vrxc_local_get_info_int32) get_info_int32 = vrxc_local_get_info_int32;
  decltype(&vrxc_local_select) select = vrxc_local_select;
  decltype(&vrxc_local_retrieve) retrieve = vrxc_local_retrieve;
  decltype(&vrxc_local_qx_retrieve) qx_retrieve = vrxc_local_qx_retrieve;
  decltype(&vrxc_local_qx_search) qx_search = vrxc_local_qx_search;
  decltype(&vrxc_local_search) search = vrxc_local_search;
  decltype(&vrxc_local_select_entry) select_entry = vrxc_local_select_entry;
  decltype(&vrxc_local_add_search_query) add_search_query = vrxc_local_add_search_query;
  decltype(&vrxc_local_add_select_query) add_select_query = vrxc_local_add_select_query;
  decltype(&vrxc_local_add_search_query_by_record_no) add_search_query_by_record_no =
      vrxc_local_add_search_query_by_record_no;
  decltype(&vrxc_local_add_search_query_by_record_value) add_search_query_by_record_value =
      vrxc_local_add_search_query_by_record_value;
  decltype(&vrxc_local_get_document_frequency) get_document_frequency = vrxc_local_get_document_frequency;
  decltype(&vrxc_local_get_record_no) get_record_no = vrxc_local_get_record_no;
  decltype(&vrxc_local_read_record_by_key) read_record_by_key = vrxc_local_read_record_by_key;
  decltype(&vrxc_local_load_page_rank_field) load_page_rank_field = vrxc_local_load_page_rank_field;
  decltype(&vrxc_local_load_meta_field) load_meta_field = vrxc_local_load_meta_field;
  decltype(&vrxc_local_set_search_condition) set_search_condition = vrxc_local_set_search_condition;
  decltype(&vrxc_local_cook_user_query) cook_user_query = vrxc_local_cook_user_query;
  decltype(&vrxc_local_cluster_record) cluster_record = vrxc_local_cluster_record;
  decltype(&vrxc_local_control_relevant_keyword_count) control_relevant_keyword_count =
      vrxc_local_control_relevant_keyword_count;
  decltype(&vrxc_local_summarize_text) summarize_text = vrxc_local_summarize_text;
  decltype(&vrxc_local_get_term_associate) get_term_associate = vrxc_local_get_term_associate;
  decltype(&vrxc_local_get_term_aliases) get_term_aliases = vrxc_local_get_term_aliases;
  // Both sends write to the connection's socket while the request is still being served.
  // serve_connection sends the reply after that, and withholds it when the request is marked
  // stream_failed.
  daemon_send_volume_fn send_entire_volume = nullptr;
  daemon_send_patch_fn send_volume_patch = nullptr;
  // The bound field count of a table handle; -1 when the handle is not
  // live (the operation then answers for it).
  int (*bound_fields)(int table) = nullptr;
};

// The in-process table: what the daemon serves with.
const DaemonOperations* daemon_local_operations(void);

#endif
