// Field statistics on the field page: the stored length bounds and total of
// every field, widened, narrowed and read.
#include <string.h>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// Descriptors are addressed by byte offsets into the raw page, so the layout of T_FIELD_PAGE and
// T_FIELD_DESC decides where these words lie on disk.
const int kFieldsAt = (int)offsetof(T_FIELD_PAGE, fields);
const uint32_t kStale = FSTAT_STALE;
// A length word holds its value in the low 31 bits; kStale is or-ed into the same word to say that
// the bound may no longer be reached by any value.
const uint32_t kValue = 0x7FFFFFFFu;

// The three words of one descriptor on a fixed page.
struct Stat {
  uint32_t max;
  uint32_t min;
  uint64_t total;
};

uint8_t* desc_at(uint8_t* page, int field_no) { return page + kFieldsAt + (int)sizeof(T_FIELD_DESC) * field_no; }

Stat get_stat(uint8_t* page, int field_no) {
  // The words are read byte-wise as little endian, so neither the host's byte order nor the
  // descriptor's alignment matters.
  const uint8_t* d = desc_at(page, field_no);
  return Stat{sy_get_le32(d + offsetof(T_FIELD_DESC, max_length)), sy_get_le32(d + offsetof(T_FIELD_DESC, min_length)),
              sy_get_le64(d + offsetof(T_FIELD_DESC, total_length))};
}

// Writes the words back; true when one changed.
bool put_stat(uint8_t* page, int field_no, const Stat& was, const Stat& now) {
  // Unchanged words are not written, and the false result lets update_page leave the page clean.
  if (was.max == now.max && was.min == now.min && was.total == now.total) return false;
  uint8_t* d = desc_at(page, field_no);
  sy_put_le32(d + offsetof(T_FIELD_DESC, max_length), now.max);
  sy_put_le32(d + offsetof(T_FIELD_DESC, min_length), now.min);
  sy_put_le64(d + offsetof(T_FIELD_DESC, total_length), now.total);
  return true;
}

int32_t bound(uint32_t word) { return (int32_t)(word & kValue); }
// Masking also leaves the stale mark out, so storing a fresh bound through this makes it exact
// again.
uint32_t as_word(int32_t v) { return (uint32_t)v & kValue; }

uint64_t moved(uint64_t total, int64_t delta) {
  // The total stops at 0 instead of wrapping: 10 moved by -12 gives 0. Otherwise the unsigned
  // addition wraps to the right sum, and 10 moved by -4 gives 6.
  if (delta < 0 && (uint64_t)(-delta) > total) return 0;
  return total + (uint64_t)delta;
}

void add(Stat* s, int32_t v, int32_t w, int64_t amount) {
  // Equality counts too, because a value that meets a stale bound proves it again. With a stale
  // maximum of 20, adding 20 clears the mark, while adding 15 leaves 20 stale.
  if (v >= bound(s->max)) s->max = as_word(v);
  if (w <= bound(s->min)) s->min = as_word(w);
  s->total = moved(s->total, amount);
}

void remove(Stat* s, bool none_left, int32_t v, int32_t w, int64_t amount) {
  // With nothing left the bounds are known without a search, so all three words start afresh and
  // stale marks vanish.
  if (none_left) {
    *s = Stat{0, FIELD_MIN_UNSET, 0};
    return;
  }
  // Another record may have the same length, which cannot be told from here. The bound therefore
  // stays as an outer limit and is only marked: removing 20 from a maximum of 20 leaves 20, stale.
  if (v == bound(s->max)) s->max |= kStale;
  if (w == bound(s->min)) s->min |= kStale;
  s->total = moved(s->total, -amount);
}

void replace(Stat* s, int32_t o, int32_t n) {
  // The new length is tried first, since it can settle the bound by itself. With a maximum of 20,
  // changing 20 to 25 stores 25, changing 20 to 12 marks 20 stale, and changing 12 to 15 alters
  // nothing.
  if (n >= bound(s->max))
    s->max = as_word(n);
  else if (o == bound(s->max))
    s->max |= kStale;
  if (n <= bound(s->min))
    s->min = as_word(n);
  else if (o == bound(s->min))
    s->min |= kStale;
  s->total = moved(s->total, (int64_t)n - o);
}

C_TABLE_SCHEMA* schema_of(int session, C_STORAGE_FILE* table) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) sy_msg(session_message_buffer(session), "table schema not loaded.");
  return s;
}

