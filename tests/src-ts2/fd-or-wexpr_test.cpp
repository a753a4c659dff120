// The operator each method writes between words, and the relevant-keyword
// entry of a query's length.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "src-ts2/fd-or-wexpr.h"
#include "sys/sy-msg.h"
#include "tests/src-ts2/wnode_fixture.h"

namespace {

TEST(JoinOperator, EveryMethod) {
  const struct {
    int method;
    int32_t distance;
    const char* op;  // null: no operator
  } cases[] = {
      {0, -1, " | "},   {1, -1, " | "},    {2, -1, " | "},    {3, -1, " & "},   {4, -1, " ~99 "},
      {5, -1, " ^25 "}, {6, -1, " ~25 "},  {7, -1, " ^1 "},   {7, 100, " ^1 "}, {7, 0, " ^0 "},
      {7, 99, " ^99 "}, {8, 3, " ~3 "},    {8, -5, " ~1 "},   {9, -1, nullptr}, {10, -1, nullptr},
      {11, -1, " | "},  {12, -1, " | "},   {13, -1, " | "},   {14, -1, " | "},  {15, -1, " & "},
      {16, -1, " | "},  {17, -1, " ^5 "},  {18, -1, " ~5 "},  {19, -1, nullptr}, {20, -1, " & "},
      {25, -1, " & "},  {26, -1, " ^10 "}, {27, -1, " ~10 "}, {28, -1, nullptr}, {29, -1, nullptr},
      {30, -1, " | "},  {35, -1, " | "},   {36, -1, nullptr}, {37, -1, nullptr}, {38, -1, nullptr},
      {-1, -1, nullptr},
  };
  for (const auto& c : cases) {
    char out[WEXPR_OPERATOR_SIZE];
    int32_t len = -1;
    const int status = wexpr_join_operator(c.method, c.distance, out, &len);
    if (c.op == nullptr) {
      EXPECT_EQ(status, -1) << c.method;
      EXPECT_EQ(len, 0);
      continue;
    }
    ASSERT_EQ(status, 0) << c.method;
    EXPECT_STREQ(out, c.op) << c.method;
    EXPECT_EQ(len, (int32_t)strlen(c.op));
  }
  char msg[SY_MSG_SIZE] = {};
  EXPECT_EQ(wexpr_unknown_method(msg, 36), -1);
  EXPECT_STREQ(msg, "unknown search method 36 (C18321)");
}

// A query of more than ten terms uses the tenth entry: there is no
// eleventh to read.
TEST(RelevantKeywords, EntryStaysInsideTheTable) {
  // Room past the ten entries holds a value no entry has, so a read past
  // the end shows.
  const int32_t table[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -99};
  EXPECT_EQ(wexpr_relevant_entry(table, 1), 1);
  EXPECT_EQ(wexpr_relevant_entry(table, 10), 10);
  EXPECT_EQ(wexpr_relevant_entry(table, 11), 10);
  EXPECT_EQ(wexpr_relevant_entry(table, 1000), 10);
  EXPECT_EQ(wexpr_relevant_entry(table, 0), 1);
}

}  // namespace

