// Select, retrieve and search: hit arrays of the request's capacity,
// texts of the sizes it names, all from the request pool.
//
// Sizes are checked before anything is taken: a negative size or count is
// a format error, except the start and capacity of 5022 and 5023, which
// the kernel refuses itself ("out of record range", as in process); an
// array then takes no entries. Texts the design copies into buffers of a
// fixed or declared size must fit them.
#include <string.h>

#include "client/daemon/daemon-handlers.h"
#include "client/daemon/daemon-session-lock.h"

namespace {

// Bounded by the buffer's size, so a text that fills it without a terminator is cut there: four
// letters in a buffer of 4 give 4. A null buffer or a size of zero or less gives 0.
int32_t text_length(const char* buffer, int32_t size) {
  return buffer == nullptr || size <= 0 ? 0 : static_cast<int32_t>(strnlen(buffer, static_cast<size_t>(size)));
}

// A term or key buffer of size bytes (at least one), empty.
char* text_buffer(DaemonRequest* q, int64_t size, const char* format, const char* site) {
  // At least one byte is taken even for size 0, which is what makes the write to p[0] valid.
  char* p = static_cast<char*>(daemon_alloc(q, size < 1 ? 1 : size, format, site));
  // If the kernel writes no text, the buffer then measures as length 0 instead of holding leftover
  // bytes.
  if (p != nullptr) p[0] = '\0';
  return p;
}

// Parallel arrays: index i in each describes the same hit. The aux array is taken only by
// take_hits for the QX handlers; the plain retrieve and search leave it null.
struct Hits {
  int* ids = nullptr;
  unsigned int* scores = nullptr;
  int* aux = nullptr;
};

// Slot buffers of the QX opcodes.
struct Slots {
  // One pointer per slot, each to its own buffer of the requested slot size.
  char** buffers = nullptr;
  int* lengths = nullptr;
};

// Takes the pointer array, then a buffer per slot, then the lengths, using sites[0], sites[1] and
// sites[2] in that order. It stops at the first failure and sends no reply, which is left to the
// caller; what was already taken is not given back here because it belongs to the request pool.
bool take_slots(DaemonRequest* q, int32_t count, int32_t size, const char* sites[3], Slots* s) {
  s->buffers = static_cast<char**>(daemon_alloc_array(q, count, sizeof(char*), "cannot allocate %d bytes (%s)", sites[0]));
  if (s->buffers == nullptr) return false;
  for (int32_t i = 0; i < count; i++) {
    s->buffers[i] = text_buffer(q, size, "cannot allocate %d bytes (%s)", sites[1]);
    if (s->buffers[i] == nullptr) return false;
  }
  s->lengths = static_cast<int*>(daemon_alloc_array(q, count, sizeof(int), "cannot allocate %d bytes (%s)", sites[2]));
  return s->lengths != nullptr;
}

void put_slots(RpcWriter* w, const Slots& s, int32_t filled, int32_t count, int32_t size) {
  // Bounded by both numbers, so a filled count above the slots taken cannot run past the arrays.
  for (int32_t i = 0; i < filled && i < count; i++) {
    // Two lengths go out per slot: the one the kernel reported, unchanged, and the one
    // rpc_put_text_n gets, measured from the buffer. Only the measured one decides how many bytes
    // are copied.
    rpc_put_int(w, s.lengths[i]);
    rpc_put_text_n(w, s.buffers[i], text_length(s.buffers[i], size));
  }
}

// Fits a number reported by the kernel to the array it indexes: with capacity 10, 12 becomes 10
// and -1 becomes 0. A negative capacity would switch the upper limit off; the callers here pass
// zero or more.
int32_t clamp_count(int32_t c, int32_t capacity) {
  if (c < 0) return 0;
  return capacity >= 0 && c > capacity ? capacity : c;
}

}  // namespace

