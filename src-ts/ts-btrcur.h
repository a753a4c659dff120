// Cursors over a B-tree: walk, forward or backward, the keys that satisfy a
// key condition (ts-kcond.h), in key order. A cursor keeps no page fixed
// between calls; a walk that runs while keys are inserted sees the leaves as
// they are at each step.
//
// Each call returns 0 with a key number, 1 when there is no such key (the
// cursor is then ended), negative on failure (text in the session's message
// buffer).
#ifndef SRC_TS_TS_BTRCUR_H
#define SRC_TS_TS_BTRCUR_H

#include <stdint.h>

#include "src-ts/ts-btr.h"
#include "src-ts/ts-kcond.h"

struct T_BTREE_POSITION {
  int32_t page_id;  // leaf page id; -1 while not computed
  int16_t slot;
  int32_t key_no;
};

// Owned by its user. A cursor whose current page id is the tree's root page
// id is ended (no leaf can have that id).
struct C_BTREE_CURSOR {
  T_BTREE_POSITION current;
  T_BTREE_POSITION first;  // first key of the condition, once known
  T_BTREE_POSITION last;   // last key of the condition, once known
};

// Positions on the first (last) key in key order that satisfies the
// condition; copies its text into text when given (room for
// BTR_MAX_KEY_LEN + 1 bytes). A condition that can match nothing answers 1
// without touching the cursor.
int btr_cursor_first(int session, C_BTREE* t, C_KEY_CONDITION* c, char* text, int32_t* key_no,
                     C_BTREE_CURSOR* cur);
int btr_cursor_last(int session, C_BTREE* t, C_KEY_CONDITION* c, char* text, int32_t* key_no,
                    C_BTREE_CURSOR* cur);

// Positions the cursor on the key whose whole text is given, so that a
// walk goes on from there; 1 when the tree holds no such key (the cursor
// is then ended).
int btr_cursor_on_key(int session, C_BTREE* t, const char* text, C_BTREE_CURSOR* cur);

// The next (previous) satisfying key after the current position.
int btr_cursor_next(int session, C_BTREE* t, C_KEY_CONDITION* c, char* text, int32_t* key_no,
                    C_BTREE_CURSOR* cur);
int btr_cursor_prev(int session, C_BTREE* t, C_KEY_CONDITION* c, char* text, int32_t* key_no,
                    C_BTREE_CURSOR* cur);

// Copies up to n key numbers following (preceding) the current position,
// in scan order, without testing the condition, stopping after stop_key.
// 0 with *count, 1 when nothing was copied.
int btr_cursor_next_n(int session, C_BTREE* t, int32_t stop_key, C_BTREE_CURSOR* cur,
                      int32_t* keys, int n, int* count);
int btr_cursor_prev_n(int session, C_BTREE* t, int32_t stop_key, C_BTREE_CURSOR* cur,
                      int32_t* keys, int n, int* count);

void btr_copy_position(T_BTREE_POSITION* to, const T_BTREE_POSITION* from);

// 1 when the cursor is ended.
int btr_cursor_ended(const C_BTREE* t, const C_BTREE_CURSOR* cur);

#endif
