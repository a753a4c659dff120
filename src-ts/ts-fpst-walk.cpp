// Key walks and key-range scans; see ts-fpst-walk.h.
#include "src-ts/ts-fpst-walk.h"

#include <limits.h>

#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

namespace {

const char kSite[] = "src-ts/ts-fpst-walk";

char* smsg(int session) { return session_message_buffer(session); }

// Null for a descriptor without an open file as well as for a file without a tree; callers answer
// both with no_tree.
C_BTREE* tree(C_POST_DESC* d) { return d->file != nullptr ? d->file->btree : nullptr; }

int no_tree(C_POST_DESC* d, int session) {
  return sy_msg(smsg(session), "%s has no key directory.", d->index_name);
}

typedef int (*cursor_fn)(int, C_BTREE*, C_KEY_CONDITION*, char*, int32_t*, C_BTREE_CURSOR*);
typedef int (*cursor_n_fn)(int, C_BTREE*, int32_t, C_BTREE_CURSOR*, int32_t*, int, int*);

// Moves only the current position; the first and last positions of the cursor stay as they were.
// The tree is needed for its root page, which is part of the end mark.
void end_cursor(C_BTREE* t, C_BTREE_CURSOR* cur) {
  cur->current.page_id = t->root;
  cur->current.slot = 0;
  cur->current.key_no = -1;
}

// One step of a cursor. The key walk (locked) holds the index lock shared
// around it, logs a failing site and ends the cursor after an exact
// condition's only key; the bare cursor forms are for callers that hold
// the lock already.
int step(C_POST_DESC* d, int session, cursor_fn fn, int locked, int stepping, char* text, int32_t* key,
         C_KEY_CONDITION* c, C_BTREE_CURSOR* cur) {
  C_BTREE* t = tree(d);
  if (t == nullptr) return no_tree(d, session);
  if (!locked) return fn(session, t, c, text, key, cur);
  // Only next and previous steps test for the end. First and last are handed cursors that may not
  // be set yet, as in fpst_read_posts_by_condition, so testing those would read an undefined
  // position.
  if (stepping && btr_cursor_ended(t, cur)) return 1;
  int r = fpst_lock_index(d, session, 0);
  if (r < 0) return r;
  r = fn(session, t, c, text, key, cur);
  // The lock is given back before the result is looked at, so a failing step does not keep it, and
  // the caller can go on to read posts without holding it.
  fpst_unlock_index(d, session);
  if (r != 0) {
    log_error_site(smsg(session), kSite, __LINE__);
    return r;
  }
  // After an exact condition's key the next locked step finds the cursor ended and returns 1
  // without taking the lock.
  if (kcond_is_exact(c)) end_cursor(t, cur);
  return 0;
}

// A batch of up to n keys, locked or bare as above.
int step_n(C_POST_DESC* d, int session, cursor_n_fn fn, int locked, int32_t stop, C_BTREE_CURSOR* cur,
           int32_t* keys, int n, int* count) {
  *count = 0;
  // Zeroed before anything can fail, so a caller that gets an error or the end sees no keys.
  C_BTREE* t = tree(d);
  if (t == nullptr) return no_tree(d, session);
  if (!locked) return fn(session, t, stop, cur, keys, n, count);
  // Tested without a stepping flag, unlike step: a batch always continues a cursor that an earlier
  // call has placed.
  if (btr_cursor_ended(t, cur)) return 1;
  int r = fpst_lock_index(d, session, 0);
  if (r < 0) return r;
  r = fn(session, t, stop, cur, keys, n, count);
  fpst_unlock_index(d, session);
  if (r != 0) log_error_site(smsg(session), kSite, __LINE__);
  return r;
}

// The posts of one key into the set by the index's post type; text
// indexes contribute nothing.
int key_posts(C_POST_DESC* d, int session, int32_t key, const int32_t* excl, int nexcl, int32_t low, int32_t high,
              C_BIT_ARRAY* set) {
  // Bits are added to what the set already holds, which lets one set gather the posts of many
  // keys. A caller that wants a single key's posts clears the set first, as scan_fill does.
  if (d->post_type == FPST_TYPE_UNIQUE)
    return fpst_unique_set_bit_excluding(d, session, key, low, high, excl, nexcl, set);
  if (d->post_type == FPST_TYPE_ROWID) return fpst_collect_posts_locked(d, session, key, excl, nexcl, low, high, set);
  return 0;
}

}  // namespace