// Sends the matching row ids, the total and a term text. The stages are the same in the other
// handlers here: parse, check sizes, take the buffers, lock, call the kernel, then clamp and
// reply.
int daemon_op_select(DaemonRequest* q) {
  int32_t table, start, capacity, term_size, cond_n, sort_n, language, charset;
  const char *condition, *sorting;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &start) || !rpc_get_int(&q->in, &capacity) ||
      !rpc_get_int(&q->in, &term_size) || !rpc_get_text(&q->in, &condition, &cond_n) ||
      !rpc_get_text(&q->in, &sorting, &sort_n) || !rpc_get_int(&q->in, &language) ||
      !rpc_get_int(&q->in, &charset) || capacity < 0 || term_size < 0) {
    return daemon_format_error(q);
  }
  // Both texts are held to the fixed RPC_CONDITION_SIZE, since this request declares no lengths of
  // its own for them.
  if (daemon_check_text_size(q, cond_n, RPC_CONDITION_SIZE) < 0 ||
      daemon_check_text_size(q, sort_n, RPC_CONDITION_SIZE) < 0) {
    return daemon_reply_failure(q, -1);
  }
  // Buffers are taken before the lock, so running out of memory is answered without the table
  // being locked at all.
  char* term = text_buffer(q, term_size, DAEMON_ALLOC_FORM, "C4852");
  if (term == nullptr) return daemon_reply_failure(q, -1);
  int* ids = static_cast<int*>(daemon_alloc_array(q, capacity, sizeof(int), DAEMON_ALLOC_FORM, "C4842"));
  if (ids == nullptr) return daemon_reply_failure(q, -1);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int count = 0, total = 0;
  int rc = q->ops->select(q->msg, table, condition, sorting, language, charset, start, ids, capacity, &count, &total,
                          term, term_size);
  if (rc < 0) return daemon_reply_failure(q, rc);
  // The loop below reads ids by this number, so it must not exceed the entries taken. The total is
  // a separate figure and goes out as the kernel set it.
  count = clamp_count(count, capacity);
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, count);
  for (int i = 0; i < count; i++) rpc_put_int(&w, ids[i]);
  rpc_put_int(&w, total);
  // Repeats the minimum of one byte that text_buffer applied, so the measured size matches the
  // real one.
  rpc_put_text_n(&w, term, text_length(term, term_size < 1 ? 1 : term_size));
  return daemon_reply_end(q, &w, rc);
}

// Works like select but adds a score per hit and lets the request declare the lengths its query
// and sorting texts are checked against. A negative start or capacity gets past the format check
// on purpose.
int daemon_op_retrieve(DaemonRequest* q) {
  int32_t table, start, capacity, term_size, query_length, sort_length, query_n, sort_n, language, charset;
  const char *query, *sorting;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &start) || !rpc_get_int(&q->in, &capacity) ||
      !rpc_get_int(&q->in, &term_size) || !rpc_get_int(&q->in, &query_length) ||
      !rpc_get_int(&q->in, &sort_length) || !rpc_get_text(&q->in, &query, &query_n) ||
      !rpc_get_text(&q->in, &sorting, &sort_n) || !rpc_get_int(&q->in, &language) ||
      !rpc_get_int(&q->in, &charset) || term_size < 0 || query_length < 0 || sort_length < 0) {
    return daemon_format_error(q);
  }
  if (daemon_check_text_size(q, query_n, query_length + RPC_TEXT_SLACK) < 0 ||
      daemon_check_text_size(q, sort_n, sort_length + RPC_TEXT_SLACK) < 0) {
    return daemon_reply_failure(q, -1);
  }
  // Added in 64 bits, as term_size may be close to the 32-bit limit. The kernel is told term_size
  // only, while the reply measures the term over the whole room, slack included.
  int64_t term_room = static_cast<int64_t>(term_size) + RPC_TEXT_SLACK;
  char* term = static_cast<char*>(daemon_alloc(q, term_room, "cannot allocate %d byte (%s).", "C4853"));
  if (term == nullptr) {
    // Sets the message again with the size the request named, not the padded room.
    sy_msg(q->msg, "cannot allocate %d byte (C4853).", term_size);
    return daemon_reply_failure(q, -1);
  }
  term[0] = '\0';
  // The arrays and the later clamp use this figure, while the kernel still gets the raw capacity
  // and can refuse it. A capacity of -5 takes arrays of 0 entries, and the kernel sees -5.
  int64_t entries = capacity < 0 ? 0 : capacity;
  Hits h;
  h.ids = static_cast<int*>(daemon_alloc_array(q, entries, sizeof(int), "cannot allocate %d bytes (%s)", "C4981"));
  // Null counts as failure even when no entries were asked for, so the zero case relies on
  // daemon_alloc_array returning a pointer for an empty array.
  if (h.ids == nullptr) return daemon_reply_failure(q, -1);
  h.scores = static_cast<unsigned*>(
      daemon_alloc_array(q, entries, sizeof(unsigned), "cannot allocate %d bytes (%s)", "C4982"));
  if (h.scores == nullptr) return daemon_reply_failure(q, -1);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int count = 0, total = 0;
  int rc = q->ops->retrieve(q->msg, table, query, sorting, language, charset, start, h.ids, h.scores, capacity, &count,
                            &total, term, term_size);
  if (rc < 0) return daemon_reply_failure(q, rc);
  count = clamp_count(count, static_cast<int32_t>(entries));
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, count);
  for (int i = 0; i < count; i++) {
    rpc_put_int(&w, h.ids[i]);
    // Scores are unsigned but travel in a signed word with the same 32 bits: 4294967295 goes out
    // as -1, and the receiver has to convert it back.
    rpc_put_int(&w, static_cast<int32_t>(h.scores[i]));
  }
  rpc_put_int(&w, total);
  rpc_put_text_n(&w, term, text_length(term, static_cast<int32_t>(term_room)));
  return daemon_reply_end(q, &w, rc);
}

