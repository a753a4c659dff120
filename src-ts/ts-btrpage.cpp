/*
 * Formats, checks, searches and edits B-tree page images in memory; fixing pages, marking them
 * dirty and linking neighbours is left to the caller. In a node, entries (child id, separator
 * text, NUL) fill up from byte 0 while 4-byte slots, kept in key order, grow down towards them.
 * Keys below a separator and not below the one before it go to its child, and keys from the last
 * separator up go to the right child. A leaf is a plain array of key numbers. A split moves the
 * upper part to another page, and the separator between the halves then goes into the parent
 * through btr_node_insert_separator.
 */
#include "src-ts/ts-btrpage.h"

#include <string.h>

#include "src-ts/ts-btrcode.h"
#include "sys/sy-assert.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

static inline void put16(uint8_t* p, int at, int v) {
  sy_put_le16(p + at, (uint16_t)v);
}
static inline void put32(uint8_t* p, int at, int32_t v) {
  sy_put_le32(p + at, (uint32_t)v);
}
static inline int round4(int n) {
  return (n + 3) & ~3;
}

// ---- node pages ----

void btr_node_format(uint8_t* page, int32_t page_id, int kind, int level, int32_t right_child) {
  // Bytes before BTR_NODE_PLACED keep their old content; the zero count and used size are what put
  // them out of use.
  memset(page + BTR_NODE_PLACED, 0, BTR_PAGE_SIZE - BTR_NODE_PLACED);
  put16(page, BTR_NODE_PLACED, 0);
  put16(page, BTR_NODE_COUNT, 0);
  put16(page, BTR_NODE_USED, 0);
  put16(page, BTR_NODE_LEVEL, level);
  put32(page, BTR_NODE_RIGHT, right_child);
  put32(page, BTR_NODE_SPARE1, -1);
  put32(page, BTR_NODE_NEXT, -1);
  put32(page, BTR_NODE_KIND, kind);
  put32(page, BTR_PAGE_ID_AT, page_id);
}

void btr_node_set_right(uint8_t* page, int32_t child) { put32(page, BTR_NODE_RIGHT, child); }
void btr_node_set_level(uint8_t* page, int level) { put16(page, BTR_NODE_LEVEL, level); }

void btr_node_set_child(uint8_t* page, int i, int32_t child) {
  put32(page, btr_node_slot_offset(page, i), child);
}

int btr_node_entry_need(int m) {
  // Child id, text and NUL, padded, plus the slot: 3 text bytes need 8 + 4 = 12, 4 need 12 + 4 =
  // 16.
  return round4(m + 5) + 4;
}

int btr_node_check(const uint8_t* page, char* msg) {
  const int32_t id = btr_page_id(page);
  const int kind = btr_node_kind(page), level = btr_node_level(page);
  const int n = btr_node_count(page), used = btr_node_used(page);
  if (kind != BTR_PAGE_ROOT && kind != BTR_PAGE_NODE)
    return sy_msg(msg, "corrupt B-tree node page %d: kind 0x%X.", id, (unsigned)kind);
  if (level < 2 || level > BTR_MAX_LEVEL)
    return sy_msg(msg, "corrupt B-tree node page %d: level %d.", id, level);
  if (n < 0 || used < 0 || (used & 3) != 0 || 4 * n + used > BTR_NODE_PLACED)
    return sy_msg(msg, "corrupt B-tree node page %d: %d slots, %d bytes used.", id, n, used);
  for (int i = 0; i < n; i++) {
    const int off = btr_node_slot_offset(page, i), len = btr_node_slot_length(page, i);
    // The shortest entry is 6 bytes: child id, one text byte and NUL. The closing NUL is required
    // because comparisons read the separator as a string and would otherwise run into the next
    // entry.
    if (off < 0 || (off & 3) != 0 || len < 6 || off + len > used || page[off + len - 1] != 0)
      return sy_msg(msg, "corrupt B-tree node page %d: slot %d [%d.%d].", id, i, off, len);
  }
  return TS_OK;
}

// The prefix of the separator at byte off of a node page (btr_key_prefix):
// its eight bytes read at once, cut at its first NUL. A checked page's
// separators end before its slots, so the read stays within the page.
static inline uint64_t separator_prefix(const uint8_t* page, int off) {
  uint64_t w = sy_get_le64(page + off);
  // The lowest byte that is zero, and no other, has its top bit set here;
  // the bytes from it on are cut.
  const uint64_t z = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
  // Turns the lowest mark into a mask of the bytes below it. With "ab" and a NUL, the mark is bit
  // 23, shifted to bit 16, and minus 1 gives 0xFFFF, which keeps two bytes.
  if (z != 0) w &= ((z & (0 - z)) >> 7) - 1;
  // Puts the first character in the top byte, so that comparing the integers compares the texts
  // byte by byte, unsigned.
  return __builtin_bswap64(w);
}

