// Search methods and options of a full-text condition «idx op val [method]
// [option...]»: the method numbers (they cross the exported search calls as
// plain integers), their keywords, the option words and bits, and the rules
// that settle a condition's method.
//
// Method words are matched without regard to case. qxeva_method_number
// also takes abbreviations: the first keyword of the lookup order below
// that begins with the word wins, so ALLIN is ALLIN5 and NAT is NATURAL,
// and a whole keyword always gives its own number:
//   NATURAL BOOLEAN EXACT ANYWORD SOMEWORD ALLWORD ALLWORDSYN ALLORDER
//   ALLIN5 ALLIN10 ALLIN25 ALLORDERIN5 ALLORDERIN10 ALLORDERIN25
//   ALLADJACENT ALLORDERADJACENT SELECT SIMILAR ALLWORDTHRUINDEX
//   ALLWORDTHRUINDEXSYN SOMEWORDTHRUINDEX NATURALTHRUINDEX ALLWORDNORANK
//   ANYWORDNORANK SUBKEYMATCH SUPERKEYMATCH PROXKEYMATCH BIPARTKEYMATCH
//   TRIPARTKEYMATCH QUADRAPARTKEYMATCH NATURAL1 NATURAL2 NATURAL3
//   NATURAL21 NATURAL32 NATURAL321
// Numbers 28 and 29 name no method. The tables are constant; nothing here
// keeps state.
#ifndef SRC_TS2_TS2_PARS_METHOD_H
#define SRC_TS2_TS2_PARS_METHOD_H

#include <stdint.h>

enum {
  SM_NATURAL = 0,
  SM_ANYWORD = 1,
  SM_SOMEWORD = 2,
  SM_ALLWORD = 3,
  SM_ALLORDER = 4,
  SM_ALLIN25 = 5,
  SM_ALLORDERIN25 = 6,
  SM_ALLADJACENT = 7,
  SM_ALLORDERADJACENT = 8,
  SM_BOOLEAN = 9,
  SM_SELECT = 10,
  SM_SIMILAR = 11,
  SM_ALLWORDTHRUINDEX = 12,
  SM_SOMEWORDTHRUINDEX = 13,
  SM_NATURALTHRUINDEX = 14,
  SM_ALLWORDNORANK = 15,
  SM_ANYWORDNORANK = 16,
  SM_ALLIN5 = 17,
  SM_ALLORDERIN5 = 18,
  SM_EXACT = 19,
  SM_SUBKEYMATCH = 20,
  SM_SUPERKEYMATCH = 21,
  SM_PROXKEYMATCH = 22,
  SM_BIPARTKEYMATCH = 23,
  SM_TRIPARTKEYMATCH = 24,
  SM_QUADRAPARTKEYMATCH = 25,
  SM_ALLIN10 = 26,
  SM_ALLORDERIN10 = 27,
  SM_NATURAL1 = 30,
  SM_NATURAL2 = 31,
  SM_NATURAL3 = 32,
  SM_NATURAL21 = 33,
  SM_NATURAL32 = 34,
  SM_NATURAL321 = 35,
  SM_ALLWORDSYN = 36,
  SM_ALLWORDTHRUINDEXSYN = 37,
};
#define SM_METHOD_COUNT 36

// Option bits of a condition's option word.
#define SO_SYNONYM 0x01u
#define SO_SOMEWORD 0x02u  // set by the method SOMEWORD, never by a word
#define SO_HEXA 0x04u
#define SO_CL1 0x10u
#define SO_CL2 0x20u
#define SO_CL3 0x40u
#define SO_CL4 0x80u
#define SO_CL5 0x100u

// The method number of a method word of length bytes (not NUL-terminated
// necessarily): the first keyword of the lookup order that begins with
// it, in any case; -1 when none does or the word is empty.
int qxeva_method_number(const char* word, int length);
// 1 when the word is a whole method keyword (any case), else 0.
int qscan_is_method_word(const char* word);
// 1 when the word is SYNONYM, HEXA or CL1 .. CL5 (any case), else 0.
int qscan_is_option_word(const char* word);
// The bit of an option word (any case), 0 for any other word.
uint32_t qscan_option_bit(const char* word);
// The keyword of a method number, null for a number that names none.
const char* srch_method_keyword(int method);

// Settles a condition's method once its method word is read: a condition
// whose operator is not "=" becomes SELECT; one on a field that is neither
// TEXT, IMAGE nor AUDIO (field_flags, ts-ftbl0-types.h) becomes SELECT
// unless its method is EXACT, SIMILAR or PROXKEYMATCH. *like becomes 1 when
// a SELECT condition written with "=" is to compare with "like", else 0.
// The option bit SO_SOMEWORD is set for SOMEWORD and cleared for every
// other method. The settled method.
int srch_settle_method(int method, int operator_is_eq, uint32_t field_flags, uint32_t* options, int* like);

#endif
