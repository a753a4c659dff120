// The keyword records of a call as a file and as text, for the file-input
// facility and for inspection: the term stream, the keyword listing and the
// dump of the merge tree the records stand for.
//
// Term stream: for each record in list order its length (32-bit), the text
// bytes without NUL, the count (32-bit), then per occurrence the 16-bit
// position and the 32-bit offset; little-endian, no header, no padding.
// Written through an 8192-byte buffer that is written out before a write
// would pass it. The keyword listing and the tree dump are the texts below;
// none of these reads the records past their counts.
#ifndef KEYWORDS_MK_STREAM_H
#define KEYWORDS_MK_STREAM_H

#include <stdint.h>
#include <stdio.h>

#include "keywords/mardok.h"

// Merged records (positions and offsets pointing to their arrays) into a
// new file at path ("wb"). 0; -5 with a message when the file cannot be
// made or written.
int mardok_write_term_stream(char* msg, const char* path, const _term_data* records, int32_t count);

// "--------- Total %d unique entries ---------\n" on standard output, then
// per record on out "[%s (%d) %d{(%d %d ),...}]\n" (text, length, count;
// each occurrence's position and offset), then "\n".
void mardok_list_keywords(FILE* out, const _term_data* records, int32_t count);

// The binary search tree that merging found-term records in their order
// builds (texts as unsigned bytes, a prefix below the longer text, an
// empty text counted into the root), pre-order from its root of the empty
// text: "%03d %s\n" with the depth and the text, then "R " and the subtree
// of smaller texts one level deeper, then "L " and that of larger ones. The
// merge itself sorts (mk-merge.h); its records are this tree's in order.
// 0, or -8.
int mardok_dump_merge_tree(FILE* out, const _term_data* found, int32_t count);

#endif
