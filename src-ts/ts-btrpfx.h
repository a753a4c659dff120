// Key prefixes of a B-tree: the first eight bytes of each key's text by key
// number, kept in memory so that a leaf search decides most of its
// comparisons without fixing the key's directory entry and text page (two
// pages far apart for every probe otherwise).
//
// A prefix is the text's first eight bytes, zero past its NUL, read as a
// big-endian word; no text is empty, so 0 marks a prefix not known yet.
// Texts compare as their prefixes do when these differ. Equal prefixes
// leave the decision to the texts, so that a search answers "found" only
// after it read the stored text (and a directory entry damaged since is
// reported, not passed over).
//
// Invariants: a known prefix is that of the text the key directory gives
// its key number, and a known word of a leaf entry is the prefix of the key
// in that slot of the leaf image of the entry's version. Texts of a key
// number never change while the tree runs
// (texts never move, numbers are never reused); only pages dropped from the
// buffer cache behind the tree (a rollback, a replaced volume) can bring
// back other texts under the same numbers, so the memo forgets every prefix
// when the cache's count of such drops has moved since it last looked.
//
// Prefixes are relaxed atomics: readers that share the index lock fill the
// same words with the same values. Blocks are taken on first use and freed
// only with the memo.
//
// Beside them, the memo keeps for some leaves the prefixes of their keys in
// slot order, so that a leaf search reads one run of memory instead of a
// word far away for every probe. Beside each word the entry keeps the key
// number it was learnt for, and a key number's prefix never changes: a
// known word is right for a slot of any image of the leaf that holds that
// key number there. An entry holds for the leaf image of one frame version
// (ts-bcache.h), and a search of that image trusts its words as they are;
// a search of an image of another version (changed since, or the page read
// again from its file after the cache let it go, as it does all the time
// when the cache is small) checks each word's key number against the slot
// before it uses the word, and the entry holds for no one version after
// it. Its words are
// the per-key prefixes as learnt, 0 where not known yet; they start on a
// cache line, so eight neighbouring slots share one. Entries sit in a fixed
// table by page id, two places for each leaf (a newcomer takes over the
// entry of the two used least lately, so that two leaves whose ids meet in
// one place do not keep emptying each other's entry); they are taken on
// first use and freed with the memo; a caller owns an entry between
// btrpfx_leaf_take and btrpfx_leaf_give, and one that finds it owned goes
// without.
#ifndef SRC_TS_TS_BTRPFX_H
#define SRC_TS_TS_BTRPFX_H

#include <stdint.h>

#include <atomic>

#include "src-ts/ts-btrpage.h"

#define BTRPFX_BLOCK_BITS 12  // prefixes per block: 4096
#define BTRPFX_MID_BITS 10    // blocks per middle table: 1024
#define BTRPFX_TOP 64         // middle tables: key numbers below 2^28

struct T_BTRPFX_MID {
  std::atomic<std::atomic<uint64_t>*> blocks[1 << BTRPFX_MID_BITS];
};

#define BTRPFX_LEAVES 4096  // leaf entries

struct T_BTRPFX_LEAF {
  std::atomic<int> owned;
  // Written by the owner only; read by others to choose the place to take.
  std::atomic<int32_t> page_id;  // -1 for none
  std::atomic<uint64_t> used;    // the memo's take count at the last take
  // Of the leaf image whose every known word below its count is the
  // prefix of its slot's key; 0 for none.
  uint64_t version;
  // Set by a take for an image of another version than the entry's: the
  // taker uses a word only where keys[slot] is the slot's key number.
  int check_slots;
  alignas(64) uint64_t prefix[BTR_LEAF_MAX];
  int32_t keys[BTR_LEAF_MAX];  // the key number each known word was learnt for
};

struct C_KEY_PREFIXES {
  std::atomic<T_BTRPFX_MID*> top[BTRPFX_TOP];
  std::atomic<uint64_t> drops;  // the cache's drop count the prefixes hold for
  std::atomic<T_BTRPFX_LEAF*> leaves[BTRPFX_LEAVES];
  std::atomic<uint64_t> takes;  // leaf entries taken, to tell the older of two
};

// A new empty memo, or null without memory. Freed by btrpfx_free.
C_KEY_PREFIXES* btrpfx_new(uint64_t drops);
void btrpfx_free(C_KEY_PREFIXES* m);

// The prefix of a NUL-terminated text (btr_key_prefix).
uint64_t btrpfx_of(const char* text);
// The order of two texts from their prefixes: <0 or >0 when they differ;
// 0 with *decided 0 when only the texts can tell.
inline int btrpfx_compare(uint64_t a, uint64_t b, int* decided) {
  *decided = a != b;
  return a == b ? 0 : a < b ? -1 : 1;
}

// Forgets every prefix when drops differs from the memo's count.
void btrpfx_sync(C_KEY_PREFIXES* m, uint64_t drops);
// The known prefix of key k, or 0.
uint64_t btrpfx_get(const C_KEY_PREFIXES* m, int32_t k);
// Records the prefix of key k; without memory for its block it stays
// unknown.
void btrpfx_put(C_KEY_PREFIXES* m, int32_t k, uint64_t prefix);

// Starts fetching the entries a take of the leaf will look at (a hint,
// for a caller that knows the leaf before it has its image).
void btrpfx_leaf_prefetch(const C_KEY_PREFIXES* m, int32_t page_id);
// The entry of the leaf page_id whose image has the given version and count
// keys, owned by the caller until btrpfx_leaf_give: its words as they are
// when it held for that image already (check_slots 0); for another image of
// the leaf with check_slots set; else (the place held another leaf) all
// unknown. A caller that learns a word writes its key number beside it.
// Null when another caller owns the place or without memory.
T_BTRPFX_LEAF* btrpfx_leaf_take(C_KEY_PREFIXES* m, int32_t page_id, uint64_t version, int count);
// Gives the entry back after a search of the image of the given version:
// holding for that image when it was taken trusting its words, else for
// none; with version 0 it forgets the leaf.
void btrpfx_leaf_give(T_BTRPFX_LEAF* e, uint64_t version);

#endif