// The entry points of a cursor step in both forms: the key walk (locked)
// and the bare cursor.
int fpst_key_first(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur) {
  return step(d, session, btr_cursor_first, 1, 0, text, key, c, cur);
}
int fpst_cursor_first(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur) {
  return step(d, session, btr_cursor_first, 0, 0, text, key, c, cur);
}
int fpst_key_last(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur) {
  return step(d, session, btr_cursor_last, 1, 0, text, key, c, cur);
}
int fpst_cursor_last(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur) {
  return step(d, session, btr_cursor_last, 0, 0, text, key, c, cur);
}
int fpst_key_next(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur) {
  return step(d, session, btr_cursor_next, 1, 1, text, key, c, cur);
}
int fpst_cursor_next(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur) {
  return step(d, session, btr_cursor_next, 0, 1, text, key, c, cur);
}
int fpst_key_prev(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur) {
  return step(d, session, btr_cursor_prev, 1, 1, text, key, c, cur);
}
int fpst_cursor_prev(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur) {
  return step(d, session, btr_cursor_prev, 0, 1, text, key, c, cur);
}
int fpst_key_seek(C_POST_DESC* d, int session, const char* text, C_BTREE_CURSOR* cur) {
  C_BTREE* t = tree(d);
  if (t == nullptr) return no_tree(d, session);
  int r = fpst_lock_index(d, session, 0);
  if (r < 0) return r;
  r = btr_cursor_on_key(session, t, text, cur);
  fpst_unlock_index(d, session);
  // Only failures are logged here; an absent key, result 1, goes back without a log entry, unlike
  // in step.
  if (r < 0) log_error_site(smsg(session), kSite, __LINE__);
  return r;
}
int fpst_key_next_n(C_POST_DESC* d, int session, int32_t stop_key, C_BTREE_CURSOR* cur, int32_t* keys, int n,
                     int* count) {
  return step_n(d, session, btr_cursor_next_n, 1, stop_key, cur, keys, n, count);
}
int fpst_cursor_next_n(C_POST_DESC* d, int session, int32_t stop_key, C_BTREE_CURSOR* cur, int32_t* keys, int n,
                     int* count) {
  return step_n(d, session, btr_cursor_next_n, 0, stop_key, cur, keys, n, count);
}
int fpst_key_prev_n(C_POST_DESC* d, int session, int32_t stop_key, C_BTREE_CURSOR* cur, int32_t* keys, int n,
                     int* count) {
  return step_n(d, session, btr_cursor_prev_n, 1, stop_key, cur, keys, n, count);
}
int fpst_cursor_prev_n(C_POST_DESC* d, int session, int32_t stop_key, C_BTREE_CURSOR* cur, int32_t* keys, int n,
                     int* count) {
  return step_n(d, session, btr_cursor_prev_n, 0, stop_key, cur, keys, n, count);
}

int fpst_find_key_counts(C_POST_DESC* d, int session, const char* keyword, int length, int32_t* post_count,
                         int32_t* occurrences) {
  *post_count = *occurrences = 0;
  int r = fpst_lock_index(d, session, 0);
  if (r < 0) return r;
  int32_t key = -1;
  r = fpst_find_key(d, session, &key, keyword, length);
  // The lock covers the search alone. The counters are read afterwards by key number, with the
  // index lock already released.
  fpst_unlock_index(d, session);
  if (r != 0) {
    log_error_site(smsg(session), kSite, __LINE__);
    return r;
  }
  return fpst_key_counts(d, session, key, post_count, occurrences);
}

int fpst_key_counts_api(C_POST_DESC* d, int session, int32_t key, int32_t* post_count, int32_t* occurrences) {
  return fpst_key_counts(d, session, key, post_count, occurrences);
}

int fpst_read_posts_by_condition(C_POST_DESC* d, int session, C_KEY_CONDITION* c, const int32_t* excl, int nexcl,
                                 int32_t low, int32_t high, C_BIT_ARRAY* set) {
  int32_t n = 0;
  if (fpst_base_rowid_count(d, session, &n) < 0) return -1;
  // The set is sized from the base table's rowid count before any key is looked up, so it is
  // prepared and empty even when no key matches.
  if (barr_prepare(set, smsg(session), n) < 0) return -1;
  barr_clear_all(set);
  C_BTREE_CURSOR cur;
  int32_t key = -1;
  int matched = 0, r;
  if (kcond_is_simple_range(c)) {
    // A plain range: its keys come out of the tree in batches.
    r = fpst_read_posts_by_range(d, session, c, low, high, set);
    matched = r == 0;
    // No matching key is no failure: 1 becomes 0 here while matched stays 0, and the last line
    // turns that back into 1.
    if (r == 1) r = 0;
  } else {
    r = fpst_key_first(d, session, nullptr, &key, c, &cur);
    while (r == 0) {
      matched = 1;
      // The exclusion list is held back here and cleared once from the finished union, which
      // removes a rowid no matter how many keys brought it in.
      r = key_posts(d, session, key, nullptr, 0, low, high, set);
      if (r == 0) r = fpst_key_next(d, session, nullptr, &key, c, &cur);
    }
  }
  // A walk that ran to its end arrives here with r = 1, so only negative values count as failure.
  if (r < 0) return r;
  if (nexcl > 0) barr_clear_list(set, excl, nexcl, nullptr);
  return matched ? 0 : 1;
}

