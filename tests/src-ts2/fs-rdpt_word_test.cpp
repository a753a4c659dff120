// The ranked read of one word leaf and the other single-key readers: the
// rank word worked out by hand from each posting's value, locations and the
// key's frequency, the matched-word masks, the same-position filter, the
// keyword stop, trashed records, the EXACT read of UNIVERSAL fields, and
// word weights that belong to their own word only.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-mod-weight.h"
#include "tests/src-ts2/fs-rdpt_fixture.h"

namespace {

class WordReader : public ReaderTable {
 protected:
  void SetUp() override {
    ReaderTable::SetUp();
    store(6);
    // "data": first locations 0, 3, 300 and 4; post values 0, 5, 7, 1.
    post(F_BODY, "data", {{0, 0, {0}}, {2, 5, {3, 3, 9}}, {4, 7, {300}}, {5, 1, {4, 5, 9}}});
    post(F_BODY, "base", {{1, 0, {2}}});
  }
  int eval(Leaf& l, const char* word, int method = 0, int word_no = 0, int word_class = 0, int repeat = 0,
           int field = F_BODY) {
    return rdpt_eval_word(&r_, &l.n, field, s()->fields[field].type.flags, word, RDPT_KEY_LOOKUP, method, word_no,
                          word_class, repeat, 1, nullptr, 0);
  }
};

TEST(RankParts, ClassesStopCountsAndMasks) {
  struct { int64_t df; int cls; } freq[] = {{0, 3}, {1999, 3}, {2000, 2}, {4999, 2}, {5000, 1}, {99999, 1}, {100000, 0}};
  for (auto c : freq) EXPECT_EQ(rdpt_frequency_class(c.df), c.cls) << c.df;
  // Rows: scale; columns: 0, 1, 2, 3, 4 and 9 locations.
  int occ[4][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1}, {0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 3, 3}};
  int counts[6] = {0, 1, 2, 3, 4, 9};
  for (int scale = 0; scale < 4; scale++)
    for (int i = 0; i < 6; i++) EXPECT_EQ(rdpt_occurrence_class(counts[i], scale), occ[scale][i]) << scale << counts[i];
  struct { int word; uint16_t mask; } masks[] = {{0, 1}, {3, 8}, {14, 0x4000}, {15, 0x8000}, {16, 0x8000}, {40, 0x8000}};
  for (auto c : masks) EXPECT_EQ(rdpt_word_mask(c.word), c.mask) << c.word;
  // 0x10000000 + post value x 4096 + frequency x 1024 + occurrence x 256 +
  // weight + (255 - first location below 256).
  EXPECT_EQ(rdpt_rank(5, 3, 2, 0, 3), 0x10005EFCu);
  EXPECT_EQ(rdpt_rank(0, 0, 0, 0, 255), 0x10000000u);
  EXPECT_EQ(rdpt_rank(7, 3, 3, 0, 300), 0x10007F00u);
  EXPECT_EQ(rdpt_rank(0, 3, 0, 0, -1), 0x10000CFFu);
  // A weight carries into the higher fields.
  EXPECT_EQ(rdpt_rank(0, 3, 0, 2, 0), 0x10000D01u);

  C_POSTING_READER r = {};
  r.stop_threshold = RDPT_DEFAULT_STOP_THRESHOLD;
  int8_t saved = ts_conf()->keyword_stop_action;
  ts_conf()->keyword_stop_action = RDPT_STOP_DAMP;
  EXPECT_EQ(rdpt_stop_count(&r, 1000000), 583752);
  EXPECT_EQ(rdpt_damp_count(rdpt_stop_count(&r, 1000000)), 508375);
  EXPECT_EQ(rdpt_stop_count(&r, 524287), 524287);
  ts_conf()->keyword_stop_action = RDPT_STOP_EMPTY;
  EXPECT_EQ(rdpt_stop_count(&r, 524288), 0);
  EXPECT_EQ(rdpt_stop_count(&r, 10), 10);
  ts_conf()->keyword_stop_action = 0;
  EXPECT_EQ(rdpt_stop_count(&r, 1000000), 1000000);
  ts_conf()->keyword_stop_action = saved;
  EXPECT_EQ(rdpt_damp_count(500000), 500000);
  EXPECT_EQ(rdpt_damp_count(500010), 500001);
}

