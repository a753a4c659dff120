// Appending posts at a rowid list's end, the inline head's move into a
// record, and the small and whole rewrites of a list.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_rowid_fixture.h"

namespace {

using Rowids = std::vector<int32_t>;
using Bytes = std::vector<uint8_t>;

Bytes posts_of(const Rowids& r) {
  Bytes b(r.size() * 4);
  for (size_t i = 0; i < r.size(); i++) fpst_post_of_rowid(b.data() + 4 * i, r[i]);
  return b;
}

struct AppendFixture : RowidListIndex {
  AppendFixture() { keys_ = 8; }
  void append(int key, const Rowids& r) {
    Bytes b = posts_of(r);
    ASSERT_EQ(fpst_append_posts(&ix, msg, key, b.data(), (int)b.size()), 0) << msg;
  }
  // The bytes of the single record the key's head names.
  Bytes record(int key) {
    T_POST_HEAD h = f.keys[key].head;
    const uint8_t* p = page_record_ptr(f.page(h.w0), (int16_t)h.w1);
    EXPECT_EQ(page_record_flags(f.page(h.w0), (int16_t)h.w1, FPST_CHAIN_FLAG), 0);
    return Bytes(p, p + page_record_length(f.page(h.w0), (int16_t)h.w1));
  }
};

// The first rowid makes an inline head; the second moves it into a single
// record and appends a run of its own: both in the 4-byte form.
TEST_F(AppendFixture, SecondRowidMakesASingleRecordOfTwoRuns) {
  merge(0, {10});
  EXPECT_EQ(f.keys[0].head.w0, (int32_t)(10 | 0x80000000u));
  EXPECT_EQ(f.keys[0].post_count, 1);
  EXPECT_EQ(f.keys[0].occurrences, 1);
  EXPECT_EQ(f.keys[0].last_rowid, 10);
  merge(0, {20});
  EXPECT_EQ(record(0), (Bytes{0x80, 0, 0, 10, 0x80, 0, 0, 20}));
  EXPECT_EQ(f.keys[0].post_count, 2);
  EXPECT_EQ(f.keys[0].occurrences, 2);
  EXPECT_EQ(f.keys[0].last_rowid, 20);
}

// What an append adds to a single record, run by run.
TEST_F(AppendFixture, AppendedRunsStartInTheFullForm) {
  struct Case {
    Rowids run;
    Bytes added;
  } cases[] = {
      {{100}, {0x80, 0x00, 0x00, 0x64}},
      {{90, 100}, {0x80, 0x00, 0x00, 0x5A, 0x00, 0x0A}},
      {{90, 20000}, {0x80, 0x00, 0x00, 0x5A, 0x80, 0x00, 0x4E, 0x20}},
  };
  int key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(key);
    merge(key, {3, 5});
    Bytes before = record(key);
    append(key, c.run);
    Bytes after = record(key);
    ASSERT_EQ(after.size(), before.size() + c.added.size());
    EXPECT_EQ(Bytes(after.begin() + (long)before.size(), after.end()), c.added);
    EXPECT_EQ(f.keys[key].post_count, 2 + (int)c.run.size());
    EXPECT_EQ(f.keys[key].last_rowid, c.run.back());
    key++;
  }
}

// Posts not above the key's last rowid would stand out of order, or twice,
// at the list's end: they are merged, and counted once.
TEST_F(AppendFixture, OutOfOrderPostsAreMerged) {
  merge(0, {5, 10});
  append(0, {50, 3});
  EXPECT_EQ(read(0), (Rowids{3, 5, 10, 50}));
  append(0, {10});
  append(0, {7, 7});
  EXPECT_EQ(read(0), (Rowids{3, 5, 7, 10, 50}));
  EXPECT_EQ(f.keys[0].post_count, 5);
  EXPECT_EQ(f.keys[0].occurrences, 5);
  // A chain's tail too.
  Rowids big;
  for (int i = 0; i < 5000; i++) big.push_back(10 + 2 * i);
  merge(1, big);
  append(1, {11});
  big.insert(big.begin() + 1, 11);
  EXPECT_EQ(read(1), big);
}