namespace {

// The hits and slots of 5023 and 5024, after the kernel answered.
int qx_reply(DaemonRequest* q, int rc, const Hits& h, int32_t entries, const Slots& s, int32_t slot_count,
             int32_t slot_size, int count, int total, int filled, bool slots_first) {
  if (rc < 0) return daemon_reply_failure(q, rc);
  // Both counts are clamped before anything is written, because the filled count may be sent ahead
  // of the hits and must agree with the number of slots that follow them.
  count = clamp_count(count, entries);
  filled = clamp_count(filled, slot_count);
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  // The total precedes the count here, the reverse of select, retrieve and search.
  rpc_put_int(&w, total);
  rpc_put_int(&w, count);
  // The flag moves only the filled count, to before or after the hits. The slots themselves come
  // last in both layouts.
  if (slots_first) rpc_put_int(&w, filled);
  for (int i = 0; i < count; i++) {
    rpc_put_int(&w, h.ids[i]);
    rpc_put_int(&w, static_cast<int32_t>(h.scores[i]));
    rpc_put_int(&w, h.aux[i]);
  }
  if (!slots_first) rpc_put_int(&w, filled);
  put_slots(&w, s, filled, slot_count, slot_size);
  return daemon_reply_end(q, &w, rc);
}

// Takes the three hit arrays with one label each, in the order ids, scores, aux. Like take_slots
// it returns false without replying, so that a caller can chain the two and answer once.
bool take_hits(DaemonRequest* q, int64_t entries, const char* sites[3], Hits* h) {
  const char* form = "cannot allocate %d bytes (%s)";
  h->ids = static_cast<int*>(daemon_alloc_array(q, entries, sizeof(int), form, sites[0]));
  if (h->ids == nullptr) return false;
  h->scores = static_cast<unsigned*>(daemon_alloc_array(q, entries, sizeof(unsigned), form, sites[1]));
  if (h->scores == nullptr) return false;
  h->aux = static_cast<int*>(daemon_alloc_array(q, entries, sizeof(int), form, sites[2]));
  return h->aux != nullptr;
}

}  // namespace

