// Query-list opcodes, and the lookups, field loading and query
// preparation of a table or session.
#include <string.h>

#include "client/daemon/daemon-handlers.h"
#include "client/daemon/daemon-session-lock.h"
#include "client/daemon/daemon-values.h"

namespace {

// Texts the design copies into buffers of a fixed size must fit them.
bool fits(DaemonRequest* q, int32_t count, int32_t size) { return daemon_check_text_size(q, count, size) == 0; }

}  // namespace

// Shows the order the query opcodes keep: read the whole packet, check sizes, lock the handle, run
// the operation. A packet that can't be read gets a format error, while a readable one with too
// long a text gets a plain failure of -1. Both are settled before the lock is taken.
int daemon_op_add_search_query(DaemonRequest* q) {
  int32_t table, index_n, include_n, exclude_n, method, rank, include_tag, exclude_tag, language, charset;
  const char *index, *include, *exclude;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_text(&q->in, &index, &index_n) ||
      !rpc_get_text(&q->in, &include, &include_n) || !rpc_get_text(&q->in, &exclude, &exclude_n) ||
      !rpc_get_int(&q->in, &method) || !rpc_get_int(&q->in, &rank) || !rpc_get_int(&q->in, &include_tag) ||
      !rpc_get_int(&q->in, &exclude_tag) || !rpc_get_int(&q->in, &language) || !rpc_get_int(&q->in, &charset)) {
    return daemon_format_error(q);
  }
  // The counts include the closing zero, so the longest index name that passes has RPC_NAME_SIZE -
  // 1 bytes. The first text that doesn't fit ends the checks.
  if (!fits(q, index_n, RPC_NAME_SIZE) || !fits(q, include_n, RPC_CONDITION_SIZE) ||
      !fits(q, exclude_n, RPC_CONDITION_SIZE)) {
    return daemon_reply_failure(q, -1);
  }
  // Held until the return expression is done, so the operation runs and its reply is made before
  // another request can take this table's lock.
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  return daemon_reply_result(q, q->ops->add_search_query(q->msg, table, index, include, exclude, method, rank,
                                                         include_tag, exclude_tag, language, charset));
}

int daemon_op_add_select_query(DaemonRequest* q) {
  int32_t table, include_n, exclude_n;
  const char *include, *exclude;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_text(&q->in, &include, &include_n) ||
      !rpc_get_text(&q->in, &exclude, &exclude_n)) {
    return daemon_format_error(q);
  }
  if (!fits(q, include_n, RPC_CONDITION_SIZE) || !fits(q, exclude_n, RPC_CONDITION_SIZE)) {
    return daemon_reply_failure(q, -1);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  return daemon_reply_result(q, q->ops->add_select_query(q->msg, table, include, exclude));
}

// row and reserved are handed on as they came, negative values included; judging them is left to
// the operation.
int daemon_op_add_search_query_by_record_no(DaemonRequest* q) {
  int32_t table, index_n, field_n, row, reserved, language, charset;
  const char *index, *field;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_text(&q->in, &index, &index_n) ||
      !rpc_get_text(&q->in, &field, &field_n) || !rpc_get_int(&q->in, &row) || !rpc_get_int(&q->in, &reserved) ||
      !rpc_get_int(&q->in, &language) || !rpc_get_int(&q->in, &charset)) {
    return daemon_format_error(q);
  }
  if (!fits(q, index_n, RPC_NAME_SIZE) || !fits(q, field_n, RPC_NAME_SIZE)) return daemon_reply_failure(q, -1);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  return daemon_reply_result(q, q->ops->add_search_query_by_record_no(q->msg, table, index, field, row, reserved,
                                                                      language, charset));
}

// Here the value carries a length of its own, apart from its text. With "hello", value_n is 6 and
// lengths 0 to 5 are taken; a shorter length uses just the start of the value.
int daemon_op_add_search_query_by_record_value(DaemonRequest* q) {
  int32_t table, index_n, field_n, length, value_n, language, charset;
  const char *index, *field, *value;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_text(&q->in, &index, &index_n) ||
      !rpc_get_text(&q->in, &field, &field_n) || !rpc_get_int(&q->in, &length) ||
      !rpc_get_text(&q->in, &value, &value_n) || !rpc_get_int(&q->in, &language) ||
      !rpc_get_int(&q->in, &charset)) {
    return daemon_format_error(q);
  }
  // The value's length lies inside its text.
  if (length < 0 || length > value_n - 1) return daemon_format_error(q);
  // Only the two names are held to a fixed size; the value goes on with its length instead.
  if (!fits(q, index_n, RPC_NAME_SIZE) || !fits(q, field_n, RPC_NAME_SIZE)) return daemon_reply_failure(q, -1);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  return daemon_reply_result(q, q->ops->add_search_query_by_record_value(q->msg, table, index, field, value, length,
                                                                         language, charset));
}

