// Small pieces the writers of text posts share: working memory from the
// writer's heap, and taking and giving back the index and posting locks
// with the key under update.
#ifndef SRC_TS_TS_FPST_POST_UTIL_H
#define SRC_TS_TS_FPST_POST_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-fpst-post.h"
#include "sys/sy-bytes.h"

// n bytes from the writer's heap (tagged with this family's source and the
// line), or from the C run time without one; null when there is no room.
void* fpst_work_alloc(const T_FPST_WRITER* w, size_t n, int line);
void fpst_work_free(const T_FPST_WRITER* w, void* p);

// The posting lock exclusive, naming key as the key under update; "posting
// busy." when it cannot be had. Unlock clears the key first.
int fpst_posting_lock(const T_FPST_WRITER* w, char* msg, int32_t key);
void fpst_posting_unlock(const T_FPST_WRITER* w);
// The index lock, shared or exclusive, without a wait limit; "index busy."
int fpst_index_lock(const T_FPST_WRITER* w, char* msg, int exclusive);
void fpst_index_unlock(const T_FPST_WRITER* w);

// Finds a keyword and reads its key data: without the index lock (a
// failing look-up is tried 3 more times after 1 ms pauses), or with locked
// under the index lock held shared. 0 found, 1 absent, -1 failure.
int fpst_find_keyword(const T_FPST_WRITER* w, char* msg, const char* text, int len, int locked, int32_t* key,
                      T_KEY_POSTS* kp);

// fpst_append_entries for a key whose data kp the caller has just read
// under the posting lock it holds (no abort poll, no second read).
int fpst_append_entries_to(const T_FPST_WRITER* w, char* msg, int32_t key, T_KEY_POSTS kp, const uint8_t* entries,
                           int length);

// 0 to go on, -1 with the poll's message when the user asked to stop.
int fpst_writer_aborted(const T_FPST_WRITER* w, char* msg);
// "rowid %d out of range." for rowids outside 0..2^30-1.
int fpst_check_rowid(char* msg, int32_t rowid);
// The head of an inline post from its entry's first 8 bytes, and back.
static inline T_POST_HEAD fpst_entry_head(const uint8_t* entry) {
  return {(int32_t)sy_get_le32(entry), (int32_t)sy_get_le32(entry + 4)};
}
static inline void fpst_head_entry(T_POST_HEAD h, uint8_t* entry) {
  sy_put_le32(entry, (uint32_t)h.w0);
  sy_put_le32(entry + 4, (uint32_t)h.w1);
}
// The rowids ascending and each once, checked for range, in working
// memory the caller frees with fpst_work_free; "insufficient working
// memory (C9128)." when there is none.
int fpst_sorted_rowids(const T_FPST_WRITER* w, char* msg, const int32_t* rowids, int n, int32_t** out, int* m);

// Puts one post into arrays sorted by rowid: a post of the same rowid takes
// the new count, class and locations in its place (result 1), else the
// post is inserted at its place (result 0); *at (may be null) gets the
// position. The arrays have room for one more.
struct T_POST_ARRAYS;
int fpst_post_arrays_put(T_POST_ARRAYS* a, int32_t rowid, int count, int klass, uint32_t handle, int* at);

// Merges rowids that share one post's count, class and locations into the
// sorted arrays (room for all of them): a rowid already there takes them in
// its place and is logged as a warning, unless replacing says the
// replacement is meant.
void fpst_merge_rowids(const char* index_name, int32_t key, T_POST_ARRAYS* a, const int32_t* rowids, int n,
                       int count, int klass, uint32_t handle, int replacing);

// Key data through the index's key seam.
static inline int fpst_get_key(const T_FPST_WRITER* w, char* msg, int32_t key, T_KEY_POSTS* kp) {
  return w->ix->keys.get(w->ix->keys.ctx, msg, key, kp);
}
static inline int fpst_set_key(const T_FPST_WRITER* w, char* msg, int32_t key, const T_KEY_POSTS* kp) {
  return w->ix->keys.set(w->ix->keys.ctx, msg, key, kp);
}

#endif