int check_field(int session, const C_TABLE_SCHEMA* s, int field_no) {
  if (field_no >= 0 && field_no < s->field_count) return 0;
  return sy_msg(session_message_buffer(session), "field number %d out of range (0..%d).", field_no,
                s->field_count - 1);
}

// Fixes the field page for writing and applies change to the fields from
// first to last, marking the page dirty only when a word changed.
template <typename Change>
int update_page(int session, C_STORAGE_FILE* table, int first, int last, Change change) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  // Checking both ends covers the fields between them. A table without fields would give last as
  // -1 and be refused, so whole-record callers return before that.
  if (check_field(session, s, first) < 0 || check_field(session, s, last) < 0) return -1;
  FixedPage fx(session);
  int r = fx.fix(s->volume_id, s->table_file_no, s->field_page, 1);
  if (r < 0) return r;
  bool changed = false;
  for (int i = first; i <= last; i++) {
    Stat was = get_stat(fx.page(), i), now = was;
    change(i, &now);
    // The |= calls put_stat for each field; a short-circuiting || would skip the writes after the
    // first change.
    changed |= put_stat(fx.page(), i, was, now);
  }
  if (changed) fx.dirty();
  return 0;
}

}  // namespace

int fstat_add_value(int session, C_STORAGE_FILE* table, int field_no, int32_t max_length, int32_t min_length,
                    int64_t amount) {
  return update_page(session, table, field_no, field_no,
                     [&](int, Stat* st) { add(st, max_length, min_length, amount); });
}

int fstat_remove_value(int session, C_STORAGE_FILE* table, int field_no, int32_t max_length,
                       int32_t min_length, int64_t amount) {
  int32_t stored = 0;
  // A count of 0 is taken as nothing left, so the removed record must already be out of the stored
  // count when this is called.
  int r = ftbl_get_stored_count(session, table, &stored);
  if (r < 0) return r;
  return update_page(session, table, field_no, field_no,
                     [&](int, Stat* st) { remove(st, stored == 0, max_length, min_length, amount); });
}

int fstat_add_lengths(int session, C_STORAGE_FILE* table, const int32_t* lengths) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  if (s->field_count == 0) return 0;
  return update_page(session, table, 0, s->field_count - 1,
                     [&](int i, Stat* st) { add(st, lengths[i], lengths[i], lengths[i]); });
}

int fstat_remove_lengths(int session, C_STORAGE_FILE* table, const int32_t* lengths) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  if (s->field_count == 0) return 0;
  int32_t stored = 0;
  // Read before the page is fixed, and once for all fields, so each field gets the same answer.
  int r = ftbl_get_stored_count(session, table, &stored);
  if (r < 0) return r;
  return update_page(session, table, 0, s->field_count - 1,
                     [&](int i, Stat* st) { remove(st, stored == 0, lengths[i], lengths[i], lengths[i]); });
}

int fstat_update_record(int session, C_STORAGE_FILE* table, const int32_t* old_lengths,
                        const int32_t* new_lengths) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  if (s->field_count == 0) return 0;
  // The record stays, so no stored count is needed and no field is reset.
  return update_page(session, table, 0, s->field_count - 1,
                     [&](int i, Stat* st) { replace(st, old_lengths[i], new_lengths[i]); });
}

int fstat_get(int session, C_STORAGE_FILE* table, int field_no, int32_t* max_length, uint32_t* max_stale,
              int32_t* min_length, uint32_t* min_stale, double* average) {
  *max_length = *min_length = 0;
  *max_stale = *min_stale = 0;
  *average = 0;
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr || check_field(session, s, field_no) < 0) return -1;
  int32_t live = 0;
  int r = ftbl_get_record_count(session, table, &live);
  if (r < 0) return r;
  // The outputs already hold zeros, and leaving here also keeps the average from dividing by 0. A
  // total of 30 over 4 live records gives 7.5.
  if (live == 0) return 0;
  FixedPage fx(session);
  if ((r = fx.fix(s->volume_id, s->table_file_no, s->field_page, 0)) < 0) return r;
  Stat st = get_stat(fx.page(), field_no);
  *max_length = bound(st.max);
  *max_stale = st.max & kStale;
  *min_length = bound(st.min);
  *min_stale = st.min & kStale;
  *average = (double)st.total / (double)live;
  return 0;
}
