// The steps of writing a list in runs over the in-memory file: reuse of a
// collector's pages, the order of writing and linking, and what a failed
// step gives back.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-collect.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes areas(int n, int salt) {
  Bytes b((size_t)n * FPST_AREA_SIZE);
  for (size_t j = 0; j < b.size(); j++) b[j] = (uint8_t)(j * 5 + j / FPST_AREA_SIZE + salt);
  for (int i = 0; i < n; i++) sy_put_be32(&b[(size_t)i * FPST_AREA_SIZE], 0x80000000u | (10u * i));
  return b;
}

T_CHAIN_HEADER links(FpstMemFile& f, int32_t id) {
  T_CHAIN_HEADER h = {};
  fpst_get_chain_header(page_record_ptr(f.page(id), 0), &h);
  return h;
}

// The ring from `first` by NEXT, data areas checked against data.
std::vector<int32_t> ring(FpstMemFile& f, int32_t first, const Bytes& data) {
  std::vector<int32_t> r;
  for (int32_t p = first; r.size() * FPST_AREA_SIZE < data.size(); p = links(f, p).next) {
    EXPECT_EQ(page_record_length(f.page(p), 0), FPST_FULL_RECORD);
    EXPECT_EQ(memcmp(page_record_ptr(f.page(p), 0) + FPST_CHAIN_HEADER, &data[r.size() * FPST_AREA_SIZE],
                     FPST_AREA_SIZE),
              0)
        << r.size();
    r.push_back(p);
  }
  return r;
}

// A straight-writing seam over the in-memory file: pages allocated without
// frames, images copied into place, with counts and failures to order.
struct Straight {
  FpstMemFile* f;
  T_FPST_EXTENTS ext;
  int images_out = 0, writes = 0, fail_write = -1;  // the write that fails
  bool no_memory = false;

  explicit Straight(FpstMemFile* file, bool extents) : f(file) {
    ext = extents ? file->ext : T_FPST_EXTENTS{file, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    ext.alloc_page = alloc;
    ext.new_image = new_image;
    ext.free_image = free_image;
    ext.write_image = write;
    ext.ctx = this;
    if (extents) {
      ext.new_extent = [](void* c, char* m, int32_t n, int32_t* first) {
        return FpstMemFile::new_extent(((Straight*)c)->f, m, n, first);
      };
      // Any allocated page, as the real seam takes it: a page of an old
      // list as well as one of a new extent.
      ext.fix_new = [](void* c, char* m, int32_t id, C_BUFFER** out) {
        FpstMemFile* f = ((Straight*)c)->f;
        if (f->reserved.count(id)) return FpstMemFile::fix_new(f, m, id, out);
        if (FpstMemFile::fix(f, m, id, 1, out) < 0) return -1;
        rpage_init((*out)->page, 7, id);
        return 0;
      };
      ext.free_extent = [](void* c, char* m, int32_t first) {
        return FpstMemFile::free_extent(((Straight*)c)->f, m, first);
      };
    }
  }
  static int alloc(void* c, char* msg, int32_t near, int32_t* id) {
    FpstMemFile* f = ((Straight*)c)->f;
    C_BUFFER* b;
    if (FpstMemFile::new_page(f, msg, near, &b) < 0) return -1;
    FpstMemFile::unfix(f, b);
    *id = page_own_id(b->page);
    return 0;
  }
  static C_BUFFER* new_image(void* c) {
    Straight* s = (Straight*)c;
    if (s->no_memory) return nullptr;
    s->images_out++;
    C_BUFFER* b = new C_PAGE_IMAGE;
    buf_set_header(b, 1, BUF_FIXED, 0, 1, 1, 0, -1, 7);
    return b;
  }
  static void free_image(void* c, C_BUFFER* b) {
    ((Straight*)c)->images_out--;
    delete static_cast<C_PAGE_IMAGE*>(b);
  }
  static int write(void* c, char* msg, int32_t id, const C_BUFFER* img) {
    Straight* s = (Straight*)c;
    if (s->writes++ == s->fail_write) return sy_msg(msg, "cannot write page %d.", id);
    if (s->f->reserved.erase(id)) s->f->pages[id] = std::make_unique<C_PAGE_IMAGE>();
    uint8_t* p = s->f->page(id);
    if (!p) return sy_msg(msg, "page %d not allocated.", id);
    EXPECT_EQ(page_own_id(img->page), id);
    memcpy(p, img->page, BCACHE_PAGE_SIZE);
    return 0;
  }
};

// The pages of an old list come back as the blocks and single pages of the
// new one, in the same places; nothing new is allocated.
TEST(RunSteps, CollectorPagesAreReusedInPlace) {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index(FPST_TYPE_ROWID, 0, true);
  char msg[SY_MSG_SIZE] = "";
  Bytes old = areas(67, 1);
  T_POST_HEAD head;
  ASSERT_EQ(fpst_write_runs(&ix.pages, ix.extents, msg, old.data(), (int)old.size(), &head), 0) << msg;
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0) << msg;
  std::vector<int32_t> old_ring = ring(f, form.first, old);
  for (bool straight : {false, true}) {
    SCOPED_TRACE(straight);
    C_CHAIN_PAGE_COLLECTOR c;
    chain_collect_init(&c);
    ASSERT_EQ(fpst_collect_chain(&ix.pages, msg, {form.last, 0}, 0, &c), 0) << msg;
    ASSERT_EQ(c.extents.count, 1);
    ASSERT_EQ(c.pages.count, 3);
    Straight s(&f, true);
    const T_FPST_EXTENTS* ext = straight ? &s.ext : nullptr;
    size_t pages = f.pages.size();
    int32_t next_id = f.next_id;
    Bytes data = areas(67, straight ? 2 : 3);
    int32_t ring_first = -1, last = -1, block = -1;
    int bytes = 0;
    ASSERT_EQ(fpst_write_extent(&ix.pages, ext, msg, &c, -1, &ring_first, &block, &last, data.data()), 0) << msg;
    ASSERT_EQ(fpst_write_full_pages(&ix.pages, ext, msg, &c, block, &ring_first, &last,
                                    data.data() + 64 * FPST_AREA_SIZE, 3 * FPST_AREA_SIZE, &bytes),
              0)
        << msg;
    chain_collect_free(&c);
    EXPECT_EQ(f.next_id, next_id);
    EXPECT_EQ(f.pages.size(), pages);
    EXPECT_EQ(ring(f, ring_first, data), old_ring);
    EXPECT_EQ(links(f, last).next, ring_first);
    EXPECT_EQ(links(f, block).skip, old_ring[64]);
    EXPECT_EQ(links(f, old_ring[64]).skip, -1);
    // Straight: the block's first 63 pages and the single pages took no
    // frame; the block's last page did.
    EXPECT_EQ(s.writes, straight ? 63 + 3 : 0);
    EXPECT_EQ(s.images_out, 0);
    EXPECT_EQ(f.fixed, 0);
  }
}

