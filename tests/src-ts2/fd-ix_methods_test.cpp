// Word-tree evaluation by search method, through the index evaluator over
// the fixed corpus (tests/data/search/corpus.txt): for every method a
// table of queries and the record ids read off the corpus by hand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-misc-selcond.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"

namespace {

using Ids = std::vector<int32_t>;

struct Case {
  int method;
  const char* index;
  const char* value;  // UTF-8
  int distance;
  Ids ids;
};

// The body words the cases use, with the records (and places) that hold
// them:
//   apple 0(2) 1(2) 2(4) 12(0,2,4) 23(0)   red   0(1) 1(5) 5(3) 9(1)
//   tree  0(6) 3(2) 8(4) 9(5) 12(1,3) 15(2) pear 1(6) 3(1)
//   river 3(6) 4(5) 5(1) 6(6) 7(5) 14(2) 15(6)
//   boat  4(2) 6(1) 11(1) 14(5)            sugar 2(6) 7(0)   bake 2(0)
//   사과 16(0,3) 17(1) 23(3)  나무 16(1) 19(1) 20(0)  배 18(0) 19(0) 21(2)
//   강 18(2) 19(3)
// and in titles: red 0 5 9, river 4 5 14, boat 4 6 11, tree 3 8 15,
// apple 0 1 2 12 23.
const Case kCases[] = {
    // OR of the words; one word or a minimum of 1 keeps every record.
    {FDEVA_NATURAL, "ix_body", "apple river", -1, {0, 1, 2, 3, 4, 5, 6, 7, 12, 14, 15, 23}},
    {FDEVA_NATURAL, "ix_body", "사과 나무", -1, {16, 17, 19, 20, 23}},
    {FDEVA_ANYWORD, "ix_body", "red pear", -1, {0, 1, 3, 5, 9}},
    // Three words: at least two of apple, red and tree.
    {FDEVA_SOMEWORD, "ix_body", "apple red tree", -1, {0, 1, 9, 12}},
    {FDEVA_SOMEWORD, "ix_body", "pear", -1, {1, 3}},
    {FDEVA_ALLWORD, "ix_body", "red tree", -1, {0, 9}},
    {FDEVA_ALLWORD, "ix_body", "배 강", -1, {18, 19}},
    // In order, anywhere: boat before river in 4 and 6, after it in 14.
    {4, "ix_body", "river boat", -1, {14}},
    {4, "ix_body", "boat river", -1, {4, 6}},
    {5, "ix_body", "boat river", -1, {4, 6, 14}},
    {6, "ix_body", "boat river", -1, {4, 6}},
    // Adjacent, distance -1 standing for 1: red 1, apple 2 in record 0.
    {7, "ix_body", "apple red", -1, {0}},
    {7, "ix_body", "나무 배", -1, {19}},
    {8, "ix_body", "red apple", -1, {0}},
    {8, "ix_body", "apple red", -1, {}},
    {8, "ix_body", "나무 배", -1, {}},
    // Within 3 in order: sugar 0 ... river 5 is too far, pear 1 tree 2 is near.
    {8, "ix_body", "sugar river", 3, {}},
    {8, "ix_body", "pear tree", 3, {3}},
    // An expression as written; "!" excludes; capitals are looked up small.
    {FDEVA_BOOLEAN, "ix_body", "apple ! tree", -1, {1, 2, 23}},
    {FDEVA_BOOLEAN, "ix_body", "APPLE & Red", -1, {0, 1}},
    {FDEVA_BOOLEAN, "ix_body", "(pear | sugar) & river", -1, {3, 7}},
    {FDEVA_BOOLEAN, "ix_body", "사과 ! 나무", -1, {17, 23}},
    // Over title and body: the excluded word counts in either field, so
    // records 0 and 12 (tree in body only) go although their titles lack it.
    {FDEVA_BOOLEAN, "ix_doc", "apple ! tree", -1, {1, 2, 23}},
    {FDEVA_SELECT, "ix_body", "apple", -1, {0, 1, 2, 12, 23}},
    {FDEVA_SELECT, "ix_num", "7", -1, {7}},
    // Across the index: red and river both, in any field (only 5).
    {FDEVA_ALLWORDTHRUINDEX, "ix_doc", "red river", -1, {5}},
    {FDEVA_SOMEWORDTHRUINDEX, "ix_doc", "red river", -1, {5}},
    {FDEVA_SOMEWORDTHRUINDEX, "ix_doc", "boat", -1, {4, 6, 11, 14}},
    {FDEVA_NATURALTHRUINDEX, "ix_doc", "red river", -1, {0, 1, 3, 4, 5, 6, 7, 9, 14, 15}},
    {FDEVA_ALLWORDNORANK, "ix_body", "red tree", -1, {0, 9}},
    {16, "ix_body", "pear sugar", -1, {1, 2, 3, 7}},
    // bake 0 and sugar 6 in record 2: 6 apart.
    {17, "ix_body", "bake sugar", -1, {}},
    {17, "ix_body", "sugar cane", -1, {7}},
    {18, "ix_body", "sugar bake", -1, {}},
    {18, "ix_body", "bake with", -1, {2}},
    {FDEVA_EXACT, "ix_body", "river", -1, {3, 4, 5, 6, 7, 14, 15}},
    {FDEVA_EXACT, "ix_body", "riv", -1, {}},
    {FDEVA_SUPERKEYMATCH, "ix_body", "pea", -1, {1, 3}},
    {FDEVA_SUPERKEYMATCH, "ix_body", "pea riv", -1, {3}},
    // The word, else its first shortened form that is a key: 사과나무 (8
    // bytes) loses 4 at its end, pearxx 2.
    {FDEVA_SUBKEYMATCH, "ix_body", "사과나무", -1, {16, 17, 23}},
    {FDEVA_SUBKEYMATCH, "ix_body", "pearxx", -1, {1, 3}},
    {FDEVA_SUBKEYMATCH, "ix_body", "xxriver", -1, {3, 4, 5, 6, 7, 14, 15}},
    {FDEVA_SUBKEYMATCH, "ix_body", "zzzzzz", -1, {}},
    // The first cut into adjacent parts that finds records.
    {FDEVA_BIPARTKEYMATCH, "ix_body", "redapple", -1, {0}},
    {FDEVA_BIPARTKEYMATCH, "ix_body", "sugarcane", -1, {7}},
    {FDEVA_BIPARTKEYMATCH, "ix_body", "빨간사과", -1, {17}},
    // A part after the first of 3 bytes or less is left out: "blue" alone.
    {FDEVA_BIPARTKEYMATCH, "ix_body", "bluered", -1, {10}},
    {FDEVA_BIPARTKEYMATCH, "ix_body", "zzzzzz", -1, {}},
    {24, "ix_body", "appletreeapple", -1, {12}},
    {FDEVA_QUADRAPARTKEYMATCH, "ix_body", "redapplefellfrom", -1, {0}},
    // Title keys from "aaa" on: apple, blue, boat, cane, evening.
    {FDEVA_PROXKEYMATCH, "ix_title", "aaa", -1, {0, 1, 2, 4, 6, 7, 10, 11, 12, 13, 23}},
    {26, "ix_body", "bake sugar", -1, {2}},
    {27, "ix_body", "sugar bake", -1, {}},
    {27, "ix_body", "bake sugar", -1, {2}},
    // The stand-in module gives the same words at every compound level.
    {30, "ix_body", "pear sugar", -1, {1, 2, 3, 7}},
    {31, "ix_body", "pear sugar", -1, {1, 2, 3, 7}},
    {32, "ix_body", "pear sugar", -1, {1, 2, 3, 7}},
    {33, "ix_body", "pear sugar", -1, {1, 2, 3, 7}},
    {34, "ix_body", "pear sugar", -1, {1, 2, 3, 7}},
    {35, "ix_body", "배 강", -1, {18, 19, 21}},
};

class Methods : public CorpusTable {};

TEST_F(Methods, EachMethodFindsTheRecordsOfTheCorpus) {
  IndexEval ix(msg_, h_);
  for (const Case& c : kCases) {
    int st = 0;
    Ids got = ix.run(c.index, cp949(c.value), c.method, c.distance, &st);
    EXPECT_EQ(st, 0) << c.method << " " << c.value << ": " << msg_;
    EXPECT_EQ(got, c.ids) << "method " << c.method << " " << c.index << " '" << c.value << "'";
  }
}

TEST_F(Methods, MethodsWithoutAnEvaluationFailWithTheirMessage) {
  IndexEval ix(msg_, h_);
  struct Bad {
    int method;
    const char* value;
    const char* message;
  } bad[] = {
      // The synonym methods ask the kernel's synonym module, absent here.
      {36, "apple", "synonym dictionary not installed."},
      {37, "apple", "synonym dictionary not installed."},
      {28, "apple", "unknown search method 28 (C18321)"},
      {FDEVA_SIMILAR, "12a", "record number required in similar search (C2714)"},
      {FDEVA_SIMILAR, "999", "cannot read field data. record_no=999, field='body'"},
      {FDEVA_SIMILAR, "4294967308", "record number required in similar search (C2714)"},
  };
  for (const Bad& b : bad) {
    int st = 0;
    Ids got = ix.run("ix_body", b.value, b.method, -1, &st);
    EXPECT_EQ(st, -1) << b.method;
    EXPECT_STREQ(msg_, b.message);
    EXPECT_TRUE(got.empty());
  }
  int st = 0;
  ix.run("ix_nothing", "apple", 0, -1, &st);
  EXPECT_EQ(st, -1);
  EXPECT_STREQ(msg_, "cannot get index field schema 'ix_nothing' (C5831)");
  const char* kw = nullptr;
  EXPECT_EQ(ixeva_eval_query(&ix.e, &kw, 0, "ix_body", "=<", "apple", nullptr, nullptr, 0, 0, -1, 0, kKorean, kCp949),
            -1);
  EXPECT_STREQ(msg_, "unknown field operator '=<'\n");
  EXPECT_EQ(ixeva_operator_code("LIKE"), 6);
  EXPECT_EQ(ixeva_operator_code("Not Like"), 7);
  EXPECT_EQ(ixeva_operator_code(">="), 5);
  EXPECT_EQ(ixeva_operator_code("=="), 0);
}

// NATURAL keeps the records with the relevant-keyword minimum of words.
TEST_F(Methods, NaturalAppliesRelevantKeywordTableZero) {
  IndexEval ix(msg_, h_);
  int st = 0;
  EXPECT_EQ(ix.run("ix_body", "apple red tree", FDEVA_NATURAL, -1, &st),
            (Ids{0, 1, 2, 3, 5, 8, 9, 12, 15, 23}));
  const int32_t two[] = {1, 2, 2};
  ASSERT_EQ(ts2ftbl_control_relevant_keyword_count(h_, msg_, two, 3, 0), 0) << msg_;
  EXPECT_EQ(ix.run("ix_body", "apple red tree", FDEVA_NATURAL, -1, &st), (Ids{0, 1, 9, 12}));
  // A one-word query applies no minimum; ANYWORD never does.
  EXPECT_EQ(ix.run("ix_body", "pear", FDEVA_NATURAL, -1, &st), (Ids{1, 3}));
  EXPECT_EQ(ix.run("ix_body", "apple red tree", FDEVA_ANYWORD, -1, &st), (Ids{0, 1, 2, 3, 5, 8, 9, 12, 15, 23}));
  // Three words of three: only record 0 has apple, red and tree.
  const int32_t three[] = {1, 2, 3};
  ASSERT_EQ(ts2ftbl_control_relevant_keyword_count(h_, msg_, three, 3, 0), 0) << msg_;
  EXPECT_EQ(ix.run("ix_body", "apple red tree", FDEVA_NATURAL, -1, &st), (Ids{0}));
  EXPECT_EQ(ix.run("ix_body", "apple red tree", 30, -1, &st), (Ids{0}));
}

TEST_F(Methods, SomewordMinimumTable) {
  const int expected[] = {1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5, 5};
  for (int i = -1; i <= 11; i++) EXPECT_EQ(fdeva_someword_minimum(i), expected[i + 1]) << i;
}

// The keyword text of an entry is the last field's keywords, markers and
// operators blanked out.
TEST_F(Methods, KeywordTextOfAnEntry) {
  IndexEval ix(msg_, h_);
  const char* kw = nullptr;
  ASSERT_EQ(ixeva_eval_query(&ix.e, &kw, 0, "ix_doc", "=", "red \"apple pie\"", nullptr, nullptr, 0, FDEVA_NATURAL,
                             -1, 0, kKorean, kCp949),
            0)
      << msg_;
  EXPECT_EQ(split_blanks(kw), (std::vector<std::string>{"red", "apple", "pie"}));
  int32_t* ids = nullptr;
  uint32_t* ranks = nullptr;
  int32_t n = 0;
  ixeva_take_result(&ix.e, &ids, &ranks, nullptr, &n);
  // red anywhere, or the phrase "apple pie" (title of 2).
  EXPECT_EQ(Ids(ids, ids + n), (Ids{0, 1, 2, 5, 9}));
  wnode_free_array(ids);
  wnode_free_array(ranks);
  ASSERT_EQ(ixeva_eval_query(&ix.e, &kw, 0, "ix_body", "=", "apple", nullptr, nullptr, 0, FDEVA_SELECT, -1, 0,
                             kKorean, kCp949),
            0)
      << msg_;
  EXPECT_STREQ(kw, "");
}

// A tree as deep as the cap is evaluated; one level more fails with the
// message, nothing read.
TEST_F(Methods, TreesUpToTheDepthCap) {
  IndexEval ix(msg_, h_);
  char word[] = "apple";
  for (int depth : {128, 129}) {
    std::vector<T_WORD_NODE> nodes(2 * (size_t)depth);
    for (T_WORD_NODE& n : nodes) {
      memset(&n, 0, sizeof n);
      n.type = WNODE_WORD;
      n.text = word;
    }
    // depth - 1 ANDs down the left side, a leaf at the bottom.
    for (int i = 0; i + 1 < depth; i++) {
      nodes[i].type = WNODE_AND;
      nodes[i].left = &nodes[i + 1];
      nodes[i].right = &nodes[depth + i];
    }
    const int32_t fields[1] = {C_BODY};
    for (int method : {FDEVA_NATURAL, FDEVA_BOOLEAN}) {
      int st = fdeva_eval_tree(&ix.e.words, &nodes[0], fields, 1, C_BODY, 1, 0, 1, method, kKorean, kCp949);
      int32_t* ids = nullptr;
      uint32_t* ranks = nullptr;
      int32_t n = 0;
      fdeva_take_result(&ix.e.words, &ids, &ranks, nullptr, &n);
      if (depth == 128) {
        EXPECT_EQ(st, 0) << msg_;
        EXPECT_EQ(Ids(ids, ids + n), (Ids{0, 1, 2, 12, 23})) << method;
      } else {
        EXPECT_EQ(st, -1);
        EXPECT_STREQ(msg_, "word tree deeper than 128 levels (C5984)");
        EXPECT_EQ(n, 0);
      }
      wnode_free_array(ids);
      wnode_free_array(ranks);
      for (T_WORD_NODE& x : nodes) EXPECT_EQ(x.ids, nullptr);
    }
  }
}

// A table condition keeps those of the given records whose value in a
// field of the index satisfies it; one or two bounds.
TEST_F(Methods, ConditionsOverGivenRecords) {
  IndexEval ix(msg_, h_);
  const int32_t given[] = {0, 1, 2, 3, 4, 5, 9, 20};
  struct Case {
    int two;
    const char* op;
    const char* v;
    const char* op2;
    const char* v2;
    Ids ids;
  } cases[] = {
      {0, "<", "3", nullptr, nullptr, {0, 1, 2}},
      {1, ">=", "2", "<", "5", {2, 3, 4}},
      {0, ">", "8", nullptr, nullptr, {9, 20}},
      {1, "=", "9", "", "", {9}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ixeva_eval_condition(&ix.e, given, 8, c.two, "ix_num", c.op, c.v, c.op2, c.v2, kCp949), 0) << msg_;
    int32_t* ids = nullptr;
    int32_t n = 0;
    ixeva_take_result(&ix.e, &ids, nullptr, nullptr, &n);
    EXPECT_EQ(Ids(ids, ids + n), c.ids) << c.op << c.v;
    wnode_free_array(ids);
  }
  EXPECT_EQ(ixeva_eval_condition(&ix.e, given, 8, 0, "ix_none", "<", "3", nullptr, nullptr, kCp949), -1);
  EXPECT_STREQ(msg_, "cannot get index field schema 'ix_none' (C5822)");
}

// SelectEntry lists the keys of a one-field index with their records.
TEST_F(Methods, SelectEntryOverOneField) {
  IndexEval ix(msg_, h_);
  C_SELECT_CONDITION cond;
  selcond_init(&cond, msg_, h_);
  ASSERT_EQ(selcond_add_by_index(&cond, "ix_body", QOP_LIKE, "re*", FDEVA_SELECT), 0) << msg_;
  char keys[4][16];
  int32_t lists[4][8];
  int32_t* record_lists[4] = {lists[0], lists[1], lists[2], lists[3]};
  int32_t counts[4] = {-1, -1, -1, -1};
  int32_t n = -1;
  ASSERT_EQ(ixeva_select_entry(&ix.e, 4, 8, 16, &keys[0][0], record_lists, &n, counts, 0, &cond), 0) << msg_;
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(keys[0], "red");
  EXPECT_EQ(Ids(lists[0], lists[0] + counts[0]), (Ids{0, 1, 5, 9}));
  selcond_reset(&cond);
  ASSERT_EQ(selcond_add_by_index(&cond, "ix_doc", QOP_EQ, "red", FDEVA_SELECT), 0) << msg_;
  // An index of two fields lists no key, and says why.
  n = -1;
  EXPECT_EQ(ixeva_select_entry(&ix.e, 4, 8, 16, &keys[0][0], record_lists, &n, counts, 0, &cond), 0);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(msg_, "index can't have more than one field in SelectEntry");
  selcond_free(&cond);
}

// $MATCHFIELD (body, title): body hits own 0x80, title hits 0x40, ORed
// over the fields; sea is in the title of 11 and the bodies of 10, 11, 13.
TEST_F(Methods, MatchFieldBytes) {
  IndexEval ix(msg_, h_);
  int32_t* fields = srch_alloc_int32("test", __LINE__, 2);
  ASSERT_NE(fields, nullptr);
  fields[0] = C_BODY;
  fields[1] = C_TITLE;
  ctx()->match_fields = fields;
  ctx()->match_field_count = 2;
  int st = 0;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(ix.run("ix_doc", "sea", FDEVA_NATURAL, -1, &st, nullptr, &bytes), (Ids{10, 11, 13}));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80, 0xC0, 0x80}));
  EXPECT_EQ(ix.run("ix_title", "sea", FDEVA_NATURAL, -1, &st, nullptr, &bytes), (Ids{11}));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x40}));
}

}  // namespace
