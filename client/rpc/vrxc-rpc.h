// The client stubs of a remote link: one per opcode (the layouts are in
// rpc-wire.h), each building its request, sending it over the connection
// its handle chooses (vrxc-rpc-call.h) and decoding the reply into the
// caller's outputs.
//
// Every stub returns the daemon's code (its message in the error buffer:
// the caller's for link-level stubs, the session's for the others), or
// the negative code of a failure of its own or of the transport. Results
// are decoded when the daemon's code is 0 (2003: 0 or above). A reply
// whose counts or texts do not fit what the request said the caller can
// hold is a format error (-1, "RPC packet format error."): nothing is
// stored past a caller's array or buffer, and outputs stay as far as they
// were written. Texts handed out as pointers point into the packet buffer
// named at the stub and live until that buffer's next call.
#ifndef CLIENT_RPC_VRXC_RPC_H
#define CLIENT_RPC_VRXC_RPC_H

#include "client/api/vrxc-records.h"
#include "client/local/vrxc-local.h"
#include "client/rpc/rpc-wire.h"
#include "client/statements/run/vrx-interpreter.h"

// ---- Links (the link's packet buffer, one-shot) ----
// A new remote link to host:port; null client: "NONAME". On failure no
// link is left.
int vrxc_rpc_link_initialize(char* err, const char* client, const char* host, int port, T_VRXC_LINK** out);
int vrxc_rpc_link_get_active_session_count(char* err, T_VRXC_LINK* link, int* count);
// Sends in a buffer of its own: it may run while a call of the link holds
// the link's buffer (the failure line of that call).
int vrxc_rpc_put_log(char* err, const T_VRXC_LINK* link, int type, const char* text);
// out receives at most RPC_SYS_INFO_SIZE bytes, cut and terminated.
int vrxc_rpc_get_sys_info(char* err, T_VRXC_LINK* link, const char* item, char* out);
int vrxc_rpc_configure_rlimit(char* err, T_VRXC_LINK* link, const char* item, int value);
int vrxc_rpc_abort_task(char* err, T_VRXC_LINK* link, int mode);
// An opcode without arguments (3, 7035) to host:port on a one-shot
// connection, its reply read into a fixed area of RPC_PING_AREA bytes:
// the daemon's code and message, or the transport's failure.
constexpr int32_t RPC_PING_AREA = 512;
int vrxc_rpc_ping(char* err, const char* host, int port, int opcode, int timeout_ms);

// One statement of text (opcode 2003); the texts come back as pointers
// into the link's buffer.
struct VrxcRpcStatement {
  const char* volume;  // in
  const char* text;    // in
  int more_in;
  VrxPosition position;  // in and out
  int first, second;     // in and out
  // out
  const char* reply_tag;
  const char* new_volume;
  const char* output;
  int output_length;
  int end;
  int more;
};
int vrxc_rpc_evaluate_vrx_statement(char* err, T_VRXC_LINK* link, VrxcRpcStatement* st);

// ---- Sessions (the session's buffer) ----
// keep: 3001 and the kept-open connection, else 3000. On a negative code
// no session is left.
int vrxc_rpc_session_connect(char* err, T_VRXC_LINK* link, int keep, T_VRXC_SESSION** out);
// Frees the session on every path.
int vrxc_rpc_session_disconnect(char* err, T_VRXC_SESSION* s);
int vrxc_rpc_mod_summarize_text(T_VRXC_SESSION* s, const char* keywords, const char* text, int text_length,
                                const char* mark_before, const char* mark_after, char* out, int out_size,
                                int* out_length);
int vrxc_rpc_mod_query_suggestion(T_VRXC_SESSION* s, char* out, int out_size, int* out_count, const char* term,
                                  const char* text, int number, int language, int charset);
int vrxc_rpc_mod_get_term_aliases(T_VRXC_SESSION* s, int* count, char** aliases, int* lengths, char* buffer, int size,
                                  int max, const char* term, int term_length, int language, int charset);
int vrxc_rpc_cook_user_query(T_VRXC_SESSION* s, char* out, int* out_length, const char* query, int size, int mode,
                             int language, int charset, int last);

// ---- Volumes ----
int vrxc_rpc_volume_open(T_VRXC_SESSION* s, const char* name, int mode, T_VRXC_VOLUME** out);
// Frees the volume on every path.
int vrxc_rpc_volume_close(T_VRXC_VOLUME* v);
// The names and their pointer array lie in the session's buffer.
int vrxc_rpc_volume_list_tables(T_VRXC_VOLUME* v, char*** names, int* count);

// ---- Tables ----
// On failure no table is left, and the message carries "(host:port) ".
int vrxc_rpc_table_open(T_VRXC_VOLUME* v, const char* name, T_VRXC_TABLE** out, int* field_count);
// Frees the table on every path.
int vrxc_rpc_table_close(T_VRXC_TABLE* t);
int vrxc_rpc_table_bind_field(T_VRXC_TABLE* t, const char* list, int* count);
// Arrays bounded by the counts last delivered to the caller (a first call
// with arrays asks for the counts first).
int vrxc_rpc_table_describe(T_VRXC_TABLE* t, const VrxcTableDescription* d);
// Opcodes 5021 and 5042.
int vrxc_rpc_table_only(T_VRXC_TABLE* t, int opcode);

// Record writes: 5006, 5007, 5009 (opcode given), one record of n values.
int vrxc_rpc_table_write_record(T_VRXC_TABLE* t, int opcode, char** values, int* lengths, int n, int language,
                                int charset);
// 5008, 5010: r records of f values.
int vrxc_rpc_table_write_bulk(T_VRXC_TABLE* t, int opcode, char** values, int* lengths, int f, int r, int language,
                              int charset);

