// Marking posts with locations deleted in place: the search of one data
// area, the sorted list the readers ask, locating a rowid across runs,
// ring pages, overflow records and the tail, and the two marking deletes
// (rowid by rowid, and grouped by record with QUICK_UPDATE).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <set>

#include "src-ts/ts-fpst-del-area.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "sys/sy-clock.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"

namespace {

TEST(FpstFindRowidInArea, WalksEveryPostDeletedOrNot) {
  // 100 full form, one location; 103 delta, none; 105 delta and marked,
  // two locations (the second in the two-byte form); then free room.
  const uint8_t area[] = {0x80, 0x00, 0x00, 0x64, 0x01, 0x05,        //
                          0x00, 0x03, 0x00,                          //
                          0x40, 0x02, 0x02, 0x01, 0x81, 0x00,        //
                          0xFF, 0xFF, 0xFF};
  struct Case {
    int length;
    int32_t rowid;
    int rc, offset, consumed;
  } cases[] = {
      {18, 100, 0, 0, 6},    {18, 103, 0, 6, 9},   {18, 105, 0, 9, 15},  // the marked post matches too
      {18, 104, 1, -1, 15},  {18, 3, 1, -1, 15},   {6, 103, 1, -1, 6},   // the area ends before it
      {14, 105, -1, -1, 9},  // a location running past the area
  };
  for (const Case& c : cases) {
    int consumed = -7, offset = -7;
    EXPECT_EQ(c.rc, fpst_find_rowid_in_area(area, c.length, &consumed, c.rowid, &offset)) << c.rowid;
    EXPECT_EQ(c.offset, offset) << c.rowid;
    EXPECT_EQ(c.consumed, consumed) << c.rowid;
  }
}

TEST(RowidListContains, BisectsFirstThenWalks) {
  const int32_t v[] = {3, 5, 9, 20};
  struct Case {
    std::vector<int32_t> ask;
    std::vector<int> want;
  } cases[] = {
      {{5}, {0}},
      {{1, 3, 4, 5, 6, 9, 10, 20, 21}, {1, 0, 1, 0, 1, 0, 1, 0, 1}},
      {{9, 9, 20}, {0, 0, 0}},
      {{25, 26}, {1, 1}},        // past the end
      {{20, 3, 5}, {0, 0, 0}},   // a question going back is placed again
  };
  for (const Case& c : cases) {
    T_ROWID_LIST l = {v, 4, -1};
    for (size_t i = 0; i < c.ask.size(); i++) EXPECT_EQ(c.want[i], rowid_list_contains(&l, c.ask[i])) << c.ask[i];
  }
  T_ROWID_LIST empty = {nullptr, 0, -1};
  EXPECT_EQ(1, rowid_list_contains(&empty, 0));
}

// A posting of n posts (rowids 3 apart, two locations each) written as
// runs: past 64 data areas it has SKIP links between blocks.
int32_t big_key(TextIndex* t, const std::string& term, int n) {
  T_KEY_POSTS none = {{-1, 0}, 0, 0, -1};
  int32_t key;
  EXPECT_EQ(0, t->words.create(&t->words, t->msg, term.data(), (int)term.size(), &none, &key));
  T_POST_ARRAYS a;
  EXPECT_EQ(0, fpst_post_arrays_alloc(&t->w, t->msg, &a, n, "test"));
  uint32_t h;
  uint16_t locs[] = {9, 100};
  uint8_t part[2 * FPST_MAX_LOCATIONS];
  EXPECT_EQ(0, fpst_post_arrays_keep_part(&a, t->msg, part, fpst_encode_locations(locs, 2, part), &h));
  for (int i = 0; i < n; i++) {
    a.rowids[i] = 3 * i;
    a.counts[i] = 2;
    a.classes[i] = 0;
    a.handles[i] = h;
  }
  a.n = n;
  EXPECT_EQ(0, fpst_rewrite_key_posts(&t->w, t->msg, key, none.head, 0, 0, &a)) << t->msg;
  fpst_post_arrays_free(&t->w, &a);
  return key;
}

// A ring page gets an overflow record holding posts of rowids between its
// own last post and the next page's first, as a merge into the page leaves
// it. Returns the page; *rowids gets the rowids added.
int32_t add_overflow(TextIndex* t, int32_t key, std::vector<int32_t>* rowids) {
  T_KEY_POSTS kp = t->file.keys[(size_t)key];
  T_CHAIN_FORM form;
  EXPECT_EQ(0, fpst_chain_type(&t->ix.pages, t->msg, kp.head, &form)) << t->msg;
  int32_t first = form.first;
  uint8_t* rec = page_record_ptr(t->file.page(first), 0);
  // The page's last post.
  int pos = 0;
  int32_t prev = FPST_RUN_START, last = -1;
  T_AREA_POST p;
  while (fpst_next_area_post(t->msg, FPST_TYPE_TEXT, rec + FPST_CHAIN_HEADER, FPST_AREA_SIZE, &pos, &prev, &p) == 0)
    last = p.rowid;
  // Rowids 3 apart leave two free between neighbours.
  std::vector<uint8_t> entries;
  for (int32_t r : {last + 1, last + 2}) {
    uint8_t e[FPST_ENTRY_MAX];
    int len;
    uint16_t loc = 7;
    EXPECT_EQ(0, fpst_encode_post(t->msg, r, 1, 0, &loc, e, &len));
    entries.insert(entries.end(), e, e + len);
    rowids->push_back(r);
  }
  uint8_t area[64];
  int consumed, produced;
  prev = FPST_RUN_START;
  fpst_pack_entries(entries.data(), (int)entries.size(), &consumed, area, sizeof area, &produced, &prev);
  C_BUFFER* f;
  EXPECT_EQ(0, t->ix.pages.new_page(t->ix.pages.ctx, t->msg, -1, &f)) << t->msg;
  uint8_t hdr[FPST_CHAIN_HEADER];
  T_CHAIN_HEADER oh = {-1, -1, -1, -1};
  fpst_put_chain_header(hdr, &oh);
  int slot = -1;
  EXPECT_EQ(0, rpage_add_record2(t->msg, f->page, hdr, sizeof hdr, area, produced, &slot)) << t->msg;
  page_set_record_flags(f->page, slot, FPST_CHAIN_FLAG);
  int32_t ov = page_own_id(f->page);
  t->ix.pages.unfix(t->ix.pages.ctx, f);
  T_CHAIN_HEADER h;
  fpst_get_chain_header(rec, &h);
  h.overflow_page = ov;
  h.overflow_slot = (int16_t)slot;
  fpst_put_chain_header(rec, &h);
  t->file.keys[(size_t)key].post_count += 2;
  t->file.keys[(size_t)key].occurrences += 2;
  return first;
}

// The rowid of the post that starts at offset of a chain record; -1 when
// no post starts there.
int32_t rowid_at(const uint8_t* rec, int len, int offset) {
  char msg[SY_MSG_SIZE];
  int pos = 0;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST p;
  while (fpst_next_area_post(msg, FPST_TYPE_TEXT, rec + FPST_CHAIN_HEADER, len - FPST_CHAIN_HEADER, &pos, &prev,
                             &p) == 0)
    if (p.offset + FPST_CHAIN_HEADER == offset) return p.rowid;
  return -1;
}

TEST(FpstLocateRowid, FindsPostsInEveryRecordKind) {
  TextIndex t;
  // 60000 posts of 5 bytes: 75 data areas, a block of 64 and a run after.
  int32_t k = big_key(&t, "k", 60000);
  std::vector<int32_t> extra;
  int32_t first = add_overflow(&t, k, &extra);
  T_POST_HEAD head = t.file.keys[(size_t)k].head;
  ASSERT_EQ(7, t.form("k"));
  T_CHAIN_FORM form;
  ASSERT_EQ(0, fpst_chain_type(&t.ix.pages, t.msg, head, &form));
  struct Case {
    int32_t rowid;
    int found;
  } cases[] = {{0, 1}, {3 * 700, 1}, {3 * 52000, 1}, {3 * 59999, 1}, {extra[1], 1}, {1, 0}, {3 * 60000, 0}};
  for (const Case& c : cases) {
    T_RECORD_ADDR a;
    int offset;
    ASSERT_EQ(c.found ? 0 : 1, fpst_locate_rowid(&t.ix.pages, t.msg, head, c.rowid, &a, &offset)) << t.msg;
    if (!c.found) {
      EXPECT_EQ(-1, a.page_id);
      EXPECT_EQ(-1, offset);
      continue;
    }
    // The offset names the post of the rowid.
    uint8_t* page = t.file.page(a.page_id);
    ASSERT_EQ(c.rowid, rowid_at(page_record_ptr(page, a.slot), page_record_length(page, a.slot), offset));
    if (c.rowid == extra[1]) {
      EXPECT_NE(first, a.page_id);  // in the overflow record
    }
    if (c.rowid == 3 * 59999) {
      EXPECT_EQ(form.tail.page_id, a.page_id);
      EXPECT_EQ(form.tail.slot, a.slot);
    }
  }
  EXPECT_EQ(0, t.file.fixed);
}

// Both marking deletes over a posting with SKIP links, an overflow record
// and a tail: exactly the listed posts go, the counters follow, nothing is
// freed and nothing stays fixed.
TEST(FpstMarkDelete, ListedPostsGoAcrossTheWholePosting) {
  for (int quick : {0, 1}) {
    TextIndex t(quick);
    int32_t k = big_key(&t, "k", 60000);
    std::vector<int32_t> extra;
    add_overflow(&t, k, &extra);
    std::vector<int32_t> want = rowids_of(&t, k);
    ASSERT_EQ(60002u, want.size());
    std::vector<int32_t> del = {extra[0], 3 * 59999, 1, 3 * 70000};  // two not in the posting
    for (int32_t r = 5; r < 60000; r += 997) del.push_back(3 * r);
    std::reverse(del.begin(), del.end());  // any order
    del.push_back(del.back());             // and twice
    size_t pages = t.file.pages.size();
    T_KEY_POSTS before = t.file.keys[(size_t)k];
    ASSERT_EQ(0, fpst_delete_rowids_by_key(&t.w, t.msg, k, del.data(), (int)del.size())) << t.msg;
    std::set<int32_t> gone(del.begin(), del.end());
    int removed = 0;
    std::vector<int32_t> left;
    for (int32_t r : want) (gone.count(r) ? removed++ : (left.push_back(r), 0));
    EXPECT_EQ(left, rowids_of(&t, k)) << quick;
    T_KEY_POSTS kp = t.file.keys[(size_t)k];
    EXPECT_EQ(before.post_count - removed, kp.post_count);
    EXPECT_EQ(before.occurrences - removed, kp.occurrences);
    EXPECT_EQ(before.head.w0, kp.head.w0);
    EXPECT_EQ(pages, t.file.pages.size());
    EXPECT_EQ(0, t.file.fixed);
    EXPECT_EQ(-1, t.locks.key_under_update);
    // Marked again: nothing changes.
    ASSERT_EQ(0, fpst_delete_rowids_by_key(&t.w, t.msg, k, del.data(), (int)del.size())) << t.msg;
    EXPECT_EQ(kp.post_count, t.file.keys[(size_t)k].post_count);
  }
}

TEST(FpstMarkRowidsInRecord, CountsNewMarksOfTheRecordAndItsOverflow) {
  TextIndex t(1);
  int32_t k = big_key(&t, "k", 2000);
  std::vector<int32_t> extra;
  int32_t first = add_overflow(&t, k, &extra);
  T_KEY_POSTS before = t.file.keys[(size_t)k];
  // First page posts 0, 3, 6 and both overflow posts; 4 is no post, and
  // 3 * 1999 lies in another record.
  std::vector<int32_t> v = {0, 3, 4, 6, extra[0], extra[1], 3 * 1999};
  ASSERT_EQ(0, fpst_mark_rowids_in_record(&t.ix, t.msg, k, first, 0, 1, v.data(), (int)v.size())) << t.msg;
  EXPECT_EQ(before.post_count - 5, t.file.keys[(size_t)k].post_count);
  EXPECT_EQ(before.occurrences - 5, t.file.keys[(size_t)k].occurrences);
  ASSERT_EQ(0, fpst_mark_rowids_in_record(&t.ix, t.msg, k, first, 0, 1, v.data(), (int)v.size())) << t.msg;
  EXPECT_EQ(before.post_count - 5, t.file.keys[(size_t)k].post_count);
  std::vector<int32_t> got = rowids_of(&t, k);
  EXPECT_EQ(9, got.front());
  EXPECT_EQ(3 * 1999, got.back());
  EXPECT_EQ(0, t.file.fixed);
}

// A page that cannot be read while a post is being marked fails with the
// page, the key, the rowid and both addresses.
TEST(FpstMarkRowidDeleted, PageThatCannotBeReadIsNamed) {
  TextIndex t;
  for (int32_t r = 0; r < 10; r++) ASSERT_EQ(0, t.insert("k", r, {1, 2, 3, 4, 5})) << t.msg;
  T_KEY_POSTS kp = t.data("k");
  ASSERT_EQ(3, t.form("k"));
  // The locate reads the page shared; the fixture fails every fix of it, so
  // fail only after locating through a seam that counts fixes.
  struct Seam {
    T_FPST_PAGES inner;
    int fixes = 0;
    static int fix(void* c, char* msg, int32_t id, int ex, C_BUFFER** out) {
      Seam* s = (Seam*)c;
      if (ex) return sy_msg(msg, "disk read error.");
      s->fixes++;
      return s->inner.fix(s->inner.ctx, msg, id, ex, out);
    }
    static void unfix(void* c, C_BUFFER* f) { ((Seam*)c)->inner.unfix(((Seam*)c)->inner.ctx, f); }
  } seam;
  seam.inner = t.ix.pages;
  T_FPST_INDEX ix = t.ix;
  ix.pages.ctx = &seam;
  ix.pages.fix = Seam::fix;
  ix.pages.unfix = Seam::unfix;
  T_FPST_WRITER w = t.w;
  w.ix = &ix;
  EXPECT_EQ(-1, fpst_mark_rowid_deleted(&w, t.msg, t.key("k"), kp.head, 4));
  char want[SY_MSG_SIZE];
  snprintf(want, sizeof want, "cannot read page %d (key %d, delete 4, first=[%d,%d] curr=[%d,%d]) (C6218).",
           kp.head.w0, t.key("k"), kp.head.w0, kp.head.w1, kp.head.w0, kp.head.w1);
  EXPECT_STREQ(want, t.msg);
  EXPECT_EQ(kp.post_count, t.data("k").post_count);
  EXPECT_EQ(0, t.file.fixed);
}

TEST(FpstDeleteSorted, InlineHeadOfAnotherRowidIsLeftAndWarned) {
  TextIndex t(1);
  ASSERT_EQ(0, t.insert("k", 7, {1, 2})) << t.msg;
  int32_t del[] = {9, 8};
  ASSERT_EQ(0, fpst_delete_sorted_rowids_locked(&t.w, t.msg, t.key("k"), del, 2)) << t.msg;
  EXPECT_EQ(1, t.data("k").post_count);
  int32_t mine[] = {9, 7};
  ASSERT_EQ(0, fpst_delete_sorted_rowids_locked(&t.w, t.msg, t.key("k"), mine, 2)) << t.msg;
  EXPECT_EQ(-1, t.data("k").head.w0);
  EXPECT_EQ(0, t.data("k").post_count);
  EXPECT_EQ(0, t.data("k").occurrences);
  EXPECT_EQ(-1, t.locks.key_under_update);
}

// FPST_DELETE_ALL names no list: with QUICK_UPDATE too it rewrites the key
// empty instead of marking from a list that is not there.
TEST(FpstDeleteSorted, DeleteAllRewritesWithQuickUpdateToo) {
  TextIndex t(1);
  int32_t k = big_key(&t, "k", 3000);
  ASSERT_EQ(0, fpst_delete_rowids_by_key(&t.w, t.msg, k, nullptr, FPST_DELETE_ALL)) << t.msg;
  EXPECT_EQ(-1, t.file.keys[(size_t)k].head.w0);
  EXPECT_EQ(0, t.file.keys[(size_t)k].post_count);
  EXPECT_TRUE(t.file.pages.empty());
}

TEST(FpstDeleteByKey, StopsWhenTheTaskWasAborted) {
  TextIndex t;
  for (int32_t r = 0; r < 10; r++) ASSERT_EQ(0, t.insert("k", r, {1, 2, 3, 4, 5})) << t.msg;
  t.w.abort_poll = [](void*, char* msg) { return sy_msg(msg, "aborted by the user."); };
  int32_t del[] = {3};
  EXPECT_EQ(-1, fpst_delete_rowids_by_key(&t.w, t.msg, t.key("k"), del, 1));
  EXPECT_STREQ("aborted by the user.", t.msg);
  EXPECT_EQ(10, t.data("k").post_count);
}

}  // namespace

