// Entering and leaving bulk indexing mode; see ts-fpst-bulk.h.
#include "src-ts/ts-fpst-bulk.h"

#include <string.h>

#include <new>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-pcache.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-kcache.h"
#include "src-ts/ts-kdir.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

#define BULK_SITE "src-ts/ts-fpst-bulk"

namespace {

int site(char* msg, int line) {
  log_error_site(msg, BULK_SITE, line);
  return -1;
}

// Writes the posting cache back and frees it. A cache whose write-back
// failed stays with the descriptor, posts and all, so that nothing gathered
// is lost and a later end can finish the job.
int drop_post_cache(C_POST_DESC* d, char* msg, const T_CPOST_SINK* sink) {
  C_POST_CACHE* c = d->post_cache;
  if (c == nullptr) return 0;
  if (c->live && c->n_levels > 0) {
    if (sink == nullptr) return sy_msg(msg, "%s: no writer for the posting cache.", fpst_index_name(d));
    const int rc = cpost_cache_flush(c, msg, sink);
    if (rc < 0) return rc;
  }
  cpost_cache_reset(c);
  cpost_cache_finalize(c);
  C_PAGE_HEAP* heap = c->heap;
  c->~C_POST_CACHE();
  sfile_mem_free(heap, c);
  d->post_cache = nullptr;
  return 0;
}

// Writes the key cache into the B-tree and key directory and frees it; on
// a failed write-back the cache stays attached (see drop_post_cache).
int drop_key_cache(C_POST_DESC* d, int session) {
  C_KEY_CACHE* c = d->key_cache;
  if (c == nullptr) return 0;
  const int rc = fpst_flush_key_cache(d, session);
  if (rc < 0) return rc;
  fpst_detach_key_cache(d);
  ckey_cache_clear(c);
  ckey_cache_finalize(c);
  sfile_mem_free(c->m_hash.heap, c);
  d->key_cache = nullptr;
  return 0;
}

// Leaving the mode: the posting cache written out and dropped, the key
// cache flushed and dropped, the tree's key cache detached, the
// accelerator's free-space cache detached; each runs whatever the one
// before gave, and the first failure's status is the result.
int end_steps(C_POST_DESC* d, int session, const T_CPOST_SINK* sink) {
  char* msg = session_message_buffer(session);
  int first = 0;
  int rc = drop_post_cache(d, msg, sink);
  if (rc < 0) first = site(msg, __LINE__);
  rc = drop_key_cache(d, session);
  if (rc < 0 && first == 0) first = site(msg, __LINE__);
  if (d->key_cache == nullptr) fpst_detach_key_cache(d);
  rc = sfile_detach_accelerator(d->file, session);
  if (rc < 0 && first == 0) first = site(msg, __LINE__);
  return first;
}

}  // namespace

int fpst_attach_key_cache(C_POST_DESC* d, int session, C_KEY_CACHE* cache) {
  C_BTREE* t = d->file->btree;
  if (t == nullptr)
    return sy_msg(session_message_buffer(session), "%s: index has no key directory.", fpst_index_name(d));
  btr_attach_key_cache(t, cache);
  return 0;
}

int fpst_load_key_cache(C_POST_DESC* d, int session) {
  C_BTREE* t = d->file->btree;
  if (t == nullptr || t->key_cache == nullptr) return 0;
  return btr_load_key_cache(session, t) < 0 ? -1 : 0;
}

int fpst_flush_key_cache(C_POST_DESC* d, int session) {
  C_BTREE* t = d->file->btree;
  // Only the descriptor's own cache is written: another attached cache is
  // not this run's.
  if (t == nullptr || t->key_cache == nullptr || t->key_cache != d->key_cache) return 0;
  return btr_flush_key_cache(session, t, 0) < 0 ? -1 : 0;
}

void fpst_detach_key_cache(C_POST_DESC* d) {
  C_BTREE* t = d->file->btree;
  if (t != nullptr) btr_detach_key_cache(t);
}

C_PAGE_HEAP* fpst_bulk_heap(C_POST_DESC* d) {
  C_PAGE_HEAP* h = wsp_heap();
  return h != nullptr ? h : d->file->heap;
}

