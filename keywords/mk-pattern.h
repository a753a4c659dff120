// The pattern engine: the morphemes of one analysis read as a row of short
// codes (1-44, from class, length and fine tag), and known rows of up to
// four morphemes routed to the actions that fill the term buffer: noun
// compounds under the compound level, verb forms, numbers, alphabetic
// words, prefixes and determiners, with a fallback table for the rest.
//
// A pattern number packs the codes 6 bits each, part 0 highest; it is never
// 0 and below 2^24, and the pattern one part shorter is pat_no / 64. At
// every morpheme the longest pattern is tried first.
//
// In a query call the pass runs with the indexing bit set and the query
// compound level in force, so the actions have one behaviour; it puts both
// back before it returns, and then drops the terms that others cover.
// Nothing here allocates or fails; a full term buffer only stops adding.
#ifndef KEYWORDS_MK_PATTERN_H
#define KEYWORDS_MK_PATTERN_H

#include <stdint.h>

struct mardok_morpheme;
struct mardok_recognizer;

// 0 when at least one pattern was handled in the analysis, else 1.
int mardok_pattern_pass(mardok_recognizer* r);
// The code of one morpheme, 0 for none.
int mardok_pattern_code(int cls, int length, int fine_tag, uint32_t mode_flags, uint32_t option_flags);
// The pattern number of up to four morphemes from start (end exclusive),
// or 0 when morpheme start has no code; the part count is always written,
// the first code only with a pattern.
int32_t mardok_pattern_number(const mardok_morpheme* m, const int32_t* cls, const int32_t* len, int end, int start,
                              uint32_t mode_flags, uint32_t option_flags, int* first_code, int* parts);
// 0 handled, 1 not; advance set to how far the pass moves on.
int mardok_dispatch_pattern(mardok_recognizer* r, int32_t pat_no, int type, int start, int length, int* advance);
void mardok_drop_covered_terms(mardok_recognizer* r);

// The actions, 0 handled, 1 when the pattern number is not theirs.
int mardok_compound_action(mardok_recognizer* r, int32_t pat_no, int start, int length);
int mardok_verb_action(mardok_recognizer* r, int32_t pat_no, int start);
// The number and alphabetic actions (codes 16-18, 20-22) set the advance to
// 1, or more when the pass is to step past part of the pattern.
int mardok_numeral_action(mardok_recognizer* r, int32_t pat_no, int start, int* advance);
int mardok_alpha_action(mardok_recognizer* r, int32_t pat_no, int start, int* advance);
// The prefix actions (code 24) for patterns of `length` parts, 2 to 4; the
// determiner action (codes 14, 15) for every length.
int mardok_prefix_action(mardok_recognizer* r, int32_t pat_no, int start, int length);
int mardok_determiner_action(mardok_recognizer* r, int32_t pat_no, int start);

// The code of part k of an n-part pattern number.
static inline int mardok_pattern_part(int32_t pat_no, int n, int k) { return (pat_no >> (6 * (n - 1 - k))) & 63; }

#endif
