// The analysed words of a text run: a word's alternative analyses, each a
// sequence of output morphemes, built token by token from the lattice's
// readings of its Hangul tokens and from its one-morpheme tokens (digits,
// letters, symbols, Hanja), every text in the extractor's output charset.
//
// Invariants: a morpheme's output tag is the output map of its fine tag; its
// KS C 5601 text is the same pointer as its output text when the output
// charset is KS C 5601; texts are NUL-terminated. A word's first analysed
// token gives it at most MARDOK_MAX_ANALYSES distinct analyses (distinct by
// output tags and KS C 5601 texts); later tokens only lengthen them or cut
// them to one. A word handed on in a sentence has at least one analysis.
//
// Everything lives on the block list the caller passes and ends with the
// caller's reset of it; nothing is freed one by one. A failure leaves a
// word's analyses as they were before the failing token, except analyses
// already lengthened by the failing word-wide append.
#ifndef KEYWORDS_MK_WORD_H
#define KEYWORDS_MK_WORD_H

#include <stdint.h>

#include "keywords/mk-lookup.h"
#include "sys/sy-buf-mbl.h"

#define MARDOK_MAX_ANALYSES 7

struct mardok_morpheme {
  char* text;  // output charset
  char* ksc;   // KS C 5601
  uint8_t out_tag;
  uint8_t fine_tag;
  uint8_t kind;  // the token kind of the token it came from
  uint8_t spare;
};

struct mardok_analysis {
  mardok_morpheme* morphemes;
  int32_t count;
  float score;            // 0 when built; set by the disambiguation
  int32_t lattice_score;  // the lattice candidate's, or the token's given value
};

struct mardok_word {
  char* text;   // the whole word in the output charset
  char* text2;  // the word with its Hanja as written, or null
  int32_t offset;  // byte offset of the word's first token
  mardok_analysis* analyses;
  int32_t count;  // 0 while the word is empty
  int32_t text_length;  // bytes of text; 0 when its builder left it to be counted
};

struct mardok_sentence {
  int32_t zero;
  mardok_word* words;
  int32_t count;
};

// The lattice's readings of a token as the word builder sees them. texts:
// null, or the KS C 5601 text of every morpheme of every reading, the
// readings' morphemes in turn (the word cache keeps them so, and a word
// built from them is not written out code by code again); they stay valid
// while the words built from them are in use.
struct mardok_candidate_list {
  const mardok_candidate* items;
  int32_t count;
  const char* const* texts = nullptr;
};

int mardok_make_morpheme(mardok_morpheme* m, char* msg, int out_charset, const uint32_t* codes, int n, int fine_tag,
                         int kind, C_MBL* mbl);
// The same from the morpheme's KS C 5601 text (kept as its ksc text, not
// copied) of `length` bytes (-1: up to its 0).
int mardok_make_morpheme_from_ksc(mardok_morpheme* m, char* msg, int out_charset, const char* ksc, int length,
                                  int fine_tag, int kind, C_MBL* mbl);
int mardok_set_morpheme(mardok_morpheme* m, char* msg, char* text, int length, int fine_tag, int kind);
bool mardok_same_morpheme(const mardok_morpheme* a, const mardok_morpheme* b);
bool mardok_same_analysis(const mardok_analysis* a, const mardok_analysis* b);

// texts: null, or the candidate's morphemes' KS C 5601 texts (as in
// mardok_candidate_list).
int mardok_analysis_from_candidate(mardok_analysis* a, char* msg, int out_charset, const mardok_candidate* c,
                                   const char* const* texts, int kind, C_MBL* mbl);
int mardok_extend_analysis(mardok_analysis* a, char* msg, int out_charset, const mardok_candidate* c,
                           const char* const* texts, int kind, C_MBL* mbl);
int mardok_append_morpheme(mardok_analysis* a, char* msg, char* text, int length, int fine_tag, int kind,
                           C_MBL* mbl);

// A token analysed by the lattice: the first token of a word makes its
// analyses, a later one extends them all by the chosen continuation.
int mardok_word_add_candidates(mardok_word* w, char* msg, int out_charset, mardok_candidate_list list, int kind,
                               C_MBL* mbl);
// A token that stands as one morpheme of a fixed fine tag.
int mardok_word_add_token(mardok_word* w, char* msg, char* text, int length, int fine_tag, int kind,
                          int32_t lattice_score, C_MBL* mbl);
int mardok_word_append_morpheme(mardok_word* w, char* msg, char* text, int length, int fine_tag, int kind,
                                C_MBL* mbl);
int mardok_word_extend(mardok_word* w, char* msg, int out_charset, const mardok_candidate* c,
                       const char* const* texts, int kind, C_MBL* mbl);
// The index of the reading that continues the word.
int mardok_choose_continuation(const mardok_word* w, mardok_candidate_list list);
// Keeps only the first analysis whose last morpheme has the output tag;
// 1 when none has (nothing changes), else 0.
int mardok_keep_analysis_ending(mardok_word* w, int out_tag);

#endif
