// The key walk of a table handle on its current field, key look-ups by
// number, and the postings of a key.
#include <stdint.h>
#include <string.h>
#include <strings.h>


#include "src-ts/ts-aclb.h"
#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-locbuf.h"
#include "src-ts/ts-fpst-rowid.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-fpst-text.h"
#include "src-ts/ts-fpst-touch.h"
#include "src-ts/ts-fpst-walk.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-tbox.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Given with the line number to the three allocations in ftbl_read_curr_record_set, the only place
// here that takes heap memory.
const char kFtbl2CursorTag[] = "src-ts/ts-ftbl2";

enum Step { FIRST, LAST, NEXT, PREV };

// The current field's selection with its posting descriptor.
int current(C_TABLE_HANDLE* h, C_SELECTION** sel, C_POST_DESC** d, const T_FIELD_INFO** f) {
  char* msg = session_message_buffer(h->owner_session);
  C_HANDLE_STATE* st = h->state;
  C_TABLE_SCHEMA* s = ftbl_schema(h->table);
  if (st == nullptr || s == nullptr) return sy_msg(msg, "table closed or not opened.");
  // A negative current_field means no field has been selected. The test has to come before the
  // field number is used as an index.
  if (st->current_field < 0) return sy_msg(msg, "no select condition set.");
  *sel = &st->selections[st->current_field];
  *f = &s->fields[st->current_field];
  if ((*sel)->file == nullptr || (*d = fpst_descriptor((*sel)->file)) == nullptr)
    return sy_msg(msg, "no index defined for field %s.", (*f)->name);
  return 0;
}

// The field of a name in any case, with its descriptor.
int named(C_TABLE_HANDLE* h, const char* name, int* field_no, C_POST_DESC** d) {
  char* msg = session_message_buffer(h->owner_session);
  C_TABLE_SCHEMA* s = ftbl_schema(h->table);
  if (s == nullptr || h->state == nullptr) return sy_msg(msg, "table closed or not opened.");
  int n = schema_find_field(msg, s, name);
  if (n < 0) return -1;
  C_STORAGE_FILE* ix = s->index_files != nullptr ? s->index_files[n] : nullptr;
  if (ix == nullptr || (*d = fpst_descriptor(ix)) == nullptr)
    return sy_msg(msg, "no index defined for field %s.", s->fields[n].name);
  *field_no = n;
  return 0;
}

// A key's bytes as the text of its field's type.
int key_text(char* msg, const T_FIELD_INFO* f, const char* raw, char* out, int size) {
  // A caller that passes no buffer wants only the key number, so nothing is decoded and that is no
  // failure.
  if (out == nullptr) return 0;
  int n = fval_decode_key(msg, f->type.flags, raw, (int)strlen(raw), out, size);
  return n < 0 ? -1 : 0;
}

// One step of the walk. The position lives in the handle's cursor and current_key, the condition
// in the field's selection, so successive calls continue from each other. Example: after a fresh
// start current_key is -1 and NEXT acts as FIRST; if that gives key 7, current_key becomes 7 and
// the following NEXT moves on from the cursor.
int walk(C_TABLE_HANDLE* h, Step step, char* key, int size, int32_t* key_no) {
  int session = h->owner_session;
  char* msg = session_message_buffer(session);
  C_SELECTION* sel = nullptr;
  C_POST_DESC* d = nullptr;
  const T_FIELD_INFO* f = nullptr;
  int r = current(h, &sel, &d, &f);
  if (r < 0) return r;
  C_HANDLE_STATE* st = h->state;
  // Without a walk begun, next and prev begin at either end.
  if (st->current_key < 0 && step == NEXT) step = FIRST;
  if (st->current_key < 0 && step == PREV) step = LAST;
  // One buffer per thread, overwritten by the next walk on that thread. The key is decoded into
  // the caller's buffer before returning, so no pointer to it gets out.
  static thread_local char raw[BTR_MAX_KEY_LEN + 1];
  int32_t no = -1;
  switch (step) {
    case FIRST: r = fpst_key_first(d, session, raw, &no, &sel->cond, &st->cursor); break;
    case LAST: r = fpst_key_last(d, session, raw, &no, &sel->cond, &st->cursor); break;
    case NEXT: r = fpst_key_next(d, session, raw, &no, &sel->cond, &st->cursor); break;
    default: r = fpst_key_prev(d, session, raw, &no, &sel->cond, &st->cursor); break;
  }
  // Any answer but 0 is passed on as it is, and current_key, *key_no and the caller's text keep
  // their old values.
  if (r != 0) return r;
  // Set before the text is made: if decoding fails the walk has moved all the same, and the next
  // step goes on from this key.
  st->current_key = no;
  if (key_no) *key_no = no;
  return key_text(msg, f, raw, key, size);
}