TEST_F(WordReader, RanksAndLocationsOfEveryPosting) {
  Leaf l;
  ASSERT_EQ(eval(l, "data"), 0) << msg_;
  ASSERT_EQ(ids_of(l.n), (std::vector<int32_t>{0, 2, 4, 5}));
  // Four postings of a rare key (frequency class 3, 0xC00), scale 3:
  //   0: value 0, one location at 0        -> 0x10000000 + 0xC00 + 255
  //   2: value 5, three locations from 3   -> + 0x5000 + 0xC00 + 0x200 + 252
  //   4: value 7, one location at 300      -> + 0x7000 + 0xC00 (low byte 0)
  //   5: value 1, three locations from 4   -> + 0x1000 + 0xC00 + 0x200 + 251
  std::vector<uint32_t> ranks(l.n.ranks, l.n.ranks + l.n.count);
  EXPECT_EQ(ranks, (std::vector<uint32_t>{0x10000CFF, 0x10005EFC, 0x10007C00, 0x10001EFB}));
  EXPECT_EQ(l.n.masks, nullptr);
  EXPECT_EQ(locations_of(l.n, 1), (std::vector<uint16_t>{3, 3, 9}));
  EXPECT_EQ(locations_of(l.n, 2), (std::vector<uint16_t>{300}));
  int32_t posts = 0, df = 0;
  ASSERT_GE(ftbl_get_record_set_size(h_, "body", "data", 4, &posts, &df), 0) << msg_;
  EXPECT_EQ(posts, 4);
  EXPECT_EQ(l.n.total, df);
}

TEST_F(WordReader, MasksOnlyForTheThroughIndexMethods) {
  struct { int method, word; uint16_t mask; } cases[] = {
      {12, 3, 0x0008}, {13, 15, 0x8000}, {14, 16, 0x8000}, {11, 3, 0}, {0, 0, 0}};
  for (auto c : cases) {
    Leaf l;
    ASSERT_EQ(eval(l, "data", c.method, c.word), 0) << msg_;
    ASSERT_EQ(l.n.count, 4);
    if (c.mask == 0) {
      EXPECT_EQ(l.n.masks, nullptr) << c.method;
      continue;
    }
    ASSERT_NE(l.n.masks, nullptr) << c.method;
    for (int i = 0; i < 4; i++) EXPECT_EQ(l.n.masks[i], c.mask) << c.method << " " << c.word;
  }
}

TEST_F(WordReader, WordClassLevelClampAndListFields) {
  struct { int word_class; uint32_t rank0; } cases[] = {{1, 0x10000CFF}, {2, 0x100008FF}, {4, 0x100000FF}, {9, 0x100000FF}};
  for (auto c : cases) {
    Leaf l;
    ASSERT_EQ(eval(l, "data", 0, 0, c.word_class), 0) << msg_;
    ASSERT_EQ(l.n.count, 4);
    EXPECT_EQ(l.n.ranks[0], c.rank0) << c.word_class;
    EXPECT_NE(l.n.loc_refs, nullptr);
  }
  // With the level clamp, a NATURAL word of class 9 reads no locations:
  // record 2 keeps its value and occurrence class, its low byte is 255.
  ASSERT_NE(ctx(), nullptr);
  ctx()->level_clamp = 1;
  for (int method : {0, 30, 35, 9}) {
    Leaf l;
    ASSERT_EQ(eval(l, "data", method, 0, 9), 0) << msg_;
    ASSERT_EQ(l.n.count, 4);
    if (method == 9) {
      EXPECT_NE(l.n.loc_refs, nullptr);
      EXPECT_EQ(l.n.ranks[1], 0x10005EFCu - 0xC00);
      continue;
    }
    EXPECT_EQ(l.n.loc_refs, nullptr) << method;
    EXPECT_EQ(l.n.locations, nullptr) << method;
    EXPECT_EQ(l.n.ranks[1], 0x100052FFu) << method;
  }
  ctx()->level_clamp = 0;
  // A TEXT LIST field keeps no locations (nor post values).
  post_key(F_TAGS, "data", {3});
  Leaf l;
  ASSERT_EQ(eval(l, "data", 0, 0, 0, 0, F_TAGS), 0) << msg_;
  ASSERT_EQ(ids_of(l.n), (std::vector<int32_t>{3}));
  EXPECT_EQ(l.n.loc_refs, nullptr);
  EXPECT_EQ(l.n.ranks[0], 0x10000CFFu);
}

