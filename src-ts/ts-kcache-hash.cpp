// The key cache's keyword hash: 65536 buckets by the keyword's first two
// bytes, each a sorted array of keyword pointers with their key numbers.
#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-kcache.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

void ckey_hash_init(C_KEY_HASH* h, C_PAGE_HEAP* heap) {
  for (int i = 0; i < CKEY_HASH_BUCKETS; i++) {
    T_KEY_HASH_BUCKET* b = &h->buckets[i];
    b->keywords = nullptr;
    b->key_nos = nullptr;
    b->count = 0;
    b->capacity = 0;
    rwlock_init(&b->lock);
    b->lock.m_policy = RWLOCK_NO_WAIT;
  }
  h->enabled = 1;
  h->heap = heap;
}

// Sets *usable to the bytes the block can hold, which ckey_hash_insert turns into bucket capacity.
// With malloc that is just n.
static void* take(C_KEY_HASH* h, size_t n, size_t* usable) {
  if (h->heap != nullptr) return sy_heap_alloc(h->heap, __FILE__, __LINE__, n, usable);
  *usable = n;
  return malloc(n);
}

// Chooses the allocator by h->heap as take does, so heap must not change while a bucket still
// holds arrays.
static void give(C_KEY_HASH* h, void* p) {
  if (p == nullptr) return;
  if (h->heap != nullptr)
    sy_heap_free(h->heap, p);
  else
    free(p);
}

// Frees the bucket arrays but not the keyword texts, which the hash only points to.
void ckey_hash_free(C_KEY_HASH* h) {
  for (int i = 0; i < CKEY_HASH_BUCKETS; i++) {
    T_KEY_HASH_BUCKET* b = &h->buckets[i];
    give(h, b->keywords);
    give(h, b->key_nos);
    b->keywords = nullptr;
    b->key_nos = nullptr;
    b->count = b->capacity = 0;
    rwlock_destroy(&b->lock);
  }
  h->enabled = 0;
}

// "AB" gives 0x41 << 8 | 0x42 = 16706. A one-byte keyword uses its terminator as the second byte;
// an empty one returns early, since nothing after its terminator may be read.
int ckey_hash_bucket_of(const char* keyword) {
  const uint8_t* p = (const uint8_t*)keyword;
  if (p[0] == 0) return 0;
  return (p[0] << 8) | p[1];
}

// Position of keyword in the bucket, or of the first entry above it.
static int search(const T_KEY_HASH_BUCKET* b, const char* keyword, int* found) {
  // The answer stays within lo..hi, with hi exclusive, so an empty bucket gives 0 and a keyword
  // above every entry gives count.
  int lo = 0, hi = b->count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int r = strcmp(b->keywords[mid], keyword);  // strcmp compares as unsigned bytes
    if (r == 0) {
      *found = 1;
      return mid;
    }
    if (r < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = 0;
  return lo;
}

// Returns 0 when found, and 1 both for an absent keyword and for a lock that was not obtained;
// *key_no is then left alone.
int ckey_hash_find(C_KEY_HASH* h, const char* keyword, int32_t* key_no) {
  T_KEY_HASH_BUCKET* b = &h->buckets[ckey_hash_bucket_of(keyword)];
  char msg[SY_MSG_SIZE];
  if (rwlock_acquire(&b->lock, msg, 0) < 0) return 1;
  int found;
  const int pos = search(b, keyword, &found);
  if (found) *key_no = b->key_nos[pos];
  rwlock_release(&b->lock);
  return found ? 0 : 1;
}

// Checks under the lock, allocates with the lock released, then takes it again to change the
// bucket. Returns 0 when the keyword is in the bucket afterwards, else 1.
int ckey_hash_insert(C_KEY_HASH* h, T_KEY_HASH_BUCKET* b, const char* keyword, int32_t key_no) {
  char msg[SY_MSG_SIZE];
  if (rwlock_acquire(&b->lock, msg, 0) < 0) return 1;
  int found;
  search(b, keyword, &found);
  const int full = b->count >= b->capacity;
  const int32_t old_cap = b->capacity;
  rwlock_release(&b->lock);
  // A duplicate counts as success and keeps the key number it already had.
  if (found) return 0;

  const char** words = nullptr;
  int32_t* nos = nullptr;
  int32_t cap = old_cap;
  if (full) {
    const size_t want = old_cap == 0 ? 32 : 2 * (size_t)old_cap;
    size_t u1 = 0, u2 = 0;
    words = (const char**)take(h, want * sizeof(char*), &u1);
    nos = (int32_t*)take(h, want * sizeof(int32_t), &u2);
    if (words == nullptr || nos == nullptr) {
      give(h, words);
      give(h, nos);
      return 1;
    }
    // Both arrays share one capacity, so the smaller of the two usable sizes decides it.
    size_t n = u1 / sizeof(char*);
    if (u2 / sizeof(int32_t) < n) n = u2 / sizeof(int32_t);
    cap = n > INT32_MAX ? INT32_MAX : (int32_t)n;
    if (b->count > 0) {
      memcpy(words, b->keywords, (size_t)b->count * sizeof(char*));
      memcpy(nos, b->key_nos, (size_t)b->count * sizeof(int32_t));
    }
  }
  if (rwlock_acquire(&b->lock, msg, 1) < 0) {
    give(h, words);
    give(h, nos);
    return 1;
  }
  // The new arrays go in only if the bucket is still full at the capacity seen earlier; otherwise
  // they are given back below.
  if (words != nullptr && b->count >= b->capacity && b->capacity == old_cap) {
    give(h, b->keywords);
    give(h, b->key_nos);
    b->keywords = words;
    b->key_nos = nos;
    b->capacity = cap;
    // Cleared so that the final give calls do not free the arrays the bucket now uses.
    words = nullptr;
    nos = nullptr;
  }
  int r = 1;
  if (b->count < b->capacity) {
    // The earlier position is not reused, because another insert may have come in while the lock
    // was released.
    const int pos = search(b, keyword, &found);
    if (found) {
      r = 0;
    } else {
      // With count 3 and pos 1, two entries move up by one, in both arrays alike, so that keywords
      // and numbers stay paired.
      const size_t tail = (size_t)(b->count - pos);
      memmove(b->keywords + pos + 1, b->keywords + pos, tail * sizeof(char*));
      memmove(b->key_nos + pos + 1, b->key_nos + pos, tail * sizeof(int32_t));
      // Stores the pointer, not a copy, so the text must outlive its entry.
      b->keywords[pos] = keyword;
      b->key_nos[pos] = key_no;
      b->count++;
      r = 0;
    }
  }
  rwlock_release(&b->lock);
  give(h, words);
  give(h, nos);
  return r;
}

int ckey_hash_add(C_KEY_HASH* h, const char* keyword, int32_t key_no) {
  return ckey_hash_insert(h, &h->buckets[ckey_hash_bucket_of(keyword)], keyword, key_no);
}
