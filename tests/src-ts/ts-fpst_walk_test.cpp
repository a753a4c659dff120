// Key walks and key-range scans over an index of a real volume.
#include "src-ts/ts-fpst-walk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "src-ts/ts-fpst-key.h"
#include "sys/sy-clock.h"
#include "tests/src-ts/ts-fpst_base_table.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

using Rowids = std::vector<int32_t>;
constexpr int32_t kRows = 5000;

// The tests compare what the index answers with model_, which maps a key number to the rowids a
// read should return, and with texts_, which holds the key texts in ascending order. fill() feeds
// the index and both of these from the same loop; ScansInBothDirections fills model_ itself and
// leaves texts_ empty.
class KeyWalk : public FpstStore {
 protected:
  C_STORAGE_FILE* base_ = nullptr;
  std::map<int32_t, std::set<int32_t>> model_;
  std::vector<std::string> texts_;
  C_KEY_CONDITION all_;

  void SetUp() override {
    FpstStore::SetUp();
    ASSERT_EQ(open_base_table(&pool_, session_, vol_, new_file(), kRows, &base_), 0) << msg_;
    own_base_table(desc_, base_);
    kcond_zero(&all_);
    ASSERT_EQ(kcond_set_all(&all_, msg_), 0) << msg_;
  }
  void TearDown() override {
    kcond_free(&all_);
    // The owner is cleared before base_ is closed, so FpstStore::TearDown() runs on a descriptor
    // that has no owner left.
    desc_->owner = nullptr;
    EXPECT_EQ(sfile_close_table(&pool_, session_, base_), 0) << msg_;
    FpstStore::TearDown();
  }
  // Keys "k00000".. with lists of rowids: key i holds i, i + 7, ... below
  // kRows, and every third key more rowids than a page takes.
  void fill(int keys) {
    add_keys(keys);
    T_FPST_INDEX ix = index();
    for (int32_t k = 0; k < keys; k++) {
      char t[16];
      snprintf(t, sizeof t, "k%05d", k);
      texts_.push_back(t);
      Rowids r;
      // Keys divisible by 3 take every rowid from k up; the others step by 7 + k, so key 1 holds
      // 1, 9, 17 and key 2 holds 2, 11, 20.
      for (int32_t x = k; x < kRows; x += (k % 3 == 0 ? 1 : 7 + k)) r.push_back(x);
      // Only the last key gets 5010, and model_ leaves it out. A test that compares stored
      // counters with model_ must therefore pick another key, as ExactKeysAndCounters does with
      // keys 1 and 2 of four.
      if (k == keys - 1) r.push_back(kRows + 10);  // beyond the table: never read
      ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, k, r.data(), (int)r.size()), 0) << msg_;
      for (int32_t x : r)
        if (x < kRows) model_[k].insert(x);
    }
  }
  // The vector gets its full size before barr_list_all() writes into it, then is cut to the number
  // reported. Comparing it with want() needs ascending rowids.
  Rowids bits(C_BIT_ARRAY* b) {
    Rowids out(barr_count(b));
    int32_t n = 0;
    barr_list_all(b, out.data(), &n);
    out.resize(n);
    return out;
  }
  // The set sorts the rowids and drops those that several keys share, which is the form a union of
  // posts takes in a bit array.
  Rowids want(std::initializer_list<int32_t> keys, const Rowids& excl = {}) {
    std::set<int32_t> s;
    for (int32_t k : keys) s.insert(model_[k].begin(), model_[k].end());
    for (int32_t x : excl) s.erase(x);
    return Rowids(s.begin(), s.end());
  }
};

