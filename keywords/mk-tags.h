// The tag sets: 44 fine part-of-speech tags (0-43, the analyser's) and 24
// output tags (0-23, what leaves an analysis), their names (stored with a
// leading slash, "/NN") and the fixed fine-to-output map.
//
// The tables are constant and the same for every data object; each data
// object holds a mardok_tag_table pointing at them, and code that has no
// data object at hand uses mardok_output_tag, which reads the constants.
#ifndef KEYWORDS_MK_TAGS_H
#define KEYWORDS_MK_TAGS_H

#include <stdint.h>

#define MARDOK_FINE_TAGS 44
#define MARDOK_OUTPUT_TAGS 24

enum {
  MARDOK_TAG_WB = 0, MARDOK_TAG_NN, MARDOK_TAG_NC, MARDOK_TAG_NM, MARDOK_TAG_NP, MARDOK_TAG_NX,
  MARDOK_TAG_NW, MARDOK_TAG_NT, MARDOK_TAG_NU, MARDOK_TAG_ND, MARDOK_TAG_NR, MARDOK_TAG_NK,
  MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_AD, MARDOK_TAG_AC,
  MARDOK_TAG_AE, MARDOK_TAG_DT, MARDOK_TAG_DU, MARDOK_TAG_DN, MARDOK_TAG_IJ, MARDOK_TAG_PP,
  MARDOK_TAG_PN, MARDOK_TAG_CP, MARDOK_TAG_EF, MARDOK_TAG_EC, MARDOK_TAG_ER, MARDOK_TAG_EN,
  MARDOK_TAG_EP, MARDOK_TAG_ET, MARDOK_TAG_SF, MARDOK_TAG_PF, MARDOK_TAG_SV, MARDOK_TAG_SJ,
  MARDOK_TAG_SN, MARDOK_TAG_ST, MARDOK_TAG_SU, MARDOK_TAG_SY, MARDOK_TAG_UK, MARDOK_TAG_UC,
  MARDOK_TAG_XX, MARDOK_TAG_WE,
};

// Output tags, in the order of their names.
enum {
  MARDOK_OUT_NN = 0, MARDOK_OUT_NP, MARDOK_OUT_NX, MARDOK_OUT_NU, MARDOK_OUT_VV, MARDOK_OUT_VX, MARDOK_OUT_AJ,
  MARDOK_OUT_AX, MARDOK_OUT_AD, MARDOK_OUT_DT, MARDOK_OUT_DN, MARDOK_OUT_IJ, MARDOK_OUT_JO, MARDOK_OUT_CP,
  MARDOK_OUT_EM, MARDOK_OUT_EP, MARDOK_OUT_PF, MARDOK_OUT_SF, MARDOK_OUT_SV, MARDOK_OUT_SJ, MARDOK_OUT_SN,
  MARDOK_OUT_SY, MARDOK_OUT_ZZ,
};

struct mardok_tag_table {
  const char* const* fine_names;    // 44, "/NN"
  const char* const* output_names;  // 24, "/JO"
  const uint8_t* fine_to_output;    // 44
  const uint8_t* active_map;
  const char* const* active_names;
};

void mardok_tag_table_init(mardok_tag_table* t);
// The fine tag 1-41 named exactly so (no slash, case-sensitive); -1 else.
int mardok_find_tag(const char* name);
// The fixed fine-to-output map (44 entries).
extern const uint8_t mardok_fine_to_output[MARDOK_FINE_TAGS];
// The output tag of a fine tag (0 for a number outside 0-43). Inline: the
// word builder asks it for every morpheme it sets.
inline int mardok_output_tag(int fine) {
  return (unsigned)fine < (unsigned)MARDOK_FINE_TAGS ? mardok_fine_to_output[fine] : 0;
}
// "/NN" for a fine tag, "" outside 0-43.
const char* mardok_fine_tag_name(int fine);

#endif
