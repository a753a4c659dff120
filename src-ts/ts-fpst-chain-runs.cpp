// Gathering a list's pages, giving them back, and writing a list from
// scratch in runs with SKIP links; see ts-fpst-chain.h.
//
// Runs of a list of k full data areas, b = k / 64, s = k % 64:
//
//   block 0          block 1               singles          tail
//   [p0 .. p63] ---> [p64 .. p127] ---> ... [p(64b) .. ] ---> record
//    SKIP(p0) = p64   SKIP(p64) = next run   SKIP = -1
//
// NEXT runs page to page in rowid order; the last full page names p0 and
// the tail names the last full page. SKIP of every page that does not start
// a run, and of the last run's first page, is -1.
#include <string.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-chain.h"
#include "sys/sy-msg.h"

int fpst_collect_chain(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t key, C_CHAIN_PAGE_COLLECTOR* c) {
  T_CHAIN_FORM form;
  if (fpst_chain_type(pg, msg, head, &form) < 0) return -1;
  if (form.type <= 2) return 0;
  if (form.type == 3) return chain_collect_set_last(c, msg, form.tail);
  int32_t p = form.first;
  for (int n = 0;; n++) {
    if (n >= FPST_WALK_LIMIT || p < 0) return sy_msg(msg, "post chain of key %d loops.", key);
    C_BUFFER* f;
    if (pg->fix(pg->ctx, msg, p, 0, &f) < 0) return -1;
    uint8_t* rec;
    int len, chain;
    if (fpst_chain_record(msg, f->page, p, 0, &rec, &len, &chain) < 0) {
      pg->unfix(pg->ctx, f);
      return -1;
    }
    T_CHAIN_HEADER h;
    fpst_get_chain_header(rec, &h);
    int alone = page_rid_count(f->page) == 1;
    pg->unfix(pg->ctx, f);
    if ((alone ? chain_collect_add_page(c, msg, p) : chain_collect_add_record(c, msg, {p, 0})) < 0) return -1;
    // Overflow records may share pages with other keys: only one that
    // fills its page alone is collected as a page.
    T_RECORD_ADDR ov = {h.overflow_page, h.overflow_slot};
    for (int k = 0; ov.page_id != -1; k++) {
      if (k >= FPST_WALK_LIMIT) return sy_msg(msg, "post chain of key %d loops.", key);
      if (pg->fix(pg->ctx, msg, ov.page_id, 0, &f) < 0) return -1;
      if (fpst_chain_record(msg, f->page, ov.page_id, ov.slot, &rec, &len, &chain) < 0) {
        pg->unfix(pg->ctx, f);
        return -1;
      }
      T_CHAIN_HEADER oh;
      fpst_get_chain_header(rec, &oh);
      int whole = page_rid_count(f->page) == 1 && len == FPST_FULL_RECORD;
      pg->unfix(pg->ctx, f);
      if ((whole ? chain_collect_add_page(c, msg, ov.page_id) : chain_collect_add_record(c, msg, ov)) < 0) return -1;
      ov = {oh.overflow_page, oh.overflow_slot};
    }
    if (p == form.last) break;
    p = h.next;
    if (p == form.first) break;
  }
  if (form.tail.page_id != -1) chain_collect_set_last(c, msg, form.tail);
  return 0;
}

static int free_extent(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, int32_t first) {
  if (ext) return ext->free_extent(ext->ctx, msg, first);
  for (int i = 0; i < CHAIN_EXTENT_PAGES; i++)
    if (pg->free_page(pg->ctx, msg, first + i) < 0) return -1;
  return 0;
}

int fpst_free_collected_pages(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg,
                              C_CHAIN_PAGE_COLLECTOR* c) {
  for (int32_t e; (e = chain_collect_next_extent(c)) != -1;)
    if (free_extent(pg, ext, msg, e) < 0) return -1;
  for (int32_t p; (p = chain_collect_next_page(c)) != -1;)
    if (pg->free_page(pg->ctx, msg, p) < 0) return -1;
  for (int i = 0; i + 1 < c->records.count; i += 2)
    if (fpst_delete_record(pg, msg, {c->records.v[i], (int16_t)c->records.v[i + 1]}) < 0) return -1;
  c->records.count = 0;
  T_RECORD_ADDR last = chain_collect_take_last(c);
  if (last.page_id != -1) return fpst_delete_record(pg, msg, last);
  return 0;
}

int fpst_set_skip_link(const T_FPST_PAGES* pg, char* msg, int32_t page, int32_t skip) {
  T_CHAIN_HEADER h;
  if (fpst_get_links(pg, msg, {page, 0}, &h, nullptr) < 0) return -1;
  h.skip = skip;
  return fpst_set_links(pg, msg, {page, 0}, &h);
}

namespace {

// Hands out the frames of a run's pages: from one extent per block where
// the seam allocates extents, else page by page near the previous page.
// Every page taken is recorded so that a failed write can give it back.
struct RunPages {
  const T_FPST_PAGES* pg;
  const T_FPST_EXTENTS* ext;
  C_CHAIN_PAGE_COLLECTOR made;
  int32_t extent = -1;  // current extent's first page
  int used = 0;         // its pages taken
  int32_t near = -1;