TEST_F(KeyWalk, WalksEndAndEndedCursorsTakeNoLock) {
  fill(5);
  C_BTREE_CURSOR cur;
  int32_t key = -1;
  char text[BTR_MAX_KEY_LEN + 1];
  std::vector<std::string> seen;
  int r = fpst_key_first(desc_, session_, text, &key, &all_, &cur);
  while (r == 0) {
    seen.push_back(text);
    r = fpst_key_next(desc_, session_, text, &key, &all_, &cur);
  }
  // A step gives 0 for a key, 1 at the end and a negative value on failure, so this tells a
  // finished walk from one that broke off.
  EXPECT_EQ(r, 1);
  EXPECT_EQ(seen, texts_);
  // Once ended, a step answers 1 even while another session holds the
  // index lock exclusively.
  ASSERT_EQ(lockset_acquire(&desc_->index_lock, session_ + 100, 1, LOCKSET_NO_LIMIT), 0);
  EXPECT_EQ(fpst_key_next(desc_, session_, nullptr, &key, &all_, &cur), 1);
  EXPECT_EQ(fpst_key_prev(desc_, session_, nullptr, &key, &all_, &cur), 1);
  // A live step waits INDEX_WAIT_TIME, then fails.
  {
    SyClockSpeedScope fast(1000);
    // The wait time belongs to the shared configuration, so the old value is put back at the end
    // of the block.
    int32_t saved = ts_conf()->index_wait_time;
    ts_conf()->index_wait_time = 2;
    EXPECT_LT(fpst_key_last(desc_, session_, nullptr, &key, &all_, &cur), 0);
    EXPECT_STREQ(msg_, "index busy.");
    int32_t keys[4];
    int n = -1;
    C_BTREE_CURSOR live;
    // The lock is let go just long enough to place a live cursor, then taken again so that the
    // batch step is the call that finds the index busy.
    lockset_release(&desc_->index_lock, session_ + 100);
    ASSERT_EQ(fpst_key_first(desc_, session_, nullptr, &key, &all_, &live), 0) << msg_;
    ASSERT_EQ(lockset_acquire(&desc_->index_lock, session_ + 100, 1, LOCKSET_NO_LIMIT), 0);
    EXPECT_LT(fpst_key_next_n(desc_, session_, 4, &live, keys, 4, &n), 0);
    EXPECT_STREQ(msg_, "index busy.");
    ts_conf()->index_wait_time = saved;
  }
  lockset_release(&desc_->index_lock, session_ + 100);
  // Backwards from the last key.
  seen.clear();
  r = fpst_key_last(desc_, session_, text, &key, &all_, &cur);
  while (r == 0) {
    // Each text goes in at the front, so a walk from the last key to the first builds the same
    // ascending list as texts_.
    seen.insert(seen.begin(), text);
    r = fpst_key_prev(desc_, session_, text, &key, &all_, &cur);
  }
  EXPECT_EQ(seen, texts_);
}

TEST_F(KeyWalk, ExactKeysAndCounters) {
  fill(4);
  C_KEY_CONDITION c;
  kcond_zero(&c);
  ASSERT_EQ(kcond_set(&c, msg_, FIND_EXACT, nullptr, KCOND_BOUND_NONE, "k00002", nullptr, -1, -1, KCOND_BOUND_NONE,
                      nullptr),
            0)
      << msg_;
  C_BTREE_CURSOR cur;
  int32_t key = -1;
  ASSERT_EQ(fpst_key_first(desc_, session_, nullptr, &key, &c, &cur), 0) << msg_;
  EXPECT_EQ(key, 2);
  EXPECT_EQ(fpst_key_next(desc_, session_, nullptr, &key, &c, &cur), 1);
  kcond_free(&c);
  // The start value -5 shows that the call writes both counters, setting them to 0, even when the
  // key isn't found.
  int32_t pc = -5, oc = -5;
  EXPECT_EQ(fpst_find_key_counts(desc_, session_, "nope", 4, &pc, &oc), 1);
  EXPECT_EQ(pc, 0);
  EXPECT_EQ(oc, 0);
  ASSERT_EQ(fpst_find_key_counts(desc_, session_, "k00001", 6, &pc, &oc), 0) << msg_;
  EXPECT_EQ(pc, (int)model_[1].size());
  // Each rowid was merged once under key 1, so both counters must agree: 1, 9, ... 4993 makes 625.
  EXPECT_EQ(oc, pc);
  ASSERT_EQ(fpst_key_counts_api(desc_, session_, 2, &pc, &oc), 0) << msg_;
  EXPECT_EQ(pc, (int)model_[2].size());
}

// The posts of every key of a condition in one set, minus the exclusions;
// a condition that matches nothing answers 1 with an empty set.
TEST_F(KeyWalk, ConditionReadEqualsTheModel) {
  fill(7);
  C_BIT_ARRAY set;
  barr_zero(&set);
  Rowids excl = {0, 3, 6, 100};
  ASSERT_EQ(fpst_read_posts_by_condition(desc_, session_, &all_, excl.data(), 4, 0, INT32_MAX, &set), 0) << msg_;
  // Key 0 alone covers rowids 0 to 4999, so the four exclusions leave 4996, and the 5010 stored
  // under key 6 must not show up.
  EXPECT_EQ(bits(&set), want({0, 1, 2, 3, 4, 5, 6}, excl));
  // A prefix range (read in batches) and a wildcard (read key by key),
  // both within a rowid range.
  C_KEY_CONDITION c;
  kcond_zero(&c);
  ASSERT_EQ(kcond_set(&c, msg_, FIND_R_TRUNC, nullptr, KCOND_BOUND_NONE, "k0000", nullptr, -1, -1, KCOND_BOUND_NONE,
                      nullptr),
            0);
  // The same set is passed again without being emptied, so a read has to replace what the one
  // before left in it.
  ASSERT_EQ(fpst_read_posts_by_condition(desc_, session_, &c, nullptr, 0, 100, 200, &set), 0) << msg_;
  Rowids all = want({0, 1, 2, 3, 4, 5, 6}), range;
  for (int32_t x : all)
    if (x >= 100 && x <= 200) range.push_back(x);
  EXPECT_EQ(bits(&set), range);
  kcond_free(&c);
  kcond_zero(&c);
  // Only k00004 ends in "4" among the seven keys.
  ASSERT_EQ(kcond_set(&c, msg_, FIND_L_TRUNC, nullptr, KCOND_BOUND_NONE, "4", nullptr, -1, -1, KCOND_BOUND_NONE,
                      nullptr),
            0);
  ASSERT_EQ(fpst_read_posts_by_condition(desc_, session_, &c, nullptr, 0, 0, INT32_MAX, &set), 0) << msg_;
  EXPECT_EQ(bits(&set), want({4}));
  kcond_free(&c);
  kcond_zero(&c);
  ASSERT_EQ(kcond_set(&c, msg_, FIND_EXACT, nullptr, KCOND_BOUND_NONE, "zz", nullptr, -1, -1, KCOND_BOUND_NONE,
                      nullptr),
            0);
  EXPECT_EQ(fpst_read_posts_by_condition(desc_, session_, &c, nullptr, 0, 0, INT32_MAX, &set), 1);
  EXPECT_EQ(barr_count(&set), 0);
  kcond_free(&c);
  barr_destroy(&set);
}

