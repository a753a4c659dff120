// Writing a block of 64 full chain pages into one extent; see
// ts-fpst-chain.h.
//
//   first      first+1          first+62       first+63
//   [area 0] -> [area 1] -> .. -> [area 62] -> [area 63] -> last_next
//   straight     straight          straight     cache
//
// Pages 0 to 62 never change again once written (only page 0's SKIP, when
// the next run comes), so they go to the disk from one private image. Page
// 63's NEXT changes when the next run is linked after it: it stays in the
// cache as a new page.
#include <string.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-chain.h"
#include "sys/sy-msg.h"

namespace {

// A fresh frame for a page of an allocated extent: taken as a new page
// where the seam can, else fixed and emptied.
int extent_frame(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, int32_t id, C_BUFFER** f) {
  return ext ? ext->fix_new(ext->ctx, msg, id, f) : fpst_empty_frame(pg, msg, id, f);
}

int give_back_extent(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, int32_t first) {
  char ignored[SY_MSG_SIZE];
  if (ext) return ext->free_extent(ext->ctx, ignored, first);
  for (int i = 0; i < CHAIN_EXTENT_PAGES; i++) pg->free_page(pg->ctx, ignored, first + i);
  return 0;
}

}  // namespace

int fpst_write_extent_pages(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, const uint8_t* data,
                            int32_t first, int32_t last_next, int32_t link_from) {
  const int n = CHAIN_EXTENT_PAGES;
  int done = 0, rc = 0;
  if (fpst_writes_straight(ext)) {
    C_BUFFER* img = ext->new_image(ext->ctx);
    if (img == nullptr) return sy_msg(msg, "insufficient working memory (C9182).");
    for (; rc == 0 && done < n - 1; done++) {
      int32_t id = first + done;
      T_CHAIN_HEADER h = {id + 1, -1, -1, -1};
      memset(img->page, 0, BCACHE_PAGE_SIZE);
      rpage_init(img->page, img->file_no, id);
      rc = fpst_put_full_record(msg, img->page, &h, data + (size_t)done * FPST_AREA_SIZE);
      if (rc == 0) rc = ext->write_image(ext->ctx, msg, id, img);
    }
    ext->free_image(ext->ctx, img);
    if (rc < 0) return -1;
  }
  for (; rc == 0 && done < n; done++) {
    int32_t id = first + done;
    T_CHAIN_HEADER h = {done + 1 < n ? id + 1 : last_next, -1, -1, -1};
    C_BUFFER* f;
    if ((rc = extent_frame(pg, ext, msg, id, &f)) < 0) break;
    rc = fpst_fill_full_frame(pg, msg, f, &h, data + (size_t)done * FPST_AREA_SIZE);
  }
  // Linked only once every page of the block stands.
  if (rc == 0 && link_from != -1) rc = fpst_link_full_page(pg, msg, link_from, first);
  return rc < 0 ? -1 : 0;
}

int fpst_write_extent(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, C_CHAIN_PAGE_COLLECTOR* c,
                      int32_t prev_run, int32_t* ring, int32_t* block, int32_t* last, const uint8_t* data) {
  int32_t first = c ? chain_collect_next_extent(c) : -1;
  if (first == -1 && ext == nullptr) {
    // No extents to be had: the block is 64 single pages near each other,
    // a run all the same.
    int bytes;
    return fpst_write_full_run(pg, nullptr, msg, nullptr, prev_run, ring, last, data,
                               CHAIN_EXTENT_PAGES * FPST_AREA_SIZE, &bytes, block, nullptr);
  }
  if (first == -1 && ext->new_extent(ext->ctx, msg, *last, &first) < 0) return -1;
  // The previous run names the block only once its pages stand, so that a
  // failed write leaves no SKIP link to pages given back.
  int rc = fpst_write_extent_pages(pg, ext, msg, data, first, *ring != -1 ? *ring : first, *last);
  if (rc == 0 && prev_run != -1) rc = fpst_set_skip_link(pg, msg, prev_run, first);
  if (rc < 0) {
    give_back_extent(pg, ext, first);
    return -1;
  }
  if (*ring == -1) *ring = first;
  *block = first;
  *last = first + CHAIN_EXTENT_PAGES - 1;
  return 0;
}
