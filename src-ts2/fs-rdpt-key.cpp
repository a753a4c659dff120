// The posting reader's building blocks: its set-up, the rank parts, the
// keyword stop, one key's counters and postings through the table handle,
// the same-position filter and the word weight.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-text.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-mod-weight.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "sys/sy-msg.h"

// Looks for the text "not exists" first in the owner session's buffer, then in the reader's own.
// It judges by the message alone, so ask it straight after a failed call, before another message
// is written. The handle must be set.
int rdpt_not_exists(C_POSTING_READER* r) {
  const char* m = session_message_buffer(r->handle->owner_session);
  if (m != nullptr && strstr(m, "not exists") != nullptr) return 1;
  return r->msg != nullptr && strstr(r->msg, "not exists") != nullptr ? 1 : 0;
}

void rdpt_copy_text_bounded(char* out, int size, const char* text) {
  if (out == nullptr || size <= 0) return;
  size_t n = strlen(text);
  // One byte is kept back for the NUL: with size 4, "abcde" becomes "abc".
  if (n > (size_t)size - 1) n = (size_t)size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

namespace {

// The current field's posting descriptor, null without one.
C_POST_DESC* current_descriptor(C_TABLE_HANDLE* h) {
  C_HANDLE_STATE* st = h->state;
  // The index is checked against selection_count before use, since a handle may have no state or
  // no current field yet.
  if (st == nullptr || st->current_field < 0 || st->current_field >= st->selection_count) return nullptr;
  C_SELECTION* sel = &st->selections[st->current_field];
  return sel->file != nullptr ? fpst_descriptor(sel->file) : nullptr;
}

// Trashed rowids and the high-water mark, held for one read.
struct Exclusion {
  T_TRASH_HOLD hold = {nullptr, -1, nullptr, 0};
  int32_t hwm = 0;
  int take(C_TABLE_HANDLE* h) {
    int st = sfile_rowid_count(h->table, h->owner_session, &hwm);
    if (st < 0) return st;
    return ftbl_trash_hold(h->owner_session, h->table, &hold);
  }
  // Runs on every way out of the read, also when take failed before the hold was filled; the hold
  // then still has its initial value.
  ~Exclusion() { ftbl_trash_release(&hold); }
};

}  // namespace

// Returns -1 whatever the status, so that callers can return its result directly.
int rdpt_pass_failure(C_POSTING_READER* r, int status) {
  (void)status;
  char* session_msg = session_message_buffer(r->handle->owner_session);
  // When both pointers name one buffer the text is already in place, and snprintf must not copy a
  // buffer onto itself.
  if (session_msg != nullptr && r->msg != nullptr && session_msg != r->msg) {
    snprintf(r->msg, SY_MSG_SIZE, "%s", session_msg);
  }
  return -1;
}

int rdpt_init(C_POSTING_READER* r, char* msg, C_TABLE_HANDLE* h) {
  r->msg = msg;
  r->handle = h;
  selcond_init(&r->cond, msg, h);
  int32_t t = conf_live(ts_conf()->keyword_stop_threshold);
  // Only 0 is replaced by the default. A negative threshold stays as it is and makes
  // rdpt_stop_count return every count unchanged.
  r->stop_threshold = t != 0 ? t : RDPT_DEFAULT_STOP_THRESHOLD;
  return 0;
}

void rdpt_free(C_POSTING_READER* r) {
  selcond_free(&r->cond);
  // The reader only borrowed the handle, so it is forgotten here and not closed. The reader needs
  // rdpt_init again before its next read.
  r->handle = nullptr;
}

int rdpt_frequency_class(int64_t df) {
  // The rarer the key, the higher the class, and so the rank: 1999 gives 3, 2000 gives 2.
  if (df < 2000) return 3;
  if (df < 5000) return 2;
  if (df < 100000) return 1;
  return 0;
}

int rdpt_occurrence_class(int location_count, int scale) {
  if (scale < 0) scale = 0;
  if (scale > 3) scale = 3;
  int c = location_count - 1;  // 0 or 1 location: class 0
  if (c < 0) c = 0;
  // With scale 2, two locations give class 1, and three or more give class 2. Scale 0 puts every
  // record in class 0.
  return c < scale ? c : scale;
}

uint16_t rdpt_word_mask(int word_no) {
  if (word_no < 0) word_no = 0;
  // Word 14 gets 0x4000. From word 15 on all words share 0x8000, so the mask can't tell those
  // apart.
  return word_no < 15 ? (uint16_t)(1u << word_no) : (uint16_t)0x8000;
}

uint32_t rdpt_rank(int post_value, int frequency_class, int occurrence_class, int32_t weight, int first_location) {
  // An earlier first location ranks higher: 0 gives 255, 10 gives 245, and 255 or more gives 0. A
  // read without locations counts like location 0.
  uint32_t low = first_location < 0 ? 255u : first_location < 256 ? (uint32_t)(255 - first_location) : 0u;
  // Value 2, frequency class 3, occurrence class 1, weight 0 and first location 10 add 8192 + 3072
  // + 256 + 245, which gives 0x10002DF5. The masks keep the three class fields inside their bits;
  // the weight has no such limit.
  return RDPT_RANK_ONE_WORD + (uint32_t)(post_value & 7) * 4096u + (uint32_t)(frequency_class & 3) * 1024u +
         (uint32_t)(occurrence_class & 3) * 256u + (uint32_t)weight + low;
}

int32_t rdpt_stop_count(const C_POSTING_READER* r, int32_t posts) {
  int action = conf_live(ts_conf()->keyword_stop_action);
  int32_t t = r->stop_threshold;
  // Only a key at or above the threshold is a stop candidate, for either
  // action: stopping every key would make every search empty.
  if (posts < t || t <= 0) return posts;
  // An eighth of the excess is kept: with the threshold at 524288, a key of 1048576 postings is
  // read as 524288 + 65536 = 589824. A key exactly at the threshold keeps its count here, but is
  // emptied by the other action.
  if (action == RDPT_STOP_DAMP) return t + ((posts - t) >> 3);
  if (action == RDPT_STOP_EMPTY) return 0;
  return posts;
}

int32_t rdpt_damp_count(int32_t posts) {
  // 600000 postings become 500000 + 100000 / 10 = 510000.
  return posts > RDPT_DAMP_LIMIT ? RDPT_DAMP_LIMIT + (posts - RDPT_DAMP_LIMIT) / 10 : posts;
}

int rdpt_field_flags(C_POSTING_READER* r, int field_no, uint32_t* flags) {
  C_TABLE_SCHEMA* s = r->handle != nullptr && r->handle->table != nullptr ? ftbl_schema(r->handle->table) : nullptr;
  if (s == nullptr) return sy_msg(r->msg, "table closed or not opened.");
  if (field_no < 0 || field_no >= s->field_count) return sy_msg(r->msg, "field number %d out of range.", field_no);
  *flags = s->fields[field_no].type.flags;
  return 0;
}

// Besides finding the key, this makes field_no the handle's current field, on which
// rdpt_key_counters and rdpt_read_key then work. Call it before them, with no condition on another
// field set in between.
int rdpt_find_exact_key(C_POSTING_READER* r, int field_no, const char* key, int length, int32_t* key_no) {
  T_SELECT_VALUES v = {};
  v.key = key;
  v.key_length = length;
  int st = ftbl_set_select_condition(r->handle, field_no, FIND_EXACT, &v, KCOND_BOUND_NONE, 0, 0, KCOND_BOUND_NONE);
  if (st < 0) return rdpt_pass_failure(r, st);
  if (st > 0) return 1;  // a value the field's type leaves without a key
  st = ftbl_select_first(r->handle, nullptr, 0, key_no);
  // A failure that only says the key does not exist is turned into "no such key", so the search
  // goes on with an empty word.
  if (st < 0) return rdpt_not_exists(r) ? 1 : rdpt_pass_failure(r, st);
  return st == 0 ? 0 : 1;
}

int rdpt_key_counters(C_POSTING_READER* r, int32_t key_no, int32_t* posts, int32_t* df) {
  int st = ftbl_get_curr_record_set_size(r->handle, key_no, posts, df);
  if (st < 0) {
    *posts = *df = 0;
    // A key that has gone away reports success with both counters at 0, which callers treat as
    // nothing to read.
    return rdpt_not_exists(r) ? 0 : rdpt_pass_failure(r, st);
  }
  if (*posts < 0) *posts = 0;
  return 0;
}

int rdpt_reads_among(C_POSTING_READER* r) {
  // Post type 0 marks the text index, the one kind read_key takes through the fpst posting reads.
  // A field without a descriptor answers 0.
  C_POST_DESC* d = r->handle != nullptr ? current_descriptor(r->handle) : nullptr;
  return d != nullptr && fpst_post_type(d) == 0;
}

namespace {

// rdpt_read_key, or with among given (a text index) only the postings of
// those ids.
int read_key(C_POSTING_READER* r, int32_t key_no, int32_t capacity, const int32_t* among, int32_t namong,
             C_LOCATION_BUFFER* locations, int32_t* ids, uint8_t* counts, uint8_t* values, int32_t* handles,
             int32_t* count) {
  *count = 0;
  // Leaves before any output array is touched, so a capacity of 0 needs no arrays.
  if (capacity <= 0) return 0;
  C_TABLE_HANDLE* h = r->handle;
  int session = h->owner_session;
  C_POST_DESC* d = current_descriptor(h);
  if (d == nullptr) return sy_msg(r->msg, "no index defined for the current field.");
  int st = 0;
  int read = 0;
  if (fpst_post_type(d) == 0) {
    Exclusion ex;
    // The trashed ids and the high-water mark are taken before the postings and held until the
    // read is over, so the whole read filters against one state of them.
    if ((st = ex.take(h)) < 0) return rdpt_pass_failure(r, st);
    // Locations need both the buffer and the handle array that points into it; with just one of
    // them the read goes without locations.
    bool with_locations = locations != nullptr && handles != nullptr;
    int pages = 0;
    C_LOCATION_BUFFER* lb = with_locations ? locations : nullptr;
    uint32_t* hs = with_locations ? (uint32_t*)handles : nullptr;
    st = among != nullptr
             ? fpst_read_post_data_among_locked(d, session, key_no, among, namong,
                                                ex.hwm - 1, ex.hold.ids, ex.hold.count, ex.hwm - 1, lb, ids, counts,
                                                values, hs, &read, &pages)
             : fpst_read_post_data_locked(d, session, key_no, capacity, capacity, ex.hwm, ex.hwm - 1, ex.hold.ids,
                                          ex.hold.count, 0, INT32_MAX, lb, ids, counts, values, hs, &read, &pages);
    if (st >= 0 && !with_locations) {
      // A handle of -1 means "no locations": rdpt_same_position_filter tests for it before it
      // looks into the location buffer.
      for (int i = 0; handles != nullptr && i < read; i++) handles[i] = -1;
    }
  } else {
    // Rowid lists and UNIQUE-typed keys carry no locations or post values.
    int copied = 0;
    st = ftbl_read_curr_record_set(h, key_no, capacity, 0, nullptr, 0, ids, nullptr, nullptr, &read, &copied);
    // The arrays asked for are filled here, because callers read them for every kind of index. The
    // loop does not run after a failure.
    for (int i = 0; st >= 0 && i < read; i++) {
      if (counts) counts[i] = 0;
      if (values) values[i] = 0;
      if (handles) handles[i] = -1;
    }
  }
  // *count is still 0 here, so a vanished key ends as an empty success and a real failure hands
  // out no count.
  if (st < 0) return rdpt_not_exists(r) ? 0 : rdpt_pass_failure(r, st);
  *count = read;
  return 0;
}

}  // namespace

int rdpt_read_key(C_POSTING_READER* r, int32_t key_no, int32_t capacity, C_LOCATION_BUFFER* locations,
                  int32_t* ids, uint8_t* counts, uint8_t* values, int32_t* handles, int32_t* count) {
  return read_key(r, key_no, capacity, nullptr, 0, locations, ids, counts, values, handles, count);
}

int rdpt_read_key_among(C_POSTING_READER* r, int32_t key_no, const int32_t* among, int32_t namong,
                        C_LOCATION_BUFFER* locations, int32_t* ids, uint8_t* counts, uint8_t* values,
                        int32_t* handles, int32_t* count) {
  *count = 0;
  if (among == nullptr || namong <= 0) return 0;
  if (!rdpt_reads_among(r)) return sy_msg(r->msg, "no text index for a read among records.");
  // namong serves as the capacity too, since a key gives at most one posting for each of the
  // unique ids.
  return read_key(r, key_no, namong, among, namong, locations, ids, counts, values, handles, count);
}

int32_t rdpt_same_position_filter(T_RDPT_POSTS* p, C_LOCATION_BUFFER* locations, int repeat) {
  int32_t kept = 0;
  for (int32_t i = 0; i < p->count; i++) {
    int n = p->counts != nullptr ? p->counts[i] : 0;
    bool keep = false;
    // Fewer than repeat locations can't hold the run. Without counts n is 0, and without a handle
    // there is nothing to look at, so such a record is dropped even when repeat is 1.
    if (n >= repeat && p->handles != nullptr && p->handles[i] >= 0) {
      const uint16_t* loc = fpst_locbuf_item(locations, (uint32_t)p->handles[i]);
      int run = 1;
      for (int j = 1; j < n && !keep; j++) {
        // With repeat 2 and locations 4, 7, 7, 9 the run goes 1, 1, 2 and the record is kept at
        // the second 7. Any change of value starts the run again at 1.
        run = loc[j] == loc[j - 1] ? run + 1 : 1;
        keep = run >= repeat;
      }
      if (repeat <= 1) keep = true;
    }
    if (!keep) continue;
    // kept never passes i, so records can be moved down in place without overwriting one not yet
    // looked at. The order of the ids is preserved, and the moved handles still name the same
    // items in the location buffer.
    p->ids[kept] = p->ids[i];
    if (p->counts) p->counts[kept] = p->counts[i];
    if (p->values) p->values[kept] = p->values[i];
    if (p->handles) p->handles[kept] = p->handles[i];
    kept++;
  }
  p->count = kept;
  return kept;
}

int rdpt_word_weight(C_POSTING_READER* r, const char* word, int language, int32_t* weight) {
  *weight = 0;
  // A language outside the table is no failure: the word weighs 0.
  if (language < 0 || language >= CONF_LANG_COUNT) return 0;
  const char* dic = ts_conf()->lang[language].user_dic_word_weight;
  if (dic == nullptr || dic[0] == 0) return 0;
  // A fresh answer for every word: a word the dictionary does not hold
  // weighs 0, whatever the word before it weighed.
  int w = 0;
  // The dictionary writes its failure into r->msg itself, so rdpt_pass_failure is not needed. A
  // positive status leaves the weight at 0.
  int st = mod_word_weight_by_language(r->msg, word, &w, language);
  if (st < 0) return -1;
  *weight = st == 0 ? w : 0;
  return 0;
}

T_RDPT_SETTINGS rdpt_settings(C_POSTING_READER* r) {
  // In order: same_position off, level_clamp 0, tf_scale 3, the highest scale
  // rdpt_occurrence_class accepts.
  T_RDPT_SETTINGS s = {0, 0, 3};
  C_SEARCH_CONTEXT* c = r->handle != nullptr ? ts2ftbl_context(r->handle) : nullptr;
  if (c != nullptr) {
    s.same_position = c->same_position;
    s.level_clamp = c->level_clamp;
    s.tf_scale = c->tf_scale;
  }
  return s;
}

int rdpt_timed_out(C_POSTING_READER* r) {
  C_SEARCH_CONTEXT* c = r->handle != nullptr ? ts2ftbl_context(r->handle) : nullptr;
  return c != nullptr && ts2ftbl_search_timed_out(c) ? 1 : 0;
}

void rdpt_free_posts(T_RDPT_POSTS* p) {
  wnode_free_array(p->ids);
  wnode_free_array(p->counts);
  wnode_free_array(p->values);
  wnode_free_array(p->handles);
  // Leaves null pointers and a count of 0, so freeing the same posts again has no effect.
  memset(p, 0, sizeof *p);
}