int daemon_op_get_document_frequency(DaemonRequest* q) {
  int32_t table, index_n, term_n;
  const char *index, *term;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_text(&q->in, &index, &index_n) ||
      !rpc_get_text(&q->in, &term, &term_n)) {
    return daemon_format_error(q);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  // Start at 0, so a successful call that sets neither still sends defined numbers.
  int first = 0, second = 0;
  int rc = q->ops->get_document_frequency(q->msg, table, index, term, &first, &second);
  if (rc < 0) return daemon_reply_failure(q, rc);
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, first);
  rpc_put_int(&w, second);
  return daemon_reply_end(q, &w, rc);
}

int daemon_op_load_page_rank_field(DaemonRequest* q) {
  int32_t table, n;
  const char* field;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_text(&q->in, &field, &n)) return daemon_format_error(q);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  return daemon_reply_result(q, q->ops->load_page_rank_field(q->msg, table, field));
}

int daemon_op_load_meta_field(DaemonRequest* q) {
  int32_t table, n;
  const char* field;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_text(&q->in, &field, &n)) return daemon_format_error(q);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  return daemon_reply_result(q, q->ops->load_meta_field(q->msg, table, field));
}

int daemon_op_set_search_condition(DaemonRequest* q) {
  int32_t table, kind, value;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &kind) || !rpc_get_int(&q->in, &value)) {
    return daemon_format_error(q);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  // kind and value are not checked here; whether they make sense is for the operation to say
  // through its result.
  return daemon_reply_result(q, q->ops->set_search_condition(q->msg, table, kind, value));
}

int daemon_op_cook_user_query(DaemonRequest* q) {
  int32_t session, query_n, size, first, language, charset, last;
  const char* query;
  if (!rpc_get_int(&q->in, &session) || !rpc_get_text(&q->in, &query, &query_n) || !rpc_get_int(&q->in, &size) ||
      !rpc_get_int(&q->in, &first) || !rpc_get_int(&q->in, &language) || !rpc_get_int(&q->in, &charset) ||
      !rpc_get_int(&q->in, &last) || size < 0) {
    return daemon_format_error(q);
  }
  // At least one byte even for size 0, since out[0] is written next. The operation is still told
  // the real size, so it must cope with 0.
  char* out = static_cast<char*>(daemon_alloc(q, size < 1 ? 1 : size, DAEMON_ALLOC_FORM, "C4862"));
  if (out == nullptr) return daemon_reply_failure(q, -1);
  out[0] = '\0';
  DaemonSessionLock lock(DAEMON_SESSION_HANDLE, session);
  int length = 0;
  int rc = q->ops->cook_user_query(q->msg, session, out, &length, query, size, first, language, charset, last);
  if (rc < 0) return daemon_reply_failure(q, rc);
  int32_t room = size < 1 ? 1 : size;
  int32_t sent = static_cast<int32_t>(strnlen(out, static_cast<size_t>(room)));
  // Sends the smaller of the text found and the length reported. For "abc" in the buffer, a length
  // of 2 sends 2 bytes, and a length of 9 sends 3. A negative length is ignored and the scan's
  // result stands.
  if (length >= 0 && length < sent) sent = length;
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  // Count and text both use sent, so the number the client reads first matches the bytes that
  // follow.
  rpc_put_int(&w, sent);
  rpc_put_text_n(&w, out, sent);
  return daemon_reply_end(q, &w, rc);
}

int daemon_op_control_relevant_keyword_count(DaemonRequest* q) {
  int32_t table, control, n;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &control) ||
      !rpc_get_count(&q->in, RPC_MIN_INT, &n)) {
    return daemon_format_error(q);
  }
  int* values;
  // Returns a bare -1 with no reply call, as it relies on daemon_read_ints to have answered the
  // request when it fails.
  if (!daemon_read_ints(q, n, DAEMON_ALLOC_FORM, "C4863", &values)) return -1;
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  return daemon_reply_result(q, q->ops->control_relevant_keyword_count(q->msg, table, values, n, control));
}

namespace {

// A name list of 5038: count texts, each to fit size bytes.
bool name_list(DaemonRequest* q, int32_t* count, int32_t size, char*** names) {
  // The comma sends the error reply, drops its result and returns false. From this function false
  // thus means that the request is already answered, and the caller must not reply again.
  if (!rpc_get_count(&q->in, RPC_MIN_TEXT, count)) return daemon_format_error(q), false;
  if (!daemon_read_texts(q, *count, size == RPC_CLUSTER_NAME_SIZE ? "C4873" : "C4871", names)) return false;
  for (int32_t i = 0; i < *count; i++) {
    // The added 1 is the closing zero: a size of 8 takes names of up to 7 bytes.
    if (strlen((*names)[i]) + 1 > static_cast<size_t>(size)) {
      // The outcome is already known and the result is dropped; the call is made for what the
      // check does on a misfit, as in fits, before the failure reply.
      daemon_check_text_size(q, static_cast<int32_t>(strlen((*names)[i]) + 1), size);
      return daemon_reply_failure(q, -1), false;
    }
  }
  return true;
}

}  // namespace

