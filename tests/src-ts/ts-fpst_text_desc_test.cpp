// Reading text posts through the posting descriptor of an index on a real
// volume: by key number, under the posting lock, with copies; the
// verification against the base table's record store; the preloads; the
// touch of keys.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-aclb.h"
#include "src-ts/ts-btrcode.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-text-state.h"
#include "src-ts/ts-fpst-text.h"
#include "src-ts/ts-fpst-touch.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

struct Read {
  int rc = 0;
  std::vector<int32_t> rowids;
  std::vector<int> counts;
  std::vector<std::vector<uint16_t>> locs;
  int pages = 0;
  int32_t element0 = -1;
};

class TextDesc : public FpstStore {
 protected:
  TextDesc() { post_type_ = FPST_TYPE_TEXT; }

  void SetUp() override {
    FpstStore::SetUp();
    ASSERT_EQ(fpst_text_writer_open(&tw_, desc_, session_), 0) << msg_;
  }
  void TearDown() override {
    fpst_text_writer_close(&tw_);
    FpstStore::TearDown();
  }

  // One post per rowid (ascending), each with locations {rowid % 7, +3}.
  int32_t put(const std::string& word, const std::vector<int32_t>& rowids) {
    for (int32_t r : rowids) {
      const uint16_t l[] = {(uint16_t)(r % 7), (uint16_t)(r % 7 + 3)};
      EXPECT_EQ(fpst_insert_post(&tw_.w, msg_, word.data(), (int)word.size(), 2, 1, l, r), 0) << msg_;
    }
    int32_t k = -1;
    EXPECT_EQ(fpst_find_key(desc_, session_, &k, word.data(), (int)word.size()), 0) << msg_;
    return k;
  }
  // n posts of rowids 0, 2, 4, ... without locations, written at once.
  int32_t put_many(const std::string& word, int n) {
    std::vector<int32_t> rowids((size_t)n);
    for (int i = 0; i < n; i++) rowids[(size_t)i] = 2 * i;
    int32_t k = -1;
    EXPECT_EQ(fpst_build_key_posts(&tw_.w, msg_, word.data(), (int)word.size(), -1, 0, 0, nullptr, rowids.data(), n,
                                   &k),
              0)
        << msg_;
    return k;
  }
  void set_data(int32_t k, T_POST_HEAD h, int32_t count) {
    ASSERT_EQ(btr_keydata_set4(session_, file_->btree, k, h.w0, h.w1, count, count), 0) << msg_;
  }

  Read read(int32_t k, int wanted, int32_t lo = 0, int32_t hi = INT32_MAX, int32_t highest = -1,
            std::vector<int32_t> excl = {}, bool locked = false) {
    Read out;
    const int n = wanted > 0 ? wanted : 1;
    std::vector<int32_t> rowids((size_t)n, -1);
    std::vector<uint8_t> counts((size_t)n), classes((size_t)n);
    std::vector<uint32_t> handles((size_t)n);
    C_LOCATION_BUFFER lb;
    fpst_locbuf_init(&lb, n);
    int stored = -1;
    auto fn = locked ? fpst_read_post_data_locked : fpst_read_post_data;
    out.rc = fn(desc_, session_, k, wanted, 0, 0, highest, excl.data(), (int)excl.size(), lo, hi, &lb,
                rowids.data(), counts.data(), classes.data(), handles.data(), &stored, &out.pages);
    out.element0 = rowids[0];
    for (int i = 0; i < stored; i++) {
      out.rowids.push_back(rowids[(size_t)i]);
      out.counts.push_back(counts[(size_t)i]);
      const uint16_t* l = fpst_locbuf_item(&lb, handles[(size_t)i]);
      out.locs.emplace_back(l, l + counts[(size_t)i]);
    }
    fpst_locbuf_free(&lb);
    EXPECT_EQ(fixed_frames(), 0);
    return out;
  }

  T_FPST_TEXT_WRITER tw_;
};

