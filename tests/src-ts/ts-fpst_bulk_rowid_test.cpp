// Keyword inserts into a rowid-list index in bulk indexing mode: what they
// leave once the mode is left is what the same inserts leave in normal mode.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-heap.h"
#include "tests/src-ts/ts-fpst_bulk_fixture.h"

namespace {

class BulkRowidInserts : public FpstBulkStore {
 protected:
  static std::string word(char prefix, int i) {
    char text[16];
    snprintf(text, sizeof text, "%c%04d", prefix, i);
    return text;
  }
  int insert(const std::string& w, int32_t rowid) {
    return fpst_insert_posts_of_keyword(desc_, session_, w.c_str(), (int)w.size(), rowid);
  }
  int32_t key_of(const std::string& w) {
    int32_t k = -1;
    EXPECT_EQ(fpst_find_key(desc_, session_, &k, w.c_str(), (int)w.size()), 0) << w << ": " << msg_;
    return k;
  }
};

TEST_F(BulkRowidInserts, SameListsAndCountersAsInNormalMode) {
  const int kWords = 300;
  // Every keyword's inserts: rowids out of order, some repeated (within the
  // run and of rowids the list had before), and a few keywords hot enough to
  // fill several buckets.
  std::vector<std::pair<int, int32_t>> seq;
  uint32_t x = 12345;
  auto next = [&x]() { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFFF; };
  for (int step = 0; step < 6000; step++) {
    const int w = (int)(next() % (step % 3 == 0 ? 7 : kWords));
    const int32_t r = (int32_t)(next() % 5000);
    seq.push_back({w, r});
    if (step % 11 == 0) seq.push_back({w, r});  // straight repeat
  }
  // Words 0..kWords/2 hold lists before the run; the others are new in it.
  auto seed = [&](char prefix) {
    for (int w = 0; w < kWords / 2; w++)
      for (int32_t r : {4000 + w, 17, 3000 - w}) ASSERT_EQ(insert(word(prefix, w), r), 0) << msg_;
  };

  // Normal mode, keywords "n....".
  seed('n');
  for (auto& s : seq) ASSERT_EQ(insert(word('n', s.first), s.second), 0) << msg_;

  // The same in bulk mode, keywords "b....".
  seed('b');
  ASSERT_EQ(fpst_begin_bulk_in(desc_, session_, 8, &heap_, &rows_.sink), 0) << msg_;
  ASSERT_NE(desc_->post_cache, nullptr);
  ASSERT_GT(desc_->post_cache->n_levels, 0);
  for (auto& s : seq) ASSERT_EQ(insert(word('b', s.first), s.second), 0) << msg_;
  // The run's rowids of an existing key are held by the cache, not yet in
  // its list.
  EXPECT_EQ(key(key_of(word('b', 0))).post_count, 3);
  // A delete still refuses while the cache may hold posts of the key.
  const int32_t one = seq[0].second;
  EXPECT_LT(fpst_delete_rowids_of_key(desc_, session_, key_of(word('b', seq[0].first)), &one, 1), 0);
  EXPECT_STREQ(msg_, "IDX is in bulk indexing mode.");
  ASSERT_EQ(fpst_end_bulk(desc_, session_, &rows_.sink), 0) << msg_;
  ASSERT_EQ(desc_->post_cache, nullptr);

  for (int pass = 0; pass < 2; pass++) {
    for (int w = 0; w < kWords; w++) {
      const int32_t kn = key_of(word('n', w)), kb = key_of(word('b', w));
      ASSERT_GE(kn, 0);
      ASSERT_GE(kb, 0);
      const std::vector<int32_t> want = rowids(kn);
      ASSERT_EQ(rowids(kb), want) << "word " << w;
      const T_KEY_POSTS pn = key(kn), pb = key(kb);
      EXPECT_EQ(pb.post_count, pn.post_count) << "word " << w;
      EXPECT_EQ(pb.post_count, (int32_t)want.size()) << "word " << w;
      EXPECT_EQ(pb.occurrences, pn.occurrences) << "word " << w;
      EXPECT_EQ(pb.last_rowid, pn.last_rowid) << "word " << w;
    }
    reopen_volume();
  }
}

}  // namespace
