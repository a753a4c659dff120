// The opcode handlers, one per served opcode (2 is served as 1000, 3001 as
// 3000); each follows the frame of daemon-frame.h and returns the reply's
// code. daemon_dispatch_request (daemon-dispatch.h) picks them.
#ifndef CLIENT_DAEMON_DAEMON_HANDLERS_H
#define CLIENT_DAEMON_DAEMON_HANDLERS_H

#include "client/daemon/daemon-frame.h"

// Link, administration and statements.
int daemon_op_admin_stop(DaemonRequest* q);
int daemon_op_ping(DaemonRequest* q);
int daemon_op_link_initialize(DaemonRequest* q);
int daemon_op_session_count(DaemonRequest* q);
int daemon_op_put_log(DaemonRequest* q);
int daemon_op_get_sys_info(DaemonRequest* q);
int daemon_op_evaluate_statement(DaemonRequest* q);
int daemon_op_configure_rlimit(DaemonRequest* q);
int daemon_op_abort_task(DaemonRequest* q);
// Sessions and volumes.
int daemon_op_connect(DaemonRequest* q);
int daemon_op_disconnect(DaemonRequest* q);
int daemon_op_open_volume(DaemonRequest* q);
int daemon_op_close_volume(DaemonRequest* q);
int daemon_op_list_tables(DaemonRequest* q);
// Table handles and schema.
int daemon_op_open_table(DaemonRequest* q);
int daemon_op_close_table(DaemonRequest* q);
int daemon_op_describe_table(DaemonRequest* q);
int daemon_op_bind_field(DaemonRequest* q);
int daemon_op_build_index(DaemonRequest* q);
// Record writes.
int daemon_op_write_record(DaemonRequest* q);  // 5006, 5007, 5009
int daemon_op_write_bulk(DaemonRequest* q);    // 5008, 5010
int daemon_op_update_by_key(DaemonRequest* q);
int daemon_op_update_by_id(DaemonRequest* q);
int daemon_op_update_selection(DaemonRequest* q);
// Deletes, reads, table information.
int daemon_op_delete_by_key(DaemonRequest* q);
int daemon_op_delete_by_id(DaemonRequest* q);
int daemon_op_delete_selection(DaemonRequest* q);
int daemon_op_read_record(DaemonRequest* q);
int daemon_op_age_table(DaemonRequest* q);
int daemon_op_get_info_int32(DaemonRequest* q);
// Select, retrieve, search.
int daemon_op_select(DaemonRequest* q);
int daemon_op_retrieve(DaemonRequest* q);
int daemon_op_qx_retrieve(DaemonRequest* q);
int daemon_op_qx_search(DaemonRequest* q);
int daemon_op_search(DaemonRequest* q);
int daemon_op_select_entry(DaemonRequest* q);
// Query lists.
int daemon_op_add_search_query(DaemonRequest* q);
int daemon_op_add_select_query(DaemonRequest* q);
int daemon_op_add_search_query_by_record_no(DaemonRequest* q);
int daemon_op_add_search_query_by_record_value(DaemonRequest* q);
// Lookups, field loading, query preparation.
int daemon_op_get_document_frequency(DaemonRequest* q);
int daemon_op_get_record_no(DaemonRequest* q);
int daemon_op_read_record_by_key(DaemonRequest* q);
int daemon_op_load_page_rank_field(DaemonRequest* q);
int daemon_op_load_meta_field(DaemonRequest* q);
int daemon_op_set_search_condition(DaemonRequest* q);
int daemon_op_cook_user_query(DaemonRequest* q);
int daemon_op_control_relevant_keyword_count(DaemonRequest* q);
int daemon_op_cluster_record(DaemonRequest* q);
// Modules.
int daemon_op_summarize_text(DaemonRequest* q);
int daemon_op_term_associate(DaemonRequest* q);
int daemon_op_term_aliases(DaemonRequest* q);
// Volume downloads.
int daemon_op_download_entire_volume(DaemonRequest* q);
int daemon_op_download_volume_patch(DaemonRequest* q);
int daemon_op_download_volume_patch_with_options(DaemonRequest* q);

// The next link id: from 2 up, 0 skipped, wrapping in 32 bits; any thread.
int daemon_next_link_id(void);

#endif