// Reads the packet in field order: numbers, record list, two name lists, parameter text. It then
// allocates room for k clusters, runs the operation under the table's lock and sends as many
// clusters as were found. label_size has to be at least 1 because each label's first byte is
// written, and k is capped because every cluster costs two more allocations.
int daemon_op_cluster_record(DaemonRequest* q) {
  int32_t table, label_size, k, members, option, language, charset, r;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &label_size) || !rpc_get_int(&q->in, &k) ||
      !rpc_get_int(&q->in, &members) || !rpc_get_int(&q->in, &option) || !rpc_get_int(&q->in, &language) ||
      !rpc_get_int(&q->in, &charset) || !rpc_get_count(&q->in, RPC_MIN_INT, &r) || label_size < 1 || k < 0 ||
      members < 0 || k > RPC_ARRAY_MAX) {
    return daemon_format_error(q);
  }
  int* records;
  if (!daemon_read_ints(q, r, DAEMON_ALLOC_FORM, "C4882", &records)) return -1;
  int32_t a = 0, b = 0, parameter_n;
  char **first, **second;
  const char* parameter;
  // Names of the first list must fit the label size the request itself gave, those of the second a
  // fixed size. name_list has answered on failure, hence the bare -1.
  if (!name_list(q, &a, label_size, &first) || !name_list(q, &b, RPC_CLUSTER_NAME_SIZE, &second)) return -1;
  if (!rpc_get_text(&q->in, &parameter, &parameter_n)) return daemon_format_error(q);
  if (!fits(q, parameter_n, RPC_CLUSTER_PARAMETER_SIZE)) return daemon_reply_failure(q, -1);
  char** labels = static_cast<char**>(daemon_alloc_array(q, k, sizeof(char*), DAEMON_ALLOC_FORM, "C4876"));
  if (labels == nullptr) return daemon_reply_failure(q, -1);
  int** member_lists = static_cast<int**>(daemon_alloc_array(q, k, sizeof(int*), DAEMON_ALLOC_FORM, "C4877"));
  if (member_lists == nullptr) return daemon_reply_failure(q, -1);
  int* member_counts = static_cast<int*>(daemon_alloc_array(q, k, sizeof(int), DAEMON_ALLOC_FORM, "C4878"));
  if (member_counts == nullptr) return daemon_reply_failure(q, -1);
  // Builds one label buffer and one member array per cluster: k of 3 and members of 10 give 3
  // labels and 3 arrays of 10 ints. Labels start empty and counts at 0, so a cluster the operation
  // counts but doesn't fill is sent as an empty label with no members.
  for (int32_t i = 0; i < k; i++) {
    labels[i] = static_cast<char*>(daemon_alloc(q, label_size, DAEMON_ALLOC_FORM, "C4879"));
    if (labels[i] == nullptr) return daemon_reply_failure(q, -1);
    labels[i][0] = '\0';
    member_lists[i] = static_cast<int*>(daemon_alloc_array(q, members, sizeof(int), DAEMON_ALLOC_FORM, "C4880"));
    if (member_lists[i] == nullptr) return daemon_reply_failure(q, -1);
    member_counts[i] = 0;
  }
  // Holds the addresses of the local counts a and b, so it is good for this call alone and must
  // not be kept beyond it. Neither count is read again here, so a change made through the pointers
  // has no effect on the reply.
  VrxcClusterOptions options = {first, &a, second, &b, parameter};
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int clusters = 0;
  int rc = q->ops->cluster_record(q->msg, table, &clusters, labels, member_lists, member_counts, records, r,
                                  &options, label_size, k, members, option, language, charset);
  if (rc < 0) return daemon_reply_failure(q, rc);
  if (clusters < 0) clusters = 0;
  // The arrays have k entries; a larger reported number would carry the loop below past them.
  if (clusters > k) clusters = k;
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, clusters);
  for (int i = 0; i < clusters; i++) {
    // Bounded by label_size, so a label that fills its buffer without a closing zero is still read
    // within it.
    rpc_put_text_n(&w, labels[i], static_cast<int32_t>(strnlen(labels[i], static_cast<size_t>(label_size))));
    // Forces the count into 0 to members, the room of each array: with members at 5, a count of 8
    // sends 5 and a count of -1 sends 0. The clamped number goes out first, so the client reads
    // exactly as many ints as follow.
    int p = member_counts[i] < 0 ? 0 : (member_counts[i] > members ? members : member_counts[i]);
    rpc_put_int(&w, p);
    for (int j = 0; j < p; j++) rpc_put_int(&w, member_lists[i][j]);
  }
  return daemon_reply_end(q, &w, rc);
}
