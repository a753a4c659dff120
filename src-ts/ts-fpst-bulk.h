// Bulk indexing mode of an index: keys are looked up and created in a key
// cache instead of the B-tree, posts are gathered per key in a posting
// cache and written into the posting lists in long runs, and the storage
// file's free-size list is served from its in-memory accelerator.
//
// Both caches share one budget: WORKING_MEMORY_USAGE_IN_BULK_INDEXING
// percent of the working memory's free kilobytes, split so that the keys
// the key cache can hold about equal the keys the posting cache can serve.
// The budget bounds them; their memory is taken (and cleared) as the run
// fills them, so a small run costs what it holds, not the budget.
//
// States: normal (the descriptor holds no cache) and bulk (both caches
// held, the key cache attached to the index's B-tree). The posting cache is
// written back before the key cache, so the heads and counters its
// write-backs set land in the key cache and reach the key directory with
// the key cache's flush.
#ifndef SRC_TS_TS_FPST_BULK_H
#define SRC_TS_TS_FPST_BULK_H

#include <stdint.h>

#include "src-ts/ts-fpst-pcache.h"
#include "src-ts/ts-fpst-post.h"
#include "src-ts/ts-fpst-store.h"

struct C_POST_DESC;
struct C_PAGE_HEAP;
struct C_KEY_CACHE;

// The default working-memory limit (MAX_WORKING_MEMORY_SIZE's default), in
// kilobytes.
#define FPST_BULK_DEFAULT_WORKING_KB 131072

// The free working memory bulk mode sizes its caches from, in kilobytes: a
// heap's free kilobytes; for a heap without blocks (pass-through) the
// default working-memory limit, or the system's available memory when that
// is less; 0 for no heap (the C run time, where no posting cache can live).
int32_t fpst_bulk_free_kb(const C_PAGE_HEAP* heap);
// The pass-through rule alone, given the system's available kilobytes
// (negative when unknown).
int32_t fpst_bulk_unbounded_kb(int64_t available_kb);
// The budget of both caches: percent of the free kilobytes, truncated.
int64_t fpst_bulk_budget_kb(int32_t free_kb, int percent);
// Splits budget_kb between the caches by bisection on the key cache's share
// (a UNIQUE-typed index gives the key cache all of it).
void fpst_bulk_split(int64_t budget_kb, int32_t mean_len, int unique, int64_t* key_kb, int64_t* post_kb);
// The mean keyword length the key cache is sized for: 10 for text indexes
// (post type 0, or a rowid list of a TEXT LIST field), the table layer's
// figure plus 1 for UNIQUE-typed ones, the figure itself otherwise.
int32_t fpst_bulk_mean_length(int post_type, uint64_t type_flags, int32_t given);

// The key cache plumbing of the index's B-tree. Attaching makes the key
// directory serve cached key numbers from the cache and switches its
// keyword hash off ("%s: index has no key directory." without a B-tree);
// the load adds every key of the directory to the attached cache; the
// flush writes the descriptor's attached cache back into the B-tree and
// key directory (nothing when none is attached); the detach does not
// flush.
int fpst_attach_key_cache(C_POST_DESC* d, int session, C_KEY_CACHE* cache);
int fpst_load_key_cache(C_POST_DESC* d, int session);
int fpst_flush_key_cache(C_POST_DESC* d, int session);
void fpst_detach_key_cache(C_POST_DESC* d);

// The working memory bulk mode takes: the kernel's, else the storage file's
// heap (null: the C run time, which leaves both caches without a budget).
C_PAGE_HEAP* fpst_bulk_heap(C_POST_DESC* d);

// Allocates and sizes the two caches ("cannot allocate %d byte (C9288)."
// for the key cache object, "(C9289)." for the posting cache object),
// attaches the key cache to the index's B-tree and loads every key into
// it. Caches already made stay with the descriptor on failure, for the end
// to free. The _in form takes its memory and budget from the given heap.
int fpst_bulk_alloc_caches(C_POST_DESC* d, int session, int32_t mean_len);
int fpst_bulk_alloc_caches_in(C_POST_DESC* d, int session, int32_t mean_len, C_PAGE_HEAP* heap);
// Writes the posting cache back through sink (posts into their lists),
// then the key cache into the key directory, detaches it and writes the
// free-size accelerator back. When a step fails all steps run once more
// and the first failure is returned; a cache whose write-back failed stays
// with the descriptor with everything it holds.
int fpst_bulk_free_caches(C_POST_DESC* d, int session, const T_CPOST_SINK* sink);

// Enters bulk mode: the caches and the storage file's free-size
// accelerator. A failed begin leaves the index in normal mode (sink writes
// back whatever a half-made cache took, which is nothing).
int fpst_begin_bulk(C_POST_DESC* d, int session, int32_t mean_len, const T_CPOST_SINK* sink);
int fpst_begin_bulk_in(C_POST_DESC* d, int session, int32_t mean_len, C_PAGE_HEAP* heap,
                       const T_CPOST_SINK* sink);
// Leaves bulk mode, writing everything gathered.
int fpst_end_bulk(C_POST_DESC* d, int session, const T_CPOST_SINK* sink);

// The lighter update mode: only the free-size accelerator; both give the
// index's key count.
int fpst_begin_update(C_POST_DESC* d, int session, int32_t* key_count);
int fpst_end_update(C_POST_DESC* d, int session, int32_t* key_count);

// Write-back into rowid lists (post types 1 and 2): a bucket's 4-byte posts
// are merged into the key's list under the posting lock, counters raised.
struct T_FPST_ROWID_SINK {
  C_POST_DESC* d;
  int session;
  T_CPOST_SINK sink;
};
void fpst_rowid_sink_init(T_FPST_ROWID_SINK* s, C_POST_DESC* d, int session);
// Offers one rowid of a key of a rowid-list index in bulk mode: 0 held, 1
// when the cache does not take it (no cache, key not covered, no room),
// negative when a write-back failed.
int fpst_bulk_offer_rowid(C_POST_DESC* d, int session, const T_CPOST_SINK* sink, int32_t key, int32_t rowid);

// A text-post writer over an open text index (post type 0) through its
// descriptor: its key directory, its index and posting locks, and, in bulk
// mode, its posting cache, which writes buckets back through the same
// writer. Lives where it was opened (the writer points into it) and must
// not be copied.
struct T_FPST_TEXT_WRITER {
  C_POST_DESC* d;
  int session;
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  T_FPST_WRITER w;
  T_CPOST_SINK sink;  // the posting cache's write-back
};
// Binds the writer (configuration values MAX_POST_SIZE,
// POST_RESERVATION_FACTOR, EXCLUSIVE_KEYWORD_LOOKUP). Offers go to the
// descriptor's posting cache whenever it has one.
int fpst_text_writer_open(T_FPST_TEXT_WRITER* tw, C_POST_DESC* d, int session);
void fpst_text_writer_close(T_FPST_TEXT_WRITER* tw);

#endif
