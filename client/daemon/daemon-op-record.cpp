// Record writes, deletes and reads: value lists in, value pairs out.
//
// Every count is checked against what the rest of the packet can carry
// before an array is taken (a value is at least RPC_MIN_VALUE bytes, a
// key RPC_MIN_TEXT, a row id RPC_MIN_INT), a bulk count's f x r in 64
// bits; and a record's value count against the table's bound fields, which
// is how many the kernel reads from the arrays.
#include "client/daemon/daemon-handlers.h"
#include "client/daemon/daemon-session-lock.h"
#include "client/daemon/daemon-values.h"

namespace {

// Ties an opcode to the two labels that daemon_read_values is given with the request, one for the
// value array and one for the length array.
struct WriteSites {
  int32_t opcode;
  const char* values;
  const char* lengths;
};

// Searched from the top by sites_of. The first row doubles as the fallback, so it has to stay in
// front when rows are added or moved.
constexpr WriteSites kWriteSites[] = {
    {_OP_API_TABLE_STORE_RECORD, "C4810", "C4811"},      {_OP_API_TABLE_INSERT_RECORD, "C4812", "C4813"},
    {_OP_API_TABLE_INSERT_RECORD_BULK, "C4814", "C4815"}, {_OP_API_TABLE_UPDATE_RECORD, "C4816", "C4817"},
    {_OP_API_TABLE_UPDATE_RECORD_BULK, "C4818", "C4819"}, {_OP_API_TABLE_UPDATE_RECORD_BY_KEY, "C4821", "C4822"},
    {_OP_API_TABLE_UPDATE_RECORD_BY_ID, "C4823", "C4824"}, {_OP_API_TABLE_UPDATE_RECORD_SELECTION, "C4825", "C4826"},
};

// Returns a reference into the constant table, so the result can be kept freely and there is no
// null to test. An opcode without a row gets the labels of _OP_API_TABLE_STORE_RECORD, which means
// a new write opcode needs its own row to be told apart.
const WriteSites& sites_of(int32_t opcode) {
  for (const WriteSites& s : kWriteSites)
    if (s.opcode == opcode) return s;
  return kWriteSites[0];
}

// The values of one record write, checked; false after the reply.
bool record_values(DaemonRequest* q, int32_t table, int32_t n, DaemonValues* v) {
  // A malformed packet is a format error before any other refusal.
  const WriteSites& s = sites_of(q->opcode);
  // The reader sends its own reply when it fails, so nothing is sent here; a second reply would
  // follow the first.
  if (!daemon_read_values(q, n, s.values, s.lengths, v)) return false;
  // daemon_check_bound leaves the reply to its caller. The comma expression sends the failure and
  // then yields false, so callers of record_values just return -1.
  if (daemon_check_bound(q, table, n) < 0) return daemon_reply_failure(q, -1), false;
  return true;
}

// Ends a request whose result is one number. A negative rc becomes a failure reply without the
// number; otherwise rc goes into the reply's opening and the number follows as its body.
int reply_count(DaemonRequest* q, int rc, int32_t count) {
  if (rc < 0) return daemon_reply_failure(q, rc);
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, count);
  return daemon_reply_end(q, &w, rc);
}

}  // namespace

// Serves three opcodes that share one packet layout and differ only in the kernel call. Store and
// insert are matched by name and whatever else is routed here becomes an update, so the routing of
// opcodes to this handler matters.
int daemon_op_write_record(DaemonRequest* q) {
  int32_t table, n, language, charset;
  // The fixed words are read in full before the values, because the value list is the tail of the
  // packet and record_values starts wherever the reader stands.
  if (!rpc_get_int(&q->in, &table) || !rpc_get_count(&q->in, RPC_MIN_VALUE, &n) ||
      !rpc_get_int(&q->in, &language) || !rpc_get_int(&q->in, &charset)) {
    return daemon_format_error(q);
  }
  // Held until the handler returns, so the bound-field check inside record_values and the write
  // itself fall within one locked scope.
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  DaemonValues v;
  if (!record_values(q, table, n, &v)) return -1;
  int rc;
  if (q->opcode == _OP_API_TABLE_STORE_RECORD) {
    rc = q->ops->store_record(q->msg, table, v.values, v.lengths, n, language, charset);
  } else if (q->opcode == _OP_API_TABLE_INSERT_RECORD) {
    rc = q->ops->insert(q->msg, table, v.values, v.lengths, n, language, charset);
  } else {
    rc = q->ops->update(q->msg, table, v.values, v.lengths, n, language, charset);
  }
  return daemon_reply_result(q, rc);
}

