// The keyword merge: one record per keyword in byte order, occurrences
// counted once per place, empty texts dropped.
#include "keywords/mk-merge.h"

#include <gtest/gtest.h>
#include <string.h>

#include "sys/sy-heap.h"

#include <string>
#include <vector>

namespace {

struct In {
  const char* text;
  int offset;
};

struct Merge : ::testing::Test {
  mardok_merge m;
  std::vector<_term_data> found;
  Merge() { EXPECT_EQ(mardok_merge_init(&m, nullptr), 0); }
  explicit Merge(C_PAGE_HEAP* heap) { EXPECT_EQ(mardok_merge_init(&m, heap), 0); }
  ~Merge() override { mardok_merge_free(&m); }
  // How many of the list's blocks are made.
  static int made(const C_MBL& l) {
    int n = 0;
    for (int i = 0; i < l.max_n_mcb; i++) n += l.m_mcb[i].head != nullptr;
    return n;
  }
  // "text:count@offsets" per record.
  std::vector<std::string> merge(const std::vector<In>& in) {
    found.clear();
    int position = 0;
    for (const In& t : in)
      found.push_back(_term_data{(char*)t.text, (int32_t)strlen(t.text), 1, sy_term_slot_of(position++),
                                 sy_term_slot_of(t.offset)});
    _term_data* out = nullptr;
    int32_t n = 0;
    EXPECT_EQ(mardok_merge_terms(&m, found.data(), (int32_t)found.size(), &out, &n), 0);
    std::vector<std::string> v;
    for (int32_t i = 0; i < n; i++) {
      std::string s = std::string(out[i].text, (size_t)out[i].length) + ":" + std::to_string(out[i].count) + "@";
      for (int k = 0; k < out[i].count; k++) s += std::to_string(((int32_t*)out[i].offsets)[k]) + ",";
      v.push_back(s);
    }
    return v;
  }
};

using V = std::vector<std::string>;

TEST_F(Merge, Records) {
  EXPECT_EQ(merge({{"b", 0}, {"a", 2}, {"b", 4}}), (V{"a:1@2,", "b:2@0,4,"}));
  // Found again at the same place (a second analysis of the word): once.
  EXPECT_EQ(merge({{"b", 0}, {"b", 0}, {"b", 4}, {"b", 4}}), (V{"b:2@0,4,"}));
  EXPECT_EQ(merge({{"", 0}, {"a", 2}}), (V{"a:1@2,"}));
  EXPECT_EQ(merge({{"\xB0\xA1", 0}, {"z", 2}}), (V{"z:1@2,", "\xB0\xA1:1@0,"}));
  m.max_occurrence = 1;
  EXPECT_EQ(merge({{"b", 0}, {"b", 4}}), (V{"b:1@0,"}));
}

// Texts alike in their first eight bytes still come in byte order, the
// shorter first where one begins the other, and equal texts keep their
// first occurrences in text order, long and short ones alike (here among
// enough others that the sort cannot leave them in place by chance).
TEST_F(Merge, OrderPastTheFirstEightBytes) {
  EXPECT_EQ(merge({{"abcdefghb", 0}, {"abcdefgh", 2}, {"abcdefgh\xB0", 4}, {"abcdefg", 6}, {"abcdefgha", 8},
                   {"abcdefgh", 10}}),
            (V{"abcdefg:1@6,", "abcdefgh:2@2,10,", "abcdefgha:1@8,", "abcdefghb:1@0,", "abcdefgh\xB0:1@4,"}));
  for (const char* pair : {"abcdefghij|abcdefghiz", "ab|az"}) {
    std::string a(pair, strchr(pair, '|')), b(strchr(pair, '|') + 1);
    std::vector<In> in;
    for (int i = 0; i < 400; i++) in.push_back({i % 2 ? a.c_str() : b.c_str(), i});
    std::string odd = a + ":12@", even = b + ":12@";
    for (int i = 0; i < 12; i++) {
      odd += std::to_string(2 * i + 1) + ",";
      even += std::to_string(2 * i) + ",";
    }
    EXPECT_EQ(merge(in), (V{odd, even})) << pair;
  }
}

// A text's first eight bytes order it against shorter texts by their first
// byte, then their next: the long text's prefix is read in the same byte
// order as a short one's.
TEST_F(Merge, LongAndShortTextsOrderByTheirFirstBytes) {
  EXPECT_EQ(merge({{"b", 0}, {"abcdefghij", 2}, {"ba", 4}, {"az", 6}, {"bcdefghijk", 8}}),
            (V{"abcdefghij:1@2,", "az:1@6,", "b:1@0,", "ba:1@4,", "bcdefghijk:1@8,"}));
}

// A long text's list of terms is merged whole: more records than one
// block of the merge's first size holds.
TEST_F(Merge, ALongListIsMergedWhole) {
  std::vector<std::string> texts;
  for (int i = 0; i < 60000; i++) texts.push_back("w" + std::to_string(i));
  std::vector<In> in;
  for (int i = 0; i < 60000; i++) in.push_back({texts[(size_t)i].c_str(), 3 * i});
  V got = merge(in);
  ASSERT_EQ(got.size(), 60000u);
  EXPECT_EQ(got[0], "w0:1@0,");
  EXPECT_EQ(got[1], "w1:1@3,");
  // A short list after it still merges on the grown blocks.
  EXPECT_EQ(merge({{"b", 0}, {"a", 2}}), (V{"a:1@2,", "b:1@0,"}));
}

// Both lists are sized from the input length before the merge and only
// grow: the tree list one 128 KiB block per 16 KiB of input and one more,
// at least 8 and counting at most 2 MiB, with the first 8 made at once;
// the record list one block of twice the input rounded up to 16 KiB, at
// least 128 KiB and at most 1 MiB. The steps run in this order on one
// merge, so each row starts from the sizes the row above left.
TEST_F(Merge, TheBlockListsAreSizedFromTheInputAndNeverShrink) {
  EXPECT_EQ(m.tree_blocks, 8);
  EXPECT_EQ(m.list_block_size, 0x20000);
  EXPECT_EQ(made(m.tree) + made(m.list), 0) << "nothing made before the first call";
  struct Step {
    int64_t input;
    int32_t tree_blocks;
    int32_t list_block_size;
  } steps[] = {
      {0, 8, 0x20000},
      {-5, 8, 0x20000},
      {0x4000, 8, 0x20000},         // 2 blocks wanted, 8 at least
      {0x1C000, 8, 0x38000},        // 7 + 1 blocks; 224 KiB of records
      {0x20000, 9, 0x40000},        // 8 + 1 blocks
      {100000, 9, 0x40000},         // smaller again: nothing shrinks
      {0x80001, 33, 0x100000},      // the record block stops at 1 MiB
      {0x100001, 65, 0x100000},
      {0x200000, 129, 0x100000},
      {(int64_t)5 << 30, 129, 0x100000},  // only 2 MiB of input count
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.input);
    ASSERT_EQ(mardok_merge_tree_prepare(&m, s.input), 0);
    ASSERT_EQ(mardok_record_list_prepare(&m, s.input), 0);
    EXPECT_EQ(m.tree_blocks, s.tree_blocks);
    EXPECT_EQ(m.tree.max_n_mcb, s.tree_blocks);
    EXPECT_EQ(m.tree.buffer_size, 0x20000);
    EXPECT_EQ(m.list_block_size, s.list_block_size);
    EXPECT_EQ(m.list.max_n_mcb, 1);
    EXPECT_EQ(m.list.buffer_size, s.list_block_size);
    EXPECT_EQ(made(m.list), s.list_block_size > 0x20000 ? 1 : 0);
    if (s.tree_blocks > 8) {
      EXPECT_EQ(made(m.tree), 8) << "the first 8 blocks at once, the others on need";
    }
  }
  // The merge works on the sized lists.
  EXPECT_EQ(merge({{"b", 0}, {"a", 2}, {"b", 4}}), (V{"a:1@2,", "b:2@0,4,"}));
}

