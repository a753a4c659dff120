// Small pieces the writers of text posts share: working memory from the
// writer's heap, and taking and giving back the index and posting locks
// with the key under update.
#ifndef SRC_TS_TS_FPST_POST_UTIL_H
#define SRC_TS_TS_FPST_POST_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-fpst-post.h"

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

// Key data through the index's key seam.
static inline int fpst_get_key(const T_FPST_WRITER* w, char* msg, int32_t key, T_KEY_POSTS* kp) {
  return w->ix->keys.get(w->ix->keys.ctx, msg, key, kp);
}
static inline int fpst_set_key(const T_FPST_WRITER* w, char* msg, int32_t key, const T_KEY_POSTS* kp) {
  return w->ix->keys.set(w->ix->keys.ctx, msg, key, kp);
}

#endif