// Takes r rows of f values as one flat list. f and r are read as plain integers since neither
// alone says how much the packet must hold; only their product does.
int daemon_op_write_bulk(DaemonRequest* q) {
  int32_t table, f, r, language, charset;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &f) || !rpc_get_int(&q->in, &r) ||
      !rpc_get_int(&q->in, &language) || !rpc_get_int(&q->in, &charset)) {
    return daemon_format_error(q);
  }
  // Widened before multiplying: f = r = 70000 gives 4,900,000,000, which 32 bits cannot hold.
  int64_t total = static_cast<int64_t>(f) * r;
  // The signs are tested separately because two negatives make a plausible product: f = -2 and r =
  // -3 would give 6. Dividing the bytes left keeps the comparison free of a second multiplication.
  if (f < 0 || r < 0 || total > rpc_reader_left(&q->in) / RPC_MIN_VALUE) return daemon_format_error(q);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  const WriteSites& s = sites_of(q->opcode);
  DaemonValues v;
  if (!daemon_read_values(q, total, s.values, s.lengths, &v)) return -1;
  // Compares the width of one row, not the total: f = 3 and r = 4 reads 12 values but must match 3
  // bound fields. With r = 0 no row is there to be read, so the check is skipped and the kernel
  // call still runs.
  if (r > 0 && daemon_check_bound(q, table, f) < 0) return daemon_reply_failure(q, -1);
  int rc = q->opcode == _OP_API_TABLE_INSERT_RECORD_BULK
               ? q->ops->bulk_insert(q->msg, table, v.values, v.lengths, f, r, language, charset)
               : q->ops->update_bulk(q->msg, table, v.values, v.lengths, f, r, language, charset);
  return daemon_reply_result(q, rc);
}

// Carries two lists, keys and then values. Both counts stand in the fixed part, ahead of either
// list.
int daemon_op_update_by_key(DaemonRequest* q) {
  int32_t table, k, n, language, charset;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_count(&q->in, RPC_MIN_TEXT, &k) ||
      !rpc_get_count(&q->in, RPC_MIN_VALUE, &n) || !rpc_get_int(&q->in, &language) ||
      !rpc_get_int(&q->in, &charset)) {
    return daemon_format_error(q);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  char** keys;
  // Keys must be taken before the values, as the reader only moves forward through the packet. On
  // failure the reply has already gone out.
  if (!daemon_read_texts(q, k, "C4820", &keys)) return -1;
  DaemonValues v;
  if (!record_values(q, table, n, &v)) return -1;
  return daemon_reply_result(q, q->ops->update_by_key(q->msg, table, keys, k, v.values, v.lengths, n, language,
                                                      charset));
}

// Same path as a plain update, with a row number in front that is handed to update_by_id as it
// came.
int daemon_op_update_by_id(DaemonRequest* q) {
  int32_t table, row, n, language, charset;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &row) || !rpc_get_count(&q->in, RPC_MIN_VALUE, &n) ||
      !rpc_get_int(&q->in, &language) || !rpc_get_int(&q->in, &charset)) {
    return daemon_format_error(q);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  DaemonValues v;
  if (!record_values(q, table, n, &v)) return -1;
  return daemon_reply_result(q,
                             q->ops->update_by_id(q->msg, table, row, v.values, v.lengths, n, language, charset));
}

// The selection text sits in the fixed part, between the table and the value count. Its length is
// read only because rpc_get_text returns it; the kernel call gets the text alone.
int daemon_op_update_selection(DaemonRequest* q) {
  int32_t table, count, n, language, charset;
  const char* selection;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_text(&q->in, &selection, &count) ||
      !rpc_get_count(&q->in, RPC_MIN_VALUE, &n) || !rpc_get_int(&q->in, &language) ||
      !rpc_get_int(&q->in, &charset)) {
    return daemon_format_error(q);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  DaemonValues v;
  if (!record_values(q, table, n, &v)) return -1;
  // Starts at zero so that a call which succeeds without setting it still replies with a defined
  // number.
  int updated = 0;
  int rc = q->ops->update_selection(q->msg, table, selection, v.values, v.lengths, n, language, charset, &updated);
  return reply_count(q, rc, updated);
}

// No bound-field check is made, since keys are not matched against the table's bound fields here.
// The key list can therefore be read before the lock is taken, and a malformed list is answered
// without locking the table.
int daemon_op_delete_by_key(DaemonRequest* q) {
  int32_t table, n, mode;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_count(&q->in, RPC_MIN_TEXT, &n) || !rpc_get_int(&q->in, &mode)) {
    return daemon_format_error(q);
  }
  char** keys;
  if (!daemon_read_texts(q, n, "C4829", &keys)) return -1;
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  return daemon_reply_result(q, q->ops->delete_by_key(q->msg, table, keys, n, mode));
}

// Row ids arrive as plain integers, hence the smaller RPC_MIN_INT per entry when the count is
// checked.
int daemon_op_delete_by_id(DaemonRequest* q) {
  int32_t table, n, mode;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_count(&q->in, RPC_MIN_INT, &n) || !rpc_get_int(&q->in, &mode)) {
    return daemon_format_error(q);
  }
  int* rows;
  if (!daemon_read_ints(q, n, DAEMON_ALLOC_FORM, "C4830", &rows)) return -1;
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  return daemon_reply_result(q, q->ops->delete_by_id(q->msg, table, rows, n, mode));
}

