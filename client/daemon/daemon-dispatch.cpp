/*
 * Takes one request packet to the handler of its opcode and returns the code of the reply.
 * daemon_serve_packet parses the packet into the DaemonRequest and stops at a malformed one;
 * daemon_dispatch_request then looks up the opcode in a constant table, applies the owner rule and
 * calls the handler. Everything travels in that one DaemonRequest: the opcode, the message text
 * and the reply. Whatever ends a request early still produces a reply through a daemon_ function.
 */
#include "client/daemon/daemon-dispatch.h"

#include "client/daemon/daemon-handlers.h"

namespace {

// Handlers share one signature, so the parsed arguments and the reply both travel inside the
// DaemonRequest.
typedef int (*Handler)(DaemonRequest*);

struct Route {
  int32_t opcode;
  Handler handler;
};

// Some opcodes share a handler, such as the store, insert and update of a record; q->opcode is
// still there to tell them apart.
constexpr Route kRoutes[] = {
    {_OP_ADMIN_STOP, daemon_op_admin_stop},
    {_OP_ADMIN_LINK, daemon_op_link_initialize},
    {_OP_ADMIN_PING, daemon_op_admin_stop},
    {_OP_LINK_INITIALIZE, daemon_op_link_initialize},
    {_OP_LINK_GET_ACTIVE_SESSION_COUNT, daemon_op_session_count},
    {_OP_API_PUT_LOG, daemon_op_put_log},
    {_OP_API_GET_SYS_INFO, daemon_op_get_sys_info},
    {_OP_API_EVALUATE_VRX_STATEMENT, daemon_op_evaluate_statement},
    {_OP_API_CONFIGURE_RLIMIT, daemon_op_configure_rlimit},
    {_OP_API_ABORT_TASK, daemon_op_abort_task},
    {_OP_API_SESSION_CONNECT, daemon_op_connect},
    {_OP_API_SESSION_CONNECT2, daemon_op_connect},
    {_OP_API_SESSION_DISCONNECT, daemon_op_disconnect},
    {_OP_API_VOLUME_OPEN, daemon_op_open_volume},
    {_OP_API_VOLUME_CLOSE, daemon_op_close_volume},
    {_OP_API_VOLUME_LIST_TABLES, daemon_op_list_tables},
    {_OP_API_TABLE_OPEN, daemon_op_open_table},
    {_OP_API_TABLE_CLOSE, daemon_op_close_table},
    {_OP_API_TABLE_DESCRIBE, daemon_op_describe_table},
    {_OP_API_TABLE_BIND_FIELD, daemon_op_bind_field},
    {_OP_API_TABLE_STORE_RECORD, daemon_op_write_record},
    {_OP_API_TABLE_INSERT_RECORD, daemon_op_write_record},
    {_OP_API_TABLE_INSERT_RECORD_BULK, daemon_op_write_bulk},
    {_OP_API_TABLE_UPDATE_RECORD, daemon_op_write_record},
    {_OP_API_TABLE_UPDATE_RECORD_BULK, daemon_op_write_bulk},
    {_OP_API_TABLE_UPDATE_RECORD_BY_KEY, daemon_op_update_by_key},
    {_OP_API_TABLE_UPDATE_RECORD_BY_ID, daemon_op_update_by_id},
    {_OP_API_TABLE_UPDATE_RECORD_SELECTION, daemon_op_update_selection},
    {_OP_API_TABLE_DELETE_RECORD_BY_KEY, daemon_op_delete_by_key},
    {_OP_API_TABLE_DELETE_RECORD_BY_ID, daemon_op_delete_by_id},
    {_OP_API_TABLE_DELETE_RECORD_SELECTION, daemon_op_delete_selection},
    {_OP_API_TABLE_READ_RECORD, daemon_op_read_record},
    {_OP_API_TABLE_GET_DOCUMENT_FREQUENCY, daemon_op_get_document_frequency},
    {_OP_API_TABLE_AGE, daemon_op_age_table},
    {_OP_API_TABLE_RETRIEVE, daemon_op_retrieve},
    {_OP_API_TABLE_QX_RETRIEVE, daemon_op_qx_retrieve},
    {_OP_API_TABLE_QX_SEARCH, daemon_op_qx_search},
    {_OP_API_TABLE_SEARCH, daemon_op_search},
    {_OP_API_TABLE_SELECT, daemon_op_select},
    {_OP_API_TABLE_SELECT_ENTRY, daemon_op_select_entry},
    {_OP_API_TABLE_ADD_SEARCH_QUERY, daemon_op_add_search_query},
    {_OP_API_TABLE_ADD_SELECT_QUERY, daemon_op_add_select_query},
    {_OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_NO, daemon_op_add_search_query_by_record_no},
    {_OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_VALUE, daemon_op_add_search_query_by_record_value},
    {_OP_API_TABLE_GET_RECORD_NO, daemon_op_get_record_no},
    {_OP_API_TABLE_READ_RECORD_BY_PRIMARY_KEY, daemon_op_read_record_by_key},
    {_OP_API_TABLE_LOAD_PAGE_RANK_FIELD, daemon_op_load_page_rank_field},
    {_OP_API_TABLE_LOAD_META_FIELD, daemon_op_load_meta_field},
    {_OP_API_TABLE_SET_SEARCH_CONDITION, daemon_op_set_search_condition},
    {_OP_API_TABLE_COOK_USER_QUERY, daemon_op_cook_user_query},
    {_OP_API_TABLE_CLUSTER_RECORD, daemon_op_cluster_record},
    {_OP_API_TABLE_BUILD_INDEX, daemon_op_build_index},
    {_OP_API_TABLE_CONTROL_RELEVANT_KEYWORD_COUNT, daemon_op_control_relevant_keyword_count},
    {_OP_API_TABLE_GET_INFO_INT32, daemon_op_get_info_int32},
    {_OP_API_MOD_SUMMARIZE_TEXT, daemon_op_summarize_text},
    {_OP_API_MOD_QUERY_SUGGESTION, daemon_op_term_associate},
    {_OP_API_MOD_GET_TERM_ALIASES, daemon_op_term_aliases},
    {_OP_DOWNLOAD_ENTIRE_VOLUME_PATCH, daemon_op_download_entire_volume},
    {_OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH, daemon_op_download_volume_patch},
    {_OP_API_PING, daemon_op_ping},
    {_OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH_WITH_OPTIONS, daemon_op_download_volume_patch_with_options},
};
// Adding or removing a route means changing this number as well. It checks the count only, not
// that the opcodes differ.
static_assert(sizeof kRoutes / sizeof kRoutes[0] == 61, "every served opcode has its route");

Handler route_of(int32_t opcode) {
  // A linear scan in table order: if an opcode were listed twice, the first row would win.
  for (const Route& r : kRoutes)
    if (r.opcode == opcode) return r.handler;
  // Null stands for an opcode without a route; the caller has to test it before calling.
  return nullptr;
}

}  // namespace

int daemon_dispatch_request(DaemonRequest* q) {
  Handler h = route_of(q->opcode);
  // Tested before the owner rule, so an unknown opcode gets this answer whoever the peer is.
  if (h == nullptr) {
    sy_msg(q->msg, "unknown operation requested (%d).", q->opcode);
    return daemon_reply_failure(q, -1);
  }
  // Must stay ahead of h(q), because nothing after this point in the dispatch asks who the peer
  // is.
  if (q->other_user && rpc_owner_only_opcode(q->opcode)) {
    sy_msg(q->msg, "operation not permitted for another user.");
    return daemon_reply_failure(q, -1);
  }
  return h(q);
}

int daemon_serve_packet(DaemonRequest* q, const void* packet, int32_t length) {
  // Runs before the tests below, since it sets q->in.bad and the opcode that the dispatch reads.
  daemon_request_start(q, packet, length);
  // A packet of exactly RPC_REQUEST_HEAD bytes passes; a shorter one is answered as a format error
  // and its opcode is never looked up.
  if (length < RPC_REQUEST_HEAD || q->in.bad) return daemon_format_error(q);
  return daemon_dispatch_request(q);
}
