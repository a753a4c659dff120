// Writing full chain pages: the one page writer of new full pages, a run of
// single full pages, and the link that brings written pages into a ring;
// see ts-fpst-chain.h.
//
// A full chain page (record page of the index file, its own id stamped):
//
//   slot 0: 0        4       8            12         14   16          4064
//           | NEXT   | SKIP  | OVERFLOW pg | OVFL slot| 0  | data area |
//             le32     le32    le32          le16       le16  4048 bytes
//
// CHAIN flag in the slot's length word; no other record on the page.
//
// Where the seam writes straight to the disk (fpst_writes_straight), a
// page is built in a private image and never takes a cache frame; the disk
// write saves the page's before-image for the transaction as every cache
// write-back does, and drops a cached copy first, so an old frame of the
// page can never land on the disk after it.
#include <string.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-chain.h"
#include "sys/sy-msg.h"

int fpst_empty_frame(const T_FPST_PAGES* pg, char* msg, int32_t id, C_BUFFER** f) {
  if (pg->fix(pg->ctx, msg, id, 1, f) < 0) return -1;
  rpage_init((*f)->page, page_file_no((*f)->page), id);
  return 0;
}

int fpst_put_full_record(char* msg, uint8_t* page, const T_CHAIN_HEADER* h, const uint8_t* area) {
  uint8_t hdr[FPST_CHAIN_HEADER];
  fpst_put_chain_header(hdr, h);
  int slot;
  if (rpage_add_record2(msg, page, hdr, FPST_CHAIN_HEADER, area, FPST_AREA_SIZE, &slot) < 0) return -1;
  page_set_record_flags(page, slot, FPST_CHAIN_FLAG);
  return 0;
}

int fpst_fill_full_frame(const T_FPST_PAGES* pg, char* msg, C_BUFFER* f, const T_CHAIN_HEADER* h,
                         const uint8_t* area) {
  int32_t id = page_own_id(f->page);
  int rc = fpst_put_full_record(msg, f->page, h, area);
  if (rc == 0) {
    buf_set_dirty(f, 1);
    pg->note_free(pg->ctx, id, page_free_space(f->page));
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

int fpst_link_full_page(const T_FPST_PAGES* pg, char* msg, int32_t from, int32_t page) {
  T_CHAIN_HEADER h;
  if (fpst_get_links(pg, msg, {from, 0}, &h, nullptr) < 0) return -1;
  h.next = page;
  h.skip = -1;
  h.overflow_page = -1;
  h.overflow_slot = -1;
  return fpst_set_links(pg, msg, {from, 0}, &h);
}

namespace {

// One allocated page for a single full page: the collector's next page,
// else a new one near `near` (a frame-less one where pages go straight to
// the disk). *took records it for giving back.
int take_page(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, C_CHAIN_PAGE_COLLECTOR* c,
              int32_t near, C_CHAIN_PAGE_COLLECTOR* took, int32_t* id) {
  *id = c ? chain_collect_next_page(c) : -1;
  if (*id == -1) {
    if (fpst_writes_straight(ext)) {
      if (ext->alloc_page(ext->ctx, msg, near, id) < 0) return -1;
    } else {
      C_BUFFER* f;
      if (pg->new_page(pg->ctx, msg, near, &f) < 0) return -1;
      *id = page_own_id(f->page);
      pg->unfix(pg->ctx, f);
    }
  }
  if (chain_collect_add_page(took, msg, *id) < 0) {
    char ignored[SY_MSG_SIZE];
    pg->free_page(pg->ctx, ignored, *id);
    return -1;
  }
  return 0;
}

}  // namespace

int fpst_write_full_page(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, const uint8_t* data,
                         int32_t page, int32_t link_from, int32_t next, int32_t* out) {
  const bool straight = fpst_writes_straight(ext);
  T_CHAIN_HEADER h = {next, -1, -1, -1};
  int32_t id = page;
  C_BUFFER* f = nullptr;
  int rc = 0;
  if (id == -1) {
    if (straight) {
      rc = ext->alloc_page(ext->ctx, msg, link_from, &id);
    } else if ((rc = pg->new_page(pg->ctx, msg, link_from, &f)) == 0) {
      id = page_own_id(f->page);
    }
    if (rc < 0) return -1;
  }
  if (straight) {
    C_BUFFER* img = ext->new_image(ext->ctx);
    if (img == nullptr) {
      rc = sy_msg(msg, "insufficient working memory (C9183).");
    } else {
      memset(img->page, 0, BCACHE_PAGE_SIZE);
      rpage_init(img->page, img->file_no, id);
      rc = fpst_put_full_record(msg, img->page, &h, data);
      if (rc == 0) rc = ext->write_image(ext->ctx, msg, id, img);
      ext->free_image(ext->ctx, img);
    }
  } else {
    if (f == nullptr) rc = fpst_empty_frame(pg, msg, id, &f);
    if (rc == 0) rc = fpst_fill_full_frame(pg, msg, f, &h, data);
  }
  if (rc == 0 && link_from != -1) rc = fpst_link_full_page(pg, msg, link_from, id);
  if (rc < 0) {
    if (page == -1) {
      char ignored[SY_MSG_SIZE];
      pg->free_page(pg->ctx, ignored, id);
    }
    return -1;
  }
  *out = id;
  return 0;
}

int fpst_write_full_run(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, C_CHAIN_PAGE_COLLECTOR* c,
                        int32_t prev_run, int32_t* ring, int32_t* last, const uint8_t* data, int length, int* bytes,
                        int32_t* run, C_CHAIN_PAGE_COLLECTOR* written) {
  int n = length > 0 ? length / FPST_AREA_SIZE : 0;
  *bytes = 0;
  if (n == 0) return 0;
  C_CHAIN_PAGE_COLLECTOR took;
  chain_collect_init(&took);
  int32_t cur = -1, first = -1, end = -1;
  int rc = take_page(pg, ext, msg, c, *last, &took, &cur);
  first = cur;
  // Each page's successor is taken before the page is written, so that
  // its NEXT is right in the one write it gets.
  for (int i = 0; rc == 0 && i < n; i++) {
    int32_t nxt = -1;
    if (i + 1 < n && (rc = take_page(pg, ext, msg, c, cur, &took, &nxt)) < 0) break;
    int32_t next = nxt != -1 ? nxt : *ring != -1 ? *ring : first;
    rc = fpst_write_full_page(pg, ext, msg, data + (size_t)i * FPST_AREA_SIZE, cur, -1, next, &end);
    cur = nxt;
  }
  // Written whole before anything names them.
  if (rc == 0 && prev_run != -1) rc = fpst_set_skip_link(pg, msg, prev_run, first);
  if (rc == 0 && *last != -1) rc = fpst_link_full_page(pg, msg, *last, first);
  if (rc < 0) {
    char ignored[SY_MSG_SIZE];
    fpst_free_collected_pages(pg, nullptr, ignored, &took);
  } else {
    if (*ring == -1) *ring = first;
    *last = end;
    *run = first;
    *bytes = n * FPST_AREA_SIZE;
    if (written) {
      C_CHAIN_PAGE_COLLECTOR empty = *written;
      *written = took;
      took = empty;
    }
  }
  chain_collect_free(&took);
  return rc < 0 ? -1 : 0;
}

int fpst_write_full_pages(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, C_CHAIN_PAGE_COLLECTOR* c,
                          int32_t prev_run, int32_t* ring, int32_t* last, const uint8_t* data, int length,
                          int* bytes) {
  int32_t run;
  return fpst_write_full_run(pg, ext, msg, c, prev_run, ring, last, data, length, bytes, &run, nullptr);
}
