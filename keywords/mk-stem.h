// The English stemmer: Porter's algorithm as its reference form has it (the
// bli and logi rules of step 2), with step 1a also taking a final "ses"
// off whole. It works on bytes and knows only a-z: upper-case letters are
// consonants that match no suffix. Texts of 3 bytes or less, "this" and
// "they" stay as they are.
#ifndef KEYWORDS_MK_STEM_H
#define KEYWORDS_MK_STEM_H

// Stems a NUL-terminated text in place.
void mardok_stem_term(char* text);
// The algorithm over b[first..last]; answers the new last index.
int mardok_stem_english(char* b, int first, int last);

#endif