TEST_F(TextDesc, ReadsByKeyNumberWithRangesAndFilters) {
  const int32_t k = put("abc", {3, 5, 9});
  Read all = read(k, 10);
  ASSERT_EQ(all.rc, 0) << msg_;
  EXPECT_EQ(all.rowids, (std::vector<int32_t>{3, 5, 9}));
  EXPECT_EQ(all.locs[1], (std::vector<uint16_t>{5, 8}));
  // The range 4..8 holds 5 only; the walk stops at 9 and answers 0.
  Read mid = read(k, 10, 4, 8);
  EXPECT_EQ(mid.rc, 0);
  EXPECT_EQ(mid.rowids, (std::vector<int32_t>{5}));
  struct Case {
    const char* name;
    int wanted;
    int32_t lo, hi, highest;
    std::vector<int32_t> excl;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {"highest rowid kept, above skipped", 10, 0, INT32_MAX, 5, {}, {3, 5}},
      {"trashed rowid left out", 10, 0, INT32_MAX, -1, {5}, {3, 9}},
      {"caller's capacity cuts the read", 2, 0, INT32_MAX, -1, {}, {3, 5}},
      {"lowest above highest wanted", 10, 8, 4, -1, {}, {}},
      {"negative lowest", 10, -1, 9, -1, {}, {}},
  };
  for (const Case& c : cases) {
    Read r = read(k, c.wanted, c.lo, c.hi, c.highest, c.excl);
    EXPECT_EQ(r.rc, 0) << c.name << ": " << msg_;
    EXPECT_EQ(r.rowids, c.want) << c.name;
  }
}

TEST_F(TextDesc, KeysWithoutPostsAndInlineHeads) {
  const int32_t empty = add_key("empty");
  EXPECT_EQ(read(empty, 10).rc, 0);
  EXPECT_TRUE(read(empty, 10).rowids.empty());
  // A count without a head: 1 unlocked, 0 posts locked, an error for the
  // reader with copies.
  const int32_t lost = add_key("lost");
  set_data(lost, {-1, 0}, 3);
  EXPECT_EQ(read(lost, 10).rc, 1);
  Read locked = read(lost, 10, 0, INT32_MAX, -1, {}, true);
  EXPECT_EQ(locked.rc, 0);
  EXPECT_TRUE(locked.rowids.empty());
  int32_t rowids[4];
  int number = -1;
  EXPECT_EQ(fpst_read_posts_locked(desc_, session_, lost, 0, 4, -1, nullptr, 0, rowids, nullptr, nullptr, nullptr,
                                   nullptr, 0, &number),
            -1);
  EXPECT_STREQ(msg_, "IDX post read error (C8178)");
  EXPECT_EQ(number, 0);
  // A key's only small post lives in its head: outside the range it is
  // decoded into element 0 and not counted.
  const int32_t one = put("one", {42});
  ASSERT_LT(key(one).head.w0, -1);
  Read in = read(one, 4);
  EXPECT_EQ(in.rowids, (std::vector<int32_t>{42}));
  Read out = read(one, 4, 50, 60);
  EXPECT_TRUE(out.rowids.empty());
  EXPECT_EQ(out.element0, 42);
  EXPECT_EQ(out.pages, 0);
}