TEST_F(WordReader, SamePositionFilterKeepsRunsOfTheRepeatCount) {
  ASSERT_NE(ctx(), nullptr);
  {
    // The filter is off: the repeat count changes nothing.
    Leaf l;
    ASSERT_EQ(eval(l, "data", 0, 0, 0, 2), 0) << msg_;
    EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{0, 2, 4, 5}));
  }
  ctx()->same_position = 1;
  // 3, 3, 9 holds a run of two; 4, 5, 9 does not; one location is too few.
  Leaf l;
  ASSERT_EQ(eval(l, "data", 0, 0, 0, 2), 0) << msg_;
  ASSERT_EQ(ids_of(l.n), (std::vector<int32_t>{2}));
  EXPECT_EQ(l.n.ranks[0], 0x10005EFCu);
  EXPECT_EQ(locations_of(l.n, 0), (std::vector<uint16_t>{3, 3, 9}));
  Leaf three;
  ASSERT_EQ(eval(three, "data", 0, 0, 0, 3), 0) << msg_;
  EXPECT_EQ(three.n.count, 0);
  int32_t* ids = nullptr;
  int n = -1;
  ASSERT_EQ(rdpt_read_word_repeat(&r_, F_BODY, "data", 2, &ids, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{2}));
  wnode_free_array(ids);
  ASSERT_EQ(rdpt_read_word_repeat(&r_, F_BODY, "data", 1, &ids, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{0, 2, 4, 5}));
  wnode_free_array(ids);
}

TEST_F(WordReader, KeywordStopAndTrashedRecords) {
  r_.stop_threshold = 4;
  ts_conf()->keyword_stop_action = RDPT_STOP_EMPTY;
  Leaf stopped;
  ASSERT_EQ(eval(stopped, "data"), 0) << msg_;
  EXPECT_EQ(stopped.n.count, 0);
  // A key below the threshold is read whole.
  Leaf base;
  ASSERT_EQ(eval(base, "base"), 0) << msg_;
  EXPECT_EQ(ids_of(base.n), (std::vector<int32_t>{1}));
  // EXACT reads every posting whatever the stop says.
  int32_t* ids = nullptr;
  int n = 0;
  ASSERT_EQ(rdpt_read_exact(&r_, F_BODY, "data", &ids, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{0, 2, 4, 5}));
  wnode_free_array(ids);
  // Damped: 2 + (4 - 2) / 8 = 2 postings, in record order.
  r_.stop_threshold = 2;
  ts_conf()->keyword_stop_action = RDPT_STOP_DAMP;
  Leaf damped;
  ASSERT_EQ(eval(damped, "data"), 0) << msg_;
  EXPECT_EQ(ids_of(damped.n), (std::vector<int32_t>{0, 2}));
  ts_conf()->keyword_stop_action = 0;
  trash(2);
  Leaf l;
  ASSERT_EQ(eval(l, "data"), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{0, 4, 5}));
  EXPECT_EQ(locations_of(l.n, 1), (std::vector<uint16_t>{300}));
}

TEST_F(WordReader, UnknownWordsAreEmptySuccess) {
  Leaf l;
  ASSERT_EQ(eval(l, "nothing"), 0) << msg_;
  EXPECT_EQ(l.n.count, 0);
  EXPECT_EQ(l.n.ids, nullptr);
  EXPECT_EQ(l.n.ranks, nullptr);
  EXPECT_EQ(l.n.locations, nullptr);
  // A leaf that held a list gives it up for the new read.
  ASSERT_EQ(eval(l, "data"), 0) << msg_;
  ASSERT_EQ(eval(l, "nothing"), 0) << msg_;
  EXPECT_EQ(l.n.count, 0);
  EXPECT_EQ(l.n.ids, nullptr);
  int32_t* ids = nullptr;
  int n = -1;
  ASSERT_EQ(rdpt_read_exact(&r_, F_BODY, "nothing", &ids, &n), 0) << msg_;
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ids, nullptr);
  for (const char* none : {"", (const char*)nullptr}) {
    Leaf e;
    ASSERT_EQ(eval(e, none), 0) << msg_;
    EXPECT_EQ(e.n.count, 0);
    ASSERT_EQ(rdpt_read_exact(&r_, F_BODY, none, &ids, &n), 0) << msg_;
    EXPECT_EQ(n, 0);
  }
  EXPECT_EQ(rdpt_read_exact(&r_, 17, "data", &ids, &n), -1);
  EXPECT_STREQ(msg_, "field number 17 out of range.");
}

