// B-tree page images: node pages (root and inner) and leaf pages, as
// operations on one 4096-byte image. Nothing here fixes pages or reads key
// texts; the tree (ts-btr.h) does that and hands the images in.
//
// Node page (all fields little-endian; offsets from the page start):
//
//   0 ..        entry area, filled upward; each entry starts on a 4-byte
//               boundary and takes its length rounded up to 4:
//                 int32 child page id | separator bytes | NUL
//   4064 - 4i   int16 slot i: offset of entry i (slots in key order)
//   4066 - 4i   int16 slot i: entry length = separator length + 5
//   4068        int16 entries placed since formatting (never lowered)
//   4070        int16 slot count n
//   4072        int16 used bytes of the entry area (a multiple of 4)
//   4074        int16 level (leaves are 1, so nodes are 2 and up)
//   4076        int32 right child: keys at or above the last separator
//   4080        int32 -1
//   4084        int32 -1 ("NextPage")
//   4088        int32 kind: BTR_PAGE_ROOT 0x80 or BTR_PAGE_NODE 0x90
//   4092        int32 page id of this page
//
// Free space of a node is 4068 - 4n - used. The child of entry i holds the
// keys k with separator(i-1) <= k < separator(i); the right child holds the
// keys >= separator(n-1). Entries lie in placement order, not slot order.
//
// Leaf page:
//
//   0 ..        int32 key numbers in key order, at most 1020
//   4080        int16 count
//   4082        2 bytes, zero
//   4084        int32 previous leaf, -1 for the first
//   4088        int32 next leaf, -1 for the last
//   4092        int32 page id of this page
//
// Every reader checks counts, offsets and lengths against the page before it
// uses them; a bad value gives "corrupt" with the page id and the place.
#ifndef SRC_TS_TS_BTRPAGE_H
#define SRC_TS_TS_BTRPAGE_H

#include <stdint.h>

#include "sys/sy-assert.h"
#include "sys/sy-bytes.h"

#define BTR_PAGE_SIZE 4096
#define BTR_PAGE_ROOT 0x80
#define BTR_PAGE_NODE 0x90

#define BTR_NODE_SLOT0 4064
#define BTR_NODE_PLACED 4068
#define BTR_NODE_COUNT 4070
#define BTR_NODE_USED 4072
#define BTR_NODE_LEVEL 4074
#define BTR_NODE_RIGHT 4076
#define BTR_NODE_SPARE1 4080
#define BTR_NODE_NEXT 4084
#define BTR_NODE_KIND 4088
#define BTR_PAGE_ID_AT 4092

#define BTR_LEAF_COUNT 4080
#define BTR_LEAF_PREV 4084
#define BTR_LEAF_NEXT 4088
#define BTR_LEAF_MAX 1020

// A descent path records one page id per level; a tree has at most 19.
#define BTR_MAX_LEVEL 19

static_assert(BTR_NODE_SLOT0 + 4 == BTR_NODE_PLACED, "slot 0 ends where the node header starts");
static_assert(BTR_PAGE_ID_AT + 4 == BTR_PAGE_SIZE, "a page keeps its own id in its last four bytes");
static_assert(BTR_LEAF_MAX * 4 == BTR_LEAF_COUNT, "leaf key numbers fill the page up to the count");

// ---- node pages ----

void btr_node_format(uint8_t* page, int32_t page_id, int kind, int level, int32_t right_child);

// Header fields, read where every descent and search reads them: inline.
inline int btr_node_count(const uint8_t* page) { return (int16_t)sy_get_le16(page + BTR_NODE_COUNT); }
inline int btr_node_used(const uint8_t* page) { return (int16_t)sy_get_le16(page + BTR_NODE_USED); }
inline int btr_node_level(const uint8_t* page) { return (int16_t)sy_get_le16(page + BTR_NODE_LEVEL); }
inline int btr_node_kind(const uint8_t* page) { return (int32_t)sy_get_le32(page + BTR_NODE_KIND); }
inline int btr_node_placed(const uint8_t* page) { return (int16_t)sy_get_le16(page + BTR_NODE_PLACED); }
inline int32_t btr_node_right(const uint8_t* page) { return (int32_t)sy_get_le32(page + BTR_NODE_RIGHT); }
void btr_node_set_right(uint8_t* page, int32_t child);
void btr_node_set_level(uint8_t* page, int level);
inline int32_t btr_page_id(const uint8_t* page) { return (int32_t)sy_get_le32(page + BTR_PAGE_ID_AT); }
// 4068 - 4n - used.
inline int btr_node_free(const uint8_t* page) {
  return BTR_NODE_PLACED - 4 * btr_node_count(page) - btr_node_used(page);
}

// Where slot i lies in the page: its offset there, its length 2 bytes on.
inline int btr_node_slot_at(int i) { return BTR_NODE_SLOT0 - 4 * i; }
// Slot i (not checked against the page in release builds; callers stay
// below the count of a checked page).
inline int btr_node_slot_offset(const uint8_t* page, int i) {
  SY_ASSERT(i >= 0 && i < btr_node_count(page));
  return (int16_t)sy_get_le16(page + btr_node_slot_at(i));
}
inline int btr_node_slot_length(const uint8_t* page, int i) {
  return (int16_t)sy_get_le16(page + btr_node_slot_at(i) + 2);
}
inline int32_t btr_node_child(const uint8_t* page, int i) {
  return (int32_t)sy_get_le32(page + btr_node_slot_offset(page, i));
}
void btr_node_set_child(uint8_t* page, int i, int32_t child);
inline const char* btr_node_separator(const uint8_t* page, int i) {
  return (const char*)page + btr_node_slot_offset(page, i) + 4;
}
// The separator's length as the slot records it (slot length - 5).
inline int btr_node_separator_length(const uint8_t* page, int i) { return btr_node_slot_length(page, i) - 5; }

