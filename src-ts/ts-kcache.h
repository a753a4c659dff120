// The key cache of an index in bulk indexing: the keyword texts and key data
// of keys 0 .. m_n_key - 1 in working memory, so that the many key-data
// changes of a bulk run cost no page access. The key directory (ts-kdir.h)
// serves every key number below m_n_key from here and writes the cache back
// at the end of the run.
//
// Key data sits in major arrays of 1024 entries reached through a table of
// pointers (key number / 1024, key number mod 1024); keywords are packed into
// 4 MB pools. Nothing is freed per key, only whole pools at the end.
//
// When working memory runs out the cache logs a warning, lowers its limit to
// what it holds and reports itself full; new keys then go to disk. That is
// not an error of the run.
//
// No lock of its own: users hold the index's locks. Each hash bucket has a
// shared/exclusive lock that is never waited for.
#ifndef SRC_TS_TS_KCACHE_H
#define SRC_TS_TS_KCACHE_H

#include <stdint.h>
#include <stdio.h>

#include "src-ts/ts-lock.h"
#include "sys/sy-buf-grow.h"
#include "sys/sy-buf-mbl.h"

struct C_PAGE_HEAP;

#define CKEY_MAJOR_KEYS 1024
#define CKEY_ARRAY_STEP 16        // major arrays taken at a time
#define CKEY_SIZING_ENTRY 24      // bytes per key the sizing assumes
#define CKEY_TABLE_POOL (256 * 1024)
#define CKEY_ARRAYS_PER_BLOCK 64
#define CKEY_KEYWORD_POOL (4 * 1024 * 1024)
#define CKEY_HASH_BUCKETS 65536

// In memory only. The sizing rule counts 24 bytes per entry; with 64-bit
// pointers an entry takes 32 and the major-array blocks are sized from the
// real entry, so the budget stays honest for the arrays themselves.
struct T_KEY_ENTRY {
  char* keyword;         // NUL-terminated, in the keyword pool
  int32_t post_head[2];  // as the key directory keeps it
  int32_t post_count;
  int32_t occurrences;
  int32_t last_rowid;    // -1 once written back
};

struct T_KEY_HASH_BUCKET {
  const char** keywords;  // sorted byte-wise
  int32_t* key_nos;       // parallel to keywords
  int32_t count;
  int32_t capacity;
  C_WAIT_LOCK lock;       // never waited for
};

struct C_KEY_HASH {
  T_KEY_HASH_BUCKET buckets[CKEY_HASH_BUCKETS];
  int32_t enabled;        // 1 = in use
  C_PAGE_HEAP* heap;      // where bucket arrays come from; null: the C run time
};

struct C_KEY_CACHE {
  int32_t m_n_key;
  int32_t m_b_data_modified;
  int32_t m_max_n_key;
  int32_t m_key_count_limit;
  C_GROW_BUFFER m_major_table;  // pointers to major arrays
  C_MBL m_table_pool;
  C_MBL m_major_pool;
  C_MBL m_keyword_pool;
  C_KEY_HASH m_hash;
  // Keys 0 .. m_n_on_disk - 1 came from the key directory with their texts
  // already stored there; set by the key directory's load.
  int32_t m_n_on_disk;
};

// The sizing rule: keys = memory / (mean + 24); major arrays = keys / 1024
// rounded up to a multiple of 16; capacity = arrays x 1024.
void ckey_capacity_for(int64_t memory, int32_t mean_len, int32_t* capacity, int32_t* arrays);

// Zeroes the object, sets up the hash and the three pools and the limit.
// Takes no major array yet. 0, or -1 with "insufficient working memory
// (C120|C121|C122)."; the owner finalises either way.
int ckey_cache_init(char* msg, C_KEY_CACHE* c, int64_t memory, int32_t mean_len, C_PAGE_HEAP* heap);
// Room for n keys: 0, or -1 with a warning logged and the limit lowered to
// what the cache holds.
int ckey_cache_reserve(C_KEY_CACHE* c, int32_t n);
// Appends a key; -1 when the cache cannot take it (warning logged, cache
// full from then on).
int ckey_add_key(char* msg, C_KEY_CACHE* c, const char* keyword, int32_t len, const int32_t head[2],
                 int32_t post_count, int32_t occurrences, int32_t last_rowid, int32_t* key_no);