namespace {

// The grouped marking serves rowid lists (post type 1) as well: their
// posts have no location part and their inline heads keep 30 bits.
TEST(FpstDeleteSorted, RowidListsAreMarkedByRecord) {
  TextIndex t(1, FPST_TYPE_ROWID);
  t.file.add_keys(2);
  std::vector<int32_t> all, del, left;
  for (int32_t r = 0; r < 6000; r++) all.push_back(r * 2);
  ASSERT_EQ(0, fpst_merge_rowid_list(&t.ix, t.msg, 0, all.data(), (int)all.size())) << t.msg;
  for (int32_t r : all) (r % 14 == 0 || r == 11998 ? del : left).push_back(r);
  del.push_back(5);  // no post
  ASSERT_EQ(0, fpst_delete_sorted_rowids_locked(&t.w, t.msg, 0, del.data(), (int)del.size())) << t.msg;
  std::vector<int32_t> got(all.size());
  int stored = 0;
  ASSERT_EQ(0, fpst_read_posts_set(&t.ix, t.msg, 0, (int)got.size(), nullptr, 0, 0, INT32_MAX, got.data(), &stored,
                                   nullptr))
      << t.msg;
  got.resize((size_t)stored);
  EXPECT_EQ(left, got);
  EXPECT_EQ((int)left.size(), t.file.keys[0].post_count);
  // An inline head of a rowid list.
  int32_t one = 77;
  ASSERT_EQ(0, fpst_merge_rowid_list(&t.ix, t.msg, 1, &one, 1)) << t.msg;
  ASSERT_LT(t.file.keys[1].head.w0, -1);
  ASSERT_EQ(0, fpst_delete_sorted_rowids_locked(&t.w, t.msg, 1, &one, 1)) << t.msg;
  EXPECT_EQ(-1, t.file.keys[1].head.w0);
  EXPECT_EQ(0, t.file.keys[1].post_count);
  EXPECT_EQ(0, t.file.fixed);
}

}  // namespace

namespace {

// The grouped marking changes pages that readers walk: it waits for the
// posting lock like every writer, and names its key while it holds it.
TEST(FpstDeleteSorted, WaitsForThePostingLock) {
  TextIndex t(1);
  for (int32_t r = 0; r < 10; r++) ASSERT_EQ(0, t.insert("k", r, {1, 2, 3, 4, 5})) << t.msg;
  int32_t k = t.key("k");
  ASSERT_EQ(0, lockset_acquire(&t.locks.posting_lock, 2, 0, LOCKSET_NO_LIMIT));
  std::atomic<int> done{0};
  int rc = -5;
  std::thread th([&] {
    char m[SY_MSG_SIZE];
    int32_t del[] = {4};
    rc = fpst_delete_sorted_rowids_locked(&t.w, m, k, del, 1);
    done.store(1);
  });
  sy_sleep_ms(60);
  EXPECT_EQ(0, done.load());
  EXPECT_EQ(10, t.data("k").post_count);
  lockset_release(&t.locks.posting_lock, 2);
  th.join();
  EXPECT_EQ(0, rc);
  EXPECT_EQ(9, t.data("k").post_count);
  EXPECT_EQ(-1, t.locks.key_under_update);
}

}  // namespace