// Binary search for the first separator above the key; an equal one counts as passed, since its
// keys lie to the right. With separators "d" and "m", "e" gives 1 and "m" gives 2. The prefix must
// be btr_key_prefix of this same key, and the byte and prefix shortcuts must order texts as
// btr_key_compare does.
int btr_node_route_by(const uint8_t* page, const char* key, uint64_t prefix) {
  // Most probes far from the key's place differ in the first byte already.
  const uint8_t first = (uint8_t)(prefix >> 56);
  int lo = 0, hi = btr_node_count(page);
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int off = btr_node_slot_offset(page, mid) + 4;
    int r;
    uint64_t sp;
    if (off < 0 || off > BTR_PAGE_SIZE - 8)
      r = btr_key_compare((const char*)page + off, key);
    else if (page[off] != first)
      r = page[off] < first ? -1 : 1;
    else if ((sp = separator_prefix(page, off)) != prefix)
      r = sp < prefix ? -1 : 1;
    else
      r = btr_key_compare((const char*)page + off, key);
    if (r > 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

int btr_node_route(const uint8_t* page, const char* key) { return btr_node_route_by(page, key, btr_key_prefix(key)); }

int32_t btr_node_route_child_by(const uint8_t* page, const char* key, uint64_t prefix) {
  const int i = btr_node_route_by(page, key, prefix);
  return i == btr_node_count(page) ? btr_node_right(page) : btr_node_child(page, i);
}

int32_t btr_node_route_child(const uint8_t* page, const char* key) {
  return btr_node_route_child_by(page, key, btr_key_prefix(key));
}

// Unlike routing, this stops at the first separator not below sep, so an equal one is found at its
// own index. With "d" and "m", "m" gives position 1 and returns 1; "e" gives position 1 and
// returns 0, which is where it would be inserted.
int btr_node_find(const uint8_t* page, const char* sep, int* pos) {
  int lo = 0, hi = btr_node_count(page);
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (btr_key_compare(btr_node_separator(page, mid), sep) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  *pos = lo;
  return lo < btr_node_count(page) && btr_key_compare(btr_node_separator(page, lo), sep) == 0;
}

// Appends the entry after the used bytes whatever its rank; only the slots are in key order. The
// caller must have found the right pos and checked the room with btr_node_entry_need, as both are
// only asserted or taken as given here.
void btr_node_place(uint8_t* page, int pos, int32_t child, const char* s, int m) {
  const int n = btr_node_count(page), used = btr_node_used(page);
  SY_ASSERT(pos >= 0 && pos <= n);
  SY_ASSERT(m >= 0 && btr_node_free(page) >= btr_node_entry_need(m));
  uint8_t* e = page + used;
  put32(e, 0, child);
  memcpy(e + 4, s, (size_t)m);
  e[4 + m] = 0;
  // Slot n - 1 has the lowest address, so the block starts there and moves 4 bytes down to free
  // slot pos.
  if (pos < n) memmove(page + btr_node_slot_at(n), page + btr_node_slot_at(n - 1), (size_t)(4 * (n - pos)));
  put16(page, btr_node_slot_at(pos), used);
  // The slot holds the unpadded length, so the NUL is its last byte as btr_node_check expects;
  // padding shows only in the used size.
  put16(page, btr_node_slot_at(pos) + 2, m + 5);
  put16(page, BTR_NODE_USED, used + round4(m + 5));
  put16(page, BTR_NODE_COUNT, n + 1);
  // btr_node_remove does not lower this one, so it may exceed the slot count.
  put16(page, BTR_NODE_PLACED, btr_node_placed(page) + 1);
}

int btr_node_insert_separator(uint8_t* page, const char* s, int m, int32_t c, char* msg) {
  int pos;
  if (btr_node_find(page, s, &pos)) return sy_msg(msg, "high key error.");
  // The child is a placeholder until the lines below set it. Take d:A, m:B and right child C,
  // where B was split at "h" into B and N: placing gives d:A, h:-1, m:B, and the fix-up gives d:A,
  // h:B, m:N.
  btr_node_place(page, pos, -1, s, m);
  // The page that was split keeps the keys below s; c takes s and up.
  if (pos == btr_node_count(page) - 1) {
    btr_node_set_child(page, pos, btr_node_right(page));
    btr_node_set_right(page, c);
  } else {
    btr_node_set_child(page, pos, btr_node_child(page, pos + 1));
    btr_node_set_child(page, pos + 1, c);
  }
  return TS_OK;
}

// Keeps the entries packed, so used is always the end of the last one. The entry's child id is
// lost with it; a caller that still needs it must read it first.
void btr_node_remove(uint8_t* page, int i) {
  const int n = btr_node_count(page), used = btr_node_used(page);
  SY_ASSERT(i >= 0 && i < n);
  const int off = btr_node_slot_offset(page, i);
  const int gone = round4(btr_node_slot_length(page, i));
  memmove(page + off, page + off + gone, (size_t)(used - off - gone));
  if (i < n - 1)
    memmove(page + btr_node_slot_at(n - 2), page + btr_node_slot_at(n - 1), (size_t)(4 * (n - 1 - i)));
  put16(page, BTR_NODE_COUNT, n - 1);
  put16(page, BTR_NODE_USED, used - gone);
  for (int k = 0; k < n - 1; k++) {
    const int o = btr_node_slot_offset(page, k);
    // Entries lie in the order they were placed, not in key order, so every remaining slot has to
    // be looked at. With entries at 0, 12 and 24, removing the one at 12 moves 24 to 12 and leaves
    // 0.
    if (o > off) put16(page, btr_node_slot_at(k), o - gone);
  }
}

// Index of the first entry to move, chosen by bytes rather than by count: padded sizes 40, 12, 12,
// 12 give 1. A lone entry gives 0 and moves; an empty node gives -1.
int btr_node_split_point(const uint8_t* page) {
  const int n = btr_node_count(page);
  if (n < 1) return -1;
  if (n == 1) return 0;
  const int half = btr_node_used(page) / 2;
  int k = 0, sum = 0;
  while (k < n && sum < half) sum += round4(btr_node_slot_length(page, k++));
  if (k < 1) k = 1;
  // A large last entry can carry the sum past every slot: sizes 12, 12, 100 reach k = 3, cut to 2
  // so that the upper page gets something.
  if (k > n - 1) k = n - 1;
  return k;
}

void btr_node_move_upper(uint8_t* from, uint8_t* to, int k) {
  const int n = btr_node_count(from);
  for (int i = k; i < n; i++)
    btr_node_place(to, btr_node_count(to), btr_node_child(from, i), btr_node_separator(from, i),
                   btr_node_separator_length(from, i));
  // Removal goes from the top down, because removing a slot renumbers those after it.
  for (int i = n - 1; i >= k; i--) btr_node_remove(from, i);
}

void btr_node_copy_all(const uint8_t* from, uint8_t* to) {
  const int n = btr_node_count(from);
  for (int i = 0; i < n; i++)
    btr_node_place(to, btr_node_count(to), btr_node_child(from, i), btr_node_separator(from, i),
                   btr_node_separator_length(from, i));
}

static void promote_first(uint8_t* upper, uint8_t* lower, char* promoted, int* m) {
  *m = btr_node_separator_length(upper, 0);
  memcpy(promoted, btr_node_separator(upper, 0), (size_t)*m);
  promoted[*m] = '\0';
  // The child must be read before the entry is removed. It holds the keys between the lower page's
  // last separator and the promoted one, hence its place as right child.
  btr_node_set_right(lower, btr_node_child(upper, 0));
  btr_node_remove(upper, 0);
}

// The promoted separator ends up in neither page. Four equal entries d:A, h:B, m:C, r:E with right
// child F split into d:A, h:B with right child C, and r:E, with "m" promoted. The right child F is
// not copied here, so the caller must have given it to the new page already.
int btr_node_split_images(uint8_t* from, uint8_t* to, char* promoted, int* m) {
  const int k = btr_node_split_point(from);
  if (k < 0) return TS_FAILED;
  btr_node_move_upper(from, to, k);
  promote_first(to, from, promoted, m);
  return TS_OK;
}

// The root keeps its page id and both halves move out, so the tree grows by one level above them.
// Page b must already carry the root's old right child; a gets its own from promote_first.
int btr_root_split_images(uint8_t* root, uint8_t* a, uint8_t* b, char* promoted, int* m) {
  const int k = btr_node_split_point(root);
  if (k < 0) return TS_FAILED;
  btr_node_move_upper(root, b, k);
  btr_node_copy_all(root, a);
  // Only after both halves are copied out may the root be emptied. With no slots left, the
  // insertion below cannot meet an equal separator, so its null message buffer is not reached.
  put16(root, BTR_NODE_COUNT, 0);
  put16(root, BTR_NODE_USED, 0);
  btr_node_set_level(root, btr_node_level(root) + 1);
  btr_node_set_right(root, btr_page_id(a));
  promote_first(b, a, promoted, m);
  // An empty root takes the separator as its only entry: keys below it go
  // to a (its right child so far), the rest to b.
  return btr_node_insert_separator(root, promoted, *m, btr_page_id(b), nullptr);
}

// ---- leaf pages ----

void btr_leaf_format(uint8_t* page, int32_t page_id, int32_t prev, int32_t next) {
  put16(page, BTR_LEAF_COUNT, 0);
  put16(page, BTR_LEAF_COUNT + 2, 0);
  put32(page, BTR_LEAF_PREV, prev);
  put32(page, BTR_LEAF_NEXT, next);
  put32(page, BTR_PAGE_ID_AT, page_id);
}

void btr_leaf_set_prev(uint8_t* page, int32_t id) { put32(page, BTR_LEAF_PREV, id); }
void btr_leaf_set_next(uint8_t* page, int32_t id) { put32(page, BTR_LEAF_NEXT, id); }

int btr_leaf_check(const uint8_t* page, char* msg) {
  if (!btr_leaf_count_valid(page))
    return sy_msg(msg, "corrupt B-tree leaf page %d: %d key numbers.", btr_page_id(page), btr_leaf_count(page));
  return TS_OK;
}

void btr_leaf_insert(uint8_t* page, int pos, int32_t key_no) {
  const int n = btr_leaf_count(page);
  // A full leaf has to be split before this call.
  SY_ASSERT(n < BTR_LEAF_MAX && pos >= 0 && pos <= n);
  memmove(page + 4 * (pos + 1), page + 4 * pos, (size_t)(4 * (n - pos)));
  put32(page, 4 * pos, key_no);
  put16(page, BTR_LEAF_COUNT, n + 1);
}

void btr_leaf_remove(uint8_t* page, int pos) {
  const int n = btr_leaf_count(page);
  SY_ASSERT(pos >= 0 && pos < n);
  memmove(page + 4 * pos, page + 4 * (pos + 1), (size_t)(4 * (n - pos - 1)));
  put16(page, BTR_LEAF_COUNT, n - 1);
}

void btr_leaf_move_upper(uint8_t* full, uint8_t* fresh) {
  // An odd count leaves the smaller part behind: of 5 key numbers, 2 stay and 3 move. The sibling
  // links are not touched.
  const int n = btr_leaf_count(full), keep = n / 2;
  SY_ASSERT(btr_leaf_count_valid(full) && btr_leaf_count(fresh) == 0);
  memcpy(fresh, full + 4 * keep, (size_t)(4 * (n - keep)));
  put16(fresh, BTR_LEAF_COUNT, n - keep);
  put16(full, BTR_LEAF_COUNT, keep);
}

// ---- separators ----

int btr_separator(const char* left, int llen, const char* right, int rlen, char* out, int* m) {
  const int shorter = llen < rlen ? llen : rlen;
  int i = 0;
  while (i < shorter && left[i] == right[i]) i++;
  // The shortest prefix of right that sorts above left is enough: "carbon" and "carton" give
  // "cart". The result has no closing NUL; *m is its length.
  if (i < shorter) {
    // Keys out of order answer 1, with out and *m unset.
    if ((uint8_t)left[i] > (uint8_t)right[i]) return 1;
    memcpy(out, right, (size_t)(i + 1));
    *m = i + 1;
    return 0;
  }
  if (llen > rlen) return 1;  // right is a proper prefix of left
  if (llen == rlen) {
    memcpy(out, right, (size_t)rlen);
    *m = rlen;
    return 0;
  }
  // Left is a proper prefix of right. The length is left + 2 even when the
  // right key has only one more byte; the extra byte is then a NUL.
  const int want = llen + 2;
  // After left "ab", right "abcde" gives "abcd", while "abc" gives "abc" and a NUL; *m is 4 both
  // times, so out needs room for llen + 2 bytes.
  const int text = want < rlen ? want : rlen;
  memcpy(out, right, (size_t)text);
  if (text < want) out[text] = '\0';
  *m = want;
  return 0;
}
