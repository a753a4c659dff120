// The connection-class table: the rows that a candidate's left and right
// class bytes name. A row says what the neighbouring morpheme on that side
// must look like (tag, leading text, syllable flags of its edge syllable,
// length, partner class) and what the join costs; a B test says which
// morpheme the class absorbs. Row 0 is empty and means no class.
//
// Strings are code page 949 codes (up to 2 characters, 0-terminated). The
// table is constant; syllable flags come from the data object's syllable
// table, passed to every test, so two data objects never share one.
#ifndef KEYWORDS_MK_CLASS_H
#define KEYWORDS_MK_CLASS_H

#include <stdint.h>

#define MARDOK_CLASS_ROWS 81

struct mardok_class_row {
  const char* name;
  uint32_t a[3];
  int8_t tag_a;
  uint32_t b[3];
  int8_t b_whole;
  int8_t tag_b;
  uint8_t mask;
  int8_t length;
  int8_t partner;
  uint8_t cost;
  int8_t n_allowed;
  int8_t allowed[16];
};

// The syllable flags of a data object (section 6 of the system dictionary).
struct mardok_syllable_table {
  const uint8_t* flags;
  int32_t length;
};

const mardok_class_row* mardok_class_table(void);

// The flags of a code page 949 syllable: the table byte at c - 0x8100 for
// 0x8141 <= c <= 0xA0FE or 0xB0A1 <= c <= 0xC8FE; 0xFF for any other code
// and for an index past a short table (such a code passes every mask).
int mardok_syllable_class(const mardok_syllable_table* t, uint32_t code);

// 1 when row `cls` allows a morpheme (text of len codes, fine tag) whose
// partner class is `partner`; `syllable` is the code for the mask test,
// which only a morpheme without a partner class takes.
// Inline for the commonest case, a morpheme of no class row (every join
// asks it of both morphemes that meet); the row's tests are out of line.
int mardok_class_row_allows(const mardok_syllable_table* t, const uint32_t* text, int len, int tag, int partner,
                            int cls, uint32_t syllable);
static inline int mardok_class_allows(const mardok_syllable_table* t, const uint32_t* text, int len, int tag,
                                      int partner, int cls, uint32_t syllable) {
  const int8_t r = (int8_t)cls;
  if (r <= 0 || r >= MARDOK_CLASS_ROWS) return 1;
  return mardok_class_row_allows(t, text, len, tag, partner, cls, syllable);
}
// 0 when the row makes no B test, 3 when the morpheme (text of len codes)
// passes it, 4 when not.
int mardok_class_absorbs(const uint32_t* text, int len, int tag, int cls);

#endif