  int take(char* msg, int block_start, int in_block, C_BUFFER** out) {
    if (in_block && ext) {
      if (block_start) {
        int32_t first;
        if (ext->new_extent(ext->ctx, msg, near, &first) < 0) return -1;
        if (chain_collect_add_extent(&made, msg, first) < 0) {
          ext->free_extent(ext->ctx, msg, first);
          return -1;
        }
        extent = first;
        used = 0;
      }
      if (ext->fix_new(ext->ctx, msg, extent + used, out) < 0) return -1;
      used++;
    } else {
      if (pg->new_page(pg->ctx, msg, near, out) < 0) return -1;
      int32_t id = page_own_id((*out)->page);
      if (chain_collect_add_page(&made, msg, id) < 0) {
        pg->unfix(pg->ctx, *out);
        pg->free_page(pg->ctx, msg, id);
        return -1;
      }
    }
    near = page_own_id((*out)->page);
    return 0;
  }
};

// Fills a fresh frame with one full chain record and lets it go.
int fill_full_page(const T_FPST_PAGES* pg, char* msg, C_BUFFER* f, int32_t next, const uint8_t* area) {
  T_CHAIN_HEADER h = {next, -1, -1, -1};
  uint8_t hdr[FPST_CHAIN_HEADER];
  fpst_put_chain_header(hdr, &h);
  int slot;
  int32_t id = page_own_id(f->page);
  int rc = rpage_add_record2(msg, f->page, hdr, FPST_CHAIN_HEADER, area, FPST_AREA_SIZE, &slot);
  if (rc == 0) {
    page_set_record_flags(f->page, slot, FPST_CHAIN_FLAG);
    buf_set_dirty(f, 1);
    pg->note_free(pg->ctx, id, page_free_space(f->page));
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

}  // namespace

int fpst_write_runs(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, const uint8_t* data,
                        int length, T_POST_HEAD* head) {
  if (length <= 0) return sy_msg(msg, "empty post data.");
  if (length < FPST_AREA_SIZE) {
    T_RECORD_ADDR a;
    if (fpst_put_record(pg, msg, nullptr, data, length, -1, &a) < 0) return -1;
    *head = {a.page_id, a.slot};
    return 0;
  }
  int k = length / FPST_AREA_SIZE;
  int rest = length - k * FPST_AREA_SIZE;
  int in_blocks = k / CHAIN_EXTENT_PAGES * CHAIN_EXTENT_PAGES;
  RunPages src;
  src.pg = pg;
  src.ext = ext;
  chain_collect_init(&src.made);
  int rc = 0;
  C_BUFFER* cur = nullptr;
  int32_t first = -1, last = -1, run_first = -1;
  // The page after the current one is taken before the current one is
  // written, so that NEXT is right from the start.
  rc = src.take(msg, 1, in_blocks > 0, &cur);
  if (rc == 0) first = page_own_id(cur->page);
  for (int i = 0; rc == 0 && i < k; i++) {
    int32_t id = page_own_id(cur->page);
    C_BUFFER* nxt = nullptr;
    if (i + 1 < k) {
      int j = i + 1;
      int block_start = j < in_blocks ? j % CHAIN_EXTENT_PAGES == 0 : j == in_blocks;
      if (src.take(msg, block_start, j < in_blocks, &nxt) < 0) {
        pg->unfix(pg->ctx, cur);
        rc = -1;
        break;
      }
    }
    rc = fill_full_page(pg, msg, cur, nxt ? page_own_id(nxt->page) : first, data + (size_t)i * FPST_AREA_SIZE);
    if (rc < 0) {
      if (nxt) pg->unfix(pg->ctx, nxt);
      break;
    }
    int starts_run = i < in_blocks ? i % CHAIN_EXTENT_PAGES == 0 : i == in_blocks;
    if (starts_run) {
      if (run_first != -1 && fpst_set_skip_link(pg, msg, run_first, id) < 0) {
        if (nxt) pg->unfix(pg->ctx, nxt);
        rc = -1;
        break;
      }
      run_first = id;
    }
    last = id;
    cur = nxt;
  }
  T_RECORD_ADDR tail = {-1, -1};
  if (rc == 0 && rest > 0) {
    T_CHAIN_HEADER h = {last, -1, -1, -1};
    rc = fpst_put_record(pg, msg, &h, data + (size_t)k * FPST_AREA_SIZE, rest, last, &tail);
  }
  if (rc < 0) {
    // The pages written so far hold nothing anyone names.
    char ignored[SY_MSG_SIZE];
    fpst_free_collected_pages(pg, ext, ignored, &src.made);
  } else {
    *head = rest > 0 ? T_POST_HEAD{tail.page_id, tail.slot} : T_POST_HEAD{last, 0};
  }
  chain_collect_free(&src.made);
  return rc;
}
