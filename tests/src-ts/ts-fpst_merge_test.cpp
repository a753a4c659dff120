// Merging sorted posts into a key's list record by record: the merge of
// two sorted lists, the merge arrays, each kind of record a group lands in
// (single record, ring page, last full page, tail), what a failed write
// leaves, and the batch path of location sets with QUICK_UPDATE.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "src-ts/ts-fpst-merge.h"
#include "src-ts/ts-fpst-pcache.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"

namespace {

// New posts in the merge arrays' form, with the posts a reader should see.
struct Batch {
  std::vector<int32_t> rowids;
  std::vector<std::vector<uint8_t>> parts;
  std::vector<const uint8_t*> locs;
  std::vector<int> lens;
  std::vector<TextPost> posts;

  Batch& add(int32_t rowid, std::vector<uint16_t> l, int klass = 0) {
    uint8_t e[FPST_ENTRY_MAX];
    int len;
    char msg[SY_MSG_SIZE];
    EXPECT_EQ(0, fpst_encode_post(msg, rowid, (int)l.size(), klass, l.data(), e, &len)) << msg;
    rowids.push_back(rowid);
    parts.emplace_back(e + 4, e + len);
    posts.push_back({rowid, klass, l});
    return *this;
  }
  const uint8_t* const* L() {
    locs.clear();
    lens.clear();
    for (auto& p : parts) {
      locs.push_back(p.data());
      lens.push_back((int)p.size());
    }
    return locs.data();
  }
  int n() const { return (int)rowids.size(); }
};

// Fifteen locations, fourteen of them two-byte deltas: 32 bytes on a page
// in the delta form.
std::vector<uint16_t> wide(int seed) {
  std::vector<uint16_t> l;
  for (int i = 0; i < 15; i++) l.push_back((uint16_t)(200 * i + seed % 100));
  return l;
}

// A text index with keys made directly, a model of each key's posts, and
// the merges under test.
struct MergeIndex : TextIndex {
  std::map<int32_t, std::map<int32_t, TextPost>> model;

  explicit MergeIndex(int quick = 0) : TextIndex(quick) { file.add_keys(4); }

