// C_POST_CACHE: the posting cache of an index in bulk indexing. It gathers
// each key's posts in working memory, in a bucket that grows through nine
// size levels as the posts accumulate, and hands a key's gathered posts to
// its posting list in one append when the bucket must give way, when it is
// evicted for age, or when the run ends.
//
// Posts held here belong to no posting list yet: readers do not see them and
// the key's counters are raised only when the posts are written back.
//
// Invariants: a key's slot names exactly one bucket while the key holds
// cached posts and none otherwise; a bucket is either on its level's free
// list (key -1) or owned by exactly one key. A bucket's data are the key's
// posts in arrival order, exactly as the insert path built them (4-byte
// rowid posts for rowid lists, T_POST_ENTRYs for text indexes).
//
// Bucket (in memory only): 16-byte header, then the level's data bytes.
//
//   0   uint32  stamp   clock value at the bucket's last post
//   4   int32   key     owning key number, -1 when free
//   8   int32   number  its index within its level
//   12  int16   used    bytes of post data held
//   14  int16   level
//   16  ...     data; in a free bucket its first 4 bytes name the next free
//               bucket of the level (-1 at the end)
//
// Locking: the cache lock (a mutex, since an offer may write buckets back
// to disk) serialises every offer; each level's free list and the key table
// have spin locks of their own for their short updates. Write-backs take the
// index's posting lock inside the cache lock, never the other way round.
// Flush, reset and finalisation take no cache lock: they run when no more
// posts are offered.
#ifndef SRC_TS_TS_FPST_PCACHE_H
#define SRC_TS_TS_FPST_PCACHE_H

#include <stdint.h>
#include <stdio.h>

#include <mutex>

#include "sys/sy-sarr.h"
#include "sys/sy-sync.h"

struct C_PAGE_HEAP;

#define CPOST_LEVELS 9
#define CPOST_HEADER 16
#define CPOST_SLOTS_PER_ARRAY 1024
#define CPOST_SCRATCH_SLOTS 16
// The largest bucket's data bytes.
#define CPOST_MAX_DATA 16336

// Data bytes of a bucket of each level.
extern const int32_t cpost_level_sizes[CPOST_LEVELS];

struct C_BUCKET_HEADER {
  uint32_t stamp;
  int32_t key;
  int32_t number;
  int16_t used;
  int16_t level;
};
static_assert(sizeof(C_BUCKET_HEADER) == CPOST_HEADER, "bucket data start 16 bytes in");

struct C_POST_KEY_TABLE {
  int32_t used;           // one more than the highest key number seen
  int32_t capacity;       // key slots: 1024 x slot arrays
  // Slot arrays of 1024 bucket pointers each, null until a key of the
  // array is first offered: a run takes and clears only the arrays of the
  // key numbers it meets.
  C_BUCKET_HEADER*** arrays;
  int32_t n_arrays;
  T_SPIN_LOCK lock;
};

struct C_CCB {
  T_SPIN_LOCK lock;       // the free list
  int32_t level;
  int32_t data_size;
  int32_t bucket_count;
  int32_t evict_target;
  int32_t evict_min;      // buckets an eviction pass frees at least
  uint32_t age_threshold; // clock ticks after which a bucket is old
  int32_t first_free;     // bucket number, -1 when none
  // Buckets 0 .. fresh - 1 were handed out since the last reset; the rest
  // were never touched (their memory is taken when the first is handed out).
  int32_t fresh;
  C_PAGE_HEAP* heap;
  C_SEG_ARRAY buckets;
  const uint32_t* clock;
  C_POST_KEY_TABLE* keys;
  // Status-report figures only.
  double posts_written;   // bytes of post data written back
  double buckets_written;
  double evictions;
  double page_accesses;
};

// The per-session scratch arrays a chain merge may borrow. The cache makes
// none, so every merge takes memory of its own.
struct C_POST_SCRATCH {
  int32_t* rowids;
  int32_t* locations;
  int32_t* lengths;
  int32_t capacity;
};

// Where buckets are written back: appends `length` bytes of a key's posts
// (in the bucket's form) at the end of the key's posting list, raising its
// counters. 0, or negative with the message in msg.
struct T_CPOST_SINK {
  void* ctx;
  int (*write_back)(void* ctx, char* msg, int32_t key, const uint8_t* data, int length);
};

