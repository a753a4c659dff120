// Merge arrays and the merge of two sorted post lists; see ts-fpst-merge.h.
#include <stdint.h>
#include <string.h>

#include "src-ts/ts-fpst-merge.h"
#include "src-ts/ts-fpst-pcache.h"
#include "src-ts/ts-fpst-post-util.h"
#include "sys/sy-msg.h"

// Supplies the parallel rowid, location and length arrays a merge works in, and merges new posts
// into stored ones inside them. The caller allocates for both lists together, unpacks the stored
// posts behind a gap at least as long as the new list, merges down to index 0 and then frees. The
// owned flag carries the storage choice from allocation to release.
int session_scratch_index(int session) { return session < 0 ? -1 : session % CPOST_SCRATCH_SLOTS; }

// The session's scratch arrays when they hold capacity posts. The slot's
// location array is of 32-bit words: location part pointers take
// sizeof(void*) / 4 of them each.
static bool borrow_scratch(const T_FPST_WRITER* w, int with_locations, int capacity, T_MERGE_ARRAYS* a) {
  C_POST_CACHE* c = w->post_cache;
  int slot = session_scratch_index(w->session);
  if (!c || slot < 0) return false;
  int64_t have = cpost_scratch_capacity(c, slot);
  // Where pointers are 8 bytes, each takes two words: 100 posts with locations need a slot of 200
  // words, while 100 bare rowids need only 100.
  int64_t words = (int64_t)capacity * (int64_t)(sizeof(void*) / sizeof(int32_t));
  if (have < capacity || (with_locations && have < words)) return false;
  int32_t *rowids, *locations, *lengths;
  if (cpost_scratch_arrays(c, slot, &rowids, &locations, &lengths) != 0 || !rowids) return false;
  // The words are reused as pointers, so an array that starts off pointer alignment is refused and
  // the heap serves instead.
  if (with_locations && (!locations || !lengths || (uintptr_t)locations % alignof(const uint8_t*) != 0)) return false;
  a->rowids = rowids;
  a->locs = with_locations ? (const uint8_t**)(void*)locations : nullptr;
  a->lens = with_locations ? lengths : nullptr;
  return true;
}

int fpst_alloc_post_arrays(const T_FPST_WRITER* w, char* msg, int with_locations, int capacity,
                           T_MERGE_ARRAYS* a) {
  a->owned = 0;
  a->capacity = capacity;
  if (capacity < 0) return sy_msg(msg, "insufficient working memory %d,%d (C1812).", with_locations, capacity);
  if (capacity <= FPST_MERGE_OWN_POSTS) {
    a->rowids = a->own_rowids;
    a->locs = with_locations ? a->own_locs : nullptr;
    a->lens = with_locations ? a->own_lens : nullptr;
    return 0;
  }
  if (borrow_scratch(w, with_locations, capacity, a)) return 0;
  size_t n = (size_t)capacity;
  a->rowids = (int32_t*)fpst_work_alloc(w, n * sizeof(int32_t), __LINE__);
  a->locs = with_locations ? (const uint8_t**)fpst_work_alloc(w, n * sizeof(const uint8_t*), __LINE__) : nullptr;
  a->lens = with_locations ? (int*)fpst_work_alloc(w, n * sizeof(int), __LINE__) : nullptr;
  // Set before the check, so that when one allocation fails the free below still releases those
  // that succeeded.
  a->owned = 1;
  if (!a->rowids || (with_locations && (!a->locs || !a->lens))) {
    int bytes = (int)(n * sizeof(const uint8_t*));
    fpst_free_post_arrays(w, a);
    if (!with_locations) return sy_msg(msg, "insufficient working memory %d (C1813).", bytes);
    return sy_msg(msg, "insufficient working memory %d,%d (C1812).", with_locations, capacity);
  }
  return 0;
}

void fpst_free_post_arrays(const T_FPST_WRITER* w, T_MERGE_ARRAYS* a) {
  if (a->owned) {
    fpst_work_free(w, a->rowids);
    fpst_work_free(w, (void*)a->locs);
    fpst_work_free(w, a->lens);
  }
  a->rowids = nullptr;
  a->locs = nullptr;
  a->lens = nullptr;
  // With the flag cleared, a second call releases nothing.
  a->owned = 0;
  a->capacity = 0;
}

int fpst_merge_sorted_posts(T_MERGE_ARRAYS* a, int at, int stored, const int32_t* rowids,
                            const uint8_t* const* locs, const int* lens, int count) {
  int i = at, end = at + stored, j = 0, k = 0;
  bool with = a->locs != nullptr;
  auto put = [&](int32_t r, const uint8_t* l, int n) {
    // A rowid given twice keeps its last location part.
    if (k > 0 && a->rowids[k - 1] == r) k--;
    a->rowids[k] = r;
    if (with) {
      // Only the pointer is stored: the buffer holding the location bytes must outlive the use of
      // the merged arrays.
      a->locs[k] = l;
      a->lens[k] = n;
    }
    k++;
  };
  // At most (i - at) + j posts are written so far, so with at >= count a new post lands below the
  // unread stored ones. Stored 5, 9 at index 2 merged with new 5, 7 give 5, 7, 9 and the result 3.
  while (i < end || j < count) {
    if (j == count || (i < end && a->rowids[i] < rowids[j])) {
      put(a->rowids[i], with ? a->locs[i] : nullptr, with ? a->lens[i] : 0);
      i++;
    } else {
      // The stored post of an equal rowid is skipped, so the new location part replaces it.
      if (i < end && a->rowids[i] == rowids[j]) i++;
      put(rowids[j], with ? locs[j] : nullptr, with ? lens[j] : 0);
      j++;
    }
  }
  return k;
}
