// The term-rule cache of a recognizer: the term buffer the term rules left
// for one analysis of one word, kept so that the same word with the same
// analysis met again (most words of a text are) gets its candidate terms
// without the rules running again.
//
// What the rules leave depends only on the word's text, whether it has a
// written form of its own, the analysis's morphemes (text, output and fine
// tag, token kind) and the recognizer's settings (modes, options, compound
// levels, stop classes); an entry is keyed by the first three, and the
// cache keeps the settings it was filled under and empties itself when a
// look-up or store comes under others. Nothing the rules read comes from a
// dictionary. A term is kept by its place in the word, so that it points
// into the text of the word it is handed to; a buffer with a term whose
// text the rules built (not a stretch of the word) is not kept.
//
// Bounds: at most MARDOK_RULE_CACHE_ENTRIES entries in a table of
// MARDOK_RULE_CACHE_SLOTS, their copies in MARDOK_RULE_CACHE_BLOCKS blocks
// of MARDOK_RULE_CACHE_BLOCK_BYTES; a key longer than
// MARDOK_RULE_CACHE_KEY_MAX bytes is not kept. When a bound is reached the
// whole cache empties and fills again: nothing handed out points into it
// (a hit is copied into the term buffer), so it may empty at any time.
// Nothing is allocated before the first store. One cache per recognizer,
// used by its thread only.
#ifndef KEYWORDS_MK_RULECACHE_H
#define KEYWORDS_MK_RULECACHE_H

#include <stdint.h>

#include "keywords/mk-terms.h"
#include "sys/sy-buf-mbl.h"

#define MARDOK_RULE_CACHE_SLOTS 16384  // a power of two
#define MARDOK_RULE_CACHE_ENTRIES (MARDOK_RULE_CACHE_SLOTS / 4 * 3)
#define MARDOK_RULE_CACHE_BLOCKS 16
#define MARDOK_RULE_CACHE_BLOCK_BYTES 0x20000
#define MARDOK_RULE_CACHE_KEY_MAX 1024

// The recognizer's settings the rules read.
struct mardok_rule_settings {
  uint32_t mode_flags;
  uint32_t option_flags;
  int32_t query_compound_level;
  int32_t index_compound_level;
  uint8_t stops[5];  // knx, kad, kvv, enn, nud
};

// One kept term: its text by its byte place in the word (-1: blanked).
struct mardok_rule_cache_term {
  int32_t text_at;
  int32_t length;
  int32_t offset;
  int32_t last_morpheme;
  uint8_t term_type;
  uint8_t char_kind;
  uint8_t has_alt;  // alt_text the same place in the word as written
};

struct mardok_rule_cache_entry {
  const uint8_t* key;  // null for an empty slot
  const mardok_rule_cache_term* terms;
  uint32_t hash;
  int32_t key_length;
  int32_t count;
};

struct mardok_rule_cache {
  mardok_rule_cache_entry* slots;  // null until the first store
  int32_t entries;
  mardok_rule_settings settings;
  C_MBL copies;
};

// A kept key: the word and analysis as bytes (its text and its 0, 1 when it
// has a written form of its own, then every morpheme's output tag, fine
// tag, token kind, text and 0).
struct mardok_rule_key {
  uint8_t bytes[MARDOK_RULE_CACHE_KEY_MAX];
  int32_t length;  // -1: too long to keep
};

struct mardok_recognizer;

// Binds an empty cache to a heap (null: the C run time). 0, or -8.
int mardok_rule_cache_init(mardok_rule_cache* c, C_PAGE_HEAP* heap);
void mardok_rule_cache_free(mardok_rule_cache* c);
void mardok_rule_cache_clear(mardok_rule_cache* c);

// Called when the recognizer's run starts: empties a cache filled under
// other settings than the recognizer's.
void mardok_rule_cache_begin_run(mardok_rule_cache* c, const mardok_recognizer* r);
// The hash of the recognizer's current word and analysis.
uint32_t mardok_rule_hash(const mardok_recognizer* r);
void mardok_rule_key_bytes(const mardok_recognizer* r, mardok_rule_key* k);
// Fills the recognizer's term buffer from the entry of its current word
// and analysis (their hash given): 1 found, 0 not.
int mardok_rule_cache_replay(mardok_rule_cache* c, mardok_recognizer* r, uint32_t hash);
// Keeps the term buffer the rules just left for the current word and
// analysis; a buffer that cannot be kept (a built term, a key too long, no
// room) is left out.
void mardok_rule_cache_store(mardok_rule_cache* c, const mardok_recognizer* r, uint32_t hash);

#endif
