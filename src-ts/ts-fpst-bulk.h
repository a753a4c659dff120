// Bulk indexing mode of an index: keys are looked up and created in a key
// cache instead of the B-tree, posts are gathered per key in a posting
// cache and written into the posting lists in long runs, and the storage
// file's free-size list is served from its in-memory accelerator.
//
// Both caches share one budget: WORKING_MEMORY_USAGE_IN_BULK_INDEXING
// percent of the working memory's free kilobytes, split so that the keys
// the key cache can hold about equal the keys the posting cache can serve.
//
// States: normal (the descriptor holds no cache) and bulk (both caches
// held, the key cache attached to the index's B-tree). The posting cache is
// written back before the key cache, so the heads and counters its
// write-backs set land in the key cache and reach the key directory with
// the key cache's flush.
#ifndef SRC_TS_TS_FPST_BULK_H
#define SRC_TS_TS_FPST_BULK_H

#include <stdint.h>

// The budget of both caches: percent of the free kilobytes, truncated.
int64_t fpst_bulk_budget_kb(int32_t free_kb, int percent);
// Splits budget_kb between the caches by bisection on the key cache's share
// (a UNIQUE-typed index gives the key cache all of it).
void fpst_bulk_split(int64_t budget_kb, int32_t mean_len, int unique, int64_t* key_kb, int64_t* post_kb);
// The mean keyword length the key cache is sized for: 10 for text indexes
// (post type 0, or a rowid list of a TEXT LIST field), the table layer's
// figure plus 1 for UNIQUE-typed ones, the figure itself otherwise.
int32_t fpst_bulk_mean_length(int post_type, uint64_t type_flags, int32_t given);

#endif