// A sizing that cannot have its memory fails with -8 and leaves nothing
// half made: the next call that fits sizes again and merges.
struct MergeOnSmallHeap : Merge {
  static C_PAGE_HEAP* small() {
    static C_PAGE_HEAP heap;
    static bool made = false;
    if (!made) {
      char msg[1024];
      // One block of 1 MiB: not eight 128 KiB blocks with their headers,
      // nor a record block of 1 MiB.
      EXPECT_EQ(sy_heap_init(msg, &heap, 1, 1 << 20, 4096, 0), 0) << msg;
      made = true;
    }
    return &heap;
  }
  MergeOnSmallHeap() : Merge(small()) {}
};

TEST_F(MergeOnSmallHeap, ASizingWithoutMemoryFailsAndTheNextOneThatFitsWorks) {
  EXPECT_EQ(mardok_merge_tree_prepare(&m, 0x20000), -8);
  EXPECT_EQ(mardok_record_list_prepare(&m, 0x80000), -8);
  EXPECT_EQ(made(m.tree) + made(m.list), 0) << "what was made is given back";
  ASSERT_EQ(mardok_record_list_prepare(&m, 0x100), 0);
  EXPECT_EQ(m.list_block_size, 0x20000);
  EXPECT_EQ(merge({{"b", 0}, {"a", 2}, {"b", 4}}), (V{"a:1@2,", "b:2@0,4,"}));
  EXPECT_EQ(m.tree_blocks, 8);
}

}  // namespace
