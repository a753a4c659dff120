// Location matching of word lists: how close two words of one record stand.
//
// A location is a 16-bit word number in a field's text, and a record's
// locations for one word are ascending. In a line-structured text field a
// location has two levels: bits 5 to 15 the line, bits 0 to 4 the word's
// place in the line; two words match only within one line there.
//
// The matchers answer, for every location of the right word, whether some
// location of the left word lies within the distance of it (WITHIN: the
// left one at most n before it or at the same place; NEAR: at most n away
// on either side). They keep exactly the right locations that match, in
// order, rewritten over the right list: after a chain a ~1 b ~1 c the list
// of c holds the ends of every matching sequence, also where a word stands
// twice close together. A distance of 99 or more is unlimited (within the
// line of a two-level field). Each is one pass over both lists.
#ifndef SRC_TS2_FD_OR_LOC_H
#define SRC_TS2_FD_OR_LOC_H

#include <stdint.h>

// The rank bonus of two words by their nearest locations: 0x1000000 at one
// place, 0x100000 adjacent, 0x10000 one word between, 0x1000 when the right
// word follows within 6 or either lies within 4, else 0. Raw values are
// compared, in line-structured fields too.
int loc_proximity_bonus(const uint16_t* left, int32_t left_count, const uint16_t* right,
                        int32_t right_count);

// 1 when some right location was kept, else 0; *kept gets how many were.
int loc_match_within(const uint16_t* left, int32_t left_count, uint16_t* right, int32_t right_count,
                     int32_t distance, int two_level, int32_t* kept);
int loc_match_near(const uint16_t* left, int32_t left_count, uint16_t* right, int32_t right_count,
                   int32_t distance, int two_level, int32_t* kept);

#endif