// Combines retrieve's query and sorting texts with hits of three words and a set of text slots.
// The slot count is capped by RPC_ARRAY_MAX before take_slots runs, since that takes a separate
// buffer for each slot.
int daemon_op_qx_retrieve(DaemonRequest* q) {
  int32_t table, start, capacity, slot_count, slot_size, query_length, sort_length, query_n, sort_n, language,
      charset;
  const char *query, *sorting;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &start) || !rpc_get_int(&q->in, &capacity) ||
      !rpc_get_int(&q->in, &slot_count) || !rpc_get_int(&q->in, &slot_size) ||
      !rpc_get_int(&q->in, &query_length) || !rpc_get_int(&q->in, &sort_length) ||
      !rpc_get_text(&q->in, &query, &query_n) || !rpc_get_text(&q->in, &sorting, &sort_n) ||
      !rpc_get_int(&q->in, &language) || !rpc_get_int(&q->in, &charset) || slot_count < 0 || slot_size < 0 ||
      query_length < 0 || sort_length < 0 || slot_count > RPC_ARRAY_MAX) {
    return daemon_format_error(q);
  }
  if (daemon_check_text_size(q, query_n, query_length + RPC_TEXT_SLACK) < 0 ||
      daemon_check_text_size(q, sort_n, sort_length + RPC_TEXT_SLACK) < 0) {
    return daemon_reply_failure(q, -1);
  }
  // Zero entries stand in for a negative capacity, which still reaches the kernel as sent.
  int32_t entries = capacity < 0 ? 0 : capacity;
  static const char* hit_sites[3] = {"C7317", "C7318", "C7319"};
  static const char* slot_sites[3] = {"C7320", "C7321", "C7322"};
  Hits h;
  Slots s;
  // The slots are not attempted once the hits have failed, and one reply covers either failure.
  if (!take_hits(q, entries, hit_sites, &h) || !take_slots(q, slot_count, slot_size, slot_sites, &s)) {
    return daemon_reply_failure(q, -1);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int count = 0, total = 0, filled = 0;
  int rc = q->ops->qx_retrieve(q->msg, table, h.ids, h.scores, h.aux, &count, &total, start, capacity, slot_count,
                               s.buffers, s.lengths, &filled, slot_size, query, sorting, language, charset);
  // The final argument places the filled count ahead of the hits.
  return qx_reply(q, rc, h, entries, s, slot_count, slot_size, count, total, filled, true);
}

// Carries no query text, only the table, the window and the slot sizes. A negative capacity is
// refused as a format error here, so capacity itself can size the arrays and clamp the count.
int daemon_op_qx_search(DaemonRequest* q) {
  int32_t table, start, capacity, slot_count, slot_size;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &start) || !rpc_get_int(&q->in, &capacity) ||
      !rpc_get_int(&q->in, &slot_count) || !rpc_get_int(&q->in, &slot_size) || capacity < 0 || slot_count < 0 ||
      slot_size < 0 || slot_count > RPC_ARRAY_MAX) {
    return daemon_format_error(q);
  }
  static const char* hit_sites[3] = {"C6012", "C6013", "C6014"};
  static const char* slot_sites[3] = {"C6015", "C6016", "C6017"};
  Hits h;
  Slots s;
  if (!take_hits(q, capacity, hit_sites, &h) || !take_slots(q, slot_count, slot_size, slot_sites, &s)) {
    return daemon_reply_failure(q, -1);
  }
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int count = 0, total = 0, filled = 0;
  int rc = q->ops->qx_search(q->msg, table, h.ids, h.scores, h.aux, &count, &total, start, capacity, slot_count,
                             s.buffers, s.lengths, &filled, slot_size);
  return qx_reply(q, rc, h, capacity, s, slot_count, slot_size, count, total, filled, false);
}

