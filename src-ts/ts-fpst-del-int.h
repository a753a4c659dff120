// Pieces the delete sources share; not for other callers.
#ifndef SRC_TS_TS_FPST_DEL_INT_H
#define SRC_TS_TS_FPST_DEL_INT_H

#include <stdint.h>

#include "src-ts/ts-fpst-post.h"

// The list ascending, each rowid once, in working memory of the writer's
// for the caller to free (fpst_work_free); *m gets the length.
int fpst_del_sorted_copy(const T_FPST_WRITER* w, char* msg, const int32_t* rowids, int n, int32_t** out, int* m);

// Clears the head and both counters of a key whose last live post was just
// marked, and gives its old records back; a key without live posts would
// otherwise hold its pages for good.
int fpst_del_release_emptied(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS* kp);

#endif
