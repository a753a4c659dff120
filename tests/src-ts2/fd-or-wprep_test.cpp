// Word-expression preparation by method over the corpus table: the
// expression the parser reads and the keyword text, with the query's words
// cut by the stand-in language module and graded by their counts in the
// body field (apple 5 records, red 4, tree 6, pear 2, sugar 2, "the" 13).
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ev-tree.h"
#include "src-ts/ts-conf.h"
#include "src-ts2/fd-or-kmat.h"
#include "src-ts2/fd-or-wprep.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"
#include "tests/src-ts2/ts2-small_heap.h"

namespace {

struct Prepared {
  int status;
  std::string expression;
  std::string keywords;
};

class Preparation : public CorpusTable {
 protected:
  void SetUp() override {
    CorpusTable::SetUp();
    if (HasFatalFailure()) return;
    rdpt_init(&reader_, msg_, h_);
    wexpr_builder_init(&b_, msg_, h_, &reader_);
    saved_min_ = ts_conf()->long_query_min_length;
    saved_max_ = ts_conf()->long_query_max_keyword_count;
  }
  void TearDown() override {
    ts_conf()->long_query_min_length = saved_min_;
    ts_conf()->long_query_max_keyword_count = saved_max_;
    wexpr_builder_free(&b_);
    rdpt_free(&reader_);
    CorpusTable::TearDown();
  }
  Prepared prepare(const char* value, int method, int distance = -1, int keyword_list = 0) {
    Prepared p;
    p.status = wexpr_prepare(&b_, value, method, distance, C_BODY, keyword_list, kKorean, kCp949, 2);
    p.expression = wexpr_expression(&b_);
    p.keywords = wexpr_keyword_text(&b_);
    return p;
  }
  C_POSTING_READER reader_ = {};
  C_WORD_EXPR_BUILDER b_ = {};
  int32_t saved_min_ = 0, saved_max_ = 0;
};

TEST_F(Preparation, ExpressionsByMethod) {
  struct Case {
    const char* value;
    int method;
    int distance;
    int keyword_list;
    const char* expression;
    const char* keywords;
  } cases[] = {
      // Graded by rarity in the field, written in the query's order.
      {"apple red", FDEVA_NATURAL, -1, 0, ":2:apple | :1:red", "apple red"},
      {"apple red tree", FDEVA_ALLWORD, -1, 0, ":2:apple & :1:red & :3:tree", "apple red tree"},
      {"apple red", 7, -1, 0, ":2:apple ^1 :1:red", "apple red"},
      {"apple red", 8, 3, 0, ":2:apple ~3 :1:red", "apple red"},
      {"apple red", 5, -1, 0, ":2:apple ^25 :1:red", "apple red"},
      // A phrase is a WITHIN-1 chain of quoted words, joined to the rest.
      {"\"red apple\" tree", FDEVA_NATURAL, -1, 0, "\"red\" ~1 \"apple\" | :1:tree", "red apple tree"},
      // An empty pair of quotes parts two runs, joined by the operator.
      {"red \"\" apple", FDEVA_NATURAL, -1, 0, ":1:red   | :1:apple", "red apple"},
      // A keyword list is joined as written, without the module.
      {"red apple", FDEVA_NATURAL, -1, 1, "red | apple", "red apple"},
      {"red apple", 36, -1, 1, "red apple", "red apple"},
      // BOOLEAN: a phrase becomes its words joined by "&", the rest stays.
      {"\"red apple\" ^2 tree", FDEVA_BOOLEAN, -1, 0, "\"red\"&\"apple\" ^2 tree", "red apple tree"},
      {"a \"\" b \"c", FDEVA_BOOLEAN, -1, 0, "a  b c", "a b c"},
      {"red\\&apple", FDEVA_SELECT, -1, 0, "red&apple", "red&apple"},
      {"river", FDEVA_EXACT, -1, 0, "river", "river"},
      {"red tree", FDEVA_ALLWORDNORANK, -1, 0, ":1:red & :2:tree", "red tree"},
      {"pea riv", FDEVA_SUPERKEYMATCH, -1, 0, "pea* & riv*", "pea* riv*"},
      {"pear", FDEVA_PROXKEYMATCH, -1, 0, "pear", "pear"},
      {"pearxx redapple", FDEVA_SUBKEYMATCH, -1, 0, "pear & redapple", "pear redapple"},
      {"redapple \"sugar\"cane", FDEVA_BIPARTKEYMATCH, -1, 0, "red ~1 apple & sugar ~1 cane",
       "red apple sugar cane"},
      {"redapp*", FDEVA_BIPARTKEYMATCH, -1, 0, "red ~1 app*", "red app*"},
  };
  for (const auto& c : cases) {
    Prepared p = prepare(c.value, c.method, c.distance, c.keyword_list);
    EXPECT_EQ(p.status, 0) << c.value << ": " << msg_;
    EXPECT_EQ(p.expression, c.expression) << c.method << " '" << c.value << "'";
    EXPECT_EQ(p.keywords, c.keywords) << c.method << " '" << c.value << "'";
  }
}

// A four-part cut tries 9,575 candidates for a word of 32 characters
// (C(31, 3) = 4,495 cuts, up to five states each), each a full
// evaluation: the cuts of one value stop at
// KMAT_MAX_CANDIDATES, and at the search's time limit, the words left
// standing as themselves.
TEST_F(Preparation, KeyMatchCutsAreBoundedInWorkAndTime) {
  const std::string word(32, 'z');
  const std::string value = word + " " + word + " " + word;
  Prepared p = prepare(value.c_str(), FDEVA_QUADRAPARTKEYMATCH);
  ASSERT_EQ(p.status, 0) << msg_;
  EXPECT_EQ(p.expression, word + " & " + word + " & " + word);
  EXPECT_EQ(b_.kmr.candidates, KMAT_MAX_CANDIDATES);
  // A word that is cut finds its parts within the bound.
  p = prepare("redapplefellfrom", FDEVA_QUADRAPARTKEYMATCH);
  ASSERT_EQ(p.status, 0) << msg_;
  EXPECT_EQ(p.expression, "red ~1 apple ~1 fell ~1 from");
  EXPECT_LT(b_.kmr.candidates, KMAT_MAX_CANDIDATES);
  // Over time: no candidate is evaluated.
  const int32_t saved = ts_conf()->retrieval_time_out;
  ts_conf()->retrieval_time_out = 5;
  ts2ftbl_context(h_)->start_time = (int64_t)time(nullptr) - 100;
  p = prepare("redapplefellfrom", FDEVA_QUADRAPARTKEYMATCH);
  ts_conf()->retrieval_time_out = saved;
  ASSERT_EQ(p.status, 0) << msg_;
  EXPECT_EQ(p.expression, "redapplefellfrom");
  EXPECT_EQ(b_.kmr.candidates, 0);
  EXPECT_EQ(ts2ftbl_search_partial(ts2ftbl_context(h_)), 1);
}

TEST_F(Preparation, FailuresLeaveBothTextsEmpty) {
  Prepared p = prepare("apple", 36);
  EXPECT_EQ(p.status, -1);
  EXPECT_STREQ(msg_, "unknown search method 36 (C18321)");
  EXPECT_EQ(p.expression, "");
  EXPECT_EQ(p.keywords, "");
  EXPECT_EQ(wexpr_prepare(&b_, "apple", FDEVA_NATURAL, -1, 17, 0, kKorean, kCp949, 2), -1);
  EXPECT_STREQ(msg_, "field number 17 out of range.");
}

// With KEYWORD_STOP_ACTION 2, a word posted in more records than the
// threshold ("the", 13 body records) never reaches an expression.
TEST_F(Preparation, StopKeywordsAreLeftOut) {
  ts_conf()->keyword_stop_action = 2;
  ts_conf()->keyword_stop_threshold = 5;
  Prepared p = prepare("the red", FDEVA_NATURAL);
  EXPECT_EQ(p.expression, ":1:red");
  p = prepare("the red", FDEVA_NATURAL, -1, 1);
  EXPECT_EQ(p.expression, "red");
  EXPECT_EQ(p.keywords, "the red");
  p = prepare("\"the red house\"", FDEVA_NATURAL);
  EXPECT_EQ(p.expression, "\"red\" ~1 \"house\"");
  ts_conf()->keyword_stop_action = 0;
  p = prepare("the red", FDEVA_NATURAL);
  EXPECT_EQ(p.expression, ":2:the | :1:red");
}

// One entry asks every field of its index the same value: with the
// language module's terms shared, each field's expression is still the one
// it has alone, graded and stopped by its own counters (the title's counts
// are not the body's).
TEST_F(Preparation, SharedAnalysisKeepsEachFieldsOwnExpression) {
  ts_conf()->keyword_stop_action = 2;
  ts_conf()->keyword_stop_threshold = 6;
  // Title counts: tree 3, red 3, river 3, boat 3, sea 1, pear 1; body:
  // tree 6, red 4, river 7 (a stop keyword), boat 4, sea 3, pear 2.
  const char* values[] = {"tree red", "river boat", "sea pear", "\"river apple\" tree", "apple red", "the"};
  const int methods[] = {FDEVA_NATURAL, FDEVA_ALLWORD};
  const int fields[] = {C_TITLE, C_BODY, C_TITLE};
  struct Asked {
    std::string expression, keywords;
  };
  auto ask = [&](const char* v, int method, int field) {
    EXPECT_EQ(wexpr_prepare(&b_, v, method, -1, field, 0, kKorean, kCp949, 2), 0) << v << ": " << msg_;
    return Asked{wexpr_expression(&b_), wexpr_keyword_text(&b_)};
  };
  std::set<std::string> differ;
  for (const char* v : values)
    for (int method : methods) {
      std::vector<Asked> alone;
      for (int field : fields) alone.push_back(ask(v, method, field));
      wexpr_share_analysis(&b_, 1);
      for (size_t i = 0; i < alone.size(); i++) {
        Asked shared = ask(v, method, fields[i]);
        EXPECT_EQ(shared.expression, alone[i].expression) << v << " " << method << " field " << fields[i];
        EXPECT_EQ(shared.keywords, alone[i].keywords) << v << " " << method << " field " << fields[i];
        if (alone[i].expression != alone[0].expression) differ.insert(v);
      }
      wexpr_share_analysis(&b_, 0);
    }
  ts_conf()->keyword_stop_action = 0;
  // The fixture shows the fault: the fields' own expressions differ.
  EXPECT_GE(differ.size(), 3u);
}

// A look-up that fails is an ordinary term, not a failure of the query:
// the message buffer is as it was before, whatever the failure wrote.
TEST_F(Preparation, AFailedKeyLookUpLeavesTheMessageAsItWas) {
  ts_conf()->keyword_stop_action = 2;
  const std::string before = "an earlier line " + std::string(900, 'm');
  for (int field : {17, -1, (int)C_BODY}) {
    snprintf(msg_, SY_MSG_SIZE, "%s", before.c_str());
    EXPECT_EQ(wexpr_is_stop_keyword(&b_, field, field == C_BODY ? "zzz" : "apple"), 0) << field;
    EXPECT_EQ(std::string(msg_), before) << field;
  }
  ts_conf()->keyword_stop_action = 0;
}

// A long NATURAL-family value keeps its rarest words as an OR.
TEST_F(Preparation, LongQueries) {
  ts_conf()->long_query_min_length = 10;
  ts_conf()->long_query_max_keyword_count = 2;
  Prepared p = prepare("apple red tree pear sugar", FDEVA_NATURAL);
  ASSERT_EQ(p.status, 0) << msg_;
  EXPECT_EQ(p.keywords, "pear sugar");
  EXPECT_EQ(p.expression, "pear | sugar");
  // ALLWORD is no long-query method.
  p = prepare("apple red tree pear sugar", FDEVA_ALLWORD);
  EXPECT_EQ(p.expression, ":4:apple & :3:red & :5:tree & :1:pear & :2:sugar");
}

// UNIVERSAL fields take no language module: a BOOLEAN phrase becomes its
// words in a WITHIN-1 chain in parentheses.
TEST_F(Preparation, UniversalPhrases) {
  ASSERT_EQ(wexpr_prepare(&b_, "x | \"a b\tc\" & d", FDEVA_BOOLEAN, -1, C_UNI, 0, kKorean, kCp949, 2), 0) << msg_;
  EXPECT_STREQ(wexpr_expression(&b_), "x | (a ~1 b ~1 c) & d");
  EXPECT_STREQ(wexpr_keyword_text(&b_), "x a b\tc d");
}

}  // namespace