// A step that fails gives back what it took, and the page it was to be
// linked from still closes the ring: pages are linked in only once they
// are all written.
TEST(RunSteps, FailedStepsLeaveTheRingClosed) {
  struct Case {
    const char* what;
    int fail_write;     // straight write that fails (-1: none)
    bool no_memory;     // no page image
    int new_pages;      // allocations that succeed (-1: all)
    bool block;         // a block, else 5 single pages
    const char* text;
  } cases[] = {
      {"block, write 40 fails", 40, false, -1, true, "cannot write page"},
      {"block, no image", -1, true, -1, true, "insufficient working memory (C9182)."},
      {"singles, write 3 fails", 3, false, -1, false, "cannot write page"},
      {"singles, no image", -1, true, -1, false, "insufficient working memory (C9183)."},
      {"singles, volume full", -1, false, 2, false, "volume full."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FpstMemFile f;
    T_FPST_INDEX ix = f.index(FPST_TYPE_ROWID, 0, true);
    Straight s(&f, true);
    char msg[SY_MSG_SIZE] = "";
    Bytes first = areas(2, 5);
    int32_t ring_first = -1, last = -1, block = -1;
    int bytes = 0;
    ASSERT_EQ(fpst_write_full_pages(&ix.pages, &s.ext, msg, nullptr, -1, &ring_first, &last, first.data(),
                                    (int)first.size(), &bytes),
              0)
        << msg;
    size_t pages = f.pages.size();
    s.fail_write = c.fail_write < 0 ? -1 : s.writes + c.fail_write;
    s.no_memory = c.no_memory;
    f.new_pages_left = c.new_pages;
    Bytes more = areas(c.block ? 64 : 5, 6);
    int32_t r = ring_first, l = last;
    int rc = c.block ? fpst_write_extent(&ix.pages, &s.ext, msg, nullptr, ring_first, &r, &block, &l, more.data())
                     : fpst_write_full_pages(&ix.pages, &s.ext, msg, nullptr, ring_first, &r, &l, more.data(),
                                             (int)more.size(), &bytes);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(std::string(msg).substr(0, strlen(c.text)), c.text);
    EXPECT_EQ(r, ring_first);
    EXPECT_EQ(l, last);
    EXPECT_EQ(links(f, last).next, ring_first);
    EXPECT_EQ(links(f, ring_first).skip, -1);  // no SKIP to pages given back
    EXPECT_EQ(f.pages.size(), pages);
    EXPECT_TRUE(f.reserved.empty());
    EXPECT_EQ(f.fixed, 0);
    EXPECT_EQ(s.images_out, 0);
  }
}

// One full page, new or given, linked from a page when asked; a new page
// goes back when its write fails.
TEST(RunSteps, OneFullPage) {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index();
  Straight s(&f, false);
  char msg[SY_MSG_SIZE] = "";
  Bytes d = areas(3, 9);
  int32_t a = -1, b = -1;
  ASSERT_EQ(fpst_write_full_page(&ix.pages, &s.ext, msg, d.data(), -1, -1, -1, &a), 0) << msg;
  ASSERT_EQ(fpst_write_full_page(&ix.pages, &s.ext, msg, d.data() + FPST_AREA_SIZE, -1, a, a, &b), 0) << msg;
  EXPECT_EQ(links(f, a).next, b);
  EXPECT_EQ(links(f, b).next, a);
  EXPECT_EQ(ring(f, a, Bytes(d.begin(), d.begin() + 2 * FPST_AREA_SIZE)), (std::vector<int32_t>{a, b}));
  // Given page: rewritten in place through the cache path too.
  ASSERT_EQ(fpst_write_full_page(&ix.pages, nullptr, msg, d.data() + 2 * FPST_AREA_SIZE, b, -1, a, &b), 0) << msg;
  EXPECT_EQ(memcmp(page_record_ptr(f.page(b), 0) + FPST_CHAIN_HEADER, d.data() + 2 * FPST_AREA_SIZE, FPST_AREA_SIZE),
            0);
  EXPECT_EQ(page_rid_count(f.page(b)), 1);
  size_t pages = f.pages.size();
  s.fail_write = s.writes;
  int32_t c = -1;
  EXPECT_EQ(fpst_write_full_page(&ix.pages, &s.ext, msg, d.data(), -1, b, a, &c), -1);
  EXPECT_EQ(f.pages.size(), pages);
  EXPECT_EQ(links(f, b).next, a);
  EXPECT_EQ(f.fixed, 0);
}

}  // namespace
