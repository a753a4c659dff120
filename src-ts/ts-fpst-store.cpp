// The posting seams over an open index storage file.
#include "src-ts/ts-fpst-store.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-kdir.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-rpage.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

static const char kSite[] = "src-ts/ts-fpst1";

// Hands a storage-layer failure text on to the posting code's buffer.
static int pass_on(const T_FPST_STORE* s, char* msg, int r) {
  char* own = session_message_buffer(s->session);
  log_error_site(own, kSite, __LINE__);
  if (msg != nullptr && msg != own) snprintf(msg, SY_MSG_SIZE, "%s", own);
  return r < 0 ? r : -1;
}

static C_BUFFER_CACHE* cache() { return wsp_bcache(); }

// The header facts every posting page must show before its slots are used.
static const char* page_fault(const uint8_t* page, int32_t page_id, int32_t file_no) {
  if (page_own_id(page) != page_id) return "page id";
  if (page_file_no(page) != file_no) return "file number";
  int n = rpage_used_slot_count(page), used = page_used_bytes(page);
  if (n > RPAGE_MAX_SLOTS) return "slot count";
  if (used % 4 != 0 || used > RPAGE_USED_SLOTS - 4 * n) return "used bytes";
  return nullptr;
}

static int st_fix(void* ctx, char* msg, int32_t page_id, int exclusive, C_BUFFER** out) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  C_STORAGE_FILE* f = s->file;
  // Segment 0 holds the volume's header pages, never records.
  if (page_id <= 0 || disk_segment_of(page_id) < 1)
    return sy_msg(msg, "post page %d corrupt (%s).", page_id, "page id out of range");
  C_BUFFER* b = nullptr;
  int r = bcache_fix_page(cache(), s->session, &b, f->volume_id, f->entry.file_no, page_id, exclusive ? 1 : 0);
  if (r < 0) return pass_on(s, msg, r);
  if (const char* what = page_fault(b->page, page_id, f->entry.file_no)) {
    bcache_unfix_page(cache(), s->session, b);
    sy_msg(msg, "post page %d corrupt (%s).", page_id, what);
    log_error_site(msg, kSite, __LINE__);
    return -1;
  }
  *out = b;
  return 0;
}

static void st_unfix(void* ctx, C_BUFFER* frame) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  bcache_unfix_page(cache(), s->session, frame);
}

// Allocates one page (or a whole extent) of the index file near near_page.
static int alloc_on_disk(T_FPST_STORE* s, char* msg, int32_t near_page, bool extent, int32_t* id) {
  C_STORAGE_FILE* f = s->file;
  C_DISK* d = vol_get_disk(f->volume_id);
  if (d == nullptr) return sy_msg(msg, "volume %d not open.", f->volume_id);
  int r = extent ? disk_alloc_extent(d, s->session, f->entry.file_no, near_page, id)
                 : disk_alloc_page(d, s->session, f->entry.file_no, near_page, id);
  return r < 0 ? pass_on(s, msg, r) : 0;
}

static int st_fix_new(void* ctx, char* msg, int32_t page_id, C_BUFFER** out) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  C_STORAGE_FILE* f = s->file;
  C_BUFFER* b = nullptr;
  int r = bcache_new_page(cache(), s->session, &b, f->volume_id, f->entry.file_no, page_id);
  if (r < 0) return pass_on(s, msg, r);
  rpage_init(b->page, f->entry.file_no, page_id);
  buf_set_dirty(b, 1);
  s->fresh_page = page_id;
  *out = b;
  return 0;
}

static int st_new_page(void* ctx, char* msg, int32_t near_page, C_BUFFER** out) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  C_STORAGE_FILE* f = s->file;
  int32_t id = -1;
  if (alloc_on_disk(s, msg, near_page, false, &id) < 0) return -1;
  if (st_fix_new(ctx, msg, id, out) < 0) {
    // The page is of no use without a frame: give it back at once.
    disk_free_page(vol_get_disk(f->volume_id), s->session, f->entry.file_no, id);
    return -1;
  }
  return 0;
}

static int st_free_page(void* ctx, char* msg, int32_t page_id) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  C_STORAGE_FILE* f = s->file;
  C_DISK* d = vol_get_disk(f->volume_id);
  if (d == nullptr) return sy_msg(msg, "volume %d not open.", f->volume_id);
  if (s->fresh_page == page_id) s->fresh_page = -1;
  // Off the list first: a listed page that the volume hands to another
  // file would be offered to this one's records.
  int r = sfile_freesize_update(f, s->session, page_id, -1, 0);
  if (r < 0) return pass_on(s, msg, r);
  if ((r = fpst_evict_page(msg, f->volume_id, page_id)) < 0) return r;
  if ((r = disk_free_page(d, s->session, f->entry.file_no, page_id)) < 0) return pass_on(s, msg, r);
  return 0;
}

static int st_new_extent(void* ctx, char* msg, int32_t near_page, int32_t* first) {
  return alloc_on_disk((T_FPST_STORE*)ctx, msg, near_page, true, first);
}

// Page by page: the volume releases the extent with its last page, and a
// block that was never an allocated extent (pages that merely lie in a
// row) goes back the same way.
static int st_free_extent(void* ctx, char* msg, int32_t first) {
  for (int i = 0; i < DISK_EXTENT_PAGES; i++)
    if (st_free_page(ctx, msg, first + i) < 0) return -1;
  return 0;
}

