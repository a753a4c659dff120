// One location set for many rowids with QUICK_UPDATE: the rowids, sorted,
// are merged into the key's list record by record (ts-fpst-merge.h), every
// one pointing at the same location part.
#include <string.h>

#include "src-ts/ts-fpst-merge.h"
#include "src-ts/ts-fpst-post-util.h"
#include "src-ts/ts-fpst-post.h"
#include "src-ts/ts-log.h"
#include "sys/sy-msg.h"

int fpst_add_locations_by_batch(const T_FPST_WRITER* w, char* msg, int32_t key, int count, int klass,
                                const uint16_t* locations, const int32_t* rowids, int n) {
  // A post without locations is a post all the same, as on the other path.
  if (count < 0) return sy_msg(msg, "location count error (%d).", count);
  if (count > FPST_MAX_LOCATIONS) count = FPST_MAX_LOCATIONS;
  if (n <= 0) return 0;
  int32_t* list;
  int m;
  if (fpst_sorted_rowids(w, msg, rowids, n, &list, &m) < 0) return -1;
  // One block for the rowid tails: a location part pointer and a length per
  // rowid, and the one entry they all point into.
  size_t bytes = (size_t)m * (sizeof(const uint8_t*) + sizeof(int)) + 1024;
  uint8_t* block = (uint8_t*)fpst_work_alloc(w, bytes, __LINE__);
  if (!block) {
    fpst_work_free(w, list);
    sy_msg(msg, "insufficient working memory %d (C8196).", (int)bytes);
    log_error_site(msg, __FILE__, __LINE__);
    return -1;
  }
  const uint8_t** locs = (const uint8_t**)(void*)block;
  int* lens = (int*)(void*)(block + (size_t)m * sizeof(const uint8_t*));
  uint8_t* entry = block + (size_t)m * (sizeof(const uint8_t*) + sizeof(int));
  int elen;
  int rc = fpst_encode_post(msg, list[0], count, klass, locations, entry, &elen);
  if (rc == 0) {
    for (int i = 0; i < m; i++) {
      locs[i] = entry + 4;
      lens[i] = elen - 4;
    }
    rc = fpst_merge_posts_locked(w, msg, key, list, locs, lens, m);
  }
  if (rc < 0) log_error_site(msg, __FILE__, __LINE__);
  fpst_work_free(w, block);
  fpst_work_free(w, list);
  return rc < 0 ? -1 : 0;
}

int fpst_add_locations_alt(const T_FPST_WRITER* w, char* msg, const char* text, int len, int count, int klass,
                           const uint16_t* locations, const int32_t* rowids, int n) {
  if (count > FPST_MAX_LOCATIONS) count = FPST_MAX_LOCATIONS;
  for (int i = 0; i < n; i++)
    if (fpst_check_rowid(msg, rowids[i]) < 0) return -1;
  if (n <= 0) return 0;
  if (count < 0) return sy_msg(msg, "location count error (%d).", count);
  int32_t key;
  T_KEY_POSTS kp;
  int rc = fpst_find_keyword(w, msg, text, len, 1, &key, &kp);
  if (rc < 0) return -1;
  if (rc == 1 || kp.head.w0 == -1)
    return fpst_build_key_posts(w, msg, text, len, rc == 1 ? -1 : key, count, klass, locations, rowids, n, &key);
  return fpst_add_locations_by_batch(w, msg, key, count, klass, locations, rowids, n);
}
