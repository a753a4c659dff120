// T_WORD_NODE: one node of a full-text word tree, and the record list that
// the posting readers and the word-list operators hang on it.
//
// A tree is built by the word parser (fd-or-wparse.h): leaves carry a word,
// operator nodes a type bit (and for NEAR / WITHIN a distance) and two
// children. The nodes themselves and their texts live in the parser's node
// pool and are never freed one by one.
//
// The record list (count .. locations) is separate: its arrays come from the
// search layer's heap (ts2-mem-heap.h) through wnode_alloc_array and go back
// through wnode_free_array, so a reader and an operator written apart agree
// on who frees what.
//
// Invariants of a record list:
//   - count == 0 or ids holds count strictly ascending record ids;
//   - ranks, masks, loc_counts and loc_refs are each null or count long and
//     parallel to ids; loc_refs[i] is -1 when record i has no locations here,
//     else a handle of `locations` naming loc_counts[i] ascending 16-bit
//     word locations;
//   - loc_refs is non-null only together with loc_counts and `locations`;
//   - exactly one node owns a list at a time: fdor_take_list moves it,
//     fdor_release_list frees it and leaves the node empty (count 0, every
//     pointer null), which is also the state of a node fresh from the pool.
// -1 as a handle would name the last cell of the 65535th overflow array,
// 8 GB into one buffer; no list is ever read that large, so -1 means none.
#ifndef SRC_TS2_FD_OR_WNODE_H
#define SRC_TS2_FD_OR_WNODE_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-fpst-locbuf.h"

// Type bits of a node (shared with the condition and where trees).
#define WNODE_WORD 0x10000
#define WNODE_OR 0x20000
#define WNODE_AND 0x40000
#define WNODE_ANDNOT 0x80000
#define WNODE_NEAR 0x100000
#define WNODE_WITHIN 0x200000
// Marks an open parenthesis on the parser's operator stack; no node has it.
#define WNODE_PAREN 0x400000
// NEAR and WITHIN keep their distance (0 .. 999) in the low 16 bits; 99 and
// more means anywhere in the field (in the line of a line-structured field).
#define WNODE_DISTANCE_MASK 0xFFFF
#define WNODE_DISTANCE_UNLIMITED 99
// The deepest word tree, and the deepest nesting of parentheses, that the
// parser builds and the evaluators walk: every walk of a tree recurses or
// stacks per level, so a bound here is what keeps a hostile query from
// overflowing the thread's stack.
#define WNODE_MAX_DEPTH 128
// A record has at most this many locations in a list (loc_counts is 8-bit).
#define WNODE_MAX_LOCATIONS 255

struct T_WORD_NODE {
  int32_t type;    // one type bit, with the distance for NEAR and WITHIN
  int32_t grade;   // frequency grade 1..9 of a grade marker, 0 none
  int32_t repeat;  // repeat count 2..9 of a repeat marker, 0 none
  char* text;      // the word of a leaf, zero-ended, in the node pool
  // Set before an evaluation (fd-or-recut.h): 1 when the node's locations
  // reach a NEAR or WITHIN above it.
  int32_t feeds_proximity;

  // The record list, filled by the readers at leaves and by the operators.
  int32_t count;            // records in the list
  int32_t total;            // leaf: the word's second posting counter; else count
  int32_t* ids;             // ascending record ids
  uint32_t* ranks;          // or null
  uint16_t* masks;          // matched-word masks, or null
  uint8_t* loc_counts;      // locations per record, or null
  int32_t* loc_refs;        // handle into `locations`, -1 none; or null
  C_LOCATION_BUFFER* locations;  // owned with the list, or null

  T_WORD_NODE* left;
  T_WORD_NODE* right;
};

static inline int wnode_is(const T_WORD_NODE* n, int32_t bit) { return (n->type & bit) != 0; }
static inline int32_t wnode_distance(const T_WORD_NODE* n) { return n->type & WNODE_DISTANCE_MASK; }

// Arrays of a record list: `bytes` from the search layer's heap, tagged with
// the caller's source line; null when none can be had or bytes is 0.
// wnode_free_array ignores null. Plain srch_heap_alloc blocks are the same.
void* wnode_alloc_array(size_t bytes, int line);
void wnode_free_array(void* p);

// A location buffer for a list, set up for `documents` records (its arrays
// come on first reservation); null when none can be had. Freed with its
// arrays by wnode_free_locations (null ignored).
C_LOCATION_BUFFER* wnode_new_locations(int32_t documents);
void wnode_free_locations(C_LOCATION_BUFFER* b);

// The locations of record i of the list (loc_counts[i] of them), or null
// when the record has none here.
const uint16_t* wnode_record_locations(const T_WORD_NODE* n, int32_t i);
uint16_t* wnode_record_locations_rw(T_WORD_NODE* n, int32_t i);

// Frees the node's arrays and location buffer and empties its list; the
// word, type and children stay.
void fdor_release_list(T_WORD_NODE* n);
// Moves the list of `from` to `to` (whose own list is released first);
// `from` is left empty.
void fdor_take_list(T_WORD_NODE* to, T_WORD_NODE* from);
// Releases the lists of every node of a tree, without recursion. 0, or -1
// when the walk would need more than one waiting subtree per level of
// WNODE_MAX_DEPTH, which only a deeper tree asks (the nodes past that point
// keep their lists; no builder of word trees makes such a tree).
int wnode_release_tree(T_WORD_NODE* root);

#endif