static int st_alloc_page(void* ctx, char* msg, int32_t near_page, int32_t* id) {
  return alloc_on_disk((T_FPST_STORE*)ctx, msg, near_page, false, id);
}

// A private page image with a frame header of its own, as the cache's own
// frames have, so that bcache_write_page takes it as it takes them.
static C_BUFFER* st_new_image(void* ctx) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  C_PAGE_HEAP* h = wsp_heap();
  void* p = h ? sy_heap_alloc_at(h, kSite, __LINE__, sizeof(C_PAGE_IMAGE)) : malloc(sizeof(C_PAGE_IMAGE));
  if (p == nullptr) return nullptr;
  C_BUFFER* b = new (p) C_PAGE_IMAGE;
  buf_set_header(b, 1, BUF_FIXED, 0, 1, 1, s->file->volume_id, -1, s->file->entry.file_no);
  return b;
}

static void st_free_image(void*, C_BUFFER* image) {
  C_PAGE_HEAP* h = wsp_heap();
  if (h)
    sy_heap_free(h, image);
  else
    free(image);
}

static int st_write_image(void* ctx, char* msg, int32_t page_id, const C_BUFFER* image) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  int r = bcache_write_page(cache(), s->session, s->file->volume_id, page_id, image);
  return r < 0 ? pass_on(s, msg, r) : 0;
}

static int32_t st_find_room(void* ctx, int need) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  int32_t id = -1;
  int recorded = 0;
  int r = sfile_find_free_page(s->file, s->session, need, &id, &recorded);
  if (r < 0) {
    // No room found is a fresh page, not a failure of the caller's change.
    log_error_text("%s", session_message_buffer(s->session));
    return -1;
  }
  return r == 0 ? id : -1;
}

static void st_note_free(void* ctx, int32_t page_id, int free_bytes) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  int r;
  if (page_id == s->fresh_page) {
    // A page new_page just made is on no list yet: no search for its entry.
    s->fresh_page = -1;
    r = sfile_freesize_add(s->file, s->session, page_id, free_bytes);
  } else {
    r = sfile_freesize_update(s->file, s->session, page_id, -1, free_bytes);
  }
  // A missed entry costs room, never data: the search corrects stale ones
  // and a page left off the list only stays unused.
  if (r < 0) log_error_text("%s", session_message_buffer(s->session));
}

static int st_key_get(void* ctx, char* msg, int32_t key, T_KEY_POSTS* out) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  T_KEY_DATA kd;
  int r = btr_keydata_get_all(s->session, s->file->btree, key, &kd);
  if (r < 0) return pass_on(s, msg, r);
  out->head.w0 = kd.w[0];
  out->head.w1 = kd.w[1];
  out->post_count = kd.w[2];
  out->occurrences = kd.w[3];
  out->last_rowid = kd.w[4];
  return 0;
}

static int st_key_set(void* ctx, char* msg, int32_t key, const T_KEY_POSTS* in) {
  T_FPST_STORE* s = (T_FPST_STORE*)ctx;
  T_KEY_DATA kd = {{in->head.w0, in->head.w1, in->post_count, in->occurrences, in->last_rowid}};
  int r = btr_keydata_set_all(s->session, s->file->btree, key, &kd);
  return r < 0 ? pass_on(s, msg, r) : 0;
}

void fpst_store_pages(T_FPST_STORE* s, C_STORAGE_FILE* f, int session, T_FPST_PAGES* pages) {
  s->file = f;
  s->session = session;
  s->fresh_page = -1;
  // By member: the seam has optional members this file leaves unset.
  *pages = T_FPST_PAGES{};
  pages->ctx = s;
  pages->fix = st_fix;
  pages->unfix = st_unfix;
  pages->new_page = st_new_page;
  pages->free_page = st_free_page;
  pages->find_room = st_find_room;
  pages->note_free = st_note_free;
  s->extents = {s, st_new_extent, st_fix_new, st_free_extent, st_alloc_page, st_new_image, st_free_image, st_write_image};
}

const T_FPST_EXTENTS* fpst_store_extents(const T_FPST_STORE* s) {
  return &s->extents;
}

int fpst_store_bind(T_FPST_STORE* s, C_STORAGE_FILE* f, int session, T_FPST_INDEX* ix) {
  memset(ix, 0, sizeof(*ix));
  if (f == nullptr || f->post_desc == nullptr || f->btree == nullptr)
    return sy_msg(session_message_buffer(session), "%d is no open inverted file.", f ? f->entry.file_no : -1);
  fpst_store_pages(s, f, session, &ix->pages);
  ix->extents = fpst_store_extents(s);
  ix->keys = {s, st_key_get, st_key_set};
  ix->post_type = f->post_desc->post_type;
  ix->quick_update = conf_live(ts_conf()->quick_update) ? 1 : 0;
  snprintf(ix->name, sizeof ix->name, "%s", f->post_desc->index_name);
  return 0;
}

int fpst_evict_page(char* msg, int volume_id, int32_t page_id) {
  int r = bcache_evict_page(cache(), msg, volume_id, page_id);
  if (r < 0) log_error_site(msg, kSite, __LINE__);
  return r;
}