// The trash box held shared with its sorted ids, and the rowid count.
struct Exclusion {
  // Starts with values that hold nothing, because the destructor passes the hold to the release
  // even when take failed or was not called.
  T_TRASH_HOLD hold = {nullptr, -1, nullptr, 0};
  const int32_t* ids = nullptr;
  int32_t count = 0;
  int32_t hwm = 0;
  int take(C_TABLE_HANDLE* h) {
    int r = sfile_rowid_count(h->table, h->owner_session, &hwm);
    if (r < 0 || (r = ftbl_trash_hold(h->owner_session, h->table, &hold)) < 0) return r;
    // Borrowed from the hold, not copied, so the ids are valid only as long as this object lives.
    // The readers below keep it in scope until their read is done.
    ids = hold.ids;
    count = hold.count;
    return 0;
  }
  ~Exclusion() { ftbl_trash_release(&hold); }
};

// Rowid lists: the key's posts under the posting lock.
int read_rowid_list(C_POST_DESC* d, int session, int32_t key, int skip, int at_most, const Exclusion& ex,
                    int32_t* rowids, int* count) {
  char* msg = session_message_buffer(session);
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  if (fpst_store_bind(&store, d->file, session, &ix) < 0) return -1;
  // Gives the reader the rowid count that was taken together with the trash box, so both limits
  // come from the same Exclusion.
  ix.rowid_count = ex.hwm;
  int r = fpst_lock_posting(d, session, 0);
  if (r < 0) return r;
  r = fpst_read_posts_set_b(&ix, msg, key, skip, at_most, ex.ids, ex.count, rowids, count);
  // Released before r is looked at, so a failed read does not leave the posting locked.
  fpst_unlock_posting(d, session);
  return r < 0 ? r : 0;
}

int read_unique(C_POST_DESC* d, int session, int32_t key, const Exclusion& ex, int32_t* rowids, int* count) {
  int32_t rowid = -1;
  int found = 0;
  int r = fpst_read_key_posts_locked(d, session, key, 0, 0x7FFFFFFF, ex.ids, ex.count, &rowid, &found);
  if (r < 0) return r;
  *count = 0;
  // Rowids run from 0 to hwm - 1. With a count of 100, rowid 99 is given and rowid 100 is dropped,
  // leaving *count at 0.
  if (found && rowid < ex.hwm) {
    rowids[0] = rowid;
    *count = 1;
  }
  return 0;
}

}  // namespace

// What lands in *count here and in the three functions below is the number of the key reached, not
// a number of keys; it may be null.
int ftbl_select_first(C_TABLE_HANDLE* h, char* key, int size, int* count) {
  return walk(h, FIRST, key, size, count);
}
int ftbl_select_last(C_TABLE_HANDLE* h, char* key, int size, int* count) { return walk(h, LAST, key, size, count); }
int ftbl_select_next(C_TABLE_HANDLE* h, char* key, int size, int* count) { return walk(h, NEXT, key, size, count); }
int ftbl_select_prev(C_TABLE_HANDLE* h, char* key, int size, int* count) { return walk(h, PREV, key, size, count); }

int ftbl_select_by_key_no(C_TABLE_HANDLE* h, const char* field_name, int32_t key_no, char* key, int size) {
  int session = h->owner_session;
  char* msg = session_message_buffer(session);
  int n = -1;
  C_POST_DESC* d;
  int r = named(h, field_name, &n, &d);
  if (r < 0) return r;
  C_HANDLE_STATE* st = h->state;
  // The field becomes the current one before the key is looked up, and it stays so when the
  // look-up fails.
  st->current_field = n;
  static thread_local char raw[BTR_MAX_KEY_LEN + 1];
  T_POST_HEAD head, copy;
  // Until the cursor stands on the key, next and prev start from an end.
  st->current_key = -1;
  // Besides checking the number, this fills raw with the key's bytes, which the seek and the text
  // below both need.
  if ((r = fpst_get_key_head(d, session, key_no, raw, &head, &copy)) < 0) return r;
  // The walk goes on from the key: next and prev give its neighbours that
  // satisfy the field's condition.
  if ((r = fpst_key_seek(d, session, raw, &st->cursor)) < 0) return r;
  // A positive answer from the seek is not a failure: the key's text is still returned, but
  // current_key stays -1 and the next step starts from an end.
  if (r == 0) st->current_key = key_no;
  return key_text(msg, &ftbl_schema(h->table)->fields[n], raw, key, size);
}