namespace {

class TermWriter : public WordHeapTest {
 protected:
  void SetUp() override {
    WordHeapTest::SetUp();
    wmbuf_init(&out_, msg_);
  }
  void TearDown() override {
    wmbuf_free(&out_);
    WordHeapTest::TearDown();
  }
  std::string write(const T_TERM_WRITE& how, std::vector<T_WEXPR_TERM> terms, int32_t* written = nullptr) {
    wmbuf_clear(&out_);
    int32_t n = -1;
    EXPECT_EQ(wexpr_write_terms(&out_, &how, terms.data(), (int32_t)terms.size(), &n), 0) << msg_;
    if (written != nullptr) *written = n;
    return out_.length > 0 ? std::string(out_.data, (size_t)out_.length) : std::string();
  }
  C_WORK_BUFFER out_{};
};

TEST_F(TermWriter, GradesMarkersFoldingAndWidening) {
  T_TERM_WRITE how{" ^1 ", 0, 0, 0, 0, 0, nullptr, 0};
  // Rarest first: b (10) grade 0, c (30) grade 1, a (50) grade 2; the gap
  // of three query places before c widens NEAR 1 to NEAR 3.
  EXPECT_EQ(write(how, {{"a", 0, 50}, {"b", 1, 10}, {"c", 4, 30}}), ":3:a ^1 :1:b ^3 :2:c");
  how.op = " ~1 ";
  EXPECT_EQ(write(how, {{"a", 0, 5}, {"b", 300, 5}}), ":1:a ~99 :2:b");  // equal counters keep their order
  how.op = " | ";
  EXPECT_EQ(write(how, {{"a", 0, 1}, {"b", 4, 2}}), ":1:a | :2:b");
  // Two copies of x at one place: one word with a repeat marker.
  EXPECT_EQ(write(how, {{"x", 0, 7}, {"x", 0, 7}, {"y", 1, 1}}), ":2::2;x | :1:y");
  EXPECT_EQ(write(how, {}), "");
}

TEST_F(TermWriter, StopKeywordsAndTaggedTerms) {
  T_TERM_WRITE how{" & ", 0, 0, 1, 2, 0, nullptr, 0};
  int32_t n = 0;
  EXPECT_EQ(write(how, {{"common", 0, 524289}, {"rare", 1, 3}, {"nounA", 2, 4}, {"AxA", 3, 5}}, &n),
            ":1:rare & :3:AxA");
  EXPECT_EQ(n, 2);
  how.stop_action = 0;
  how.skip_tagged = 0;
  EXPECT_EQ(write(how, {{"common", 0, 524289}, {"nounA", 1, 4}}), ":2:common & :1:nounA");
  EXPECT_EQ(wexpr_term_is_untagged("xV"), 0);
  EXPECT_EQ(wexpr_term_is_untagged("Vx"), 1);
  EXPECT_EQ(wexpr_term_is_untagged("plain"), 1);
}

// The parts the module cut one word into (one query place) stand at one
// location; terms of different places keep the method's operator, and a
// part left out leaves the others (one alone needs no parentheses).
TEST_F(TermWriter, PartsOfOneWordStandTogether) {
  struct Case {
    const char* op;
    int stop_action;
    std::vector<T_WEXPR_TERM> terms;
    const char* expression;
  };
  const Case cases[] = {
      {" | ", 0, {{"cmd", 0, 2}, {"line", 0, 3}}, "( :1:cmd ~0 :2:line )"},
      {" | ", 0, {{"a", 0, 1}, {"cmd", 1, 2}, {"line", 1, 3}, {"b", 2, 4}}, ":1:a | ( :2:cmd ~0 :3:line ) | :4:b"},
      {" & ", 0, {{"x", 0, 1}, {"y", 0, 2}, {"z", 0, 3}}, "( :1:x ~0 :2:y ~0 :3:z )"},
      // NEAR binds tighter than WITHIN: the parentheses keep the word whole.
      {" ^25 ", 0, {{"cmd", 0, 2}, {"line", 0, 3}, {"b", 1, 1}}, "( :2:cmd ~0 :3:line ) ^25 :1:b"},
      // Widening measures from the word's place.
      {" ~1 ", 0, {{"a", 0, 1}, {"cmd", 3, 2}, {"line", 3, 3}}, ":1:a ~3 ( :2:cmd ~0 :3:line )"},
      // Copies of one part fold as before, inside the word.
      {" | ", 0, {{"cmd", 0, 2}, {"cmd", 0, 2}, {"line", 0, 3}}, "( :1::2;cmd ~0 :3:line )"},
      {" | ", 2, {{"cmd", 0, 2}, {"common", 0, 524289}}, ":1:cmd"},
  };
  for (const Case& c : cases) {
    T_TERM_WRITE how{c.op, 0, 0, 0, c.stop_action, 0, nullptr, 1};
    EXPECT_EQ(write(how, c.terms), c.expression) << c.expression;
  }
  // Without the switch (no-rank reads, n-gram fields) the operator joins
  // every term as it always did.
  T_TERM_WRITE plain{" | ", 0, 0, 0, 0, 0, nullptr, 0};
  EXPECT_EQ(write(plain, {{"cmd", 0, 2}, {"line", 0, 3}}), ":1:cmd | :2:line");
}

// A query of more than ten words takes its cut-off from the tenth entry;
// the word after the table (a canary here) is never read.
TEST_F(TermWriter, CutOffOfLongQueriesStaysInsideTheTable) {
  struct {
    int32_t table[10];
    int32_t canary;
  } rk = {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 1000};
  T_TERM_WRITE how{" | ", 1, 0, 0, 0, 0, rk.table, 0};
  std::vector<T_WEXPR_TERM> terms;
  static const char* words[12] = {"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11"};
  for (int i = 0; i < 12; i++) terms.push_back({words[i], i, 100 - i});
  int32_t n = 0;
  EXPECT_EQ(write(how, terms, &n), ":3:w9 | :2:w10 | :1:w11");
  EXPECT_EQ(n, 3);
  // Grading instead: grades past the entry become 8 (marker 9).
  how.cut_off = 0;
  how.grading = 1;
  EXPECT_EQ(write(how, {terms[0], terms[11]}), ":2:w0 | :1:w11");
  const std::string all = write(how, terms);
  EXPECT_EQ(all.rfind(":9:w0 | :9:w1", 0), 0u) << all;
}

}  // namespace

namespace {

TEST(WordExprText, UnescapeAndStrip) {
  const struct {
    const char* in;
    const char* out;
  } unescaped[] = {{"a\\&b", "a&b"}, {"\\\\x", "\\x"}, {"end\\", "end\\"}, {"", ""}, {"\\\"q\\\"", "\"q\""}};
  for (const auto& c : unescaped) {
    char out[32];
    wexpr_unescape(out, c.in);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  const struct {
    const char* in;
    const char* out;
  } stripped[] = {
      {"\"a\" ~1 \"b\" ^2 c", " a     b    c"},
      {":2::3;word | :1:x", "word   x"},
      {"(a & b) ! 'c'", " a   b     c "},
      {"\x81|x|", "\x81|x "},  // the second byte of a character stays
      {"a~", "a "},
  };
  for (const auto& c : stripped) {
    char buf[64];
    strcpy(buf, c.in);
    wexpr_strip_operators(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
