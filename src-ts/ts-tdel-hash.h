// The delete key hash of one field pass: key number to the rowids whose
// posts under that key are to go, gathered for a whole batch of records so
// that each key's posts are rewritten once.
//
// Layout: 4096 bucket chains (a key's bucket is its number AND 4095); an
// entry holds its first rowid itself and the rest in blocks of 32, the
// first block taken for the second rowid. Entries and blocks come from one
// memory block list of equal buffers, so a reset gives everything back at
// once and the hash never grows past the buffers it was given.
//
// Invariants:
// - a chain holds each key number once, entries in the order their keys
//   first came; an entry's rowids are in the order they were added;
// - an addition that finds no room changes nothing and answers 1 with
//   "insufficient working memory (C9281)." (entry), "(C9282)." (first
//   block) or "(C9285)." (next block) in the message: the caller treats it
//   as a full hash, removes what was gathered and resets;
// - additions take the hash's spin lock; walks and resets are the owner's
//   alone.
#ifndef SRC_TS_TS_TDEL_HASH_H
#define SRC_TS_TS_TDEL_HASH_H

#include <stdint.h>

#include "sys/sy-buf-mbl.h"
#include "sys/sy-sync.h"

#define DKH_BUCKETS 4096
#define DKH_BLOCK_ROWIDS 32
#define DKH_BUFFER_SIZE (1 << 20)

struct T_DELETE_KEY_BLOCK {
  int32_t rowids[DKH_BLOCK_ROWIDS];
  T_DELETE_KEY_BLOCK* next;
};

struct T_DELETE_KEY_ENTRY {
  int32_t first_rowid;
  int32_t key;
  int32_t count;
  int32_t last_used;  // rowids in the last block
  T_DELETE_KEY_BLOCK* first;
  T_DELETE_KEY_BLOCK* last;
  T_DELETE_KEY_ENTRY* next;
};

struct C_DELETE_KEY_HASH {
  T_DELETE_KEY_ENTRY* heads[DKH_BUCKETS];
  int32_t entry_count;
  C_MBL mbl;
  T_SPIN_LOCK lock;
};

// The buffer count for a heap with free_kb kilobytes free: half of it in
// whole MiB, or 8 when that comes to 0.
int32_t dkh_buffer_count(int32_t free_kb);
// buffers buffers of buffer_size bytes from heap (null: the C run time);
// "insufficient working memory (C9284)." and -1 when the list cannot be set
// up.
int dkh_init(C_DELETE_KEY_HASH* h, char* msg, C_PAGE_HEAP* heap, int32_t buffers, int32_t buffer_size);
void dkh_reset(C_DELETE_KEY_HASH* h);
void dkh_free(C_DELETE_KEY_HASH* h);
// 0 added, 1 no room (see above).
int dkh_add(C_DELETE_KEY_HASH* h, char* msg, int32_t key, int32_t rowid);
// Entries bucket by bucket, each chain from its head: visit answers 0 to go
// on; its first other answer ends the walk and is returned.
int dkh_walk(const C_DELETE_KEY_HASH* h, int (*visit)(const T_DELETE_KEY_ENTRY* e, void* ctx), void* ctx);
// The entry's rowids in order into out (room for e->count).
void dkh_entry_rowids(const T_DELETE_KEY_ENTRY* e, int32_t* out);

#endif