TEST_F(WordReader, ExactOnUniversalFieldsLooksUpTheLongFormInLowerCase) {
  post(F_UNI, "\xFF\xFF" "abc", {{3, 0, {1}}});
  post(F_UNI, "ABC", {{4, 0, {1}}});
  post(F_BODY, "ABC", {{5, 0, {1}}});
  int32_t* ids = nullptr;
  int n = 0;
  ASSERT_EQ(rdpt_read_exact(&r_, F_UNI, "ABC", &ids, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{3}));
  wnode_free_array(ids);
  // Other fields look the value up as written.
  ASSERT_EQ(rdpt_read_exact(&r_, F_BODY, "ABC", &ids, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{5}));
  wnode_free_array(ids);
}

TEST_F(WordReader, LiveRecordsLeaveTheTrashOut) {
  trash(1);
  trash(4);
  int32_t* ids = nullptr;
  int n = 0;
  ASSERT_EQ(rdpt_list_live_records(&r_, &ids, &n), 0) << msg_;
  EXPECT_EQ(ids_of(ids, n), (std::vector<int32_t>{0, 2, 3, 5}));
  wnode_free_array(ids);
}

// Word weights through a word-weight module: each word has its own weight,
// and a word the dictionary does not hold weighs nothing, also right after
// one that weighed something.
class WeightedWords : public WordReader {
 protected:
  void SetUp() override {
    ASSERT_EQ(conf_init(msg_, nullptr), 0) << msg_;
    WordReader::SetUp();
    ASSERT_EQ(modules_.start(msg_), 0) << msg_;
    modules_.dir.install_fixture("weight_sparse", WORD_WEIGHT_MODULE_FILE);
    dict_ = std::string(modules_.dir.path()) + "/weights.txt";
    FILE* f = fopen(dict_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("data 7\n", f);
    fclose(f);
    ts_conf()->lang[1].user_dic_word_weight = dict_.data();
  }
  void TearDown() override {
    modules_.stop();
    ts_conf()->lang[1].user_dic_word_weight = nullptr;
    WordReader::TearDown();
    conf_finalize();
  }
  KernelModules modules_;
  std::string dict_;
};

TEST_F(WeightedWords, AWeightBelongsToItsWordOnly) {
  Leaf data;
  ASSERT_EQ(eval(data, "data"), 0) << msg_;
  ASSERT_EQ(data.n.count, 4);
  EXPECT_EQ(data.n.ranks[0], 0x10000CFFu + 7);
  // "base" is not in the dictionary: 0x10000000 + 0xC00 + (255 - 2).
  Leaf base;
  ASSERT_EQ(eval(base, "base"), 0) << msg_;
  ASSERT_EQ(base.n.count, 1);
  EXPECT_EQ(base.n.ranks[0], 0x10000CFDu);
  // A failing dictionary fails the read.
  std::string missing = std::string(modules_.dir.path()) + "/none.txt";
  ts_conf()->lang[2].user_dic_word_weight = missing.data();
  Leaf failed;
  EXPECT_EQ(rdpt_eval_word(&r_, &failed.n, F_BODY, s()->fields[F_BODY].type.flags, "data", RDPT_KEY_LOOKUP, 0, 0, 0, 0,
                           2, nullptr, 0),
            -1);
  EXPECT_EQ(failed.n.count, 0);
  EXPECT_EQ(failed.n.ids, nullptr);
  ts_conf()->lang[2].user_dic_word_weight = nullptr;
}

}  // namespace
