// The word cache of an analyser: the lattice readings of the Hangul words
// it analysed, so that a word met again (Korean text repeats its words
// within a document and across the documents of one index run) is not
// looked up and joined again.
//
// A word's full analysis (mardok_analyze_word) depends only on its codes,
// the short-query flag, the dictionaries of the data object and the
// process-wide tables loaded with it; an entry is keyed by the first two,
// and every change of the others (a data object or user dictionary loaded,
// freed or added to) moves a process-wide generation, which empties every
// cache at its next look-up. A word of UTF-8 input may instead be keyed by
// its code points as written (MARDOK_WORD_KEY_WRITTEN), which the
// registered converter turns into the same KS C codes every time; a new
// converter moves the generation too. The owner also empties it when an option
// changes. An entry holds copies of the top cell's candidates, in their
// order, with their scores, classes, counts and morphemes; nothing in it
// points into the lattice.
//
// An entry also keeps the KS C 5601 text of each morpheme, so that a word
// met again is built from them without writing its codes out again.
//
// The table holds 16 bytes a slot (a word's hash, its length, the size of
// its copy and its entry), so that a look-up that misses reads the table
// alone and the whole table stays in a core's second-level cache; an entry
// starts its copy, its key's codes right behind it and its candidates
// behind those, so that a hit reads the lines the word builder reads next,
// and a hint before the look-up can ask for all of them.
//
// Bounds: at most MARDOK_WORD_CACHE_ENTRIES entries in a table of
// MARDOK_WORD_CACHE_SLOTS, their copies in MARDOK_WORD_CACHE_BLOCKS blocks
// of MARDOK_WORD_CACHE_BLOCK_BYTES; a word whose copy would take more than
// MARDOK_WORD_CACHE_COPY_MAX bytes is not kept. Once either bound is
// reached nothing more is kept until the owner's next run starts
// (mardok_word_cache_begin_run), which empties the whole cache, and it
// fills again with the words that follow; so the memory never grows past
// those figures (about 4.3 MiB an analyser) and no entry is ever freed by
// itself.
//
// Entries handed out, and their texts, stay valid until the next
// mardok_word_cache_begin_run, clear or free: the words of a run are built
// on them and read after the run. One cache per analyser, used by the
// analyser's thread only: nothing is shared but the generation, an atomic;
// a cache whose generation is behind finds and keeps nothing until its
// next run empties it.
#ifndef KEYWORDS_MK_WORDCACHE_H
#define KEYWORDS_MK_WORDCACHE_H

#include <stdint.h>

#include "keywords/mk-lookup.h"
#include "keywords/mk-word.h"

// Key flags: a short query's analysis; codes as written in UTF-8 input,
// not the KS C codes the lattice read.
#define MARDOK_WORD_KEY_SHORT_QUERY 0x1
#define MARDOK_WORD_KEY_WRITTEN 0x2

#define MARDOK_WORD_CACHE_SLOTS 16384  // a power of two
#define MARDOK_WORD_CACHE_ENTRIES (MARDOK_WORD_CACHE_SLOTS / 4 * 3)
#define MARDOK_WORD_CACHE_BLOCKS 32
#define MARDOK_WORD_CACHE_BLOCK_BYTES 0x20000
// Half a block, so that one large word cannot leave most of a block unused.
#define MARDOK_WORD_CACHE_COPY_MAX (MARDOK_WORD_CACHE_BLOCK_BYTES / 2)

// Followed in its copy by the key's n codes (mardok_word_cache_codes).
struct mardok_word_cache_entry {
  mardok_candidate* candidates;
  // The KS C 5601 text of every morpheme, the candidates' morphemes in turn.
  const char* const* texts;
  int32_t n;
  int32_t analysed;  // the codes the lattice analysed (the statistics count them)
  int32_t count;
  int8_t key_flags;
  int8_t whole_hit;  // the analysis ended at a whole-word dictionary hit
};

// A kept word's codes and copy both fit 16 bits (the copy's bound), so
// that the slot can tell the hint how much of the copy to ask for.
struct mardok_word_cache_slot {
  uint32_t hash;
  uint16_t n;
  uint16_t lines;  // cache lines of the copy the entry heads
  const mardok_word_cache_entry* entry;  // null for an empty slot
};

