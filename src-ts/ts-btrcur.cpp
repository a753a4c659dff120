/*
 * Walks the leaf chain of a B-tree in key order and keeps the place in a cursor, as a leaf page
 * id, a slot and a key number. First and last calls prepare a key condition, descend to a leaf,
 * pick a start slot by traversal code and test keys until one matches. Single steps refix the
 * cursor's leaf, move one slot at a time and test the condition again, while the n-key steps copy
 * key numbers without testing any condition. An ended cursor carries the root's page id, so a
 * cursor must be positioned before it is stepped. Page fixes last only for one call.
 */
#include "src-ts/ts-btrcur.h"

#include <string.h>

#include "src-ts/ts-btrio.h"
#include "src-ts/ts-kdir.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

#define CUR_SITE "src-ts/ts-btr2"

namespace {

// The leaf a walk stands on and the text page it read last; both are
// released by walk_done on every path.
struct Walk {
  int session;
  C_BTREE* t;
  // Null while no leaf is fixed; walk_fix and walk_done test this before they release anything.
  uint8_t* leaf;
  int32_t leaf_id;
  T_KDIR_TEXT_MEMO memo;
};

void walk_init(Walk* w, int session, C_BTREE* t) {
  w->session = session;
  w->t = t;
  w->leaf = nullptr;
  w->leaf_id = -1;
  w->memo = {nullptr, -1, nullptr, nullptr};
}

void walk_done(Walk* w) {
  if (w->leaf != nullptr) btrio_unfix(w->session, w->leaf);
  w->leaf = nullptr;
  kdir_text_release(w->session, &w->memo);
}

// The old leaf is released before the new one is fixed, so a walk holds one leaf at a time.
// Anything needed from the old leaf, such as its neighbour's id, must be read before this call.
// The level argument 1 makes btr_fix_page insist on a leaf.
int walk_fix(Walk* w, int32_t id) {
  if (w->leaf != nullptr) btrio_unfix(w->session, w->leaf);
  w->leaf = nullptr;
  if (btr_fix_page(w->session, w->t, id, BTRIO_SHARED, 1, &w->leaf) < 0) return -1;
  w->leaf_id = id;
  return 0;
}

int walk_text(Walk* w, int slot, const char** text) {
  return kdir_text_of(w->session, w->t, btr_leaf_key(w->leaf, slot), &w->memo, text);
}

// Neighbours must point back at each other; a chain that does not could run
// a walk in circles.
int chain_broken(Walk* w, int32_t from) {
  return sy_msg(session_message_buffer(w->session),
                "corrupt B-tree leaf chain: page %d and its neighbour %d disagree.", from, w->leaf_id);
}

// Moves to slot (which may have left the leaf by one in direction dir),
// following the chain. 0 on a key, 1 at the end of the chain or on an empty
// leaf, negative on failure.
int walk_settle(Walk* w, int* slot, int dir) {
  if (dir > 0 && *slot >= btr_leaf_count(w->leaf)) {
    // Both values are saved first because walk_fix replaces the leaf and its id. A slot of 5 in a
    // leaf of 5 keys becomes slot 0 of the next leaf.
    const int32_t next = btr_leaf_next(w->leaf), from = w->leaf_id;
    if (next == -1) return 1;
    if (walk_fix(w, next) < 0) return -1;
    if (btr_leaf_prev(w->leaf) != from) return chain_broken(w, from);
    *slot = 0;
    return btr_leaf_count(w->leaf) > 0 ? 0 : 1;
  }
  if (dir < 0 && *slot < 0) {
    const int32_t prev = btr_leaf_prev(w->leaf), from = w->leaf_id;
    if (prev == -1) return 1;
    if (walk_fix(w, prev) < 0) return -1;
    if (btr_leaf_next(w->leaf) != from) return chain_broken(w, from);
    *slot = btr_leaf_count(w->leaf) - 1;
    // An empty leaf gives slot -1 here and is reported as the end, so the walk does not look
    // further along the chain.
    return *slot >= 0 ? 0 : 1;
  }
  return 0;
}

// The root's page id can serve as the end mark because walks stand only on leaves and the root id
// never changes. The first and last bounds are left as they are.
void end_cursor(const C_BTREE* t, C_BTREE_CURSOR* cur) {
  cur->current.page_id = t->root;
  cur->current.slot = 0;
  cur->current.key_no = -1;
}

// First slot of the leaf whose text is above the key (over n bytes, or whole
// when n < 0).
int upper_bound(Walk* w, const char* key, int n, int* pos) {
  // Slots below lo hold texts not above the key, and slots from hi on hold texts above it. A
  // result equal to the leaf's count means that no text here is above the key. For a two-byte key
  // "ab" over "aa", "ab1", "ab2", "b" the result is 3.
  int lo = 0, hi = btr_leaf_count(w->leaf);
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const char* text;
    if (walk_text(w, mid, &text) < 0) return -1;
    const int r = n < 0 ? btr_key_compare(text, key) : btr_key_compare_n(text, key, n);
    if (r > 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  *pos = lo;
  return 0;
}

// Positions the cursor for a prepared condition: descend with the start key
// and code, find the start slot in the leaf, then test keys in the scan
// direction until one matches or the walk is past the condition.
int position(int session, C_BTREE* t, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur) {
  const int code = c->code;
  // LAST_KEY means the last key of the tree, even when keys begin with more
  // than eight 0xFF bytes: descend along the right edge.
  const bool last_key = c->start_key == LAST_KEY;
  T_BTREE_PATH path;
  for (int i = 0; i <= BTR_MAX_LEVEL; i++) path.level[i] = BTR_PATH_NONE;
  Walk w;
  walk_init(&w, session, t);
  if (btr_descend(session, t, c->start_key, last_key ? BTR_BLAST : code, 1, BTRIO_SHARED, &path, 0,
                  &w.leaf) < 0)
    return -1;
  // The descent fixes the leaf without walk_fix, so the id is taken from the recorded path.
  // Without it the back-pointer check in walk_settle would compare against -1.
  w.leaf_id = path.level[1];
  int n = btr_leaf_count(w.leaf);
  int slot = 0, dir = 1, r = 0;
  bool tested = true;  // BFIRST, BLAST and EQ take their slot without a test
  if (n == 0) {
    r = 1;
  } else if (code == BTR_BFIRST) {
    slot = 0;
    tested = false;
  } else if (code == BTR_BLAST) {
    slot = n - 1;
    tested = false;
  } else if (code == BTR_EQ) {
    int found;
    // Absence becomes 1, the same result as an empty leaf, and ends the cursor below.
    r = btr_leaf_search(session, t, w.leaf, c->start_key, -1, &found, &slot);
    if (r == 0 && !found) r = 1;
    tested = false;
  } else if (code == BTR_GE || code == BTR_GT) {
    int found;
    r = btr_leaf_search(session, t, w.leaf, c->start_key, c->start_len, &found, &slot);
    // The search stops at the first key not below the start key, which may equal the bound itself.
    // With keys "ant", "bee", "cat" and an exclusive bound "bee", slot 1 compares equal and the
    // start moves to slot 2.
    if (r == 0 && code == BTR_GT && slot < n) {
      const char* text;
      const char* bound = c->lower != nullptr ? c->lower : c->start_key;
      r = walk_text(&w, slot, &text);
      if (r == 0 && btr_key_compare(text, bound) <= 0) slot++;
    }
    // When every key of the leaf is below the start, slot equals n and this moves on to the next
    // leaf.
    if (r == 0) r = walk_settle(&w, &slot, 1);
  } else {
    dir = -1;
    if (last_key) {
      slot = n - 1;
    } else if (kcond_start_is_prefix(c)) {
      // Keys that begin with a may run on into the following leaves.
      int ub;
      r = upper_bound(&w, c->key_a, c->len_a, &ub);
      // The upper bound is final only if a larger key follows it in the same leaf. If it falls at
      // the leaf's end, the next leaf's first key decides whether the prefix runs on.
      while (r == 0 && ub == btr_leaf_count(w.leaf) && btr_leaf_next(w.leaf) != -1) {
        const int32_t here = w.leaf_id;
        if ((r = walk_fix(&w, btr_leaf_next(w.leaf))) < 0) break;
        bool continues = false;
        if (btr_leaf_count(w.leaf) > 0) {
          const char* text;
          if ((r = walk_text(&w, 0, &text)) < 0) break;
          continues = btr_key_compare_n(text, c->key_a, c->len_a) <= 0;
        }
        if (!continues) {
          // The look ahead released the earlier leaf, so it is fixed again and its last slot
          // becomes the start. An empty next leaf also ends the look ahead.
          if ((r = walk_fix(&w, here)) == 0) ub = btr_leaf_count(w.leaf);
          break;
        }
        r = upper_bound(&w, c->key_a, c->len_a, &ub);
      }
      slot = ub - 1;
    } else {
      int found;
      r = btr_leaf_search(session, t, w.leaf, c->start_key, -1, &found, &slot);
      // The search returns the number of keys below the start key. With "ant" and "cat" and a
      // start of "bee" that is 1, so slot 0 is the nearest key below. Only BTR_LE may stay on an
      // equal key. A result of -1 is carried into the previous leaf by walk_settle.
      if (!(code == BTR_LE && found)) slot--;
    }
    if (r == 0) r = walk_settle(&w, &slot, -1);
  }

  // Test from the start slot in the scan direction.
  while (r == 0 && tested) {
    const char* text;
    if ((r = walk_text(&w, slot, &text)) < 0) break;
    const int m = kcond_test_key(c, text, 1);
    if (m == KCOND_MATCH) break;
    if (m == KCOND_PAST) {
      r = 1;
      break;
    }
    slot += dir;
    r = walk_settle(&w, &slot, dir);
  }
  if (r == 0) {
    cur->current.page_id = w.leaf_id;
    cur->current.slot = (int16_t)slot;
    cur->current.key_no = btr_leaf_key(w.leaf, slot);
  } else {
    end_cursor(t, cur);
  }
  walk_done(&w);
  return r;
}

// A null text means the caller wants only the position, and nothing is read. Otherwise the buffer
// must hold BTR_MAX_KEY_LEN + 1 bytes, the longest key and its NUL.
int copy_text(int session, C_BTREE* t, int32_t k, char* text) {
  if (text == nullptr) return 0;
  return btr_key_get_text(session, t, k, text, BTR_MAX_KEY_LEN + 1);
}

int first_or_last(int session, C_BTREE* t, C_KEY_CONDITION* c, char* text, int32_t* key_no,
                  C_BTREE_CURSOR* cur, int forward) {
  if (kcond_prepare(c, forward) == 1) return 1;
  const int r = position(session, t, c, cur);
  // Bounds found for an earlier condition must not limit later steps, so both are cleared; step
  // finds the one it needs again.
  cur->first.page_id = -1;
  cur->last.page_id = -1;
  if (r != 0) return r;
  *key_no = cur->current.key_no;
  // The cursor is already positioned here, so a failed text read returns -1 with the cursor
  // standing on the key.
  return copy_text(session, t, *key_no, text) < 0 ? -1 : 0;
}

int step(int session, C_BTREE* t, C_KEY_CONDITION* cond, char* text, int32_t* key_no,
         C_BTREE_CURSOR* cur, int dir) {
  if (btr_cursor_ended(t, cur)) return 1;
  T_BTREE_POSITION* bound = dir > 0 ? &cur->last : &cur->first;
  // Standing on the bound means that the key there was already returned, so the step ends without
  // fixing a page.
  if (bound->page_id != -1 && bound->page_id == cur->current.page_id &&
      bound->slot == cur->current.slot) {
    end_cursor(t, cur);
    return 1;
  }
  // The test runs in the direction of this step, whichever way the
  // condition was last prepared.
  C_KEY_CONDITION c = *cond;
  c.direction = dir > 0 ? 1 : 0;
  Walk w;
  walk_init(&w, session, t);
  if (walk_fix(&w, cur->current.page_id) < 0) return -1;
  int slot = cur->current.slot;
  bool bound_tried = false;
  int r;
  for (;;) {
    slot += dir;
    // The leaf may have lost keys since the cursor stood on it.
    if (slot > btr_leaf_count(w.leaf)) slot = dir > 0 ? btr_leaf_count(w.leaf) : btr_leaf_count(w.leaf) - 1;
    // If the cursor stood on slot 7 and the leaf now has 5 keys, a backward step computes 6 and is
    // set to 4, the last key. A forward step computes 8, is set to 5, and walk_settle goes on to
    // the next leaf.
    if (dir < 0 && slot == btr_leaf_count(w.leaf)) slot--;
    if ((r = walk_settle(&w, &slot, dir)) != 0) break;
    int m;
    if (c.kind == FIND_ALL) {
      // For FIND_ALL the far end is looked up once and kept in the cursor, so later steps can
      // compare positions instead of reading texts. The lookup uses a copy of the condition and a
      // cursor of its own, leaving the caller's current position alone. If it finds no key, the
      // bound stays -1 and texts are tested.
      if (bound->page_id == -1 && !bound_tried) {
        bound_tried = true;
        C_KEY_CONDITION copy = *cond;
        C_BTREE_CURSOR other;
        int32_t k;
        const int b = dir > 0 ? btr_cursor_last(session, t, &copy, nullptr, &k, &other)
                              : btr_cursor_first(session, t, &copy, nullptr, &k, &other);
        if (b < 0) {
          r = -1;
          break;
        }
        if (b == 0) *bound = other.current;
      }
      // A leaf other than the bound's counts as inside, because a walk meets the bound's slot
      // before it can leave that leaf. Slots are compared only on the bound's own leaf.
      const bool inside = bound->page_id != -1 &&
                          (bound->page_id != w.leaf_id ||
                           (dir > 0 ? slot <= bound->slot : slot >= bound->slot));
      if (inside) {
        m = KCOND_MATCH;
      } else {
        const char* s;
        if ((r = walk_text(&w, slot, &s)) < 0) break;
        m = kcond_test_key(&c, s, 1);
      }
    } else {
      const char* s;
      if ((r = walk_text(&w, slot, &s)) < 0) break;
      m = kcond_test_key(&c, s, 1);
    }
    if (m == KCOND_MATCH) break;
    if (m == KCOND_PAST) {
      r = 1;
      break;
    }
  }
  if (r == 0) {
    cur->current.page_id = w.leaf_id;
    cur->current.slot = (int16_t)slot;
    cur->current.key_no = btr_leaf_key(w.leaf, slot);
  } else if (r == 1) {
    end_cursor(t, cur);
  }
  walk_done(&w);
  if (r != 0) return r;
  *key_no = cur->current.key_no;
  return copy_text(session, t, *key_no, text) < 0 ? -1 : 0;
}

// The keys array must have room for n entries. Copying ends after n keys, after stop_key, which is
// itself copied, or at the end of the chain.
int step_n(int session, C_BTREE* t, int32_t stop_key, C_BTREE_CURSOR* cur, int32_t* keys, int n,
           int* count, int dir) {
  *count = 0;
  if (btr_cursor_ended(t, cur)) return 1;
  const T_BTREE_POSITION* bound = dir > 0 ? &cur->last : &cur->first;
  if (bound->page_id != -1 && bound->page_id == cur->current.page_id &&
      bound->slot == cur->current.slot)
    return 1;
  Walk w;
  walk_init(&w, session, t);
  if (walk_fix(&w, cur->current.page_id) < 0) {
    log_error_site(session_message_buffer(session), CUR_SITE, dir > 0 ? 901 : 792);
    return -1;
  }
  int slot = cur->current.slot, copied = 0, last_slot = -1, r = 0;
  int32_t last_leaf = -1;
  bool stopped = false;
  while (copied < n) {
    slot += dir;
    if (slot > btr_leaf_count(w.leaf)) slot = dir > 0 ? btr_leaf_count(w.leaf) : btr_leaf_count(w.leaf) - 1;
    if (dir < 0 && slot == btr_leaf_count(w.leaf)) slot--;
    r = walk_settle(&w, &slot, dir);
    if (r < 0) log_error_site(session_message_buffer(session), CUR_SITE, dir > 0 ? 880 : 771);
    if (r != 0) break;
    const int32_t k = btr_leaf_key(w.leaf, slot);
    keys[copied++] = k;
    last_leaf = w.leaf_id;
    last_slot = slot;
    if (k == stop_key) {
      stopped = true;
      break;
    }
  }
  // The position follows the last key copied, not the slot the walk reached, so the next call
  // continues right after it.
  if (copied > 0) {
    cur->current.page_id = last_leaf;
    cur->current.slot = (int16_t)last_slot;
    cur->current.key_no = keys[copied - 1];
  }
  // This overrides the position just stored. A call that copies 2 of 5 keys before the chain ends
  // still returns 0 with a count of 2, and the following call returns 1.
  if (r == 1 || copied == 0 || stopped) end_cursor(t, cur);
  walk_done(&w);
  if (r < 0) return -1;
  *count = copied;
  return copied > 0 ? 0 : 1;
}

}  // namespace

int btr_cursor_ended(const C_BTREE* t, const C_BTREE_CURSOR* cur) {
  return cur->current.page_id == t->root;
}

void btr_copy_position(T_BTREE_POSITION* to, const T_BTREE_POSITION* from) {
  *to = *from;
}

int btr_cursor_first(int session, C_BTREE* t, C_KEY_CONDITION* c, char* text, int32_t* key_no,
                     C_BTREE_CURSOR* cur) {
  return first_or_last(session, t, c, text, key_no, cur, 1);
}

int btr_cursor_last(int session, C_BTREE* t, C_KEY_CONDITION* c, char* text, int32_t* key_no,
                    C_BTREE_CURSOR* cur) {
  return first_or_last(session, t, c, text, key_no, cur, 0);
}

// Builds a temporary exact condition and frees it on every path. An absent key returns 1 and
// leaves the cursor ended; a found key leaves it ready for steps in either direction, with no
// bounds set.
int btr_cursor_on_key(int session, C_BTREE* t, const char* text, C_BTREE_CURSOR* cur) {
  C_KEY_CONDITION c;
  kcond_zero(&c);
  int r = kcond_set(&c, session_message_buffer(session), FIND_EXACT, nullptr, KCOND_BOUND_NONE, text, nullptr, -1,
                    -1, KCOND_BOUND_NONE, nullptr);
  if (r == 0 && kcond_prepare(&c, 1) == 1) r = 1;
  if (r == 0) r = position(session, t, &c, cur);
  if (r == 1) end_cursor(t, cur);
  kcond_free(&c);
  cur->first.page_id = -1;
  cur->last.page_id = -1;
  return r;
}

int btr_cursor_next(int session, C_BTREE* t, C_KEY_CONDITION* c, char* text, int32_t* key_no,
                    C_BTREE_CURSOR* cur) {
  return step(session, t, c, text, key_no, cur, 1);
}

int btr_cursor_prev(int session, C_BTREE* t, C_KEY_CONDITION* c, char* text, int32_t* key_no,
                    C_BTREE_CURSOR* cur) {
  return step(session, t, c, text, key_no, cur, -1);
}

int btr_cursor_next_n(int session, C_BTREE* t, int32_t stop_key, C_BTREE_CURSOR* cur,
                      int32_t* keys, int n, int* count) {
  return step_n(session, t, stop_key, cur, keys, n, count, 1);
}

int btr_cursor_prev_n(int session, C_BTREE* t, int32_t stop_key, C_BTREE_CURSOR* cur,
                      int32_t* keys, int n, int* count) {
  return step_n(session, t, stop_key, cur, keys, n, count, -1);
}
