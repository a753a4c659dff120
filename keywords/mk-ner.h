// The named-entity hook: with the NER option on, each text run is also
// handed to the named-entity module's entry (registered by the kernel), and
// each entity it reports becomes one more found-term record of term type 0
// and kind 5, at the run's first word number plus the entity's word index.
//
// What the module hands back is checked before it is used: the count must
// not be negative, the three arrays must lie inside the result buffer the
// module was given (where its results are to be), every entity text must end
// inside that buffer and every entity's place (its
// offset plus the run's last word offset, the place of the record) must lie
// inside the input; an entity that fails a check is skipped.
#ifndef KEYWORDS_MK_NER_H
#define KEYWORDS_MK_NER_H

#include <stdint.h>

#include "keywords/mk-word.h"

struct mardok_recognizer;

// The entry as the module defines it.
typedef int (*mardok_ner_extract_fn)(char* msg, const char* text, int length, const char* in_charset,
                                     mardok_sentence* words, const char* out_charset, int reserved, char* buffer,
                                     int buffer_size, char*** texts, uint16_t** word_indexes, int32_t** offsets,
                                     int32_t* count);

const char* mardok_charset_name(int code);
// The registered entry's result; -3 with "NER utility function not
// registered." without one.
int mardok_call_ner(char* msg, const char* text, int length, const char* in_charset, mardok_sentence* words,
                    const char* out_charset, int reserved, char* buffer, int buffer_size, char*** texts,
                    uint16_t** word_indexes, int32_t** offsets, int32_t* count);
// The pass over one run. 0, or a negative code.
int mardok_run_ner(mardok_recognizer* r, char* msg, uint32_t* const* tokens, int32_t n, const int32_t* offsets,
                   mardok_sentence* words, int32_t first_word, const char* text, int64_t length, int in_charset,
                   int out_charset);

#endif
