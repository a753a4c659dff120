// Rewriting and reordering a key's posts: the choice by old and new post
// counts, the reserve on rewritten pages, the reorder of posts read out of
// order, its posting lock, and a work area that cannot be had.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src-ts/ts-fpst-rewrite.h"
#include "sys/sy-clock.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"

namespace {

// Reads the key's posts, keeps the first n and rewrites the key with them.
int rewrite_to(TextIndex* t, int32_t key, int n) {
  T_KEY_POSTS kp = t->file.keys[(size_t)key];
  T_POST_ARRAYS a;
  if (fpst_post_arrays_alloc(&t->w, t->msg, &a, kp.post_count + 1, "test") < 0) return -1;
  int records;
  int rc = fpst_read_disk_post(&t->w, t->msg, key, &kp, &a, &records);
  if (rc == 0) {
    if (n < a.n) a.n = n;
    rc = fpst_rewrite_key_posts(&t->w, t->msg, key, kp.head, kp.post_count, kp.occurrences, &a);
  }
  fpst_post_arrays_free(&t->w, &a);
  return rc;
}

// Creates term without posts and rewrites it with posts of the rowids,
// each with the given locations.
int32_t rewrite_fresh(TextIndex* t, const std::string& term, const std::vector<int32_t>& rowids,
                      const std::vector<uint16_t>& locs) {
  T_KEY_POSTS none = {{-1, 0}, 0, 0, -1};
  int32_t key;
  EXPECT_EQ(0, t->words.create(&t->words, t->msg, term.data(), (int)term.size(), &none, &key));
  T_POST_ARRAYS a;
  EXPECT_EQ(0, fpst_post_arrays_alloc(&t->w, t->msg, &a, (int)rowids.size(), "test"));
  uint32_t h;
  uint8_t part[2 * FPST_MAX_LOCATIONS];
  const int n = fpst_encode_locations(locs.data(), (int)locs.size(), part);
  EXPECT_EQ(0, fpst_post_arrays_keep_part(&a, t->msg, part, n, &h));
  for (size_t i = 0; i < rowids.size(); i++) {
    a.rowids[i] = rowids[i];
    a.counts[i] = (uint8_t)locs.size();
    a.classes[i] = 0;
    a.handles[i] = h;
  }
  a.n = (int)rowids.size();
  EXPECT_EQ(0, fpst_rewrite_key_posts(&t->w, t->msg, key, none.head, 0, 0, &a)) << t->msg;
  fpst_post_arrays_free(&t->w, &a);
  return key;
}

TEST(FpstReorder, PostsReadOutOfOrderAreRewrittenSorted) {
  TextIndex t;
  int32_t k = craft_key(&t, "k", {5, 3, 9}, 7);
  ASSERT_EQ((std::vector<int32_t>{5, 3, 9}), rowids_of(&t, k));
  ASSERT_EQ(0, fpst_reorder_key_posts(&t.w, t.msg, k)) << t.msg;
  EXPECT_EQ((std::vector<int32_t>{3, 5, 9}), rowids_of(&t, k));
  T_KEY_POSTS kp = t.file.keys[(size_t)k];
  EXPECT_EQ(3, kp.post_count);
  EXPECT_EQ(7, kp.occurrences);
  EXPECT_EQ(9, kp.last_rowid);
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read(k, &got));
  EXPECT_EQ((TextPost{3, 1, {103}}), got[0]);
  EXPECT_EQ(1u, t.file.pages.size());
}

TEST(FpstReorder, SortedShortPostingIsLeftAlone) {
  TextIndex t;
  int32_t k = craft_key(&t, "k", {3, 5, 9}, 3);
  T_POST_HEAD before = t.file.keys[(size_t)k].head;
  ASSERT_EQ(0, fpst_store_key_posts(&t.w, t.msg, k)) << t.msg;
  T_POST_HEAD after = t.file.keys[(size_t)k].head;
  EXPECT_EQ(before.w0, after.w0);
  EXPECT_EQ(before.w1, after.w1);
}

// Reordering gives back the old posting's pages; a reader or writer in
// the middle of the key must never see them go.
TEST(FpstReorder, WaitsForThePostingLock) {
  TextIndex t;
  int32_t k = craft_key(&t, "k", {5, 3, 9}, 3);
  ASSERT_EQ(0, lockset_acquire(&t.locks.posting_lock, 2, 1, LOCKSET_NO_LIMIT));
  std::atomic<int> done{0};
  int rc = -5;
  std::thread th([&] {
    char m[SY_MSG_SIZE];
    rc = fpst_reorder_key_posts(&t.w, m, k);
    done.store(1);
  });
  sy_sleep_ms(60);
  EXPECT_EQ(0, done.load());
  EXPECT_EQ((std::vector<int32_t>{5, 3, 9}), rowids_of(&t, k));
  lockset_release(&t.locks.posting_lock, 2);
  th.join();
  EXPECT_EQ(0, rc);
  EXPECT_EQ((std::vector<int32_t>{3, 5, 9}), rowids_of(&t, k));
  EXPECT_EQ(-1, t.locks.key_under_update);
}

