// The delete key hash.
#include <string.h>

#include "src-ts/ts-tdel-hash.h"
#include "sys/sy-msg.h"

// Groups rowids by key number in memory taken from one block list, whose size can be derived from
// the free heap. Additions run under a spin lock; walking and resetting take no lock, so they must
// not overlap additions. After a reset the same buffers serve the next batch.
int32_t dkh_buffer_count(int32_t free_kb) {
  int32_t n = free_kb / 2 / 1024;
  return n > 0 ? n : 8;
}

int dkh_init(C_DELETE_KEY_HASH* h, char* msg, C_PAGE_HEAP* heap, int32_t buffers, int32_t buffer_size) {
  memset(h, 0, sizeof *h);
  sy_spin_lock_init(&h->lock);
  if (buffers <= 0 || buffer_size <= 0 || sy_mbl_init(&h->mbl, buffers, buffer_size, heap) != 0)
    return sy_msg(msg, "insufficient working memory (C9284).");
  return 0;
}

// The bucket heads must be cleared along with the list, as they point into the memory it takes
// back.
void dkh_reset(C_DELETE_KEY_HASH* h) {
  sy_mbl_reset(&h->mbl);
  memset(h->heads, 0, sizeof h->heads);
  h->entry_count = 0;
}

void dkh_free(C_DELETE_KEY_HASH* h) {
  sy_mbl_finalize(&h->mbl);
  sy_spin_lock_destroy(&h->lock);
  memset(h->heads, 0, sizeof h->heads);
  h->entry_count = 0;
}

static int add_locked(C_DELETE_KEY_HASH* h, char* msg, int32_t key, int32_t rowid) {
  // Stops at the matching entry or at the null link ending the chain, where a new entry is
  // attached.
  T_DELETE_KEY_ENTRY** at = &h->heads[key & (DKH_BUCKETS - 1)];
  while (*at != nullptr && (*at)->key != key) at = &(*at)->next;
  T_DELETE_KEY_ENTRY* e = *at;
  if (e == nullptr) {
    e = (T_DELETE_KEY_ENTRY*)sy_mbl_alloc(&h->mbl, (int32_t)sizeof *e);
    if (e == nullptr) {
      sy_msg(msg, "insufficient working memory (C9281).");
      return 1;
    }
    memset(e, 0, sizeof *e);
    e->first_rowid = rowid;
    e->key = key;
    e->count = 1;
    *at = e;
    h->entry_count++;
    return 0;
  }
  // The 2nd rowid takes the first block and the 34th the next one. Allocation precedes linking, so
  // a failure leaves the entry intact.
  if (e->first == nullptr || e->last_used == DKH_BLOCK_ROWIDS) {
    T_DELETE_KEY_BLOCK* b = (T_DELETE_KEY_BLOCK*)sy_mbl_alloc(&h->mbl, (int32_t)sizeof *b);
    if (b == nullptr) {
      sy_msg(msg, "insufficient working memory (%s).", e->first == nullptr ? "C9282" : "C9285");
      return 1;
    }
    b->next = nullptr;
    if (e->first == nullptr) e->first = b;
    else e->last->next = b;
    e->last = b;
    e->last_used = 0;
  }
  e->last->rowids[e->last_used++] = rowid;
  e->count++;
  return 0;
}

int dkh_add(C_DELETE_KEY_HASH* h, char* msg, int32_t key, int32_t rowid) {
  sy_spin_lock_lock(&h->lock);
  int r = add_locked(h, msg, key, rowid);
  sy_spin_lock_unlock(&h->lock);
  return r;
}

int dkh_walk(const C_DELETE_KEY_HASH* h, int (*visit)(const T_DELETE_KEY_ENTRY* e, void* ctx), void* ctx) {
  for (int b = 0; b < DKH_BUCKETS; b++)
    for (const T_DELETE_KEY_ENTRY* e = h->heads[b]; e != nullptr; e = e->next) {
      int r = visit(e, ctx);
      if (r != 0) return r;
    }
  return 0;
}

void dkh_entry_rowids(const T_DELETE_KEY_ENTRY* e, int32_t* out) {
  int n = 0;
  out[n++] = e->first_rowid;
  for (const T_DELETE_KEY_BLOCK* b = e->first; b != nullptr; b = b->next) {
    // Only the last block can be partly filled: 40 rowids are 1 in the entry, 32 and 7.
    int k = b == e->last ? e->last_used : DKH_BLOCK_ROWIDS;
    memcpy(out + n, b->rowids, sizeof(int32_t) * (size_t)k);
    n += k;
  }
}
