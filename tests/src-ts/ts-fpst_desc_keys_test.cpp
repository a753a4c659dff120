#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-clock.h"
#include "tests/src-ts/ts-fpst_base_table.h"
#include "tests/src-ts/ts-fpst_read_back.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

using Rowids = std::vector<int32_t>;

class KeywordPosts : public FpstStore {
 protected:
  int32_t key_of(const std::string& kw) {
    int32_t k = -1;
    int r = fpst_find_key(desc_, session_, &k, kw.data(), (int)kw.size());
    EXPECT_EQ(r, 0) << kw << ": " << msg_;
    return r == 0 ? k : -1;
  }
  Rowids read(const std::string& kw) {
    int32_t k = key_of(kw);
    if (k < 0) return {};
    Rowids out;
    EXPECT_EQ(read_rowid_list(desc_, session_, msg_, k, 1 << 20, &out), 0) << msg_;
    return out;
  }
  void insert(const std::string& kw, int32_t rowid) {
    ASSERT_EQ(fpst_insert_posts_of_keyword(desc_, session_, kw.data(), (int)kw.size(), rowid), 0) << msg_;
  }
  void merge(const std::string& kw, Rowids r) {
    ASSERT_EQ(fpst_merge_rowids_of_keyword(desc_, session_, kw.data(), (int)kw.size(), r.data(), (int)r.size()), 0)
        << msg_;
  }
};

// The first rowid of a keyword is an inline head with its last rowid; later
// ones merge, so a rowid given twice is kept once (appending it blindly
// counted it twice) and a lower one lands in order.
TEST_F(KeywordPosts, InsertByKeywordKeepsListsSortedAndUnique) {
  insert("apple", 40);
  int32_t k = key_of("apple");
  T_KEY_POSTS kp = key(k);
  EXPECT_EQ(kp.head.w0, (int32_t)(0x80000000u | 40));
  EXPECT_EQ(kp.post_count, 1);
  EXPECT_EQ(kp.occurrences, 1);
  EXPECT_EQ(kp.last_rowid, 40);
  insert("apple", 40);
  insert("apple", 12);  // below the last: must not go to the end
  insert("apple", 90);
  EXPECT_EQ(read("apple"), (Rowids{12, 40, 90}));
  EXPECT_EQ(key(k).post_count, 3);
  EXPECT_EQ(key(k).occurrences, 3);
  for (int i = 0; i < 3000; i++) insert("pear", 7 * i);
  insert("pear", 8);
  reopen_volume();
  EXPECT_EQ(read("apple"), (Rowids{12, 40, 90}));
  Rowids pear = read("pear");
  ASSERT_EQ(pear.size(), 3001u);
  EXPECT_EQ(pear[2], 8);
  EXPECT_TRUE(std::is_sorted(pear.begin(), pear.end()));
}

TEST_F(KeywordPosts, MergeByKeywordCreatesKeys) {
  for (int quick = 0; quick < 2; quick++) {
    SCOPED_TRACE(quick);
    uint8_t saved = ts_conf()->quick_update;
    ts_conf()->quick_update = (uint8_t)quick;
    std::string e = "empty" + std::to_string(quick), o = "one" + std::to_string(quick),
                m = "many" + std::to_string(quick);
    merge(e, {});  // an empty list still creates the key, with a null head
    EXPECT_EQ(key(key_of(e)).head.w0, -1);
    merge(o, {77});
    EXPECT_EQ(key(key_of(o)).head.w0, (int32_t)(0x80000000u | 77));
    EXPECT_EQ(key(key_of(o)).last_rowid, 77);
    merge(m, {5, 3, 9, 3});
    merge(m, {4, 9, 100});
    EXPECT_EQ(read(m), (Rowids{3, 4, 5, 9, 100}));
    EXPECT_EQ(key(key_of(m)).post_count, 5);
    Rowids del = {4, 100, 55};
    EXPECT_EQ(fpst_delete_rowids_by_keyword_b(desc_, session_, m.data(), (int)m.size(), del.data(), 3), 0) << msg_;
    EXPECT_EQ(read(m), (Rowids{3, 5, 9}));
    EXPECT_EQ(fpst_delete_rowids_by_keyword_b(desc_, session_, "absent", 6, del.data(), 3), 1);
    ts_conf()->quick_update = saved;
  }
}