// Whatever memory there is, a preparation either gives the texts it gives
// with room to spare, or fails with the text of the buffer it could not
// have (its byte count and site code), both texts empty and nothing kept.
// The long values make each path's own buffers the ones that fail.
TEST_F(Preparation, EachBufferWithoutMemoryFailsWithItsOwnText) {
  std::string words;
  for (int i = 0; i < 10000; i++) words += "abc ";
  // A value that fits the first buffers as they are, so that a later
  // block of the pool is the one that fails.
  const std::string few(words, 0, 14000);
  const std::string phrase = "x \"" + few + "\"";
  const int32_t L = (int32_t)words.size();
  auto sz = [](int64_t n) { return std::to_string(n); };
  struct Case {
    const char* name;
    std::string value;
    int method;
    int keyword_list;
    int field;
    std::vector<std::string> texts;  // each must be met at some heap size
  } cases[] = {
      {"boolean", words, FDEVA_BOOLEAN, 0, C_BODY,
       {"cannot allocate " + sz(L + 1) + " bytes (C57330)", "cannot allocate " + sz(2 * L + 1024) + " bytes (C57331)"}},
      {"select", words, FDEVA_SELECT, 0, C_BODY,
       {"cannot allocate " + sz(L + 1) + " bytes (C57332)", "cannot allocate " + sz(L + 1) + " bytes (C57333)"}},
      {"exact", words, FDEVA_EXACT, 0, C_BODY, {"cannot allocate " + sz(L + 1) + " bytes (C57332)"}},
      {"keyword list", words, FDEVA_NATURAL, 1, C_BODY,
       {"cannot allocate " + sz(L + 1) + " bytes (C57323)", "cannot allocate " + sz(2 * L + 1024) + " bytes (C57324)"}},
      {"keyword list, short", few, FDEVA_NATURAL, 1, C_BODY, {"cannot allocate 15024 bytes (C57321)"}},
      {"key match", words, FDEVA_SUPERKEYMATCH, 0, C_BODY,
       {"cannot allocate " + sz(2 * L + 1024) + " bytes (C57334)",
        "cannot allocate " + sz(2 * L + 1024) + " bytes (C57335)",
        "cannot allocate " + sz(2 * L + 1024) + " bytes (C57421)"}},
      {"universal phrase", phrase, FDEVA_BOOLEAN, 0, C_UNI, {"cannot allocate 14001 bytes (C07322)"}},
  };
  for (const Case& c : cases) {
    std::set<std::string> seen;
    int successes = 0;
    // Up to a heap where the preparation has all it needs.
    const int32_t top = (c.method == FDEVA_SUPERKEYMATCH ? 512 : 384) * 1024;
    for (int32_t block = 64 * 1024; block <= top; block += 4096) {
      SmallHeapScope heap(block);
      C_POSTING_READER reader = {};
      C_WORD_EXPR_BUILDER b = {};
      rdpt_init(&reader, msg_, h_);
      wexpr_builder_init(&b, msg_, h_, &reader);
      msg_[0] = 0;
      const int st = wexpr_prepare(&b, c.value.c_str(), c.method, -1, c.field, c.keyword_list, kKorean, kCp949, 2);
      if (st == 0) {
        successes++;
        EXPECT_GT(strlen(wexpr_expression(&b)), 0u) << c.name << " " << block;
      } else {
        EXPECT_STREQ(wexpr_expression(&b), "") << c.name << " " << block;
        EXPECT_STREQ(wexpr_keyword_text(&b), "") << c.name << " " << block;
        EXPECT_NE(strstr(msg_, "cannot allocate"), nullptr) << c.name << " " << block << ": " << msg_;
        seen.insert(msg_);
      }
      wexpr_builder_free(&b);
      rdpt_free(&reader);
      EXPECT_TRUE(heap.empty()) << c.name << " " << block;
    }
    EXPECT_GT(successes, 0) << c.name;
    std::string all;
    for (const std::string& t : seen) all += "\n  " + t;
    for (const std::string& t : c.texts) EXPECT_EQ(seen.count(t), 1u) << c.name << ": " << t << all;
  }
}
