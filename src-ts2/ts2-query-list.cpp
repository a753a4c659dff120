// The query list: packed entries in a buffer that grows to fit.
#include "src-ts2/ts2-query-list.h"

#include <string.h>

#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

const char kTs2QueryListTag[] = "src-ts2/ts2-query";
const int kIntBytes = 6 * 4;

void* take(int line, long n) { return srch_heap_alloc(kTs2QueryListTag, line, n); }
void give(void* p) { srch_heap_free(p); }

// The length of a text below limit bytes with its NUL, or -1.
long bounded_length(const char* s, long limit) {
  // The limit counts the NUL: with a limit of 16, a text of 15 bytes passes and one of 16 gives
  // -1. No byte past the limit is looked at.
  const void* end = memchr(s, 0, (size_t)limit);
  return end == nullptr ? -1 : (long)((const char*)end - s);
}

int32_t read_int(const char* p) {
  int32_t v;
  // Copying the bytes avoids reading a char buffer through an int pointer.
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

void qlist_construct(C_QUERY_LIST* q, char* msg) {
  // Overwrites the pointers without freeing them, so a list that owns buffers must go through
  // qlist_release instead.
  memset(q, 0, sizeof *q);
  q->msg = msg;
}

void qlist_release(C_QUERY_LIST* q) {
  give(q->entries);
  give(q->offsets);
  give(q->clause_text);
  char* msg = q->msg;
  // Zeroing the pointers and the initialised flag lets a later qlist_init build new buffers; the
  // message buffer is carried over.
  qlist_construct(q, msg);
}

int qlist_init(C_QUERY_LIST* q) {
  if (q->initialised) return 0;
  // The three blocks are held in locals until all of them exist. A failure frees those already
  // obtained and leaves the list uninitialised, so the call can be repeated.
  char* entries = (char*)take(__LINE__, QLIST_FIRST_CAPACITY);
  if (entries == nullptr) return sy_msg(q->msg, "cannot allocate %d bytes (C1561)", QLIST_FIRST_CAPACITY);
  int32_t* offsets = (int32_t*)take(__LINE__, QLIST_MAX_ENTRIES * 4);
  if (offsets == nullptr) {
    give(entries);
    return sy_msg(q->msg, "cannot allocate %d bytes (C1562)", QLIST_MAX_ENTRIES * 4);
  }
  char* clause = (char*)take(__LINE__, QLIST_CLAUSE_SIZE);
  if (clause == nullptr) {
    give(entries);
    give(offsets);
    return sy_msg(q->msg, "cannot allocate %d bytes (C1563)", QLIST_CLAUSE_SIZE);
  }
  clause[0] = 0;
  q->entries = entries;
  q->capacity = QLIST_FIRST_CAPACITY;
  q->offsets = offsets;
  q->clause_text = clause;
  q->count = 0;
  q->used = 0;
  q->initialised = 1;
  return 0;
}

int qlist_add(C_QUERY_LIST* q, const char* index_name, const char* op, const char* value, int method,
              int rank_option, int exclude, int verbatim, int language, int charset) {
  // The first add creates the buffers, so callers need no separate qlist_init.
  if (qlist_init(q) < 0) return -1;
  if (q->count >= QLIST_MAX_ENTRIES) return sy_msg(q->msg, "cannot add more than %d queries (C8517)", QLIST_MAX_ENTRIES);
  if (index_name == nullptr) index_name = "";
  if (op == nullptr) op = "";
  if (value == nullptr) value = "";
  long ni = bounded_length(index_name, QLIST_NAME_SIZE);
  if (ni < 0) return sy_msg(q->msg, "index name too long (at most %d bytes) (C8518)", QLIST_NAME_SIZE - 1);
  long no = bounded_length(op, QLIST_OPERATOR_SIZE);
  if (no < 0) return sy_msg(q->msg, "operator too long (at most %d bytes) (C8519)", QLIST_OPERATOR_SIZE - 1);
  // QLIST_VALUE_MAX does not count the NUL, unlike the name and operator sizes, hence the + 1.
  long nv = bounded_length(value, (long)QLIST_VALUE_MAX + 1);
  if (nv < 0) return sy_msg(q->msg, "query value too long (at most %d bytes) (C8520)", QLIST_VALUE_MAX);
  // The bounds above keep this far below 2^31 even with 50 full entries.
  long needed = (long)q->used + kIntBytes + ni + no + nv + 3;
  // The 3 in needed stands for the NULs. On an empty list, "ti", "=" and "abc" need 24 + 2 + 1 + 3
  // + 3 = 33 bytes, well within the first 2048.
  if (needed > q->capacity) {
    char* grown = (char*)take(__LINE__, needed);
    if (grown == nullptr) return sy_msg(q->msg, "cannot allocate %d bytes (C1564)", (int)needed);
    // used may pass the capacity by the last entry's padding (see below).
    memcpy(grown, q->entries, (size_t)(q->used < q->capacity ? q->used : q->capacity));
    // The old block goes only after its entries are copied, so a failed allocation above loses
    // nothing. Texts handed out earlier by qlist_get point into this block and end here.
    give(q->entries);
    q->entries = grown;
    q->capacity = (int32_t)needed;
  }
  char* p = q->entries + q->used;
  // qlist_get reads these back at fixed offsets 0, 4, 8 and so on up to 20, so the order must
  // match there.
  int32_t ints[6] = {method, rank_option, exclude, verbatim, language, charset};
  memcpy(p, ints, kIntBytes);
  p += kIntBytes;
  memcpy(p, index_name, (size_t)ni + 1);
  p += ni + 1;
  memcpy(p, op, (size_t)no + 1);
  p += no + 1;
  memcpy(p, value, (size_t)nv + 1);
  p += nv + 1;
  // The start is kept as an offset, not a pointer, so it stays right when the buffer moves.
  q->offsets[q->count] = q->used;
  long end = p - q->entries;
  // The buffer grows to exactly the bytes an entry needs, so rounding up
  // may pass the capacity by up to 3 padding bytes; nothing is ever
  // written there, and the next add grows the buffer first.
  q->used = (int32_t)((end + 3) & ~3L);
  q->count++;
  return 0;
}

int qlist_get(C_QUERY_LIST* q, int n, T_QUERY_ENTRY* out) {
  if (n < 0 || n >= QLIST_MAX_ENTRIES) return sy_msg(q->msg, "out of range %d [%d,%d]", n, 0, QLIST_MAX_ENTRIES - 1);
  // Slots at or past the count may hold offsets from before a clear, or nothing set at all, so
  // they must not be followed.
  if (n >= q->count) return sy_msg(q->msg, "no query %d in the list (%d entries)", n, q->count);
  const char* p = q->entries + q->offsets[n];
  out->method = read_int(p);
  out->rank_option = read_int(p + 4);
  out->exclude = read_int(p + 8);
  out->verbatim = read_int(p + 12);
  out->language = read_int(p + 16);
  out->charset = read_int(p + 20);
  out->index_name = p + kIntBytes;
  // The texts carry no stored lengths; each is found by stepping over the NUL of the one before,
  // in the order qlist_add wrote them.
  out->op = out->index_name + strlen(out->index_name) + 1;
  out->value = out->op + strlen(out->op) + 1;
  return 0;
}

void qlist_clear(C_QUERY_LIST* q) {
  // The old bytes and the grown capacity remain, and the next add writes from the start of the
  // buffer again.
  q->count = 0;
  q->used = 0;
  // The clause buffer does not exist before qlist_init, and clearing such a list is allowed.
  if (q->clause_text != nullptr) q->clause_text[0] = 0;
}

int qlist_set_clause_text(C_QUERY_LIST* q, const char* text) {
  if (qlist_init(q) < 0) return -1;
  if (text == nullptr) text = "";
  long n = bounded_length(text, QLIST_CLAUSE_SIZE);
  // The length reported is counted up to 2^30 at most, so it fits the int of the message.
  if (n < 0)
    return sy_msg(q->msg, "clause text too long (%d bytes, at most %d) (C1565)", (int)strnlen(text, 1 << 30),
                  QLIST_CLAUSE_SIZE - 1);
  memcpy(q->clause_text, text, (size_t)n + 1);
  return 0;
}

const char* qlist_clause_text(const C_QUERY_LIST* q) { return q->clause_text != nullptr ? q->clause_text : ""; }
