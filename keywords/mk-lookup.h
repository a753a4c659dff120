// Dictionary lookup: a word (code string of code page 949 codes) searched
// forward from a start position (user dictionary first) or backward from an
// end position (with a second pass for copula-initial analyses). Every
// dictionary word found becomes a match (mardok_lookup_entry) and each match
// its analyses (mardok_candidate), sequences of morphemes with fine tags.
//
// Results live on the caller's block list and stay valid until the caller
// empties it; the dictionary is only read. A morpheme whose codes stand in
// the searched word as they are has that span of the word for its text
// rather than a copy, so the caller keeps the word as long as the results.
// A text is read by its length alone: no 0 ends it (a span has the word's
// next code there).
#ifndef KEYWORDS_MK_LOOKUP_H
#define KEYWORDS_MK_LOOKUP_H

#include <stdint.h>
#include <string.h>

#include "keywords/mk-array.h"
#include "keywords/mk-sysdic.h"

enum {
  MARDOK_LOOKUP_PART = 1,
  MARDOK_LOOKUP_WHOLE = 3,
  MARDOK_LOOKUP_SEARCHED = 4,
  MARDOK_LOOKUP_INVALID = 5,
};

// A morpheme's codes: a span of the analysed word or a copy on the
// result's list. Never extended in place: a text that changes is another.
struct mardok_morpheme_text {
  const uint32_t* codes;
  int32_t length;
};

// 16 bytes: the join and the word cache copy these records whole.
struct mardok_lattice_morpheme {
  mardok_morpheme_text text;
  int8_t tag;
};

struct mardok_candidate {
  int32_t score;
  int8_t left;
  int8_t right;
  int8_t contractions;
  int8_t pieces;
  mardok_array morphemes;  // mardok_lattice_morpheme
  C_MBL* mbl;
};

// An empty candidate (no morphemes, scores and classes 0) whose morphemes
// go on the list mbl: the one start of every candidate, decoded from the
// dictionary or joined in the lattice.
static inline void mardok_candidate_reset(mardok_candidate* c, C_MBL* mbl) {
  memset(c, 0, sizeof *c);
  c->mbl = mbl;
  mardok_array_attach(&c->morphemes, mbl, sizeof(mardok_lattice_morpheme));
}

struct mardok_lookup_entry {
  int32_t length;
  int32_t start;
  int32_t end;  // inclusive
  mardok_array candidates;  // mardok_candidate
  intptr_t entry;           // offset in the area, or a user entry's address
  int32_t from_user;
  C_MBL* mbl;
};

struct mardok_lookup_result {
  int32_t user_matches;
  int32_t decoded;
  C_MBL* mbl;
  mardok_array entries;  // mardok_lookup_entry
  int32_t status;
};

struct mardok_lookup_cursor {
  uint8_t searched[8];  // positions 0-63; bit i: byte i / 8, mask 0x80 >> i % 8
  const mardok_dic_trie* trie;
};

// Binds an empty result to a block list.
void mardok_lookup_result_init(mardok_lookup_result* r, C_MBL* mbl);
void mardok_lookup_cursor_clear(mardok_lookup_cursor* c);

// Forward lookup at s (words starting at s, ending at most at e, at least m
// characters when m > 1). 0, -8, or -9 for an invalid entry.
int mardok_lookup_forward(const mardok_system_dic* d, mardok_lookup_cursor* c, mardok_lookup_result* r,
                          const uint32_t* word, int n, int s, int e, int m);
// Backward lookup of the words that end at e and begin at or after s.
int mardok_lookup_backward(const mardok_system_dic* d, mardok_lookup_cursor* c, mardok_lookup_result* r,
                           const uint32_t* word, int n, int s, int e);
int mardok_search_forward(const mardok_dic_trie* t, mardok_lookup_result* r, const uint32_t* word, int n, int s,
                          int e, int m);
// A hint before a word's forward lookups: asks for the trie node of every
// character of the word at once, so that the lookups from each start do
// not wait for them one after another. Changes nothing.
void mardok_prefetch_forward(const mardok_lookup_cursor* c, const mardok_system_dic* d, const uint32_t* word, int n);
int mardok_search_backward(const mardok_dic_trie* t, mardok_lookup_result* r, const uint32_t* word, int n, int s,
                           int e);

// Whole-word test behind MARDO_K_check_system_dic: writes "[text/TAG ...]"
// per analysis of the whole word (system dictionary only) into out (size
// bytes, cut to fit). The word is code page 949 bytes. 0, -8 or -9.
int mardok_check_word(const mardok_dic_trie* t, const char* word, char* out, int size);

// Adds a match to the result (its analyses empty). Index, or -8. Inline:
// the searches add one for every dictionary word they meet.
static inline int mardok_add_match(mardok_lookup_result* r, intptr_t entry, int length, int start, int end,
                                   int from_user) {
  int i = mardok_array_add(&r->entries);
  if (i < 0) return -8;
  mardok_lookup_entry* m = mardok_array_at<mardok_lookup_entry>(&r->entries, i);
  m->length = length;
  m->start = start;
  m->end = end;
  m->entry = entry;
  m->from_user = from_user;
  m->mbl = r->mbl;
  mardok_array_attach(&m->candidates, r->mbl, sizeof(mardok_candidate));
  r->entries.count++;
  return i;
}
// Adds a candidate to a match. Its pointer, or null. Inline: every reading
// the look-ups decode takes one.
static inline mardok_candidate* mardok_add_candidate(mardok_lookup_entry* m) {
  int i = mardok_array_add(&m->candidates);
  if (i < 0) return nullptr;
  mardok_candidate* c = mardok_array_at<mardok_candidate>(&m->candidates, i);
  mardok_candidate_reset(c, m->mbl);
  m->candidates.count++;
  return c;
}
// Adds a morpheme of len codes to a candidate. 0, or -8.
int mardok_add_morpheme(mardok_candidate* c, const uint32_t* codes, int len, int tag);

#endif
