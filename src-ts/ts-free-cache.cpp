// The in-memory free-space cache of a storage file (the accelerator) and
// its attach and detach against the on-disk list.
#include <string.h>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-free-memo.h"
#include "src-ts/ts-free-walk.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-bcache-fixed.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Keeps a storage file's free-space entries in memory, as page ids with sizes in four parts by
// size class. Sizes below 1024 go to part 0, 1024 to 2047 to part 1, 2048 to 3071 to part 2 and
// larger ones to part 3. Attaching loads the on-disk list into the parts, empties the list pages
// and marks the cache active; detaching writes the entries back and clears the mark, both under
// the file's lock. The fsp_ functions in between work on the arrays alone and take no lock
// themselves.
static int class_of(int size) {
  int k = size / 1024;
  return k < 0 ? 0 : k > 3 ? 3 : k;
}

int fsp_cache_init(C_FREE_SPACE_CACHE* c, char* msg, int threshold, C_PAGE_HEAP* heap) {
  (void)msg;
  memset(c, 0, sizeof(*c));
  c->threshold = threshold;
  c->heap = heap;
  for (int k = 0; k < 4; k++) {
    c->parts[k].number = k;
    c->parts[k].threshold = threshold;
  }
  return 0;
}

// Frees the arrays but not the cache record itself, which sfile_discard_accelerator releases
// afterwards.
void fsp_cache_finalize(C_FREE_SPACE_CACHE* c) {
  for (int k = 0; k < 4; k++) {
    sfile_mem_free(c->heap, c->parts[k].page_ids);
    sfile_mem_free(c->heap, c->parts[k].sizes);
    c->parts[k].page_ids = nullptr;
    c->parts[k].sizes = nullptr;
    c->parts[k].capacity = c->parts[k].count = 0;
  }
  c->active = 0;
}

// Only the counts go to 0: the arrays and the adapted threshold stay for the next load.
void fsp_cache_clear(C_FREE_SPACE_CACHE* c) {
  for (int k = 0; k < 4; k++) c->parts[k].count = 0;
}

// Room for one more entry; capacities grow in multiples of 16.
static int reserve(C_FREE_SPACE_CACHE* c, C_FSP_PART* p, char* msg) {
  if (p->count < p->capacity) return 0;
  // Capacity goes 0, 16, 48, 112: for 16 the sum is 63, and 63 / 16 * 16 gives 48.
  int cap = (p->capacity * 2 + 16 + 15) / 16 * 16;
  int32_t* ids = (int32_t*)sfile_mem_alloc(c->heap, "src-ts/ts-fsp", __LINE__, sizeof(int32_t) * cap);
  if (ids == nullptr) return sy_msg(msg, "insufficient working memory (%d) (C214).", p->count + 1);
  uint16_t* sizes = (uint16_t*)sfile_mem_alloc(c->heap, "src-ts/ts-fsp", __LINE__, sizeof(uint16_t) * cap);
  if (sizes == nullptr) {
    sfile_mem_free(c->heap, ids);
    return sy_msg(msg, "insufficient working memory (%d) (C215).", p->count + 1);
  }
  if (p->count > 0) {
    memcpy(ids, p->page_ids, sizeof(int32_t) * p->count);
    memcpy(sizes, p->sizes, sizeof(uint16_t) * p->count);
  }
  // The old arrays go only once both new ones exist, so a failed allocation leaves the part as it
  // was.
  sfile_mem_free(c->heap, p->page_ids);
  sfile_mem_free(c->heap, p->sizes);
  p->page_ids = ids;
  p->sizes = sizes;
  p->capacity = cap;
  return 0;
}

// Neither the threshold nor a page already present is checked here; that is up to the callers. The
// size is stored in 16 bits, so it must not exceed 65535.
static int append(C_FREE_SPACE_CACHE* c, char* msg, int32_t page_id, int size) {
  C_FSP_PART* p = &c->parts[class_of(size)];
  int r = reserve(c, p, msg);
  if (r < 0) return r;
  p->page_ids[p->count] = page_id;
  p->sizes[p->count] = (uint16_t)size;
  p->count++;
  return 0;
}

