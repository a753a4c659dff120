// Reading the posts of one key of a text index (post type 0): rowids,
// location counts, markup classes and, on request, the locations into a
// C_LOCATION_BUFFER, from an inline post head, a single record or a chain.
// Posts are filtered on the way: deleted posts, rowids above the table's
// highest rowid, rowids in the caller's exclusion list, rowids outside the
// wanted range. The caller holds the posting lock shared.
#ifndef SRC_TS_TS_FPST_TEXT_H
#define SRC_TS_TS_FPST_TEXT_H

#include <stdint.h>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-locbuf.h"
#include "src-ts/ts-fpst-rowid.h"

// The reading context: the caller's arrays (counts, classes, handles and
// locbuf may be null) and what a read leaves in it.
struct T_POST_READ {
  const int32_t* excl;  // ascending rowids to leave out
  int nexcl;
  int excl_cursor;      // -1 before the first lookup
  int32_t* rowids;
  uint8_t* counts;
  uint8_t* classes;
  uint32_t* handles;    // locations wanted when given (with locbuf)
  C_LOCATION_BUFFER* locbuf;
  int capacity;
  int capacity_cut;     // the caller asked for fewer posts than the key has
  int32_t highest_rowid;  // negative: no limit
  int stored;
  int skipped;          // beyond the table or excluded
  int pages_read;
};

// Reads the key's posts whose rowids lie in [lowest, highest_wanted] into
// the context. post_count is the key's count: a read of the whole range that
// finds fewer than min(capacity, post_count) posts fails with
// "%s key %d post chain corrupted (%d+%d=%d, %d).". A page that cannot be
// read fails the read, bounded or not.
int fpst_read_chain_posts(const T_FPST_INDEX* ix, char* msg, int32_t key, T_POST_HEAD head, int32_t post_count,
                          int32_t lowest, int32_t highest_wanted, T_POST_READ* rd);
// Decodes one data area into the context: 0 at its end, 1 at a rowid above
// highest_wanted or when the capacity is reached, -1 on failure.
int fpst_read_data_area(char* msg, const uint8_t* area, int length, int32_t lowest, int32_t highest_wanted,
                        T_POST_READ* rd);

#endif
