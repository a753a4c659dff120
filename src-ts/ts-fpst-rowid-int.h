// Pieces of the rowid-list code shared by its sources; not for other
// callers.
#ifndef SRC_TS_TS_FPST_ROWID_INT_H
#define SRC_TS_TS_FPST_ROWID_INT_H

#include <stdlib.h>

#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-msg.h"

namespace fpst_rowid {

// A growable rowid array of the C heap; failures are reported, never thrown.
struct RowidVec {
  int32_t* v = nullptr;
  int n = 0, cap = 0;
  RowidVec() = default;
  RowidVec(const RowidVec&) = delete;
  RowidVec& operator=(const RowidVec&) = delete;
  ~RowidVec() { free(v); }
  int reserve(char* msg, int want) {
    if (want <= cap) return 0;
    int c = cap ? cap : 64;
    while (c < want) c *= 2;
    int32_t* p = (int32_t*)realloc(v, (size_t)c * sizeof(int32_t));
    if (!p) return sy_msg(msg, "insufficient working memory %d,%d (C1812).", want, (int)sizeof(int32_t));
    v = p;
    cap = c;
    return 0;
  }
  int push(char* msg, int32_t r) {
    if (n == cap && reserve(msg, n + 1) < 0) return -1;
    v[n++] = r;
    return 0;
  }
};

// Writes a complete new list to fresh records, switches the key to it, then
// releases the old list.
int replace_list(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS kp, const int32_t* rowids, int n);
// Every live rowid of a key's list, in list order.
int read_all(const T_FPST_INDEX* ix, char* msg, int32_t key, const T_KEY_POSTS& kp, RowidVec* all);
// Sorted, each rowid once; rowids outside 0..2^30-1 are refused.
int sorted_unique(char* msg, const int32_t* rowids, int count, RowidVec* out);
// The whole list read, the new rowids added, and the list written anew.
int merge_path(const T_FPST_INDEX* ix, char* msg, int32_t key, const T_KEY_POSTS& kp, const RowidVec& add);

// Merges ascending rowids into the tail record of a chain: the tail's posts
// and the new ones are written after the last full page (new full pages and
// a new tail), the key is switched, and only then the old tail goes.
int merge_into_tail(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS kp, const T_CHAIN_FORM& form,
                    const RowidVec& add);
}  // namespace fpst_rowid

// The state of one list read: the range, the set's bound (highest_rowid,
// negative for none), the ascending exclusion list with its cursor, where
// the posts go (array, set or vector) and the running counts.
struct T_ROWID_READ {
  int32_t lowest, highest_wanted, highest_rowid;
  const int32_t* excl;
  int nexcl, excl_pos;
  int32_t* out;
  int cap;
  C_BIT_ARRAY* set;
  fpst_rowid::RowidVec* all;
  int stored, skipped;  // posts taken and posts left out
  int pages;            // records read
  int32_t post_count;   // the key's post count: no more posts are taken
};

#endif