// Copies these three positions and nothing else; any other member of the target keeps its value.
void post_scan_copy_position(C_BTREE_CURSOR* to, const C_BTREE_CURSOR* from) {
  btr_copy_position(&to->current, &from->current);
  btr_copy_position(&to->first, &from->first);
  btr_copy_position(&to->last, &from->last);
}

// A negative index means no step has been taken yet, and entry 0 then holds the starting key.
int32_t fpst_scan_key(const C_POST_SCAN* s) { return s->batch_index < 0 ? s->batch[0] : s->batch[s->batch_index]; }

// Clearing first makes the bits those of one key alone. The exclusion list is applied per key
// here, since each key's posts are handed out separately, and the range 0 to INT_MAX leaves no
// valid rowid out.
static int scan_fill(C_POST_DESC* d, int session, C_BIT_ARRAY* bits, C_POST_SCAN* s, int32_t key) {
  barr_clear_all(bits);
  return key_posts(d, session, key, s->excl, s->nexcl, 0, INT_MAX, bits);
}

int fpst_scan_begin(C_POST_DESC* d, int session, C_KEY_CONDITION* c, const int32_t* excl, int nexcl, int descending,
                    C_BIT_ARRAY* bits, C_POST_SCAN* s) {
  s->excl = excl;
  s->nexcl = nexcl;
  s->descending = descending;
  s->batch_index = -1;
  s->batch_count = 0;
  int r = fpst_key_first(d, session, nullptr, &s->first_key, c, &s->begin);
  // The two ends are found under separate holds of the index lock. The second search runs only if
  // the first found a key, so an empty range leaves with 1 here.
  if (r == 0) r = fpst_key_last(d, session, nullptr, &s->last_key, c, &s->end);
  if (r != 0) {
    log_error_site(smsg(session), kSite, __LINE__);
    return r;
  }
  s->batch[0] = s->first_key;
  // fpst_scan_next always moves the begin cursor, so a descending scan swaps the cursors to start
  // from the far end. first_key and last_key are not swapped: descending batches stop at
  // first_key, ascending ones at last_key.
  if (descending) {
    C_BTREE_CURSOR t;
    post_scan_copy_position(&t, &s->begin);
    post_scan_copy_position(&s->begin, &s->end);
    post_scan_copy_position(&s->end, &t);
    s->batch[0] = s->last_key;
  }
  return scan_fill(d, session, bits, s, s->batch[0]);
}

int fpst_scan_next(C_POST_DESC* d, int session, C_BIT_ARRAY* bits, C_POST_SCAN* s) {
  // A range of one key was already handed out by fpst_scan_begin. Returning here also keeps the
  // scan off the cursor, which an exact condition has ended.
  if (s->first_key == s->last_key) return 1;
  s->batch_index++;
  // The first step goes from -1 to 0 against a count of 0 and so fetches a batch. With 1031 keys
  // in the range, fpst_scan_begin gives the first, step 1 loads 1024, steps 2 to 1024 use them up,
  // and step 1025 loads the remaining 6.
  if (s->batch_index >= s->batch_count) {
    int count = 0;
    int r = s->descending
                ? fpst_key_prev_n(d, session, s->first_key, &s->begin, s->batch, FPST_SCAN_BATCH, &count)
                : fpst_key_next_n(d, session, s->last_key, &s->begin, s->batch, FPST_SCAN_BATCH, &count);
    if (r < 0) return r;
    if (r == 1 || count == 0) {
      log_error_site(smsg(session), kSite, __LINE__);
      // With both at 0 the batch counts as empty, so a further call moves the index to 1, finds it
      // not below 0 and asks the cursor again rather than reading old entries.
      s->batch_index = s->batch_count = 0;
      return 1;
    }
    // The new keys overwrite the batch from entry 0 on, including the starting key kept there,
    // which has been handed out by then.
    s->batch_count = count;
    s->batch_index = 0;
  }
  return scan_fill(d, session, bits, s, s->batch[s->batch_index]);
}