// The split calls: _send builds and sends the request, _recv reads its
// reply, the whole call runs both.
int vrxc_rpc_table_update_record_send(T_VRXC_TABLE* t, char** values, int* lengths, int n, int language, int charset);
int vrxc_rpc_table_update_record_bulk_send(T_VRXC_TABLE* t, char** values, int* lengths, int f, int r, int language,
                                           int charset);
int vrxc_rpc_table_update_record_by_key_send(T_VRXC_TABLE* t, char** keys, int key_count, char** values, int* lengths,
                                             int n, int language, int charset);
int vrxc_rpc_table_update_record_by_id_send(T_VRXC_TABLE* t, int row_id, char** values, int* lengths, int n,
                                            int language, int charset);
int vrxc_rpc_table_update_record_selection_send(T_VRXC_TABLE* t, const char* selection, char** values, int* lengths,
                                                int n, int language, int charset);
int vrxc_rpc_table_delete_record_by_key_send(T_VRXC_TABLE* t, char** keys, int key_count, int option);
int vrxc_rpc_table_delete_record_by_id_send(T_VRXC_TABLE* t, int* row_ids, int count, int option);
int vrxc_rpc_table_delete_record_selection_send(T_VRXC_TABLE* t, const char* selection, int language, int charset,
                                                int option);
// The reply half of the writes without results.
int vrxc_rpc_table_write_recv(T_VRXC_TABLE* t);
// The reply half of 5013 and 5018: the record count.
int vrxc_rpc_table_count_recv(T_VRXC_TABLE* t, int* count);
// Runs a request half's result and its reply half.
int vrxc_rpc_table_whole(T_VRXC_TABLE* t, int sent, int* count);

// Reads. Values of 5019 point into the session's buffer, of 5033 into the
// table's.
int vrxc_rpc_table_read_record(T_VRXC_TABLE* t, int row_id, char** values, int* lengths, int field_count);
int vrxc_rpc_table_get_record_no(T_VRXC_TABLE* t, char** keys, int key_count, int* row_id);
int vrxc_rpc_table_read_record_by_primary_key(T_VRXC_TABLE* t, char** keys, int key_count, int field_count,
                                              char** values, int* lengths, int* row_id);
int vrxc_rpc_table_get_info_int32(T_VRXC_TABLE* t, const char* item, int* value);

// ---- Search and selection ----
int vrxc_rpc_table_select_send(T_VRXC_TABLE* t, const char* where_text, const char* clause_text, int language,
                               int charset, int start, int count, int text_size);
int vrxc_rpc_table_select_recv(T_VRXC_TABLE* t, int* ids, int count, int* returned, int* total, char* text,
                               int text_size);
int vrxc_rpc_table_retrieve_send(T_VRXC_TABLE* t, const char* where_text, const char* clause_text, int language,
                                 int charset, int start, int count, int text_size);
int vrxc_rpc_table_retrieve_recv(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int count, int* returned, int* total,
                                 char* text, int text_size);
// The whole calls of 5026 and 5022: the daemon's code (positive ones
// too), results on 0.
int vrxc_rpc_table_select(T_VRXC_TABLE* t, const char* where_text, const char* clause_text, int language, int charset,
                          int start, int* ids, int count, int* returned, int* total, char* text, int text_size);
int vrxc_rpc_table_retrieve(T_VRXC_TABLE* t, const char* where_text, const char* clause_text, int language, int charset,
                            int start, int* ids, unsigned int* ranks, int count, int* returned, int* total, char* text,
                            int text_size);
int vrxc_rpc_table_search(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int start, int count, int* returned,
                          int* total, char* keyword_text, int* keyword_length, int keyword_size);
int vrxc_rpc_table_qx_search(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                             int* total, int start, int count, int keyword_limit, char** keywords, int* keyword_lengths,
                             int* keyword_count, int keyword_size);
int vrxc_rpc_table_qx_retrieve(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                               int* total, int start, int count, int keyword_limit, char** keywords,
                               int* keyword_lengths, int* keyword_count, int keyword_size, const char* where_text,
                               const char* clause_text, int language, int charset);
int vrxc_rpc_table_select_entry(T_VRXC_TABLE* t, int max_keys, int max_records, int key_size, char** keys,
                                int** record_lists, int* key_count, int* record_counts, int descending);
int vrxc_rpc_table_add_search_query(T_VRXC_TABLE* t, const char* index_name, const char* value, const char* value2,
                                    int method, int rank_option, int verbatim, int verbatim2, int language,
                                    int charset);
int vrxc_rpc_table_add_select_query(T_VRXC_TABLE* t, const char* select_text, const char* exclusion_text);
int vrxc_rpc_table_add_search_query_by_record_no(T_VRXC_TABLE* t, const char* index_name, const char* field_name,
                                                 int record_no, int unused, int language, int charset);
int vrxc_rpc_table_add_search_query_by_record_value(T_VRXC_TABLE* t, const char* index_name, const char* field_name,
                                                    const char* value, int length, int language, int charset);
int vrxc_rpc_table_get_document_frequency(T_VRXC_TABLE* t, const char* index_name, const char* keyword, int* posts,
                                          int* occurrences);
// 5034, 5035: a field name.
int vrxc_rpc_table_load_field(T_VRXC_TABLE* t, int opcode, const char* field_name);
int vrxc_rpc_table_set_search_condition(T_VRXC_TABLE* t, int type, int value);
int vrxc_rpc_table_cluster_record(T_VRXC_TABLE* t, int* out1, char** out2, int** out3, int* out4, int* ids,
                                  int id_count, const VrxcClusterOptions* options, int in4, int in5, int in6, int in7,
                                  int language, int charset);
int vrxc_rpc_table_control_relevant_keyword_count(T_VRXC_TABLE* t, int* values, int count, int which);

#endif
