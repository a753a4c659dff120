// The readers that take an operator and a value: word patterns through the
// select condition, comparisons, ranges over number keys, the key listing
// of a select condition and the record filter by a field's values.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-wm-detach.h"
#include "tests/src-ts2/fs-rdpt_fixture.h"

namespace {

// Seven records, 0 to 6, with keys posted by hand, so that an expected id list follows from the
// operator and value alone. The helpers run one reader, copy the ids it hands out into a vector
// and free the array. A failed read is reported with EXPECT, so the test goes on to its next
// comparison.
class CondReaders : public ReaderTable {
 protected:
  void SetUp() override {
    ReaderTable::SetUp();
    store(7);
    post_dat_words();
    // store() posts nothing, so the word and number keys come from here. The word key runs one
    // ahead of the rowid: record 0 has "b1" and record 6 has "b7", while the number key equals the
    // rowid.
    for (int i = 0; i < 7; i++) {
      post_key(F_WORD, "b" + std::to_string(i + 1), {i});
      post_key(F_NUM, std::to_string(i), {i});
    }
  }
  std::vector<int32_t> word_ids(int field, int op, const char* word) {
    int32_t* ids = nullptr;
    int n = 0;
    EXPECT_EQ(rdpt_read_word_ids(&r_, field, op, word, 0, &ids, &n), 0) << msg_;
    std::vector<int32_t> v = ids_of(ids, n);
    // The array belongs to the caller once the read returns. ids_of() has copied it by now and
    // takes a null array as an empty list.
    wnode_free_array(ids);
    return v;
  }
  std::vector<int32_t> range(int op1, const char* v1, int op2, const char* v2) {
    int32_t* ids = nullptr;
    int n = 0;
    EXPECT_EQ(rdpt_read_range(&r_, F_NUM, op1, v1, op2, v2, 0, &ids, &n), 0) << msg_;
    std::vector<int32_t> v = ids_of(ids, n);
    wnode_free_array(ids);
    return v;
  }
};

TEST_F(CondReaders, WordsSelectTheirKeysThroughTheCondition) {
  Leaf l;
  ASSERT_EQ(rdpt_read_word_keys(&r_, "dat*", F_BODY, &l.n, 1, 0), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{0, 2, 3, 5}));
  // Index 1 is record 2, which stands under "data" at 3, 3, 9 and under "database" at 4. The union
  // is sorted and holds the repeated 3 once.
  EXPECT_EQ(locations_of(l.n, 1), (std::vector<uint16_t>{3, 4, 9}));
  ASSERT_EQ(rdpt_read_word_keys(&r_, "data", F_BODY, &l.n, 1, 0), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{0, 2}));
  ASSERT_EQ(rdpt_read_word_keys(&r_, "*tum", F_BODY, &l.n, 1, 0), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{5}));
  // Nothing to look up, or a key that does not exist: empty, no failure.
  ASSERT_EQ(rdpt_read_word_keys(&r_, "", F_BODY, &l.n, 1, 0), 0) << msg_;
  EXPECT_EQ(l.n.count, 0);
  ASSERT_EQ(rdpt_read_word_keys(&r_, "zz*", F_BODY, &l.n, 1, 0), 0) << msg_;
  EXPECT_EQ(l.n.count, 0);
  // The condition's own refusals come back as failures.
  EXPECT_EQ(rdpt_read_word_keys(&r_, "a**", F_BODY, &l.n, 1, 0), -1);
  EXPECT_STREQ(msg_, "illegal truncation expression (**) (C02355)");

  EXPECT_EQ(word_ids(F_BODY, QOP_EQ, "dat*"), (std::vector<int32_t>{0, 2, 3, 5}));
  // The bound itself is left out, so only "database" and "datum" are read. Record 0 drops out with
  // "data", but record 2 stays because it is also under "database".
  EXPECT_EQ(word_ids(F_BODY, QOP_GT, "data"), (std::vector<int32_t>{2, 3, 5}));
  EXPECT_EQ(word_ids(F_BODY, QOP_LT, "datum"), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(word_ids(F_WORD, QOP_LIKE, "b?"), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(CondReaders, NoRankReadsAndKeySelections) {
  ASSERT_NE(ctx(), nullptr);
  // Without this switch the repeat count passed to the reader filters nothing.
  ctx()->same_position = 1;
  int32_t* ids = nullptr;
  int n = 0;
  // Repeat 2: only record 2 holds a location twice in a row.
  ASSERT_EQ(rdpt_read_norank(&r_, F_BODY, QOP_EQ, "data", 2, 0, &ids, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{2}));
  wnode_free_array(ids);
  // A repeat count of 0 keeps records with a single location even while the filter is on.
  ASSERT_EQ(rdpt_read_norank(&r_, F_BODY, QOP_EQ, "dat*", 0, 0, &ids, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{0, 2, 3, 5}));
  wnode_free_array(ids);
  uint32_t* ranks = nullptr;
  ASSERT_EQ(rdpt_read_key_select(&r_, F_WORD, QOP_GE, "b6", 0x10000000u, 2, 1, 0, &ids, &ranks, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{5, 6}));
  // Mode 2 gives the base rank plus 3, here 0x10000000 + 3. Mode 1 would return the base
  // unchanged.
  for (int i = 0; i < n; i++) EXPECT_EQ(ranks[i], 0x10000003u);
  wnode_free_array(ids);
  wnode_free_array(ranks);
}

TEST_F(CondReaders, RangesOverNumberKeys) {
  EXPECT_EQ(range(QOP_GE, "2", QOP_LT, "5"), (std::vector<int32_t>{2, 3, 4}));
  // QOP_NONE leaves the second bound out, so the range is open on that side.
  EXPECT_EQ(range(QOP_GT, "4", QOP_NONE, ""), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(range(QOP_LE, "1", QOP_NONE, ""), (std::vector<int32_t>{0, 1}));
  // The tighter of two bounds on one side wins.
  EXPECT_EQ(range(QOP_LT, "6", QOP_LT, "3"), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(range(QOP_GT, "9", QOP_NONE, ""), (std::vector<int32_t>{}));
  EXPECT_EQ(range(QOP_EQ, "3", QOP_NONE, ""), (std::vector<int32_t>{3}));
  trash(3);
  // Trashing leaves the key "3" in the index. The record is dropped during the read, and its
  // neighbours 2 and 4 remain.
  EXPECT_EQ(range(QOP_GE, "2", QOP_LE, "4"), (std::vector<int32_t>{2, 4}));
}

TEST_F(CondReaders, KeyListsForwardAndBackward) {
  C_SELECT_CONDITION cond;
  selcond_init(&cond, msg_, h_);
  ASSERT_EQ(selcond_add_by_field(&cond, F_WORD, QOP_EQ, "b*", 9), 0) << msg_;
  // Room for three keys of two characters plus the NUL, with up to two record ids for each key.
  char texts[3][3];
  char* keys[3] = {texts[0], texts[1], texts[2]};
  int32_t lists[3][2];
  int32_t* id_lists[3] = {lists[0], lists[1], lists[2]};
  int32_t counts[3];
  int n = 0;
  ASSERT_EQ(rdpt_list_keys(&r_, F_WORD, 3, 2, 3, keys, id_lists, &n, counts, 0, &cond), 0) << msg_;
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(texts[0], "b1");
  EXPECT_STREQ(texts[2], "b3");
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(lists[1][0], 1);
  // Backward, the walk starts at the last key: "b7", "b6", "b5". With the texts cut to "b", only
  // the ids 6 and 4 show the order.
  ASSERT_EQ(rdpt_list_keys(&r_, F_WORD, 3, 2, 2, keys, id_lists, &n, counts, 1, &cond), 0) << msg_;
  ASSERT_EQ(n, 3);
  // Two bytes hold one character and the NUL.
  EXPECT_STREQ(texts[0], "b");
  EXPECT_EQ(lists[0][0], 6);
  EXPECT_EQ(lists[2][0], 4);
  // Fewer keys than the limit.
  selcond_reset(&cond);
  ASSERT_EQ(selcond_add_by_field(&cond, F_WORD, QOP_GE, "b6", 9), 0) << msg_;
  ASSERT_EQ(rdpt_list_keys(&r_, F_WORD, 3, 2, 3, keys, id_lists, &n, counts, 0, &cond), 0) << msg_;
  // Only "b6" and "b7" satisfy the condition, so n reports the keys found and not the limit of 3.
  EXPECT_EQ(n, 2);
  selcond_free(&cond);
}

TEST_F(CondReaders, FilterKeepsTheRecordsWhoseValueIsInRange) {
  std::vector<int32_t> all = {0, 1, 2, 3, 4, 5, 6};
  C_WORK_BUFFER kept;
  wmbuf_init(&kept, msg_);
  int n = -1;
  ASSERT_EQ(rdpt_filter_by_range(&r_, all.data(), 7, F_NUM, QOP_GE, "2", QOP_LE, "4", 0, &kept, &n), 0) << msg_;
  EXPECT_EQ(ids_of((const int32_t*)kept.data, n), (std::vector<int32_t>{2, 3, 4}));
  // The length is in bytes: three ids of four bytes each.
  EXPECT_EQ(kept.length, 12);
  std::vector<int32_t> some = {1, 5, 6};
  // The same buffer is used again, and the new result replaces the old one from its start. Of the
  // ids passed in, record 1 fails the bound, while 5 and 6 stay in their order.
  ASSERT_EQ(rdpt_filter_by_range(&r_, some.data(), 3, F_NUM, QOP_GT, "4", QOP_NONE, "", 0, &kept, &n), 0) << msg_;
  EXPECT_EQ(ids_of((const int32_t*)kept.data, n), (std::vector<int32_t>{5, 6}));
  wmbuf_free(&kept);
}

}  // namespace
