// Readers over every key a condition selects: postings that several keys
// give one record merged into one with the union of its locations and
// ranked by the keys' summed frequency; id reads made unique; the keyword
// stop per key; the time limit tested every 32 keys; the ranks of a key
// selection; and the neighbouring keys of PROXKEYMATCH.
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-kcond.h"
#include "tests/src-ts2/fs-rdpt_fixture.h"

namespace {

class KeyReaders : public ReaderTable {
 protected:
  void SetUp() override {
    ReaderTable::SetUp();
    store(7);
    post_dat_words();
    post(F_BODY, "base", {{1, 0, {2}}});
    for (int i = 1; i <= 7; i++) post_key(F_WORD, "b" + std::to_string(i), {i - 1});
  }
  // The keys that start with a text.
  static T_RDPT_KEYCOND starting(int field, const char* text) {
    return {field, FIND_R_TRUNC, text, nullptr, nullptr, KCOND_BOUND_NONE, nullptr, KCOND_BOUND_NONE, -1, 0};
  }
  int32_t second_counter(const char* key) {
    int32_t posts = 0, df = 0;
    EXPECT_GE(ftbl_get_record_set_size(h_, "body", key, -1, &posts, &df), 0) << msg_;
    return df;
  }
};

TEST_F(KeyReaders, PostingsOfSeveralKeysMergePerRecord) {
  T_RDPT_KEYCOND c = starting(F_BODY, "dat");
  Leaf l;
  ASSERT_EQ(rdpt_read_word_keys_by_condition(&r_, &c, &l.n, "dat*", 1), 0) << msg_;
  ASSERT_EQ(ids_of(l.n), (std::vector<int32_t>{0, 2, 3, 5}));
  EXPECT_EQ(l.n.total, second_counter("data") + second_counter("database") + second_counter("datum"));
  EXPECT_EQ(l.n.masks, nullptr);
  // Record 2 stands under "data" at 3, 3, 9 and under "database" at 4.
  EXPECT_EQ(locations_of(l.n, 1), (std::vector<uint16_t>{3, 4, 9}));
  EXPECT_EQ(locations_of(l.n, 2), (std::vector<uint16_t>{7}));
  // Frequency class 3 (0xC00) for all; record 2 has three locations from 3
  // (0x200 + 252) and the post value of one of its postings, 5 or 2.
  EXPECT_EQ(l.n.ranks[0], 0x10000CFFu);
  EXPECT_TRUE(l.n.ranks[1] == 0x10005EFCu || l.n.ranks[1] == 0x10002EFCu) << std::hex << l.n.ranks[1];
  EXPECT_EQ(l.n.ranks[2], 0x10001CF8u);
  EXPECT_EQ(l.n.ranks[3], 0x10003CFEu);
  // One key alone is taken as read.
  T_RDPT_KEYCOND one = starting(F_BODY, "datu");
  ASSERT_EQ(rdpt_read_word_keys_by_condition(&r_, &one, &l.n, "datu*", 1), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{5}));
  T_RDPT_KEYCOND none = starting(F_BODY, "x");
  ASSERT_EQ(rdpt_read_word_keys_by_condition(&r_, &none, &l.n, "x*", 1), 0) << msg_;
  EXPECT_EQ(l.n.count, 0);
  EXPECT_EQ(l.n.ids, nullptr);
}

TEST_F(KeyReaders, IdsAreUniqueAndStoppedPerKey) {
  T_RDPT_KEYCOND c = starting(F_BODY, "dat");
  int32_t* ids = nullptr;
  int n = 0;
  ASSERT_EQ(rdpt_read_word_ids_by_condition(&r_, &c, &ids, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{0, 2, 3, 5}));
  wnode_free_array(ids);
  // "data" and "database" reach the threshold of 2 and are read as empty.
  r_.stop_threshold = 2;
  ts_conf()->keyword_stop_action = RDPT_STOP_EMPTY;
  ASSERT_EQ(rdpt_read_word_ids_by_condition(&r_, &c, &ids, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{5}));
  wnode_free_array(ids);
  Leaf l;
  ASSERT_EQ(rdpt_read_word_keys_by_condition(&r_, &c, &l.n, "dat*", 1), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{5}));
}

TEST_F(KeyReaders, KeySelectRanksByMode) {
  T_RDPT_KEYCOND c = starting(F_BODY, "dat");
  struct { int mode; uint32_t base, rank; } cases[] = {
      {1, 13, 13}, {2, 0x10000000u, 0x10000003u}, {0, 77, 0}};
  for (auto k : cases) {
    int32_t* ids = nullptr;
    uint32_t* ranks = nullptr;
    int n = 0;
    ASSERT_EQ(rdpt_read_key_select_by_condition(&r_, &c, "dat*", k.base, k.mode, 1, &ids, &ranks, &n), 0) << msg_;
    ASSERT_EQ(ids_of(ids, n), (std::vector<int32_t>{0, 2, 3, 5}));
    for (int i = 0; i < n; i++) EXPECT_EQ(ranks[i], k.rank) << k.mode;
    wnode_free_array(ids);
    wnode_free_array(ranks);
  }
}

TEST_F(KeyReaders, TheTimeLimitEndsAWalkAfterThirtyTwoKeys) {
  store(33);
  for (int i = 0; i < 40; i++) {
    char key[8];
    snprintf(key, sizeof key, "k%02d", i);
    post(F_BODY, key, {{i, 0, {1}}});
  }
  ASSERT_NE(ctx(), nullptr);
  int32_t saved = ts_conf()->retrieval_time_out;
  ts_conf()->retrieval_time_out = 5;
  ctx()->start_time = (int64_t)time(nullptr) - 100;
  T_RDPT_KEYCOND c = starting(F_BODY, "k");
  Leaf l;
  ASSERT_EQ(rdpt_read_word_keys_by_condition(&r_, &c, &l.n, "k*", 1), 0) << msg_;
  EXPECT_EQ(l.n.count, 32);
  int32_t* ids = nullptr;
  int n = 0;
  ASSERT_EQ(rdpt_read_word_ids_by_condition(&r_, &c, &ids, &n), 0) << msg_;
  EXPECT_EQ(n, 32);
  wnode_free_array(ids);
  // Within the limit every key is read (a limit no stalled thread reaches).
  ts_conf()->retrieval_time_out = 100000;
  ctx()->start_time = (int64_t)time(nullptr);
  ASSERT_EQ(rdpt_read_word_keys_by_condition(&r_, &c, &l.n, "k*", 1), 0) << msg_;
  EXPECT_EQ(l.n.count, 40);
  ts_conf()->retrieval_time_out = saved;
}

TEST_F(KeyReaders, ProximityReadsTheNeighbouringKeys) {
  struct { const char* word; int keys; std::vector<int32_t> ids; } cases[] = {
      // A key itself: b4 and the two after it, and the two before it.
      {"b4", 2, {1, 2, 3, 4, 5}},
      // Between b4 and b5: b5, b6 ahead, b4, b3 behind.
      {"b45", 2, {2, 3, 4, 5}},
      {"b4", 0, {3}},
      {"a", 3, {0, 1, 2}},
      {"z", 2, {5, 6}},
  };
  for (auto& c : cases) {
    int32_t* ids = nullptr;
    int n = 0;
    ASSERT_EQ(rdpt_read_proximity_keys(&r_, F_WORD, c.word, c.keys, 0, &ids, &n), 0) << msg_;
    EXPECT_EQ(ids_of(ids, n), c.ids) << c.word << " " << c.keys;
    wnode_free_array(ids);
  }
}

}  // namespace