// A page below the threshold is left out and still counts as success. The threshold then follows
// the fill of part 0: above 128 entries it rises by 128, below 8 it falls by 128. The page at hand
// was tested against the old value, so with 129 entries and a threshold of 256, a size of 300 is
// still added although the threshold is now 384.
int fsp_cache_add_page(C_FREE_SPACE_CACHE* c, char* msg, int32_t page_id, int size) {
  if (size < c->threshold) return 0;
  int n0 = c->parts[0].count;
  if (n0 > 128 && c->threshold < 1024) c->threshold += 128;
  if (n0 < 8 && c->threshold > 128) c->threshold -= 128;
  for (int k = 0; k < 4; k++) c->parts[k].threshold = c->threshold;
  return append(c, msg, page_id, size);
}

// Removes the first entry of the page and closes the gap, keeping the order of the rest. Returns 1
// when the page is not in this part.
int fsp_part_remove_page(C_FSP_PART* p, int32_t page_id) {
  for (int i = 0; i < p->count; i++)
    if (p->page_ids[i] == page_id) {
      memmove(p->page_ids + i, p->page_ids + i + 1, sizeof(int32_t) * (p->count - i - 1));
      memmove(p->sizes + i, p->sizes + i + 1, sizeof(uint16_t) * (p->count - i - 1));
      p->count--;
      return 0;
    }
  return 1;
}

int fsp_cache_update(C_FREE_SPACE_CACHE* c, char* msg, int32_t page_id, int old_size, int new_size) {
  int k = class_of(old_size);
  // When the class stays the same, the entry is changed in place or dropped, with no allocation
  // that could fail.
  if (k == class_of(new_size)) {
    C_FSP_PART* p = &c->parts[k];
    for (int i = 0; i < p->count; i++)
      if (p->page_ids[i] == page_id) {
        if (new_size < p->threshold)
          fsp_part_remove_page(p, page_id);
        else
          p->sizes[i] = (uint16_t)new_size;
        return 0;
      }
  }
  // The class changed, or the page was not where old_size placed it, so every part is searched
  // before the page is added again.
  for (int j = 0; j < 4; j++) fsp_part_remove_page(&c->parts[j], page_id);
  if (new_size >= c->threshold) return append(c, msg, page_id, new_size);
  return 0;
}

// Finds a page with at least `need` bytes, or returns 1. The entry stays in the cache until an
// update or removal changes it.
int fsp_cache_take(C_FREE_SPACE_CACHE* c, int32_t* page_id, int* size, int need) {
  int k = class_of(need);
  bool many = false;
  for (int j = k; j < 4; j++)
    if (c->parts[j].count > 9) many = true;
  // Classes below that of `need` cannot fit and are skipped. With need 1500 the order is parts 1,
  // 2, 3 when one of them has more than 9 entries, which spares the large pages; otherwise it is
  // 3, 2, 1.
  for (int step = 0; step < 4 - k; step++) {
    const C_FSP_PART* p = &c->parts[many ? k + step : 3 - step];
    for (int i = 0; i < p->count; i++)
      if (p->sizes[i] >= need) {
        *page_id = p->page_ids[i];
        *size = p->sizes[i];
        return 0;
      }
  }
  return 1;
}

void sfile_discard_accelerator(C_STORAGE_FILE* f) {
  if (f->free_cache == nullptr) return;
  fsp_cache_finalize(f->free_cache);
  sfile_mem_free(f->heap, f->free_cache);
  f->free_cache = nullptr;
}

// Moves the list's entries into the cache and empties the list pages.
static int load_cache(C_STORAGE_FILE* f, int session) {
  char* msg = session_message_buffer(session);
  FixedPage fx(session);
  // Pass 0 only reads and pass 1 sets the counts to 0, so running out of memory while loading
  // leaves the list pages untouched.
  for (int pass = 0; pass < 2; pass++) {
    int r = fsl_walk_list(f, session, fx, pass, [&](uint8_t* p, int32_t) {
      int n = (int)sy_get_le32(p + FSL_COUNT);
      if (pass == 0) {
        for (int i = 0; i < n; i++) {
          int rr = fsp_cache_add_page(f->free_cache, msg, (int32_t)sy_get_le32(p + 8 * i),
                                      (int)(int32_t)sy_get_le32(p + 8 * i + 4));
          if (rr < 0) return rr;
        }
      } else if (n != 0) {
        sy_put_le32(p + FSL_COUNT, 0);
        fx.dirty();
      }
      return 0;
    });
    if (r < 0) return r;
  }
  return 0;
}

