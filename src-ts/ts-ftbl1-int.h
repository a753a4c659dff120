// Inside the meta value arrays: making, publishing and freeing generations
// (ts-ftbl1.h states their invariants). The publishing calls run under the
// array's mutex.
#ifndef SRC_TS_TS_FTBL1_INT_H
#define SRC_TS_TS_FTBL1_INT_H

#include <stdint.h>

#include "src-ts/ts-ftbl1.h"

// A zeroed generation of capacity values; with_texts gives it a text pool
// of meta_text_blocks() blocks. Null with "cannot allocate %d byte (C301)."
// ((C3001) for texts) or "insufficient working memory (C2763).".
T_META_VALUES* meta_values_new(char* msg, int32_t capacity, int32_t width, int with_texts);
void meta_values_free(T_META_VALUES* g);
// Blocks of a STRING array's text pool: the kernel heap's free kilobytes /
// META_TEXT_BLOCK + 1, fixed when the pool is made.
int meta_text_blocks(void);
// Makes g the array's values (null: not loaded) and retires the old ones.
void meta_publish_locked(C_META_ARRAY* a, T_META_VALUES* g);
// A copy of a text in g's pool with its NUL; null when the pool is full or
// the text is longer than a block.
const char* meta_pool_text(T_META_VALUES* g, const char* text, int length);
const char** meta_text_slots(const T_META_VALUES* g);
// Fills the text slots of g (n rowids) with a field's values read from the
// records: a live or trashed record's text, the empty text for a rowid
// without one or with a record deleted for good.
int meta_strings_from_records(int session, C_STORAGE_FILE* table, int field_no, T_META_VALUES* g, int32_t n);

#endif