TEST_F(AppendFixture, EncoderKeepsRoomForTheFullForm) {
  Bytes in = posts_of({1, 2, 3});
  struct Case {
    int room, posts, bytes;
  } cases[] = {{3, 0, 0}, {4, 1, 4}, {7, 1, 4}, {8, 2, 6}, {9, 2, 6}, {10, 3, 8}, {64, 3, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    uint8_t out[64];
    int consumed = -1, written = -1, count = -1;
    EXPECT_EQ(fpst_encode_rowid_run(in.data(), (int)in.size(), out, c.room, &consumed, &written, &count), c.posts);
    EXPECT_EQ(count, c.posts);
    EXPECT_EQ(consumed, 4 * c.posts);
    EXPECT_EQ(written, c.bytes);
  }
}

TEST_F(AppendFixture, InlineToRecordKeepsTheCounters) {
  merge(0, {7});
  T_POST_HEAD h;
  ASSERT_EQ(fpst_inline_to_record(&ix, msg, 0, f.keys[0].head, 4, &h), 0) << msg;
  EXPECT_EQ(f.keys[0].head.w0, h.w0);
  EXPECT_EQ(record(0), (Bytes{0x80, 0, 0, 7}));
  EXPECT_EQ(f.keys[0].post_count, 1);
  EXPECT_EQ(read(0), Rowids{7});
  EXPECT_EQ(fpst_inline_to_record(&ix, msg, 0, f.keys[0].head, 4, &h), -1);  // no inline head now
}

// The small rewrite's table: every old form goes, the new head is null or
// inline, the counters follow.
TEST_F(AppendFixture, SmallRewrite) {
  Rowids chain;
  for (int i = 0; i < 5000; i++) chain.push_back(3 * i);
  const Rowids before[] = {{}, {8}, {4, 8}, chain};
  for (int final_n : {0, 1}) {
    for (const Rowids& b : before) {
      SCOPED_TRACE(testing::Message() << b.size() << " -> " << final_n);
      FpstMemFile g;
      T_FPST_INDEX gx = g.index();
      g.add_keys(1);
      if (!b.empty()) {
        ASSERT_EQ(fpst_merge_rowid_list(&gx, msg, 0, b.data(), (int)b.size()), 0) << msg;
      }
      ASSERT_EQ(fpst_rewrite_small(&gx, msg, 0, g.keys[0], final_n, 42), 0) << msg;
      if (final_n == 0) {
        EXPECT_EQ(g.keys[0].head.w0, -1);
      } else {
        EXPECT_EQ(g.keys[0].head.w0, (int32_t)(42 | 0x80000000u));
        EXPECT_EQ(g.keys[0].last_rowid, 42);
      }
      EXPECT_EQ(g.keys[0].post_count, final_n);
      EXPECT_EQ(g.keys[0].occurrences, final_n);
      EXPECT_TRUE(g.pages.empty());
    }
  }
}

// A rewrite from a set of 64 x N full areas takes N blocks of 64 pages;
// one area more adds one page after them.
TEST_F(AppendFixture, RewriteWritesBlocksOf64Pages) {
  const int per = 2023;  // posts of a full area at a step of 2
  for (int areas : {64, 128, 65}) {
    SCOPED_TRACE(areas);
    FpstMemFile g;
    T_FPST_INDEX gx = g.index(FPST_TYPE_ROWID, 0, true);
    g.add_keys(1);
    C_BIT_ARRAY set;
    barr_zero(&set);
    ASSERT_EQ(barr_prepare(&set, msg, 2 * per * areas), 0) << msg;
    for (int i = 0; i < per * areas; i++) ASSERT_EQ(barr_set(&set, msg, 2 * i, nullptr), 0);
    ASSERT_EQ(fpst_rewrite_from_set(&gx, msg, 0, &set), 0) << msg;
    EXPECT_EQ(g.extents_made, areas / 64);
    EXPECT_EQ(g.pages.size(), (size_t)areas);
    EXPECT_EQ(g.keys[0].post_count, per * areas);
    barr_destroy(&set);
  }
}

// Gathered posts stored as they came, out of order and twice: the
// compaction writes them sorted and once, without the marked ones.
TEST_F(AppendFixture, CompactSortsAndDropsDuplicatesAndMarks) {
  Bytes data = {0x80, 0, 0, 30, 0x80, 0, 0, 10, 0x80, 0, 0, 10, 0xC0, 0, 0, 5, 0x80, 0, 0, 20};
  T_POST_HEAD h;
  ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, data.data(), (int)data.size(), &h), 0) << msg;
  f.keys[0] = {h, 4, 4, 30};
  ASSERT_EQ(fpst_compact_key_posts(&ix, msg, 0), 0) << msg;
  EXPECT_EQ(record(0), (Bytes{0x80, 0, 0, 10, 0, 10, 0, 10}));
  EXPECT_EQ(f.keys[0].post_count, 3);
  EXPECT_EQ(f.keys[0].occurrences, 3);
  EXPECT_EQ(f.pages.size(), 1u);

  merge(1, {9});
  T_KEY_POSTS one = f.keys[1];
  ASSERT_EQ(fpst_compact_key_posts(&ix, msg, 1), 0) << msg;
  EXPECT_EQ(f.keys[1].head.w0, one.head.w0);
}

// An append whose new end lands in segment 0, where no posting record
// lives, is refused with POST ERROR3-1: the key keeps its head and counts.
// The list is two full pages without a tail (rowids 20000 apart take the
// 4-byte form, 1012 to a page), so the append writes new pieces and a new
// head; the page store then hands out pages of segment 0.
TEST_F(AppendFixture, AnAppendWhoseNewHeadIsInSegmentZeroIsRefused) {
  Rowids full;
  for (int i = 0; i < 2024; i++) full.push_back(20000 * (i + 1));
  merge(0, full);
  T_KEY_POSTS before = f.keys[0];
  ASSERT_EQ(before.post_count, 2024);
  f.next_id = 100;  // segment 0, page 100
  Bytes b = posts_of({20000 * 2025});
  EXPECT_EQ(fpst_append_posts(&ix, msg, 0, b.data(), (int)b.size()), -1);
  char want[128];
  snprintf(want, sizeof want, "%s POST ERROR3-1: key 0 ([%d.%d]=>[100.", ix.name, before.head.w0, before.head.w1);
  EXPECT_EQ(std::string(msg).rfind(want, 0), 0u) << msg;
  EXPECT_NE(std::string(msg).find(", 2024+1)."), std::string::npos) << msg;
  EXPECT_EQ(f.keys[0].head.w0, before.head.w0);
  EXPECT_EQ(f.keys[0].head.w1, before.head.w1);
  EXPECT_EQ(f.keys[0].post_count, 2024);
  EXPECT_EQ(f.keys[0].last_rowid, before.last_rowid);
}

}  // namespace
