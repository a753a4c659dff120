// The tag sets; see mk-tags.h.
#include "keywords/mk-tags.h"

#include <string.h>

// Holds the constant tag names and the fine-to-output map, all indexed by tag number, so their
// order must follow the enums in mk-tags.h; mardok_tag_table_init only points a data object's
// table at them.
static const char* const fine_names[MARDOK_FINE_TAGS] = {
    "/WB", "/NN", "/NC", "/NM", "/NP", "/NX", "/NW", "/NT", "/NU", "/ND", "/NR", "/NK", "/VV", "/VX", "/AJ",
    "/AX", "/AD", "/AC", "/AE", "/DT", "/DU", "/DN", "/IJ", "/PP", "/PN", "/CP", "/EF", "/EC", "/ER", "/EN",
    "/EP", "/ET", "/SF", "/PF", "/SV", "/SJ", "/SN", "/ST", "/SU", "/SY", "/UK", "/UC", "/XX", "/WE"};

static const char* const output_names[MARDOK_OUTPUT_TAGS] = {
    "/NN", "/NP", "/NX", "/NU", "/VV", "/VX", "/AJ", "/AX", "/AD", "/DT", "/DN", "/IJ",
    "/JO", "/CP", "/EM", "/EP", "/PF", "/SF", "/SV", "/SJ", "/SN", "/SY", "/ZZ", "/ZZ"};

// Several fine tags share an output tag: 23 "/PP" and 24 "/PN" both give 12, "/JO".
const uint8_t mardok_fine_to_output[MARDOK_FINE_TAGS] = {
    22, 0,  0,  0,  1,  2,  2,  2,  3,  3,  0,  0,  4,  5,  6,  7,  8,  8,  8,  9,  10, 9,
    11, 12, 12, 13, 14, 14, 14, 14, 15, 14, 17, 16, 18, 19, 20, 17, 17, 21, 22, 0,  0,  0};

void mardok_tag_table_init(mardok_tag_table* t) {
  t->fine_names = fine_names;
  t->output_names = output_names;
  t->fine_to_output = mardok_fine_to_output;
  t->active_map = mardok_fine_to_output;
  t->active_names = output_names;
}

int mardok_find_tag(const char* name) {
  // Starts at 1 and ends at 41, so "WB", "XX" and "WE" are not found.
  for (int i = 1; i <= MARDOK_TAG_UC; i++)
    if (strcmp(fine_names[i] + 1, name) == 0) return i;
  return -1;
}

const char* mardok_fine_tag_name(int fine) {
  if (fine < 0 || fine >= MARDOK_FINE_TAGS) return "";
  return fine_names[fine];
}