TEST(FpstRewrite, WorkAreaThatCannotBeHadFailsAndKeepsThePosting) {
  SyClockSpeedScope fast(1000);
  TextIndex t;
  int32_t k = craft_key(&t, "k", {5, 3, 9}, 3);
  C_PAGE_HEAP heap = {};
  char msg[SY_MSG_SIZE];
  // Blocks smaller than the work area: the arrays fit, the area never.
  ASSERT_EQ(0, sy_heap_init(msg, &heap, 2, 8192, 1024, 0)) << msg;
  t.w.heap = &heap;
  EXPECT_EQ(-1, fpst_reorder_key_posts(&t.w, t.msg, k));
  EXPECT_STREQ("insufficient working memory 9120 (rewrite work area).", t.msg);
  EXPECT_EQ((std::vector<int32_t>{5, 3, 9}), rowids_of(&t, k));
  EXPECT_EQ(0, sy_heap_check_empty(&heap));
  EXPECT_EQ(-1, t.locks.key_under_update);
  sy_heap_finalize(&heap);
}

TEST(FpstRewrite, AbortedTaskKeepsThePosting) {
  TextIndex t;
  int32_t k = craft_key(&t, "k", {5, 3, 9}, 3);
  T_POST_HEAD before = t.file.keys[(size_t)k].head;
  t.w.abort_poll = [](void*, char* msg) { return sy_msg(msg, "aborted by the user."); };
  EXPECT_EQ(-1, fpst_reorder_key_posts(&t.w, t.msg, k));
  EXPECT_STREQ("aborted by the user.", t.msg);
  EXPECT_EQ(-1, rewrite_to(&t, k, 1));
  EXPECT_EQ(before.w0, t.file.keys[(size_t)k].head.w0);
  t.w.abort_poll = nullptr;
  EXPECT_EQ((std::vector<int32_t>{5, 3, 9}), rowids_of(&t, k));
}

// A new posting in segment 0 (the volume's system segment) is refused
// and given back; the key keeps its old posting, also when the one-post
// path had named the new record in the key already.
TEST(FpstRewrite, NewPostingInSegmentZeroIsRefused) {
  for (int keep : {1, 2}) {
    TextIndex t;
    for (int32_t r = 1; r <= 3; r++) ASSERT_EQ(0, t.insert("k", r, {1, 2, 3, 4})) << t.msg;
    int32_t k = t.key("k");
    T_KEY_POSTS before = t.data("k");
    size_t pages = t.file.pages.size();
    t.file.next_id = 40;  // segment 0, and no page of the list offers room
    t.file.room.clear();
    EXPECT_EQ(-1, rewrite_to(&t, k, keep));
    EXPECT_NE(nullptr, strstr(t.msg, "IDX POST ERROR2-2: key 0 (")) << t.msg;
    T_KEY_POSTS after = t.data("k");
    EXPECT_EQ(before.head.w0, after.head.w0) << keep;
    EXPECT_EQ(before.head.w1, after.head.w1);
    EXPECT_EQ(before.post_count, after.post_count);
    EXPECT_EQ(pages, t.file.pages.size());
    std::vector<TextPost> got;
    ASSERT_EQ(0, t.read("k", &got)) << t.msg;
    EXPECT_EQ(3u, got.size());
  }
}

TEST(FpstRewrite, ChoiceByOldAndNewCount) {
  struct Case {
    std::vector<int32_t> old_rowids;
    std::vector<uint16_t> locs;
    int keep;
    int form;  // chain form of the new head
  } cases[] = {
      {{1, 2, 3}, {1}, 0, 1},           // posting released, head null
      {{1, 2, 3}, {1, 2, 3}, 1, 2},     // entry of 8 bytes: inline
      {{1, 2, 3}, {1, 2, 3, 4}, 1, 3},  // 9 bytes: single record
      {{4}, {1, 2, 3, 4}, 0, 1},        // a single record released
      {{1, 2, 3}, {1, 2}, 3, 3},        // one data area: one record
  };
  for (const Case& c : cases) {
    TextIndex t;
    for (int32_t r : c.old_rowids) ASSERT_EQ(0, t.insert("k", r, c.locs)) << t.msg;
    int32_t k = t.key("k");
    ASSERT_EQ(0, rewrite_to(&t, k, c.keep)) << t.msg;
    T_KEY_POSTS kp = t.data("k");
    EXPECT_EQ(c.form, t.form("k")) << c.keep;
    EXPECT_EQ(c.keep, kp.post_count);
    EXPECT_EQ(c.keep, kp.occurrences);
    if (c.keep == 0) {
      EXPECT_EQ(-1, kp.head.w0);
    }
    if (c.form <= 2) {
      EXPECT_TRUE(t.file.pages.empty());
    }
    std::vector<TextPost> got;
    ASSERT_EQ(0, t.read("k", &got)) << t.msg;
    ASSERT_EQ((size_t)c.keep, got.size());
    for (int i = 0; i < c.keep; i++) EXPECT_EQ((TextPost{c.old_rowids[(size_t)i], 0, c.locs}), got[(size_t)i]);
  }
}