struct mardok_word_cache {
  mardok_word_cache_slot* slots;  // null until the first store
  int32_t entries;
  // Look-ups asked of the cache and those that found their word, never
  // reset: a caller that hands on a hash can be checked by them.
  int64_t lookups;
  int64_t found;
  uint32_t generation;
  int32_t full;  // a bound was reached: emptied when the next run starts
  C_MBL copies;
};

// The key's codes of an entry.
static inline const uint32_t* mardok_word_cache_codes(const mardok_word_cache_entry* e) {
  return (const uint32_t*)(e + 1);
}

// Binds an empty cache to a heap (null: the C run time); nothing is
// allocated before the first store. 0, or -8.
int mardok_word_cache_init(mardok_word_cache* c, C_PAGE_HEAP* heap);
void mardok_word_cache_free(mardok_word_cache* c);
void mardok_word_cache_clear(mardok_word_cache* c);

// Called when the owner's run starts: empties a cache whose generation is
// behind or that reached a bound.
void mardok_word_cache_begin_run(mardok_word_cache* c);
// The entry of a word under its key, or null.
const mardok_word_cache_entry* mardok_word_cache_find(mardok_word_cache* c, const uint32_t* codes, int n,
                                                      int key_flags);
// The same, for a caller that has the word's hash already (from
// mardok_word_cache_hash of the same codes and flags).
const mardok_word_cache_entry* mardok_word_cache_find_hashed(mardok_word_cache* c, uint32_t hash,
                                                             const uint32_t* codes, int n, int key_flags);
// FNV-1a's basis and prime: the hash of a word's codes.
#define MARDOK_WORD_CACHE_HASH_SEED 2166136261u
#define MARDOK_WORD_CACHE_HASH_PRIME 16777619u
// The hash a word is found under: FNV-1a over its codes from a seed that
// holds the key flags, its high bits folded into the low ones the table
// takes. Inline, as the slot hint below: a run hashes every Hangul token.
// Its three steps are open to a caller that hashes codes while it reads
// them for something else (the run counts its tokens' codes so).
static inline uint32_t mardok_word_cache_hash_start(int key_flags) {
  return MARDOK_WORD_CACHE_HASH_SEED ^ (uint32_t)key_flags;
}
static inline uint32_t mardok_word_cache_hash_add(uint32_t h, uint32_t code) {
  return (h ^ code) * MARDOK_WORD_CACHE_HASH_PRIME;
}
static inline uint32_t mardok_word_cache_hash_end(uint32_t h) { return h ^ h >> 15; }
static inline uint32_t mardok_word_cache_hash(const uint32_t* codes, int n, int key_flags) {
  uint32_t h = mardok_word_cache_hash_start(key_flags);
  for (int i = 0; i < n; i++) h = mardok_word_cache_hash_add(h, codes[i]);
  return mardok_word_cache_hash_end(h);
}
// Hints for a run's words before they are looked up, so that a look-up
// does not wait for memory: the first asks for the word's place in the
// table, the second, once that has arrived, for the entry it holds. Neither
// changes anything, and a wrong hash only costs the fetch.
static inline void mardok_word_cache_prefetch_slot(const mardok_word_cache* c, uint32_t hash) {
  if (c->slots != nullptr) __builtin_prefetch(&c->slots[hash & (MARDOK_WORD_CACHE_SLOTS - 1)]);
}
void mardok_word_cache_prefetch_entry(const mardok_word_cache* c, uint32_t hash, int n);
// Keeps a copy of a word's readings (count 0 for a word without any) made
// by the analysis of `analysed` codes and answers its entry. A word that
// does not fit is left out (null); the cache stays usable either way.
const mardok_word_cache_entry* mardok_word_cache_store(mardok_word_cache* c, const uint32_t* codes, int n, int key_flags, int analysed,
                             int whole_hit, mardok_candidate_list readings);
// The same, for a caller that has the word's hash already, as
// mardok_word_cache_find_hashed takes it.
const mardok_word_cache_entry* mardok_word_cache_store_hashed(mardok_word_cache* c, uint32_t hash, const uint32_t* codes,
                                                              int n, int key_flags, int analysed, int whole_hit,
                                                              mardok_candidate_list readings);

// Moves the process-wide generation: every cache empties itself when its
// owner's next run starts. Called by whatever changes what an analysis reads.
void mardok_word_cache_invalidate_all(void);

#endif