struct C_POST_CACHE {
  int32_t n_levels;       // 9, or fewer when memory left a level empty
  uint32_t clock;         // posts offered since set-up or reset
  uint32_t clock2;        // reset with the clock
  C_PAGE_HEAP* heap;
  C_CCB levels[CPOST_LEVELS];
  C_POST_KEY_TABLE keys;
  std::mutex lock;
  C_POST_SCRATCH scratch[CPOST_SCRATCH_SLOTS];
  int32_t n_scratch;
  int32_t min_post_size;
  int32_t live;           // set-up done and not yet finalised
  // Buffer-cache page reads and writes at the last report sample.
  double sampled_io;
};

// The split of `memory` bytes between the key table and the buckets:
// bisection for four key slots per bucket. Any out pointer may be null.
// level_sizes gets the bucket memory of each level.
void cpost_sizing(int64_t memory, int32_t* key_slots, int64_t* key_table_bytes, int64_t* bucket_memory,
                  int64_t level_memory[CPOST_LEVELS]);
// The key slots alone, for balancing against the key cache.
void cpost_key_capacity(int64_t memory, int32_t* key_slots);

// Sets the cache up over `memory` bytes of the heap (which must be a real
// heap object; a pass-through one is fine). 0 memory, or a split without a
// key slot, leaves an empty cache that takes nothing, with result 0. Only a
// key table that cannot be had fails ("insufficient working memory %d
// (C230)."); a level without memory just ends the list of levels.
// Construct the object first (it holds a mutex); init zeroes the rest.
int cpost_cache_init(char* msg, C_POST_CACHE* c, int64_t memory, C_PAGE_HEAP* heap, int min_post_size);

// Whether offers of a key may be made at all.
static inline int cpost_covers(const C_POST_CACHE* c, int32_t key) {
  return key >= 0 && key < c->keys.capacity && c->n_levels > 0;
}

// Offers one post of a key. 0 held; 1 when the cache cannot take it (no
// level large enough, or no bucket to be had), nothing changed for the key
// and the caller appends directly; negative when a write-back failed (the
// bucket keeps its data, the post is not held).
int cpost_cache_add(C_POST_CACHE* c, char* msg, const T_CPOST_SINK* sink, int32_t key, const uint8_t* post,
                    int length);
// Writes back every bucket, largest level first; the first failure ends it.
int cpost_cache_flush(C_POST_CACHE* c, char* msg, const T_CPOST_SINK* sink);
// Empties every slot and bucket and sets the clock to 0.
void cpost_cache_reset(C_POST_CACHE* c);
// Frees everything; harmless twice.
void cpost_cache_finalize(C_POST_CACHE* c);

// Eviction of one level that has no free bucket: writes back the buckets
// untouched for the level's age threshold (halving it until enough are
// found), at least the eviction minimum. 0 or the write-back's failure.
int cpost_level_evict(C_POST_CACHE* c, char* msg, const T_CPOST_SINK* sink, int level);

// Hands one bucket's posts to the key's posting list through sink; used
// becomes 0. The bucket keeps its data when the write fails, so nothing
// gathered is lost to a failed write. 0 (also for a free or empty bucket)
// or the sink's failure.
int cpost_bucket_flush(C_POST_CACHE* c, char* msg, const T_CPOST_SINK* sink, C_BUCKET_HEADER* b);

// The bucket a key's slot names, or null.
C_BUCKET_HEADER* cpost_key_bucket(const C_POST_CACHE* c, int32_t key);

// The scratch slot of a session slot: always capacity 0 (none are made).
int32_t cpost_scratch_capacity(const C_POST_CACHE* c, int slot);
int cpost_scratch_arrays(C_POST_CACHE* c, int slot, int32_t** rowids, int32_t** locations, int32_t** lengths);

// The status report on out; show_levels adds the level table and the
// eviction counts. cpost_status_report2 first adds the buffer-cache page
// I/O since the last sample to `level`, then prints the write-back figures.
void cpost_status_report(const C_POST_CACHE* c, int show_levels, FILE* out);
void cpost_status_report2(C_POST_CACHE* c, int level, double page_io_now, FILE* out);
void cpost_level_dump(const C_POST_CACHE* c, int level, FILE* out);

#endif