// Every chain page of a posting rewritten with a 10% reserve ends its posts
// by 3644 bytes and is 0xFF after them.
TEST(FpstRewrite, ReserveLeavesEveryChainPageRoom) {
  TextIndex t;
  t.w.reservation_factor = 10;
  std::vector<int32_t> rowids;
  for (int32_t r = 0; r < 5000; r++) rowids.push_back(r * 2);
  rewrite_fresh(&t, "k", rowids, {1, 2, 3, 4});
  int full = 0;
  for (auto& p : t.file.pages) {
    uint8_t* page = p.second->page;
    if (rpage_used_slot_count(page) != 1 || page_record_length(page, 0) != FPST_FULL_RECORD) continue;
    const uint8_t* area = page_record_ptr(page, 0) + FPST_CHAIN_HEADER;
    full++;
    for (int i = 3644; i < FPST_AREA_SIZE; i++) ASSERT_EQ(0xFF, area[i]) << p.first << " " << i;
  }
  EXPECT_GE(full, 5);
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("k", &got)) << t.msg;
  EXPECT_EQ(5000u, got.size());
}

TEST(FpstRewrite, HundredPostsInOneAreaMakeOneRecord) {
  TextIndex t;
  for (int32_t r = 0; r < 100; r++) ASSERT_EQ(0, t.insert("k", r, {7})) << t.msg;
  ASSERT_EQ(0, rewrite_to(&t, t.key("k"), 100)) << t.msg;
  EXPECT_EQ(3, t.form("k"));
  EXPECT_EQ(1u, t.file.pages.size());
}

// More than one block of 64 data areas: the posting spans blocks and reads
// back whole; only the new posting's pages are left.
TEST(FpstRewrite, PostingOverSeveralBlocksReadsBack) {
  TextIndex t;
  std::vector<int32_t> want;
  for (int32_t r = 0; r < 100000; r++) want.push_back(r * 5);
  // 100000 posts of 5 bytes: 124 data areas, two blocks.
  rewrite_fresh(&t, "k", want, {9, 100});
  EXPECT_EQ(want, rowids_of(&t, t.key("k")));
  size_t pages = t.file.pages.size();
  EXPECT_NEAR(100000.0 * 5 / FPST_AREA_SIZE, (double)pages, 1.0);
  // Rewritten again, the old pages all go back.
  ASSERT_EQ(0, rewrite_to(&t, t.key("k"), 100000)) << t.msg;
  EXPECT_EQ(pages, t.file.pages.size());
  EXPECT_EQ(want, rowids_of(&t, t.key("k")));
  EXPECT_EQ(0, t.file.fixed);
}

}  // namespace

namespace {

// A rowid list put in order after indexing drops its marked posts and keeps
// every live rowid.
TEST(FpstStoreKeyPosts, RowidListIsCompacted) {
  TextIndex t(1, FPST_TYPE_ROWID);
  t.file.add_keys(1);
  std::vector<int32_t> all, gone;
  for (int32_t r = 0; r < 3000; r++) (r % 3 ? all : gone).push_back(r);
  std::vector<int32_t> both(all);
  both.insert(both.end(), gone.begin(), gone.end());
  ASSERT_EQ(0, fpst_merge_rowid_list(&t.ix, t.msg, 0, both.data(), (int)both.size())) << t.msg;
  ASSERT_EQ(0, fpst_delete_rowids_in_place(&t.ix, t.msg, 0, gone.data(), (int)gone.size())) << t.msg;
  size_t before = t.file.pages.size();
  ASSERT_EQ(0, fpst_store_key_posts(&t.w, t.msg, 0)) << t.msg;
  std::vector<int32_t> got(all.size() + 1);
  int stored = 0;
  ASSERT_EQ(0, fpst_read_posts_set(&t.ix, t.msg, 0, (int)got.size(), nullptr, 0, 0, INT32_MAX, got.data(), &stored,
                                   nullptr))
      << t.msg;
  got.resize((size_t)stored);
  EXPECT_EQ(all, got);
  EXPECT_EQ((int)all.size(), t.file.keys[0].post_count);
  EXPECT_LE(t.file.pages.size(), before);
  EXPECT_EQ(-1, t.locks.key_under_update);
}

}  // namespace