  int merge(int32_t key, Batch& b) {
    const uint8_t* const* l = b.L();
    int rc = fpst_merge_posts_locked(&w, msg, key, b.rowids.data(), l, b.lens.data(), b.n());
    if (rc == 0)
      for (auto& p : b.posts) model[key][p.rowid] = p;
    return rc;
  }
  int append(int32_t key, Batch& b) {
    const uint8_t* const* l = b.L();
    int rc = fpst_add_posts_to_key(&w, msg, key, b.rowids.data(), l, b.lens.data(), b.n());
    if (rc == 0)
      for (auto& p : b.posts) model[key][p.rowid] = p;
    return rc;
  }
  // The key reads back as its model, with counters to match.
  void expect_model(int32_t key) {
    std::vector<TextPost> got, want;
    for (auto& p : model[key]) want.push_back(p.second);
    ASSERT_EQ(0, read(key, &got)) << msg;
    EXPECT_EQ(want, got);
    EXPECT_EQ((int)want.size(), file.keys[(size_t)key].post_count);
    EXPECT_EQ((int)want.size(), file.keys[(size_t)key].occurrences);
    if (!want.empty()) {
      EXPECT_GE(file.keys[(size_t)key].last_rowid, want.back().rowid);
    }
    EXPECT_EQ(0, file.fixed);
    EXPECT_EQ(-1, locks.key_under_update);
  }
  int kind_of(int32_t key, int32_t rowid) {
    T_CHAIN_SPOT s;
    if (fpst_find_chain_page(&ix.pages, msg, file.keys[(size_t)key].head, rowid, &s) < 0) return -1;
    return s.kind;
  }
  int form_of(int32_t key) {
    T_CHAIN_FORM f;
    if (fpst_chain_type(&ix.pages, msg, file.keys[(size_t)key].head, &f) < 0) return -1;
    return f.type;
  }
  // Ring pages whose record names an overflow record.
  int pages_with_overflow() {
    int n = 0;
    for (auto& p : file.pages) {
      uint8_t* pg = p.second->page;
      if (rpage_used_slot_count(pg) < 1 || !page_record_ptr(pg, 0)) continue;
      if (!page_record_flags(pg, 0, FPST_CHAIN_FLAG) || page_record_length(pg, 0) < FPST_CHAIN_HEADER) continue;
      T_CHAIN_HEADER h;
      fpst_get_chain_header(page_record_ptr(pg, 0), &h);
      if (h.overflow_page != -1) n++;
    }
    return n;
  }
};

// rowids [from, to) by step, each with wide locations.
Batch run_of(int32_t from, int32_t to, int32_t step) {
  Batch b;
  for (int32_t r = from; r < to; r += step) b.add(r, wide(r));
  return b;
}

TEST(FpstMergeSortedPosts, MergesReplacesAndAppends) {
  struct Case {
    std::vector<int32_t> stored, add, want;
  } cases[] = {
      {{10, 20, 30}, {5, 20, 35}, {5, 10, 20, 30, 35}},
      {{}, {1, 2}, {1, 2}},
      {{1, 2}, {}, {1, 2}},
      {{4, 8}, {1, 2, 3}, {1, 2, 3, 4, 8}},
      {{4, 8}, {9, 9}, {4, 8, 9}},
  };
  for (const Case& c : cases) {
    T_MERGE_ARRAYS a;
    char msg[SY_MSG_SIZE];
    TextIndex t;
    int n = (int)c.add.size(), s = (int)c.stored.size();
    ASSERT_EQ(0, fpst_alloc_post_arrays(&t.w, msg, 1, n + s, &a));
    static const uint8_t old_part[1] = {0}, new_part[1] = {1};
    std::vector<const uint8_t*> locs((size_t)n, new_part);
    std::vector<int> lens((size_t)n, 1);
    for (int i = 0; i < s; i++) {
      a.rowids[n + i] = c.stored[(size_t)i];
      a.locs[n + i] = old_part;
      a.lens[n + i] = 1;
    }
    int k = fpst_merge_sorted_posts(&a, n, s, c.add.data(), locs.data(), lens.data(), n);
    ASSERT_EQ(c.want, std::vector<int32_t>(a.rowids, a.rowids + k));
    for (int i = 0; i < k; i++) {
      bool is_new = std::find(c.add.begin(), c.add.end(), a.rowids[i]) != c.add.end();
      EXPECT_EQ(is_new ? new_part : old_part, a.locs[i]) << a.rowids[i];
    }
    fpst_free_post_arrays(&t.w, &a);
  }
}

TEST(FpstMergeArrays, OwnStorageThenScratchThenHeap) {
  TextIndex t;
  char msg[SY_MSG_SIZE];
  T_MERGE_ARRAYS a;
  ASSERT_EQ(0, fpst_alloc_post_arrays(&t.w, msg, 1, 64, &a));
  EXPECT_EQ(a.own_rowids, a.rowids);
  EXPECT_EQ(0, a.owned);
  fpst_free_post_arrays(&t.w, &a);

  // A posting cache whose session slot holds 1000 words per array.
  C_POST_CACHE cache;
  memset(cache.scratch, 0, sizeof cache.scratch);
  std::vector<int32_t> r(1000), l(1000), n(1000);
  int slot = session_scratch_index(t.w.session);
  ASSERT_GE(slot, 0);
  cache.n_scratch = CPOST_SCRATCH_SLOTS;
  cache.scratch[slot] = {r.data(), l.data(), n.data(), 1000};
  t.w.post_cache = &cache;
  ASSERT_EQ(0, fpst_alloc_post_arrays(&t.w, msg, 1, 400, &a));
  EXPECT_EQ(r.data(), a.rowids);
  EXPECT_EQ(0, a.owned);
  fpst_free_post_arrays(&t.w, &a);
  // Too small a slot: memory of the merge's own.
  ASSERT_EQ(0, fpst_alloc_post_arrays(&t.w, msg, 1, 900, &a));
  EXPECT_EQ(1, a.owned);
  EXPECT_NE(r.data(), a.rowids);
  a.rowids[899] = 1;
  a.locs[899] = nullptr;
  fpst_free_post_arrays(&t.w, &a);
}

TEST(FpstAddPostsToKey, FirstPostsThenAppendsAcrossPages) {
  MergeIndex t;
  Batch b = run_of(0, 300, 1);
  ASSERT_EQ(0, t.append(0, b)) << t.msg;
  EXPECT_GE(t.form_of(0), 5);
  Batch more = run_of(300, 320, 1);
  ASSERT_EQ(0, t.append(0, more)) << t.msg;
  ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
}

// Posts that do not lie above the key's last rowid are merged, so the list
// keeps its order and one post per rowid.
TEST(FpstAddPostsToKey, RowidsNotAboveTheLastAreMerged) {
  MergeIndex t;
  Batch b = run_of(0, 200, 2);
  ASSERT_EQ(0, t.append(0, b)) << t.msg;
  Batch low;
  low.add(3, {1}).add(100, {2, 3}).add(500, {4});
  ASSERT_EQ(0, t.append(0, low)) << t.msg;
  ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
  Batch bad;
  bad.add(9, {1}).add(7, {1});
  EXPECT_EQ(-1, t.append(0, bad));
}

TEST(FpstMergePosts, IntoSingleRecordAndInlineHead) {
  MergeIndex t;
  ASSERT_EQ(0, t.insert("a", 10, {1, 2}));  // inline head of key 4
  int32_t k = t.key("a");
  t.model[k][10] = {10, 0, {1, 2}};
  EXPECT_EQ(2, t.form_of(k));
  Batch b;
  b.add(5, {7}).add(10, {8, 9}).add(20, {});
  ASSERT_EQ(0, t.merge(k, b)) << t.msg;
  EXPECT_EQ(3, t.form_of(k));
  ASSERT_NO_FATAL_FAILURE(t.expect_model(k));
  // The replaced post changes no counter.
  Batch again;
  again.add(20, {3});
  ASSERT_EQ(0, t.merge(k, again)) << t.msg;
  ASSERT_NO_FATAL_FAILURE(t.expect_model(k));
}

// Every kind of record a group can land in, on a list of many pages: ring
// pages that overflow into new pages and an overflow record, the last full
// page (the head moves to the new last page), and the tail.
TEST(FpstMergePosts, IntoRingPagesLastPageAndTail) {
  MergeIndex t;
  Batch b = run_of(0, 3000, 4);  // about 8 full pages and a tail
  ASSERT_EQ(0, t.append(0, b)) << t.msg;
  ASSERT_EQ(7, t.form_of(0));
  int pages = (int)t.file.pages.size();
  // A group into a middle page: 40 posts of 35 bytes do not fit it.
  ASSERT_EQ(1, t.kind_of(0, 1001));
  Batch mid;
  for (int32_t r = 1001; r < 1160; r += 4) mid.add(r, wide(r));
  ASSERT_EQ(0, t.merge(0, mid)) << t.msg;
  EXPECT_GT((int)t.file.pages.size(), pages);
  EXPECT_GE(t.pages_with_overflow(), 1);
  ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
  // The same page again, now with its overflow record.
  Batch mid3;
  mid3.add(1002, {}).add(1003, {1});
  ASSERT_EQ(0, t.merge(0, mid3)) << t.msg;
  ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
  // Tail: rowids at or above the tail's first rowid.
  int32_t top = t.file.keys[0].last_rowid;
  ASSERT_EQ(3, t.kind_of(0, top - 1));
  Batch tail;
  for (int32_t r = top - 3; r < top + 200; r += 2) tail.add(r, wide(r));
  ASSERT_EQ(0, t.merge(0, tail)) << t.msg;
  ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
  EXPECT_EQ(7, t.form_of(0));
}

// A list of whole data areas ends in a full page without tail: one area
// is a self ring (form 4), three a ring of full pages (form 6).
TEST(FpstMergePosts, IntoLastFullPageMovesTheHead) {
  for (int areas : {1, 3}) {
    MergeIndex t;
    Batch b;
    std::vector<uint8_t> data;
    int32_t r = 0;
    for (int i = 0; i < areas; i++) {
      Batch area;
      for (int k = 0; k < 122; k++, r += 2) area.add(r, wide(r));
      uint8_t buf[FPST_AREA_SIZE];
      memset(buf, 0xFF, sizeof buf);
      int used;
      const uint8_t* const* l = area.L();
      ASSERT_EQ(122, fpst_pack_rowid_posts(area.rowids.data(), l, area.lens.data(), 122, buf, FPST_AREA_SIZE, &used, nullptr));
      data.insert(data.end(), buf, buf + FPST_AREA_SIZE);
      for (auto& p : area.posts) t.model[0][p.rowid] = p;
    }
    T_POST_HEAD head;
    ASSERT_EQ(0, fpst_store_post_data(&t.ix.pages, t.msg, data.data(), (int)data.size(), &head)) << t.msg;
    t.file.keys[0] = {head, 122 * areas, 122 * areas, r - 2};
    ASSERT_EQ(areas == 1 ? 4 : 6, t.form_of(0));
    ASSERT_EQ(2, t.kind_of(0, r - 3));
    // More than a page's worth below and above the last rowid: the page
    // overflows into a new full page, which becomes the last.
    Batch in;
    for (int32_t x = r - 41; x < r + 300; x += 2) in.add(x, wide(x));
    ASSERT_EQ(0, t.merge(0, in)) << t.msg;
    EXPECT_NE(head.w0, t.file.keys[0].head.w0);
    EXPECT_EQ(6, t.form_of(0));
    EXPECT_GE(t.pages_with_overflow(), 1);
    ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
    // And once more into the new last page and its overflow record.
    Batch top;
    for (int32_t x = r - 40; x < r + 600; x += 2) top.add(x, wide(x + 1));
    ASSERT_EQ(0, t.merge(0, top)) << t.msg;
    ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
  }
}

// The last full page of a list with a tail: what overflows it goes to a new
// last full page, which the tail's NEXT then names.
TEST(FpstMergePosts, IntoLastFullPageBeforeATailMovesTheTailsNext) {
  MergeIndex t;
  Batch b = run_of(0, 4 * 400, 4);  // full pages and a tail
  ASSERT_EQ(0, t.append(0, b)) << t.msg;
  ASSERT_EQ(7, t.form_of(0));
  T_CHAIN_FORM before;
  ASSERT_EQ(0, fpst_chain_type(&t.ix.pages, t.msg, t.file.keys[0].head, &before));
  // 200 new rowids within the bounds of the last full page.
  T_CHAIN_SPOT spot;
  ASSERT_EQ(0, fpst_find_chain_page(&t.ix.pages, t.msg, t.file.keys[0].head, 4 * 200, &spot)) << t.msg;
  while (spot.kind == 1)
    ASSERT_EQ(0, fpst_find_chain_page(&t.ix.pages, t.msg, t.file.keys[0].head, spot.upper + 1, &spot));
  ASSERT_EQ(2, spot.kind);
  Batch in;
  for (int32_t r = spot.lower + 1; in.n() < 200 && r <= spot.upper; r += 2) in.add(r, wide(r));
  ASSERT_EQ(200, in.n());
  ASSERT_EQ(0, t.merge(0, in)) << t.msg;
  T_CHAIN_FORM after;
  ASSERT_EQ(0, fpst_chain_type(&t.ix.pages, t.msg, t.file.keys[0].head, &after));
  EXPECT_EQ(7, after.type);
  EXPECT_EQ(before.tail.page_id, after.tail.page_id);
  EXPECT_NE(before.last, after.last);
  EXPECT_EQ(before.first, after.first);
  ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
}

// A page full of posts without locations holds 4048 / 3 of them; arrays
// sized for 4-byte posts would leave part of the page out of the merge.
TEST(FpstMergePosts, PageOfPostsWithoutLocationsMergesWhole) {
  MergeIndex t;
  Batch b;
  for (int32_t r = 0; r < 3000; r++) b.add(r, {});
  ASSERT_EQ(0, t.append(0, b)) << t.msg;
  ASSERT_GE(t.form_of(0), 5);
  ASSERT_EQ(1, t.kind_of(0, 10));
  Batch one;
  one.add(10, {5});
  ASSERT_EQ(0, t.merge(0, one)) << t.msg;
  ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
}

// The old record goes only once the merged posts stand: a write that fails
// leaves every post where it was. The merged record (or, behind a tail,
// the pieces) needs a page other than the old record's, which the file
// refuses.
TEST(FpstMergePosts, FailedWriteKeepsSingleRecordAndTail) {
  for (bool tail : {false, true}) {
    MergeIndex t;
    Batch b = run_of(0, 2 * 122 * (tail ? 3 : 1), 2);
    ASSERT_EQ(0, t.append(0, b)) << t.msg;
    ASSERT_EQ(tail ? 7 : 3, t.form_of(0));
    int32_t top = t.file.keys[0].last_rowid;
    ASSERT_EQ(tail ? 3 : 0, t.kind_of(0, top - 1));
    T_KEY_POSTS before = t.file.keys[0];
    size_t pages = t.file.pages.size();
    t.file.new_pages_left = 0;
    Batch in;
    in.add(top - 1, wide(1));
    const uint8_t* const* l = in.L();
    EXPECT_EQ(-1, fpst_merge_posts_locked(&t.w, t.msg, 0, in.rowids.data(), l, in.lens.data(), 1)) << tail;
    EXPECT_EQ(before.head.w0, t.file.keys[0].head.w0);
    EXPECT_EQ(pages, t.file.pages.size());
    ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
    t.file.new_pages_left = -1;
    ASSERT_EQ(0, t.merge(0, in)) << t.msg;
    ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
  }
}

// Overflow records are written wherever the free-space list finds room,
// next to other keys' records: rewriting the page again deletes its old
// overflow record as a record and the neighbours stay.
TEST(FpstMergePosts, OverflowRecordsNextToOtherKeysStay) {
  MergeIndex t;
  Batch b = run_of(0, 2000, 4);
  ASSERT_EQ(0, t.append(0, b)) << t.msg;
  // Key 1: a small single record in a page with plenty of room.
  Batch small;
  small.add(7, {1, 2, 3, 4});
  ASSERT_EQ(0, t.append(1, small)) << t.msg;
  int32_t shared = -1;
  for (int round = 0; round < 3; round++) {
    Batch in;
    in.add(401 + 4 * round, wide(round)).add(402 + 4 * round, wide(round));
    ASSERT_EQ(0, t.merge(0, in)) << t.msg;
    ASSERT_NO_FATAL_FAILURE(t.expect_model(0));
    ASSERT_NO_FATAL_FAILURE(t.expect_model(1));
    // The page's overflow record shares its page.
    T_CHAIN_SPOT s;
    ASSERT_EQ(0, fpst_find_chain_page(&t.ix.pages, t.msg, t.file.keys[0].head, 401, &s)) << t.msg;
    ASSERT_EQ(1, s.kind);
    T_CHAIN_HEADER h;
    fpst_get_chain_header(page_record_ptr(t.file.page(s.addr.page_id), 0), &h);
    ASSERT_NE(-1, h.overflow_page);
    if (round == 0) {
      shared = h.overflow_page;
      EXPECT_GE(page_rid_count(t.file.page(shared)), 3);
    }
  }
  // Later overflow records outgrew the shared page; the old one left it as
  // a record.
  EXPECT_TRUE(t.file.pages.count(shared));
  EXPECT_EQ(2, page_rid_count(t.file.page(shared)));
  // Releasing key 0 leaves key 1 whole.
  ASSERT_EQ(0, fpst_free_key_chain(&t.ix.pages, t.msg, t.file.keys[0].head, 0)) << t.msg;
  t.file.keys[0] = {{-1, 0}, 0, 0, -1};
  t.model[0].clear();
  ASSERT_NO_FATAL_FAILURE(t.expect_model(1));
}

TEST(FpstAddLocationsByBatch, QuickUpdateMergesEverySet) {
  MergeIndex t(1);
  for (int32_t r = 0; r < 2000; r += 3) ASSERT_EQ(0, t.insert("q", r, {1, 40})) << t.msg;
  int32_t k = t.key("q");
  for (int32_t r = 0; r < 2000; r += 3) t.model[k][r] = {r, 0, {1, 40}};
  ASSERT_GE(t.form_of(k), 5);
  std::vector<int32_t> rowids = {1999, 4, 3, 700, 701, 5000, 4};
  ASSERT_EQ(0, t.add("q", rowids, {2, 9}, 3)) << t.msg;
  for (int32_t r : rowids) t.model[k][r] = {r, 3, {2, 9}};
  ASSERT_NO_FATAL_FAILURE(t.expect_model(k));
  // No locations is a post all the same; a negative count is refused.
  ASSERT_EQ(0, t.add("q", {6, 8}, {})) << t.msg;
  for (int32_t r : {6, 8}) t.model[k][r] = {r, 0, {}};
  ASSERT_NO_FATAL_FAILURE(t.expect_model(k));
  uint16_t loc = 1;
  int32_t r = 1;
  EXPECT_EQ(-1, fpst_add_locations_by_batch(&t.w, t.msg, k, -1, 0, &loc, &r, 1));
  EXPECT_STREQ("location count error (-1).", t.msg);
}

TEST(FpstAddLocationsByBatch, InlineHeadAndNewKey) {
  MergeIndex t(1);
  ASSERT_EQ(0, t.insert("i", 50, {4})) << t.msg;
  int32_t k = t.key("i");
  EXPECT_EQ(2, t.form_of(k));
  ASSERT_EQ(0, t.add("i", {60, 40}, {1, 2})) << t.msg;
  t.model[k] = {{40, {40, 0, {1, 2}}}, {50, {50, 0, {4}}}, {60, {60, 0, {1, 2}}}};
  ASSERT_NO_FATAL_FAILURE(t.expect_model(k));
  ASSERT_EQ(0, t.add("n", {9, 3, 6}, {2}, 1)) << t.msg;
  int32_t n = t.key("n");
  t.model[n] = {{3, {3, 1, {2}}}, {6, {6, 1, {2}}}, {9, {9, 1, {2}}}};
  ASSERT_NO_FATAL_FAILURE(t.expect_model(n));
}

}  // namespace