TEST_F(KeywordPosts, UniqueKeysByKeyword) {
  reacquire(FPST_TYPE_UNIQUE);
  ASSERT_EQ(fpst_insert_unique_post(desc_, session_, "id-1", 4, "id-1", 7), 0) << msg_;
  EXPECT_EQ(fpst_insert_unique_post(desc_, session_, "id-1", 4, "id-1", 7), -1);
  EXPECT_STREQ(msg_, "IDX duplicated key 'id-1' (7) (C1662)");
  EXPECT_EQ(fpst_insert_unique_post(desc_, session_, "id-1", 4, "id-1", 8), -1);
  struct Case {
    const char* kw;
    Rowids excl;
    int32_t low, high;
    int found;
  } cases[] = {
      {"id-1", {}, 0, INT32_MAX, 1}, {"id-1", {3, 7}, 0, INT32_MAX, 0}, {"id-1", {}, 8, 100, 0},
      {"id-1", {}, 0, 6, 0},         {"id-2", {}, 0, INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    int32_t rowid = -1;
    int found = -1;
    ASSERT_EQ(fpst_read_posts_by_key_text(desc_, session_, c.kw, (int)strlen(c.kw), c.excl.data(),
                                          (int)c.excl.size(), c.low, c.high, &rowid, &found),
              0)
        << msg_;
    EXPECT_EQ(found, c.found) << c.kw << " " << c.low << ".." << c.high;
    if (found) {
      EXPECT_EQ(rowid, 7);
    }
  }
  EXPECT_EQ(fpst_delete_key_posts(desc_, session_, "id-2"), 1);
  ASSERT_EQ(fpst_delete_key_posts(desc_, session_, "id-1"), 0) << msg_;
  EXPECT_EQ(fpst_delete_key_posts(desc_, session_, "id-1"), 1);
  T_KEY_POSTS kp = key(key_of("id-1"));
  EXPECT_EQ(kp.head.w0, -1);
  EXPECT_EQ(kp.post_count, 0);
  ASSERT_EQ(fpst_insert_unique_post(desc_, session_, "id-1", 4, "id-1", 8), 0) << msg_;
  EXPECT_EQ(key(key_of("id-1")).head.w0, 8);
  // A rowid-list entry point refuses a unique index.
  EXPECT_EQ(fpst_insert_posts_of_keyword(desc_, session_, "x", 1, 1), -1);
}

TEST_F(KeywordPosts, KeyDirectoryThroughTheDescriptor) {
  insert("alpha", 3);
  insert("beta", 5);
  int32_t total = 0;
  ASSERT_EQ(fpst_key_total(desc_, session_, &total), 0);
  EXPECT_EQ(total, 2);
  int32_t k = -1;
  EXPECT_EQ(fpst_find_key(desc_, session_, &k, "gamma", 5), 1);
  EXPECT_EQ(fpst_find_key(desc_, session_, &k, "betamax", 4), 0);  // by length, not by NUL
  char text[8];
  ASSERT_EQ(fpst_key_text(desc_, session_, k, text, sizeof text), 0);
  EXPECT_STREQ(text, "beta");
  ASSERT_EQ(fpst_set_key_head(desc_, session_, k, 0x12345, 0x7F0003), 0);
  ASSERT_EQ(fpst_add_key_counts(desc_, session_, k, 2, 3), 0);
  T_POST_HEAD h;
  int32_t pc = 0, oc = 0;
  ASSERT_EQ(fpst_key_data(desc_, session_, k, &h, &pc, &oc), 0);
  EXPECT_EQ(h.w0, 0x12345);
  EXPECT_EQ(h.w1, 0x7F0003);  // the whole second word, not only a slot
  EXPECT_EQ(pc, 3);
  EXPECT_EQ(oc, 4);
  EXPECT_EQ(fpst_touch_key_text(desc_, session_, k), 0);
  std::string longest(BTR_MAX_KEY_LEN + 1, 'x');
  EXPECT_EQ(fpst_find_key(desc_, session_, &k, longest.data(), (int)longest.size()), -1);
  EXPECT_EQ(fpst_insert_posts_of_keyword(desc_, session_, longest.data(), (int)longest.size(), 1), -1);
}

// An aborted task's call stops before it changes anything; the abort
// reaches that call only.
TEST_F(KeywordPosts, AbortedTaskChangesNothing) {
  insert("kept", 1);
  hnd_session_record(session_)->link_id = 42;
  struct Case {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"insert", [&] { return fpst_insert_posts_of_keyword(desc_, session_, "new", 3, 5); }},
      {"merge", [&] {
         int32_t r = 5;
         return fpst_merge_rowids_of_keyword(desc_, session_, "kept", 4, &r, 1);
       }},
      {"delete", [&] {
         int32_t r = 1;
         return fpst_delete_rowids_by_keyword_b(desc_, session_, "kept", 4, &r, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    task_abort_mark(42);
    EXPECT_EQ(c.call(), -1);
    EXPECT_STREQ(msg_, "aborted by the user.");
  }
  int32_t k;
  EXPECT_EQ(fpst_find_key(desc_, session_, &k, "new", 3), 1);
  EXPECT_EQ(read("kept"), (Rowids{1}));
  insert("new", 5);  // the mark is gone
  EXPECT_EQ(read("new"), (Rowids{5}));
  hnd_session_record(session_)->link_id = -1;
}

// Sessions on their own threads insert into shared keywords at once: the
// index lock serialises key creation, the posting lock the lists, and no
// rowid is lost or doubled.
TEST_F(KeywordPosts, ConcurrentSessionsAgree) {
  const int threads = 4, per = 250, words = 12;
  std::vector<int> sessions(threads);
  std::vector<std::vector<char>> msgs(threads, std::vector<char>(SY_MSG_SIZE));
  for (int t = 0; t < threads; t++) {
    ASSERT_EQ(new_session_handle(msg_, &sessions[t]), 0) << msg_;
    session_set_message_buffer(sessions[t], msgs[t].data());
  }
  std::vector<int> failures(threads, 0);
  std::vector<std::thread> run;
  for (int t = 0; t < threads; t++)
    run.emplace_back([&, t] {
      for (int i = 0; i < per; i++) {
        std::string kw = "w" + std::to_string((i * 7 + t) % words);
        int32_t rowid = i * threads + t;
        if (fpst_insert_posts_of_keyword(desc_, sessions[t], kw.data(), (int)kw.size(), rowid) != 0) failures[t]++;
      }
    });
  for (auto& th : run) th.join();
  std::map<std::string, std::set<int32_t>> model;
  for (int t = 0; t < threads; t++) {
    EXPECT_EQ(failures[t], 0) << msgs[t].data();
    for (int i = 0; i < per; i++) model["w" + std::to_string((i * 7 + t) % words)].insert(i * threads + t);
  }
  for (auto& [kw, want] : model) EXPECT_EQ(read(kw), Rowids(want.begin(), want.end())) << kw;
  EXPECT_EQ(desc_->key_under_update.load(), -1);
  for (int t = 0; t < threads; t++) EXPECT_EQ(hnd_free_session(msg_, sessions[t]), 0) << msg_;
}

// A table with a ROWID field gives rowids in no set order: each single
// rowid is merged (the first into the new key counted as a merge), where
// without one a new key takes it inline and a higher one is appended.
TEST_F(KeywordPosts, ATableWithARowidFieldMergesEverySingleRowid) {
  struct Case {
    int32_t rowid_field;
    int merges;
  } cases[] = {{-1, 0}, {2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowid_field);
    desc_->rowid_field = c.rowid_field;
    std::string kw = "field" + std::to_string(c.rowid_field);
    auto merges = [] {
      T_FPST_UPDATE_STATS* st = fpst_update_stats();
      return st->merge_new.load() + st->merge_in_place.load() + st->merge_rewrite.load();
    };
    int before = merges();
    insert(kw, 30);
    insert(kw, 40);
    EXPECT_EQ(merges() - before, c.merges);
    EXPECT_EQ(read(kw), (Rowids{30, 40}));
  }
  desc_->rowid_field = -1;
}

// A new keyword's key is whole from the moment others can find it, and its
// last rowid is its own. A second session holds the posting lock while the
// first creates "fresh" with rowid 100: the creation takes the index lock
// and then waits for the posting lock, and until it has that the key is not
// in the tree, even for a look-up without the index lock (a writer that
// found it so would change its posts before its first data were written,
// and lose its post to them). Once the key is made, the second session
// appends rowid 50 as an insert of its own would: with a last rowid of 0
// the append would go after 100, and a range read that stops above its
// range would miss 50.
TEST_F(KeywordPosts, ANewKeyIsWholeBeforeOthersFindIt) {
  int other = -1;
  std::vector<char> other_msg(SY_MSG_SIZE);
  ASSERT_EQ(new_session_handle(msg_, &other), 0) << msg_;
  session_set_message_buffer(other, other_msg.data());
  ASSERT_EQ(fpst_lock_posting(desc_, other, 1), 0) << other_msg.data();
  int first = -1;
  std::thread creator([&] { first = fpst_insert_posts_of_keyword(desc_, session_, "fresh", 5, 100); });
  // The creation holds the index lock exclusive while it waits.
  bool waiting = false;
  for (int i = 0; i < 20000 && !waiting; i++) {
    if (lockset_acquire(&desc_->index_lock, other, 0, 0) == 0) {
      lockset_release(&desc_->index_lock, other);
      sy_sleep_ms(1);
    } else {
      waiting = true;
    }
  }
  int32_t k = -1;
  const int seen = fpst_find_key(desc_, other, &k, "fresh", 5);
  fpst_unlock_posting(desc_, other);
  creator.join();
  ASSERT_TRUE(waiting) << "the creation never waited for the posting lock";
  EXPECT_EQ(seen, 1) << "the key was in the tree before its creation had the posting lock";
  EXPECT_EQ(first, 0) << msg_;
  ASSERT_EQ(fpst_lock_index_wait(desc_, other, 0, LOCKSET_NO_LIMIT), 0) << other_msg.data();
  ASSERT_EQ(fpst_find_key(desc_, other, &k, "fresh", 5), 0) << other_msg.data();
  fpst_unlock_index(desc_, other);
  EXPECT_EQ(key(k).last_rowid, 100);
  {
    ASSERT_EQ(fpst_lock_posting(desc_, other, 1), 0) << other_msg.data();
    T_FPST_STORE store;
    T_FPST_INDEX ix;
    ASSERT_EQ(fpst_store_bind(&store, desc_->file, other, &ix), 0) << other_msg.data();
    uint8_t post[4];
    fpst_post_of_rowid(post, 50);
    EXPECT_EQ(fpst_append_posts(&ix, other_msg.data(), k, post, 4), 0) << other_msg.data();
    fpst_unlock_posting(desc_, other);
  }
  EXPECT_EQ(read("fresh"), (Rowids{50, 100}));
  C_BIT_ARRAY set;
  barr_zero(&set);
  ASSERT_EQ(barr_prepare(&set, msg_, 1000), 0) << msg_;
  ASSERT_EQ(fpst_read_rowid_list_locked(desc_, session_, k, 40, 60, &set), 0) << msg_;
  EXPECT_EQ(barr_count(&set), 1);
  EXPECT_EQ(barr_test(&set, 50), 1);
  barr_destroy(&set);
  EXPECT_EQ(hnd_free_session(msg_, other), 0) << msg_;
}

// The readers and appends by key number, over an index whose base table
// counts kRows rowids.
constexpr int32_t kRows = 1000;

class KeyPosts : public KeywordPosts {
 protected:
  C_STORAGE_FILE* base_ = nullptr;
  void SetUp() override {
    KeywordPosts::SetUp();
    ASSERT_EQ(open_base_table(&pool_, session_, vol_, new_file(), kRows, &base_), 0) << msg_;
    own();
  }
  // The index's base table (again after a reacquire).
  void own() { own_base_table(desc_, base_); }
  void TearDown() override {
    desc_->owner = nullptr;
    EXPECT_EQ(sfile_close_table(&pool_, session_, base_), 0) << msg_;
    KeywordPosts::TearDown();
  }
  Rowids listed(C_BIT_ARRAY* set) {
    Rowids out(barr_count(set));
    int32_t n = 0;
    barr_list_all(set, out.data(), &n);
    return out;
  }
  // A range over the keys from `lower` on, without a pattern.
  int by_range(const char* lower, int32_t low, int32_t high, C_BIT_ARRAY* set) {
    C_KEY_CONDITION c;
    kcond_zero(&c);
    EXPECT_EQ(kcond_set(&c, msg_, FIND_ALL, lower, KCOND_BOUND_INCLUSIVE, nullptr, nullptr, -1, -1,
                        KCOND_BOUND_NONE, nullptr),
              0)
        << msg_;
    EXPECT_TRUE(kcond_is_simple_range(&c));
    int r = fpst_read_posts_by_range(desc_, session_, &c, low, high, set);
    kcond_free(&c);
    return r;
  }
};

TEST_F(KeyPosts, UniqueReadsByKeyNumber) {
  reacquire(FPST_TYPE_UNIQUE);
  own();
  ASSERT_EQ(fpst_insert_unique_post(desc_, session_, "u-a", 3, "u-a", 7), 0) << msg_;
  ASSERT_EQ(fpst_insert_unique_post(desc_, session_, "u-b", 3, "u-b", 9), 0) << msg_;
  ASSERT_EQ(fpst_insert_unique_post(desc_, session_, "u-c", 3, "u-c", 5000), 0) << msg_;  // beyond the table
  int32_t a = key_of("u-a");
  struct Case {
    int32_t low, high;
    Rowids excl;
    int found;
  } cases[] = {{0, INT32_MAX, {}, 1}, {7, 7, {}, 1},     {8, 100, {}, 0}, {10, 5, {}, 0},
               {-1, 100, {}, 0},      {0, 100, {3, 7}, 0}, {0, 100, {3}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " excl " << c.excl.size());
    int32_t rowid = -1;
    int found = -1;
    if (c.excl.empty()) {
      ASSERT_EQ(fpst_unique_read_in_range(desc_, session_, a, c.low, c.high, &rowid, &found), 0) << msg_;
      EXPECT_EQ(found, c.found);
    }
    ASSERT_EQ(fpst_unique_read_excluding(desc_, session_, a, c.low, c.high, c.excl.data(), (int)c.excl.size(),
                                         &rowid, &found),
              0)
        << msg_;
    EXPECT_EQ(found, c.found);
    ASSERT_EQ(fpst_read_key_posts_locked(desc_, session_, a, c.low, c.high, c.excl.data(), (int)c.excl.size(),
                                         &rowid, &found),
              0)
        << msg_;
    EXPECT_EQ(found, c.found);
    if (found) {
      EXPECT_EQ(rowid, 7);
    }
  }
  C_BIT_ARRAY set;
  barr_zero(&set);
  ASSERT_EQ(barr_prepare(&set, msg_, kRows), 0) << msg_;
  ASSERT_EQ(fpst_unique_set_bit_locked(desc_, session_, a, 0, INT32_MAX, &set), 0) << msg_;
  ASSERT_EQ(fpst_unique_set_bit_locked(desc_, session_, key_of("u-c"), 0, INT32_MAX, &set), 0) << msg_;
  EXPECT_EQ(listed(&set), Rowids{7});
  Rowids excl = {7};
  ASSERT_EQ(fpst_unique_set_bit_excluding(desc_, session_, key_of("u-b"), 0, INT32_MAX, excl.data(), 1, &set), 0)
      << msg_;
  EXPECT_EQ(listed(&set), Rowids{9});

  // Every key of a range, 5000 passed over.
  ASSERT_EQ(by_range("u-", 0, INT32_MAX, &set), 0) << msg_;
  EXPECT_EQ(listed(&set), (Rowids{7, 9}));
  ASSERT_EQ(by_range("u-b", 8, INT32_MAX, &set), 0) << msg_;
  EXPECT_EQ(listed(&set), (Rowids{9}));
  EXPECT_EQ(by_range("v", 0, INT32_MAX, &set), 1);
  EXPECT_EQ(barr_count(&set), 0);
  barr_destroy(&set);
}

TEST_F(KeyPosts, RangeOfRowidListsAndTheLockedAppend) {
  for (int k = 0; k < 30; k++) {
    std::string kw = "r" + std::to_string(100 + k);
    Rowids r;
    for (int32_t x = k; x < kRows + 50; x += 7) r.push_back(x);
    merge(kw, r);
  }
  C_BIT_ARRAY set;
  barr_zero(&set);
  ASSERT_EQ(by_range("r110", 100, 200, &set), 0) << msg_;
  Rowids want;
  for (int32_t x = 100; x <= 200; x++) want.push_back(x);  // keys 10..29 cover every residue of 7
  EXPECT_EQ(listed(&set), want);
  ASSERT_EQ(by_range("r125", 100, 200, &set), 0) << msg_;  // keys 25..29
  want.clear();
  for (int32_t x = 100; x <= 200; x++)
    if (std::set<int>{25 % 7, 26 % 7, 27 % 7, 28 % 7, 29 % 7}.count(x % 7)) want.push_back(x);
  EXPECT_EQ(listed(&set), want);
  // Rowids beyond the table are passed over, not reported.
  ASSERT_EQ(by_range("r", 0, INT32_MAX, &set), 0) << msg_;
  EXPECT_EQ(barr_count(&set), kRows);

  // The posting cache's way in: posts appended under the posting lock.
  uint8_t posts[8];
  fpst_post_of_rowid(posts, 2000);
  fpst_post_of_rowid(posts + 4, 2001);
  int32_t k = key_of("r100");
  int before = key(k).post_count;
  ASSERT_EQ(fpst_append_posts_locked(desc_, session_, k, posts, 8), 0) << msg_;
  EXPECT_EQ(key(k).post_count, before + 2);
  EXPECT_EQ(key(k).last_rowid, 2001);
  EXPECT_EQ(desc_->key_under_update.load(), -1);
  barr_destroy(&set);
}

// An inline rowid beyond the set fails the read; a list's rowids beyond it
// are passed over.
TEST_F(KeyPosts, InlineRowidBeyondTheSetFailsTheRead) {
  merge("lone", {kRows + 5});
  merge("list", {3, kRows + 5});
  C_BIT_ARRAY set;
  barr_zero(&set);
  ASSERT_EQ(barr_prepare(&set, msg_, kRows), 0) << msg_;
  EXPECT_EQ(fpst_read_rowid_list_locked(desc_, session_, key_of("lone"), 0, INT32_MAX, &set), -1);
  ASSERT_EQ(fpst_read_rowid_list_locked(desc_, session_, key_of("list"), 0, INT32_MAX, &set), 0) << msg_;
  EXPECT_EQ(listed(&set), Rowids{3});
  barr_destroy(&set);
}

}  // namespace