int ftbl_get_key_count(C_TABLE_HANDLE* h, const char* field_name, int32_t* count) {
  int n = -1;
  C_POST_DESC* d;
  int r = named(h, field_name, &n, &d);
  if (r < 0) return r;
  return fpst_key_total(d, h->owner_session, count);
}

// Reads a key by number without touching the current field or the walk, in contrast to
// ftbl_select_by_key_no.
int ftbl_get_key_value(C_TABLE_HANDLE* h, const char* field_name, int32_t key_no, char* text, int size) {
  int n = -1;
  C_POST_DESC* d;
  int r = named(h, field_name, &n, &d);
  if (r < 0) return r;
  return fpst_key_text(d, h->owner_session, key_no, text, size);
}

int ftbl_read_post_data(C_TABLE_HANDLE* h, int32_t key_no, int first, int count, int32_t* rowids,
                        uint8_t* location_counts, uint8_t* post_values, uint16_t** location_ptrs,
                        uint16_t* locations, int cells, int* read) {
  int session = h->owner_session;
  C_SELECTION* sel = nullptr;
  C_POST_DESC* d = nullptr;
  const T_FIELD_INFO* f = nullptr;
  *read = 0;
  int r = current(h, &sel, &d, &f);
  if (r < 0) return r;
  // Lives until the function returns, so the trash box stays held over whichever read is chosen
  // below.
  Exclusion ex;
  if ((r = ex.take(h)) < 0) return r;
  if (count <= 0) return 0;
  // Only type 0 fills the location outputs. The other types write rowids and *read and leave the
  // location arrays as the caller passed them.
  switch (fpst_post_type(d)) {
    case 0:
      return fpst_read_posts_locked(d, session, key_no, first > 0 ? first : 0, count, ex.hwm - 1, ex.ids, ex.count,
                                    rowids, location_counts, post_values, location_ptrs, locations, cells, read);
    case 2:
      // Such a key has one rowid at most, so a start beyond the first post has nothing left to
      // give and *read stays 0.
      return first > 0 ? 0 : read_unique(d, session, key_no, ex, rowids, read);
    default:
      return read_rowid_list(d, session, key_no, first > 0 ? first : 0, count, ex, rowids, read);
  }
}

int ftbl_read_curr_record_set(C_TABLE_HANDLE* h, int32_t key_no, int max_records, int max_locations,
                              uint16_t* locations, int cells, int32_t* rowids, uint8_t* location_counts,
                              int32_t* offsets, int* records, int* copied) {
  int session = h->owner_session;
  char* msg = session_message_buffer(session);
  C_SELECTION* sel = nullptr;
  C_POST_DESC* d = nullptr;
  const T_FIELD_INFO* f = nullptr;
  *records = 0;
  *copied = 0;
  int r = current(h, &sel, &d, &f);
  if (r < 0) return r;
  Exclusion ex;
  if ((r = ex.take(h)) < 0) return r;
  if (max_records <= 0) return 0;
  int type = fpst_post_type(d);
  // The rowid-only types are read straight into the caller's array. Type 0 goes through working
  // arrays further down, because its locations have to be packed.
  if (type == 2) {
    if ((r = read_unique(d, session, key_no, ex, rowids, records)) < 0) return r;
  } else if (type != 0) {
    if ((r = read_rowid_list(d, session, key_no, 0, max_records, ex, rowids, records)) < 0) return r;
  }
  // These types carry no locations, so each record returned gets count 0 and offset 0, and *copied
  // stays 0.
  if (type != 0) {
    for (int j = 0; j < *records; j++) {
      if (location_counts) location_counts[j] = 0;
      if (offsets) offsets[j] = 0;
    }
    return 0;
  }
  C_PAGE_HEAP* heap = wsp_heap();
  size_t n = (size_t)max_records;
  uint8_t* values = (uint8_t*)sfile_mem_alloc(heap, kFtbl2CursorTag, __LINE__, n);
  uint8_t* counts = (uint8_t*)sfile_mem_alloc(heap, kFtbl2CursorTag, __LINE__, n);
  uint32_t* handles = (uint32_t*)sfile_mem_alloc(heap, kFtbl2CursorTag, __LINE__, n * sizeof(uint32_t));
  C_LOCATION_BUFFER lb;
  // Set up before the allocations are checked, because the release at the end runs on the failure
  // path too.
  fpst_locbuf_init(&lb, max_records);
  int stored = 0, pages = 0;
  if (values == nullptr || counts == nullptr || handles == nullptr) {
    r = sy_msg(msg, "insufficient working memory (C310).");
  } else {
    r = fpst_read_post_data_locked(d, session, key_no, max_records, max_locations, ex.hwm, ex.hwm - 1, ex.ids,
                                   ex.count, 0, INT32_MAX, &lb, rowids, counts, values, handles, &stored, &pages);
  }
  if (r >= 0) {
    // The locations laid out one record after the other; the record at
    // which the caller's array fills is cut there, and each record's count
    // is the number copied for it, so a caller that walks the array by the
    // counts stays inside it.
    int at = 0;
    for (int j = 0; j < stored; j++) {
      int take = locations != nullptr ? counts[j] : 0;
      // With 10 cells and records of 6, 7 and 3 locations, the counts become 6, 4 and 0, the
      // offsets 0, 6 and 10, and *copied is 10. Records past the cut are still returned, with no
      // locations.
      if (take > cells - at) take = cells - at;
      if (offsets) offsets[j] = at;
      if (location_counts) location_counts[j] = (uint8_t)take;
      if (take > 0 && locations != nullptr) {
        memcpy(locations + at, fpst_locbuf_item(&lb, handles[j]), sizeof(uint16_t) * (size_t)take);
        at += take;
      }
    }
    *records = stored;
    *copied = at;
    r = 0;
  }
  // Success, a failed read and missing memory all come through here, so a new early return after
  // the allocations would leak them.
  fpst_locbuf_free(&lb);
  sfile_mem_free(heap, values);
  sfile_mem_free(heap, counts);
  sfile_mem_free(heap, handles);
  return r;
}