// The word order differs from the selection update: language, charset and mode come before the
// text, not after it.
int daemon_op_delete_selection(DaemonRequest* q) {
  int32_t table, language, charset, mode, count;
  const char* selection;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &language) || !rpc_get_int(&q->in, &charset) ||
      !rpc_get_int(&q->in, &mode) || !rpc_get_text(&q->in, &selection, &count)) {
    return daemon_format_error(q);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int deleted = 0;
  int rc = q->ops->delete_selection(q->msg, table, selection, language, charset, mode, &deleted);
  return reply_count(q, rc, deleted);
}

namespace {

// The value pairs of a read: m values, each the value then its length.
void put_values(RpcWriter* w, int m, char** values, const int* lengths) {
  // The count goes first so that the receiver knows how many pairs to take.
  rpc_put_int(w, m);
  for (int i = 0; i < m; i++) rpc_put_value(w, values[i], lengths[i]);
}

// Slots for a read of a table with the given bound fields; null after the
// reply.
bool read_slots(DaemonRequest* q, int32_t table, int32_t slots, const char* value_site, const char* length_site,
                DaemonValues* v) {
  // A read request carries no values, so the packet's size says nothing about how many slots are
  // reasonable. RPC_ARRAY_MAX is the limit instead.
  if (slots < 0 || slots > RPC_ARRAY_MAX) return daemon_format_error(q), false;
  // Must pass before the read: read_record is given the arrays without their size, so the slot
  // count has to agree with the bound fields.
  if (daemon_check_bound(q, table, slots) < 0) return daemon_reply_failure(q, -1), false;
  v->values = static_cast<char**>(daemon_alloc_array(q, slots, sizeof(char*), DAEMON_ALLOC_FORM, value_site));
  if (v->values == nullptr) return daemon_reply_failure(q, -1), false;
  v->lengths = static_cast<int*>(daemon_alloc_array(q, slots, sizeof(int), DAEMON_ALLOC_FORM, length_site));
  if (v->lengths == nullptr) return daemon_reply_failure(q, -1), false;
  return true;
}

}  // namespace

// Reads one row by number into arrays of the requested slot count, then sends as many pairs as the
// table has bound fields.
int daemon_op_read_record(DaemonRequest* q) {
  int32_t table, row, slots;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &row) || !rpc_get_int(&q->in, &slots)) {
    return daemon_format_error(q);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  DaemonValues v;
  if (!read_slots(q, table, slots, "C4831", "C4832", &v)) return -1;
  // read_record wants somewhere to put these two; they are not part of the reply.
  int member = 0, member_row = 0;
  int rc = q->ops->read_record(q->msg, table, row, v.values, v.lengths, &member, &member_row);
  if (rc < 0) return daemon_reply_failure(q, rc);
  int m = q->ops->bound_fields ? q->ops->bound_fields(table) : slots;
  // Keeps put_values inside the arrays. With slots = 5, a bound count of 3 sends 3 pairs, while 8
  // or -1 sends 5, the same as when the bound_fields operation is absent.
  if (m < 0 || m > slots) m = slots;
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  put_values(&w, m, v.values, v.lengths);
  return daemon_reply_end(q, &w, rc);
}

// Looks a row number up by its keys and sends it through reply_count, where the row takes the
// place of the count.
int daemon_op_get_record_no(DaemonRequest* q) {
  int32_t table, n;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_count(&q->in, RPC_MIN_TEXT, &n)) return daemon_format_error(q);
  char** keys;
  if (!daemon_read_texts(q, n, "C4858", &keys)) return -1;
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int row = 0;
  int rc = q->ops->get_record_no(q->msg, table, keys, n, &row);
  return reply_count(q, rc, row);
}

// Like the read by number, but the row is found by keys, so the reply names that row ahead of the
// pairs.
int daemon_op_read_record_by_key(DaemonRequest* q) {
  int32_t table, n, slots;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_count(&q->in, RPC_MIN_TEXT, &n) ||
      !rpc_get_int(&q->in, &slots)) {
    return daemon_format_error(q);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  char** keys;
  if (!daemon_read_texts(q, n, "C4859", &keys)) return -1;
  DaemonValues v;
  if (!read_slots(q, table, slots, "C4860", "C4861", &v)) return -1;
  int row = 0;
  // Unlike read_record, this call is told the slot count.
  int rc = q->ops->read_record_by_key(q->msg, table, keys, n, slots, v.values, v.lengths, &row);
  if (rc < 0) return daemon_reply_failure(q, rc);
  int m = q->ops->bound_fields ? q->ops->bound_fields(table) : slots;
  if (m < 0 || m > slots) m = slots;
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, row);
  put_values(&w, m, v.values, v.lengths);
  return daemon_reply_end(q, &w, rc);
}