int sfile_attach_accelerator(C_STORAGE_FILE* f, int session) {
  char* msg = session_message_buffer(session);
  sfile_lock(f);
  // An active cache already holds the entries; loading again would clear them while the list pages
  // are empty.
  if (f->free_cache != nullptr && f->free_cache->active) {
    sfile_unlock(f);
    return 0;
  }
  if (f->free_cache == nullptr) {
    f->free_cache =
        (C_FREE_SPACE_CACHE*)sfile_mem_alloc(f->heap, "src-ts/ts-file3", __LINE__, sizeof(C_FREE_SPACE_CACHE));
    if (f->free_cache == nullptr) {
      sfile_unlock(f);
      return sy_msg(msg, "insufficient working memory (C710).");
    }
    fsp_cache_init(f->free_cache, msg, FSL_MIN_SIZE, f->heap);
  }
  fsp_cache_clear(f->free_cache);
  // The list pages change behind the memo here and at the detach.
  fslm_forget(f);
  int r = load_cache(f, session);
  if (r < 0) {
    sfile_discard_accelerator(f);
    sfile_unlock(f);
    return r;
  }
  // Set only after a complete load; a failed one has discarded the cache above.
  f->free_cache->active = 1;
  sfile_unlock(f);
  return 0;
}

int sfile_detach_accelerator(C_STORAGE_FILE* f, int session) {
  char* msg = session_message_buffer(session);
  sfile_lock(f);
  C_FREE_SPACE_CACHE* c = f->free_cache;
  if (c == nullptr || !c->active) {
    sfile_unlock(f);
    return 0;
  }
  FixedPage fx(session);
  int r = fx.fix(f->volume_id, f->entry.file_no, f->entry.free_size_page, 1);
  if (r == 0) r = fsl_check_page(msg, fx.page(), f->entry.free_size_page);
  // The largest class is written first, so its entries come before the smaller ones added here.
  for (int k = 3; k >= 0 && r == 0; k--) {
    const C_FSP_PART* p = &c->parts[k];
    for (int i = 0; i < p->count && r == 0; i++) {
      // Moves on to a list page with room, chaining a new one at the end. The fixed page carries
      // over to the next entry, so full pages are not walked again.
      while (r == 0 && (int)sy_get_le32(fx.page() + FSL_COUNT) >= FSL_MAX_ENTRIES) {
        int32_t next = (int32_t)sy_get_le32(fx.page() + FSL_NEXT);
        if (next != -1) {
          if ((r = fx.fix(f->volume_id, f->entry.file_no, next, 1)) == 0) r = fsl_check_page(msg, fx.page(), next);
          continue;
        }
        C_DISK* d = vol_get_disk(f->volume_id);
        int32_t id = -1;
        if (d == nullptr) {
          r = sy_msg(msg, "volume %d not open.", f->volume_id);
          break;
        }
        if ((r = disk_alloc_page(d, session, f->entry.file_no, -1, &id)) < 0) break;
        // The link goes into the old last page before `fx` moves on to the new one.
        sy_put_le32(fx.page() + FSL_NEXT, (uint32_t)id);
        fx.dirty();
        if ((r = fx.fresh(f->volume_id, f->entry.file_no, id)) < 0) break;
        fsl_format_page(fx.page(), f->entry.file_no, id);
        fx.dirty();
      }
      // The breaks above leave only the inner loop; this one keeps a failed step from writing an
      // entry.
      if (r < 0) break;
      uint8_t* pg = fx.page();
      // Entry n takes 8 bytes, the id first and then the size: entry 3 has them at offsets 24 and
      // 28.
      int n = (int)sy_get_le32(pg + FSL_COUNT);
      sy_put_le32(pg + 8 * n, (uint32_t)p->page_ids[i]);
      sy_put_le32(pg + 8 * n + 4, (uint32_t)p->sizes[i]);
      sy_put_le32(pg + FSL_COUNT, (uint32_t)(n + 1));
      fx.dirty();
    }
  }
  fx.release();
  // Done on failure too, since some list pages may have changed by then.
  fslm_forget(f);
  if (r == 0) {
    fsp_cache_clear(c);
    c->active = 0;
  }
  sfile_unlock(f);
  return r;
}