int fpst_bulk_alloc_caches_in(C_POST_DESC* d, int session, int32_t mean_len, C_PAGE_HEAP* heap) {
  char* msg = session_message_buffer(session);
  if (d->key_cache == nullptr) {
    void* p = sfile_mem_alloc(heap, BULK_SITE, __LINE__, sizeof(C_KEY_CACHE));
    if (p == nullptr) return sy_msg(msg, "cannot allocate %d byte (C9288).", (int)sizeof(C_KEY_CACHE));
    memset(p, 0, sizeof(C_KEY_CACHE));
    d->key_cache = (C_KEY_CACHE*)p;
    d->key_cache->m_hash.heap = heap;  // where the object goes back to
  }
  if (d->post_cache == nullptr) {
    void* p = sfile_mem_alloc(heap, BULK_SITE, __LINE__, sizeof(C_POST_CACHE));
    if (p == nullptr) return sy_msg(msg, "cannot allocate %d byte (C9289).", (int)sizeof(C_POST_CACHE));
    C_POST_CACHE* c = new (p) C_POST_CACHE;
    c->heap = heap;
    c->live = 0;
    c->n_levels = 0;
    d->post_cache = c;
  }
  const int32_t free_kb = fpst_bulk_free_kb(heap);
  const int64_t budget = fpst_bulk_budget_kb(free_kb, conf_live(ts_conf()->working_memory_usage_in_bulk_indexing));
  const int post_type = fpst_post_type(d);
  const int unique = post_type == FPST_TYPE_UNIQUE;
  const int32_t mean = fpst_bulk_mean_length(post_type, d->file->entry.type_flags, mean_len);
  int64_t key_kb = 0, post_kb = 0;
  fpst_bulk_split(budget, mean, unique, &key_kb, &post_kb);
  if (ckey_cache_init(msg, d->key_cache, key_kb * 1024, mean, heap) < 0) {
    d->key_cache->m_hash.heap = heap;
    return site(msg, __LINE__);
  }
  if (cpost_cache_init(msg, d->post_cache, post_kb * 1024, heap, fpst_min_post_size(post_type)) < 0)
    return site(msg, __LINE__);
  if (fpst_attach_key_cache(d, session, d->key_cache) < 0) return -1;
  if (fpst_load_key_cache(d, session) < 0) return site(msg, __LINE__);
  return 0;
}

int fpst_bulk_alloc_caches(C_POST_DESC* d, int session, int32_t mean_len) {
  return fpst_bulk_alloc_caches_in(d, session, mean_len, fpst_bulk_heap(d));
}

int fpst_bulk_free_caches(C_POST_DESC* d, int session, const T_CPOST_SINK* sink) {
  const int first = end_steps(d, session, sink);
  if (first == 0) return 0;
  // One more round: a failure of one step must not keep the others from
  // being tried, and a passing retry leaves the mode cleanly.
  end_steps(d, session, sink);
  return first;
}

int fpst_begin_bulk_in(C_POST_DESC* d, int session, int32_t mean_len, C_PAGE_HEAP* heap,
                       const T_CPOST_SINK* sink) {
  char* msg = session_message_buffer(session);
  int rc = fpst_bulk_alloc_caches_in(d, session, mean_len, heap);
  if (rc == 0) rc = sfile_attach_accelerator(d->file, session);
  if (rc == 0) return 0;
  char first[SY_MSG_SIZE];
  snprintf(first, sizeof first, "%s", msg);
  log_error_site(msg, BULK_SITE, __LINE__);
  fpst_bulk_free_caches(d, session, sink);
  snprintf(msg, SY_MSG_SIZE, "%s", first);
  return rc;
}

int fpst_begin_bulk(C_POST_DESC* d, int session, int32_t mean_len, const T_CPOST_SINK* sink) {
  return fpst_begin_bulk_in(d, session, mean_len, fpst_bulk_heap(d), sink);
}

int fpst_end_bulk(C_POST_DESC* d, int session, const T_CPOST_SINK* sink) {
  return fpst_bulk_free_caches(d, session, sink);
}

int fpst_begin_update(C_POST_DESC* d, int session, int32_t* key_count) {
  char* msg = session_message_buffer(session);
  if (sfile_attach_accelerator(d->file, session) < 0 ||
      (d->file->btree != nullptr && btr_key_count(session, d->file->btree, key_count) < 0)) {
    site(msg, __LINE__);
    sfile_detach_accelerator(d->file, session);
    return -1;
  }
  return 0;
}

int fpst_end_update(C_POST_DESC* d, int session, int32_t* key_count) {
  char* msg = session_message_buffer(session);
  if (sfile_detach_accelerator(d->file, session) < 0 ||
      (d->file->btree != nullptr && btr_key_count(session, d->file->btree, key_count) < 0)) {
    site(msg, __LINE__);
    sfile_discard_accelerator(d->file);
    return -1;
  }
  return 0;
}