// Bytes an entry with a separator of m bytes needs, its slot included.
int btr_node_entry_need(int m);

// Checks the header (kind, level, count, used) and every slot of a node
// page. 0, or -1 with "corrupt" and the place in msg.
int btr_node_check(const uint8_t* page, char* msg);

// Routing: the slot whose child holds the key (n for the right child):
// the first separator above the key; equal separators route right. Most
// separators are told from the key by their prefixes (btr_key_prefix);
// the _by forms take the key's prefix from a caller that has it.
int btr_node_route(const uint8_t* page, const char* key);
int btr_node_route_by(const uint8_t* page, const char* key, uint64_t prefix);
int32_t btr_node_route_child(const uint8_t* page, const char* key);
int32_t btr_node_route_child_by(const uint8_t* page, const char* key, uint64_t prefix);

// Binary search of a separator: 1 when present (at *pos), else 0 with the
// insertion position.
int btr_node_find(const uint8_t* page, const char* sep, int* pos);

// Inserts separator s (m bytes, padded with NULs past its text) with the new
// child c, which takes over the keys from s up to the next separator. The
// page must have btr_node_entry_need(m) free bytes. 0, or -1 with
// "high key error." when s is already there.
int btr_node_insert_separator(uint8_t* page, const char* s, int m, int32_t c, char* msg);

// Places a raw entry (child, separator of m bytes) as slot pos, shifting the
// later slots; the entry goes to the end of the entry area.
void btr_node_place(uint8_t* page, int pos, int32_t child, const char* s, int m);

// Removes slot i; the entry area is compacted.
void btr_node_remove(uint8_t* page, int i);

// Split point of a full node: entries walked from slot 0 until their
// rounded lengths reach used / 2, at least 1 and at most n - 1. A node of one
// entry splits at 0: its entry is promoted and both halves are left empty,
// so that a separator of nearly a page still finds room. -1 for an empty
// node.
int btr_node_split_point(const uint8_t* page);

// Appends entries k..n-1 of from to the end of to, in slot order, and
// removes them from from.
void btr_node_move_upper(uint8_t* from, uint8_t* to, int k);

// Copies entries 0..n-1 of from to the end of to, in slot order.
void btr_node_copy_all(const uint8_t* from, uint8_t* to);

// The in-page half of a node split. to is formatted as a node of from's
// level whose right child is from's right child. Entries from the split
// point on move to it; its first entry is then promoted: the separator goes
// to *promoted (room for BTR_MAX_KEY_LEN + 2 bytes, length in *m), its child
// becomes from's right child and the entry leaves to. -1 when from has no
// entries (nothing is changed).
int btr_node_split_images(uint8_t* from, uint8_t* to, char* promoted, int* m);

// The in-page half of a root split: a and b are formatted as nodes of the
// root's level (a's right child -1, b's the root's right child). The upper
// entries go to b, the lower ones to a; the root becomes empty, one level
// higher, and routes keys below the promoted separator to a and the rest to
// b. -1 when the root has no entries.
int btr_root_split_images(uint8_t* root, uint8_t* a, uint8_t* b, char* promoted, int* m);

// ---- leaf pages ----

void btr_leaf_format(uint8_t* page, int32_t page_id, int32_t prev, int32_t next);
inline int btr_leaf_count(const uint8_t* page) { return (int16_t)sy_get_le16(page + BTR_LEAF_COUNT); }
inline int32_t btr_leaf_key(const uint8_t* page, int i) {
  SY_ASSERT(i >= 0 && i < btr_leaf_count(page));
  return (int32_t)sy_get_le32(page + 4 * i);
}
inline int32_t btr_leaf_prev(const uint8_t* page) { return (int32_t)sy_get_le32(page + BTR_LEAF_PREV); }
inline int32_t btr_leaf_next(const uint8_t* page) { return (int32_t)sy_get_le32(page + BTR_LEAF_NEXT); }
void btr_leaf_set_prev(uint8_t* page, int32_t id);
void btr_leaf_set_next(uint8_t* page, int32_t id);
// 4080 - 4 x count; below 4 the leaf is full.
inline int btr_leaf_free(const uint8_t* page) { return BTR_LEAF_COUNT - 4 * btr_leaf_count(page); }

// Whether the count is one a leaf can hold.
inline bool btr_leaf_count_valid(const uint8_t* page) {
  const int n = btr_leaf_count(page);
  return n >= 0 && n <= BTR_LEAF_MAX;
}
// Checks the count. 0, or -1 with "corrupt" and the place in msg.
int btr_leaf_check(const uint8_t* page, char* msg);

// Inserts a key number at pos (later key numbers move up one); the leaf
// must not be full.
void btr_leaf_insert(uint8_t* page, int pos, int32_t key_no);
void btr_leaf_remove(uint8_t* page, int pos);

// Moves the upper half of a full leaf into a formatted empty one: the full
// leaf keeps floor(count / 2) key numbers.
void btr_leaf_move_upper(uint8_t* full, uint8_t* fresh);

// ---- separators ----

// The separator between the last key of a left leaf and the first key of
// the right one, written to out (room for rlen + 2 bytes) with its length
// in *m. 0, or 1 when left sorts above right. The separator may be one byte
// longer than its text; that byte is a NUL.
int btr_separator(const char* left, int llen, const char* right, int rlen, char* out, int* m);

#endif