// A scan hands out the range's keys one by one with each key's posts,
// ascending or descending, across batches of 1024 keys.
TEST_F(KeyWalk, ScansInBothDirections) {
  const int keys = 1100;
  add_keys(keys);
  {
    T_FPST_INDEX ix = index();
    for (int32_t k = 0; k < keys; k++) {
      // The first rowid is shared by keys 50 apart and the second is unique to its key. Key 57
      // holds 7 and 157, and as 7 is excluded below, its posts shrink to 157 alone.
      Rowids r = {k % 50, 100 + k};
      ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, k, r.data(), 2), 0) << msg_;
      model_[k] = {k % 50, 100 + k};
    }
  }
  C_BIT_ARRAY b;
  barr_zero(&b);
  ASSERT_EQ(barr_prepare(&b, msg_, kRows), 0);
  Rowids excl = {7};
  for (int desc : {0, 1}) {
    SCOPED_TRACE(desc);
    C_POST_SCAN s;
    ASSERT_EQ(fpst_scan_begin(desc_, session_, &all_, excl.data(), 1, desc, &b, &s), 0) << msg_;
    std::vector<int32_t> order;
    int r = 0;
    // fpst_scan_begin() already delivers the first key and its posts, so the body runs before the
    // first fpst_scan_next().
    for (; r == 0; r = fpst_scan_next(desc_, session_, &b, &s)) {
      int32_t k = fpst_scan_key(&s);
      order.push_back(k);
      // The array must hold this key's posts only; rowids left over from the previous key would
      // fail here.
      ASSERT_EQ(bits(&b), want({k}, excl)) << k;
    }
    EXPECT_EQ(r, 1);
    ASSERT_EQ((int)order.size(), keys);
    for (int i = 0; i < keys; i++) EXPECT_EQ(order[i], desc ? keys - 1 - i : i);
  }
  // A range inside the tree ends at its last key, not at the tree's.
  for (int desc : {0, 1}) {
    C_KEY_CONDITION c;
    kcond_zero(&c);
    ASSERT_EQ(kcond_set(&c, msg_, FIND_R_TRUNC, nullptr, KCOND_BOUND_NONE, "k001", nullptr, -1, -1,
                        KCOND_BOUND_NONE, nullptr),
              0);
    C_POST_SCAN s;
    ASSERT_EQ(fpst_scan_begin(desc_, session_, &c, nullptr, 0, desc, &b, &s), 0) << msg_;
    // Counting starts at 1 because the scan already stands on a key. The prefix covers k00100 to
    // k00199, which makes 100 keys.
    int n = 1;
    EXPECT_EQ(fpst_scan_key(&s), desc ? 199 : 100);
    while (fpst_scan_next(desc_, session_, &b, &s) == 0) n++;
    EXPECT_EQ(n, 100);
    kcond_free(&c);
  }
  // A range of one key ends at its first step.
  C_KEY_CONDITION c;
  kcond_zero(&c);
  ASSERT_EQ(kcond_set(&c, msg_, FIND_EXACT, nullptr, KCOND_BOUND_NONE, "k00005", nullptr, -1, -1, KCOND_BOUND_NONE,
                      nullptr),
            0);
  C_POST_SCAN s;
  ASSERT_EQ(fpst_scan_begin(desc_, session_, &c, nullptr, 0, 0, &b, &s), 0) << msg_;
  EXPECT_EQ(fpst_scan_key(&s), 5);
  EXPECT_EQ(fpst_scan_next(desc_, session_, &b, &s), 1);
  kcond_free(&c);
  barr_destroy(&b);
}

}  // namespace