// The counterpart of the QX search without slots: ids and scores, then the total and one term with
// its length. The request has no query text either.
int daemon_op_search(DaemonRequest* q) {
  int32_t table, start, capacity, term_size;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &start) || !rpc_get_int(&q->in, &capacity) ||
      !rpc_get_int(&q->in, &term_size) || capacity < 0 || term_size < 0) {
    return daemon_format_error(q);
  }
  const char* form = "cannot allocate %d bytes (%s)";
  Hits h;
  h.ids = static_cast<int*>(daemon_alloc_array(q, capacity, sizeof(int), form, "C5571"));
  if (h.ids == nullptr) return daemon_reply_failure(q, -1);
  h.scores = static_cast<unsigned*>(daemon_alloc_array(q, capacity, sizeof(unsigned), form, "C5572"));
  if (h.scores == nullptr) return daemon_reply_failure(q, -1);
  char* term = text_buffer(q, term_size, form, "C5573");
  if (term == nullptr) return daemon_reply_failure(q, -1);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int count = 0, total = 0, term_length = 0;
  int rc = q->ops->search(q->msg, table, h.ids, h.scores, start, capacity, &count, &total, term, &term_length,
                          term_size);
  if (rc < 0) return daemon_reply_failure(q, rc);
  count = clamp_count(count, capacity);
  // Measured once and used twice, as the limit for the reported length and as the number of bytes
  // sent.
  int32_t sent = text_length(term, term_size < 1 ? 1 : term_size);
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, count);
  for (int i = 0; i < count; i++) {
    rpc_put_int(&w, h.ids[i]);
    rpc_put_int(&w, static_cast<int32_t>(h.scores[i]));
  }
  rpc_put_int(&w, total);
  // The kernel's own length is sent, but never more than the text that follows: a reported 12 with
  // 7 bytes measured becomes 7. A request with term_size 0 gets 0 whatever was reported.
  rpc_put_int(&w, term_size == 0 ? 0 : clamp_count(term_length, sent));
  rpc_put_text_n(&w, term, sent);
  return daemon_reply_end(q, &w, rc);
}

// Returns up to a given number of keys, each with a list of at most per_entry ids. Every list is
// its own array, so the two sizes are never multiplied and no product can overflow.
int daemon_op_select_entry(DaemonRequest* q) {
  int32_t table, entries, per_entry, key_size, order;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_int(&q->in, &entries) || !rpc_get_int(&q->in, &per_entry) ||
      !rpc_get_int(&q->in, &key_size) || !rpc_get_int(&q->in, &order) || entries < 0 || per_entry < 0 ||
      key_size < 0 || entries > RPC_ARRAY_MAX) {
    return daemon_format_error(q);
  }
  char** keys = static_cast<char**>(daemon_alloc_array(q, entries, sizeof(char*), DAEMON_ALLOC_FORM, "C4843"));
  if (keys == nullptr) return daemon_reply_failure(q, -1);
  int** lists = static_cast<int**>(daemon_alloc_array(q, entries, sizeof(int*), DAEMON_ALLOC_FORM, "C4844"));
  if (lists == nullptr) return daemon_reply_failure(q, -1);
  // Each entry needs both its key buffer and its id list before the kernel runs, as it receives
  // the two pointer arrays whole.
  for (int32_t i = 0; i < entries; i++) {
    keys[i] = text_buffer(q, key_size, DAEMON_ALLOC_FORM, "C4845");
    if (keys[i] == nullptr) return daemon_reply_failure(q, -1);
    lists[i] = static_cast<int*>(daemon_alloc_array(q, per_entry, sizeof(int), DAEMON_ALLOC_FORM, "C4846"));
    if (lists[i] == nullptr) return daemon_reply_failure(q, -1);
  }
  int* counts = static_cast<int*>(daemon_alloc_array(q, entries, sizeof(int), DAEMON_ALLOC_FORM, "C4847"));
  if (counts == nullptr) return daemon_reply_failure(q, -1);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int n = 0;
  int rc = q->ops->select_entry(q->msg, table, entries, per_entry, key_size, keys, lists, &n, counts, order);
  if (rc < 0) return daemon_reply_failure(q, rc);
  n = clamp_count(n, entries);
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, n);
  for (int i = 0; i < n; i++) {
    rpc_put_text_n(&w, keys[i], text_length(keys[i], key_size < 1 ? 1 : key_size));
    // The list is cut to the ids that were taken, yet the uncut count follows it. With per_entry
    // 10 and a count of 25, the reply holds 10, ten ids and then 25, so the receiver can tell the
    // list was shortened.
    int m = clamp_count(counts[i], per_entry);
    rpc_put_int(&w, m);
    for (int j = 0; j < m; j++) rpc_put_int(&w, lists[i][j]);
    rpc_put_int(&w, counts[i]);
  }
  return daemon_reply_end(q, &w, rc);
}