int ftbl_get_info_int32(C_TABLE_HANDLE* h, const char* item, int32_t* value) {
  int session = h->owner_session;
  char* msg = session_message_buffer(session);
  if (h->table == nullptr) return sy_msg(msg, "table closed or not opened.");
  if (item != nullptr && strcasecmp(item, "LAST ROWID") == 0) {
    int32_t n = 0;
    int r = sfile_rowid_count(h->table, session, &n);
    if (r < 0) return r;
    *value = n - 1;
    return 0;
  }
  if (item != nullptr && strcasecmp(item, "RECORD COUNT") == 0) return ftbl_get_record_count(session, h->table, value);
  char b[64];
  return sy_msg(msg, "no info item '%s'.", sy_shorten_name(b, sizeof b, item ? item : ""));
}

// Looks a keyword up in a named field's index, independent of the current field. Both counts are 0
// unless the look-up fills them, so a caller that gets 1 for an impossible value finds zeros.
int ftbl_get_record_set_size(C_TABLE_HANDLE* h, const char* field_name, const char* keyword, int length,
                             int32_t* posts, int32_t* occurrences) {
  int n = -1;
  C_POST_DESC* d;
  *posts = *occurrences = 0;
  int r = named(h, field_name, &n, &d);
  if (r < 0) return r;
  if (keyword == nullptr) return sy_msg(session_message_buffer(h->owner_session), "no keyword given.");
  // A negative length means the keyword is NUL-ended. Otherwise exactly length bytes are used.
  if (length < 0) length = (int)strlen(keyword);
  // The index holds a number, date or time by its encoded key, not by its
  // text: the keyword is looked up in the form the index gave it.
  uint32_t flags = ftbl_schema(h->table)->fields[n].type.flags;
  if (fval_key_length(flags) > 0) {
    // Takes the validator's message in place of the session's buffer, because a keyword that does
    // not fit the type is answered with 1 and not as an error.
    char scratch[SY_MSG_SIZE];
    // A text that is no value of the type is the key of no record.
    if (fval_validate(scratch, ftbl_schema(h->table)->fields[n].name, flags, keyword, length) != 0) return 1;
    char keybuf[FVAL_KEY_SIZE];
    const char* key = nullptr;
    int key_length = 0;
    fval_encode_key(flags, keyword, length, keybuf, &key, &key_length);
    // An encoding that yields no key is treated like an invalid value: nothing to look up, both
    // counts 0.
    if (key == nullptr || key_length <= 0) return 1;
    return fpst_find_key_counts(d, h->owner_session, key, key_length, posts, occurrences);
  }
  return fpst_find_key_counts(d, h->owner_session, keyword, length, posts, occurrences);
}

// The counterpart for the current field, by key number: the key is already known from the walk, so
// no keyword has to be encoded.
int ftbl_get_curr_record_set_size(C_TABLE_HANDLE* h, int32_t key_no, int32_t* posts, int32_t* occurrences) {
  C_SELECTION* sel = nullptr;
  C_POST_DESC* d = nullptr;
  const T_FIELD_INFO* f = nullptr;
  *posts = *occurrences = 0;
  int r = current(h, &sel, &d, &f);
  if (r < 0) return r;
  return fpst_key_counts_api(d, h->owner_session, key_no, posts, occurrences);
}