TEST_F(TextDesc, CopiesFromAFirstIndexWithTheirLocations) {
  std::vector<int32_t> rowids;
  for (int32_t r = 1; r <= 40; r++) rowids.push_back(r * 3);
  const int32_t k = put("many", rowids);
  int32_t got[8];
  uint8_t counts[8];
  uint16_t* ptrs[8];
  uint16_t locs[16];
  int number = -1;
  ASSERT_EQ(fpst_read_posts_locked(desc_, session_, k, 10, 8, -1, nullptr, 0, got, counts, nullptr, ptrs, locs, 16,
                                   &number),
            0)
      << msg_;
  ASSERT_EQ(number, 8);
  for (int j = 0; j < 8; j++) {
    const int32_t r = rowids[(size_t)(10 + j)];
    EXPECT_EQ(got[j], r);
    EXPECT_EQ(counts[j], 2);
    EXPECT_EQ(ptrs[j], locs + 2 * j);
    EXPECT_EQ(ptrs[j][0], r % 7);
    EXPECT_EQ(ptrs[j][1], r % 7 + 3);
  }
  // At most the rest; nothing from the stored count on.
  ASSERT_EQ(fpst_read_posts_locked(desc_, session_, k, 36, 8, -1, nullptr, 0, got, nullptr, nullptr, nullptr,
                                   nullptr, 0, &number),
            0);
  EXPECT_EQ(number, 4);
  got[0] = -7;
  ASSERT_EQ(fpst_read_posts_locked(desc_, session_, k, 40, 8, -1, nullptr, 0, got, nullptr, nullptr, nullptr,
                                   nullptr, 0, &number),
            0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(got[0], -7);
  // Locations that the caller's array cannot hold are refused, not written
  // past its end.
  uint16_t small[15];
  EXPECT_EQ(fpst_read_posts_locked(desc_, session_, k, 0, 8, -1, nullptr, 0, got, nullptr, nullptr, ptrs, small, 15,
                                   &number),
            -1);
  EXPECT_STREQ(msg_, "IDX key 0: 16 locations for 15 cells (C8179).");
  EXPECT_EQ(number, 0);
  EXPECT_EQ(fixed_frames(), 0);
}

TEST_F(TextDesc, BusyPostingLockAndUserAbort) {
  const int32_t k = put_many("long", 3000);
  ASSERT_GE(key(k).head.w0, 0);
  {
    SyClockSpeedScope fast(1000);
    C_CONF* c = ts_conf();
    const int32_t was = c->posting_wait_time;
    c->posting_wait_time = 2;
    const int other = session_ + 1;
    ASSERT_EQ(fpst_lock_posting_wait(desc_, other, 1, LOCKSET_NO_LIMIT), 0) << msg_;
    EXPECT_LT(read(k, 10, 0, INT32_MAX, -1, {}, true).rc, 0);
    EXPECT_STREQ(msg_, "posting busy.");
    int32_t r[2];
    int number = -1;
    EXPECT_LT(fpst_read_posts_locked(desc_, session_, k, 0, 2, -1, nullptr, 0, r, nullptr, nullptr, nullptr,
                                     nullptr, 0, &number),
              0);
    EXPECT_STREQ(msg_, "posting busy.");
    fpst_unlock_posting(desc_, other);
    c->posting_wait_time = was;
  }
  // An abort of the session's task ends a chain read and is taken back by it.
  hnd_find_session(msg_, session_)->link_id = 77;
  task_abort_mark(77);
  EXPECT_EQ(read(k, 3000, 0, INT32_MAX, -1, {}, true).rc, -1);
  EXPECT_STREQ(msg_, "aborted by the user.");
  EXPECT_EQ(task_abort_pending(), 0);
  Read again = read(k, 3000, 0, INT32_MAX, -1, {}, true);
  EXPECT_EQ(again.rc, 0) << msg_;
  EXPECT_EQ(again.rowids.size(), 3000u);
  EXPECT_EQ(task_abort_poll(task_abort_record(), msg_, session_), 0);
  task_abort_clear(77);
}

// The large-key preload reads keys of 50000 posts or more up to the
// descriptor's limit; keys 0..99 share one real list, key 100 counts posts
// it does not hold, so a read of it shows where the preload stopped.
TEST_F(TextDesc, PreloadOfLargeKeysStopsAtTheLimit) {
  EXPECT_EQ(fpst_preload_large_keys(desc_, session_, 0), 1);
  desc_->preload_switch = 1;
  desc_->preload_limit = 99;
  EXPECT_EQ(fpst_preload_large_keys(desc_, session_, 0), 0);
  const int32_t big = put_many("big", FPST_PRELOAD_LARGE_POSTS);
  ASSERT_EQ(big, 0);
  const T_KEY_POSTS kp = key(big);
  add_keys(100);
  for (int32_t k = 1; k < 100; k++) set_data(k, kp.head, kp.post_count);
  set_data(100, {-1, 0}, FPST_PRELOAD_LARGE_POSTS);
  add_key("small");
  reopen_volume();
  desc_->preload_switch = 1;
  desc_->preload_limit = 100;
  EXPECT_EQ(fpst_preload_large_keys(desc_, session_, 0), 0) << msg_;
  desc_->preload_limit = 101;
  EXPECT_EQ(fpst_preload_large_keys(desc_, session_, 0), -1);
  EXPECT_STREQ(msg_, "IDX post read error (C8198)");
  EXPECT_EQ(fpst_preload_key_posts(desc_, session_, 0, kp.post_count, kp.occurrences, 0), 0) << msg_;
  EXPECT_EQ(fixed_frames(), 0);
}

// Touching reads every page of the lists once: a second touch reads
// nothing from disk.
TEST_F(TextDesc, TouchingKeysBringsTheirPagesIn) {
  put_many("alpha", 6000);
  put("beta", {1, 2, 3});
  put("gamma", {7});
  reopen_volume();
  auto disk_reads = [&]() {
    int a, b, c, sf, sr, ef, er, fr, cf, fx;
    double d[8];
    bcache_monitor(&w_->bcache, &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &sf, &sr, &ef,
                   &er, &fr, &cf, &fx);
    return d[6];
  };
  msg_[0] = '\0';
  const double before = disk_reads();
  fpst_release_keys(desc_, session_, 1);
  const double after = disk_reads();
  EXPECT_GT(after, before + 3);
  EXPECT_STREQ(msg_, "");
  fpst_release_keys(desc_, session_, 1);
  EXPECT_EQ(disk_reads(), after);
  Read r = read(0, 6000);
  EXPECT_EQ(r.rowids.size(), 6000u);
  EXPECT_EQ(disk_reads(), after);
  EXPECT_EQ(fixed_frames(), 0);
}

// A head that names a slot its page lacks ends that key's touch with the
// slot range message; keys passed over by the step are not looked at.
TEST_F(TextDesc, TouchOfADamagedHeadLeavesItsMessage) {
  put("aa", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  const int32_t bad = put("bb", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_EQ(bad, 1);
  T_POST_HEAD h = key(bad).head;
  ASSERT_GE(h.w0, 0);
  set_data(bad, {h.w0, 40}, key(bad).post_count);
  msg_[0] = '\0';
  fpst_release_keys(desc_, session_, 2);
  EXPECT_STREQ(msg_, "");
  EXPECT_EQ(fpst_touch_key_chain(desc_, session_, bad), -1);
  EXPECT_NE(std::string(msg_).find("slot range error 40/"), std::string::npos) << msg_;
  msg_[0] = '\0';
  fpst_release_keys(desc_, session_, 1);
  EXPECT_NE(std::string(msg_).find("slot range error 40/"), std::string::npos) << msg_;
  EXPECT_EQ(fixed_frames(), 0);
}

TEST_F(TextDesc, KeyHeadWithTheLongestKeyword) {
  const std::string longest(BTR_MAX_KEY_LEN, 'k');
  const int32_t k = put(longest, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::vector<char> text(BTR_MAX_KEY_LEN + 1, 'x');
  T_POST_HEAD h = {0, 0}, copy = {0, 0};
  ASSERT_EQ(fpst_get_key_head(desc_, session_, k, text.data(), &h, &copy), 0) << msg_;
  EXPECT_EQ(std::string(text.data()), longest);
  EXPECT_EQ(h.w0, key(k).head.w0);
  EXPECT_EQ(h.w1, key(k).head.w1);
  EXPECT_EQ(copy.w0, h.w0);
  EXPECT_EQ(copy.w1, h.w1);
  ASSERT_EQ(fpst_get_key_head(desc_, session_, k, nullptr, &h, &copy), 0) << msg_;
  // The description and the verification log carry it whole.
  int length = 0;
  ASSERT_EQ(fpst_describe_chain(desc_, session_, k, nullptr, 0, &length), 0) << msg_;
  std::vector<char> d((size_t)length + 1);
  ASSERT_EQ(fpst_describe_chain(desc_, session_, k, d.data(), length + 1, &length), 0) << msg_;
  EXPECT_NE(std::string(d.data()).find("KEYWORD     = '" + longest + "'\n"), std::string::npos);
  ASSERT_EQ(fpst_verify_posts(desc_, session_, 100, 0, 0, 1, nullptr, 0), 0) << msg_;
  EXPECT_NE(log_text().find("1th: key 0 (" + longest + ") OK.\n"), std::string::npos);
}

// Posts out of order (written past the writers, as a damaged page would
// hold them) fail the check with the two rowids.
TEST_F(TextDesc, VerifyCatchesRowidsOutOfOrder) {
  const int32_t k = add_key("disorder");
  uint8_t entries[4 * FPST_ENTRY_MAX];
  int at = 0;
  for (int32_t r : {3, 9, 5}) {
    int len = 0;
    ASSERT_EQ(fpst_encode_post(msg_, r, 0, 0, nullptr, entries + at, &len), 0) << msg_;
    at += len;
  }
  uint8_t area[FPST_AREA_SIZE];
  int consumed = 0, produced = 0;
  int32_t prev = FPST_RUN_START;
  fpst_pack_entries(entries, at, &consumed, area, FPST_AREA_SIZE, &produced, &prev);
  ASSERT_EQ(consumed, at);
  T_FPST_INDEX ix = index();
  T_POST_HEAD h;
  ASSERT_EQ(fpst_store_post_data(&ix.pages, msg_, area, produced, &h), 0) << msg_;
  set_data(k, h, 3);
  EXPECT_EQ(fpst_verify_key_posts_locked(desc_, session_, k, -1, nullptr, 0), -1);
  EXPECT_STREQ(msg_, "IDX 2th/3: key 0 invalid doc no 9, 5.\n");
  // Leaving the late rowid out makes the rest sound.
  const int32_t excl[] = {5};
  EXPECT_EQ(fpst_verify_key_posts_locked(desc_, session_, k, -1, excl, 1), 0) << msg_;
  EXPECT_EQ(fixed_frames(), 0);
}

class TextUniqueTouch : public FpstStore {
 protected:
  TextUniqueTouch() { post_type_ = FPST_TYPE_UNIQUE; }
};

// A UNIQUE-typed key's head is its rowid: touching never takes it for a
// page.
TEST_F(TextUniqueTouch, HeadsAreNotFollowed) {
  add_keys(3);
  T_FPST_INDEX ix = index();
  ASSERT_EQ(fpst_insert_unique_post(&ix, msg_, 1, "k00001", 5), 0) << msg_;
  msg_[0] = '\0';
  fpst_release_keys(desc_, session_, 1);
  EXPECT_STREQ(msg_, "");
  EXPECT_EQ(fixed_frames(), 0);
}

// The verification looks every stored rowid up in the base table's record
// store: a store that cannot answer ends the check with its failure.
class TextVerifyBase : public TextDesc {
 protected:
  void SetUp() override {
    TextDesc::SetUp();
    int no = -1;
    ASSERT_EQ(aclb_create(session_, vol_, "base", 0, &no), 0) << msg_;
    base_ = aclb_acquire(session_, vol_, "base");
    ASSERT_NE(base_, nullptr) << msg_;
    for (int i = 0; i < 30; i++) {
      int32_t rowid = -1, stored = -1;
      ASSERT_EQ(aclb_insert(base_, session_, "record", 6, nullptr, &rowid, &stored), 0) << msg_;
    }
    desc_->owner = base_;
    desc_->owner_seen = base_;
    desc_->owner_volume = base_->volume_id;
    desc_->owner_file_no = base_->entry.file_no;
  }
  void TearDown() override {
    desc_->owner = nullptr;
    desc_->owner_seen = nullptr;
    if (base_ != nullptr) {
      EXPECT_EQ(aclb_release(session_, base_), 0) << msg_;
    }
    TextDesc::TearDown();
  }
  C_STORAGE_FILE* base_ = nullptr;
};

TEST_F(TextVerifyBase, StateLookupFailureEndsTheCheck) {
  const int32_t k = put("word", {2, 4, 8, 16});
  int state = -1;
  ASSERT_EQ(sfile_rowid_state(base_, session_, 4, &state), 0) << msg_;
  EXPECT_EQ(state, ACLB_LIVE);
  ASSERT_EQ(sfile_rowid_state(base_, session_, 40, &state), 0) << msg_;
  EXPECT_EQ(state, ACLB_BEYOND);
  EXPECT_EQ(fpst_verify_key_posts_locked(desc_, session_, k, 29, nullptr, 0), 0) << msg_;
  // Without its record store open the base table cannot answer.
  C_ACLOB* open = base_->aclob;
  base_->aclob = nullptr;
  EXPECT_EQ(fpst_verify_key_posts_locked(desc_, session_, k, 29, nullptr, 0), -1);
  EXPECT_NE(std::string(msg_).find("not open"), std::string::npos) << msg_;
  EXPECT_LT(fpst_verify_posts(desc_, session_, 29, 0, 0, 0, nullptr, 0), 0);
  base_->aclob = open;
  EXPECT_EQ(fpst_verify_posts(desc_, session_, 29, 0, 0, 0, nullptr, 0), 0) << msg_;
  // A file that is no record store fails the look-up too.
  EXPECT_EQ(sfile_rowid_state(file_, session_, 1, &state), -1);
  EXPECT_EQ(fixed_frames(), 0);
}

}  // namespace