// The entry of key k, or null with "key out of range (%d/%d)" or "null key
// (%d/%d)".
T_KEY_ENTRY* ckey_entry(char* msg, C_KEY_CACHE* c, int32_t k);

// Setters: mark the cache modified. 0 or -1.
int ckey_set_entry(char* msg, C_KEY_CACHE* c, int32_t k, const int32_t head[2], int32_t post_count,
                   int32_t occurrences, int32_t last_rowid);
int ckey_set_post_head(char* msg, C_KEY_CACHE* c, int32_t k, const int32_t head[2]);
int ckey_set_head_counts(char* msg, C_KEY_CACHE* c, int32_t k, const int32_t head[2],
                         int32_t post_count, int32_t occurrences);
int ckey_set_head_last(char* msg, C_KEY_CACHE* c, int32_t k, const int32_t head[2],
                       int32_t last_rowid);
// Adds to each counter; a zero addend leaves its counter untouched.
int ckey_add_counts(char* msg, C_KEY_CACHE* c, int32_t k, int32_t add_posts, int32_t add_occ);
int ckey_set_last_rowid(char* msg, C_KEY_CACHE* c, int32_t k, int32_t last_rowid);
// Sets the last rowid without marking the cache modified.
int ckey_put_last_rowid(char* msg, C_KEY_CACHE* c, int32_t k, int32_t last_rowid);

// Getters. 0 or -1.
int ckey_get_entry(char* msg, C_KEY_CACHE* c, int32_t k, const char** keyword, int32_t head[2],
                   int32_t* post_count, int32_t* occurrences, int32_t* last_rowid);
int ckey_get_head_counts(char* msg, C_KEY_CACHE* c, int32_t k, int32_t head[2], int32_t* post_count,
                         int32_t* occurrences);
int ckey_get_post_head(char* msg, C_KEY_CACHE* c, int32_t k, int32_t head[2]);
int ckey_get_counts(char* msg, C_KEY_CACHE* c, int32_t k, int32_t* post_count, int32_t* occurrences);
int ckey_get_counts_last(char* msg, C_KEY_CACHE* c, int32_t k, int32_t* post_count,
                         int32_t* occurrences, int32_t* last_rowid);
int ckey_get_last_rowid(char* msg, C_KEY_CACHE* c, int32_t k, int32_t* last_rowid);
int ckey_get_keyword(char* msg, C_KEY_CACHE* c, int32_t k, const char** keyword);

// Empties the cache; allocations stay.
void ckey_cache_clear(C_KEY_CACHE* c);
// Frees the hash's arrays and the three pools.
void ckey_cache_finalize(C_KEY_CACHE* c);
void ckey_cache_dump(const C_KEY_CACHE* c, FILE* stream);

// What the key directory asks.
static inline int ckey_holds(const C_KEY_CACHE* c, int32_t k) { return k >= 0 && k < c->m_n_key; }
static inline int ckey_is_full(const C_KEY_CACHE* c) { return c->m_n_key >= c->m_key_count_limit; }

// The keyword hash. Bucket = first two bytes, most significant first.
void ckey_hash_init(C_KEY_HASH* h, C_PAGE_HEAP* heap);
void ckey_hash_free(C_KEY_HASH* h);
int ckey_hash_bucket_of(const char* keyword);
// 0 found, 1 absent (also when a writer holds the bucket).
int ckey_hash_find(C_KEY_HASH* h, const char* keyword, int32_t* key_no);
// 0 added or present; 1 when memory or the bucket lock cannot be had.
int ckey_hash_add(C_KEY_HASH* h, const char* keyword, int32_t key_no);
// The bucket part of an add: a shared look first, a doubled pair of arrays
// made outside the lock when the bucket is full, then the exclusive insert.
// 0 added or present; 1 when memory or the lock cannot be had (nothing
// taken is kept).
int ckey_hash_insert(C_KEY_HASH* h, T_KEY_HASH_BUCKET* b, const char* keyword, int32_t key_no);

#endif
