// The driver's text helpers: the LIKE condition that a NOT LIKE condition
// becomes (its value quoted so that it cannot end the quotation), the
// keyword text of a run, and the term text writer of query cooking.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-pars-scan.h"
#include "sys/sy-msg.h"

namespace {

// The pieces a condition scanner cuts a text into.
std::vector<std::string> pieces(const std::string& text) {
  char msg[SY_MSG_SIZE] = "";
  C_QUERY_SCANNER s;
  qscan_init(&s, msg);
  qscan_set_text(&s, text.c_str());
  std::vector<std::string> out;
  char piece[512];
  int32_t not_like = 0;
  while (qscan_condition(&s, piece, sizeof piece, &not_like) > 0) out.push_back(piece);
  return out;
}

// What the wildcard parser reads of a value: backslashes make the next
// character literal.
std::string unescaped(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); i++) out += v[i] == '\\' && i + 1 < v.size() ? v[++i] : v[i];
  return out;
}

TEST(LikeConditionText, AValueCannotEndItsQuotation) {
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {
      {"abc", "title like 'abc'"},
      {"it's", "title like 'it\\'s'"},
      {"x' or '1", "title like 'x\\' or \\'1'"},
      {"it\\'s", "title like 'it\\'s'"},  // an escape stays one
      {"ab\\", "title like 'ab\\\\'"},    // a lone backslash at the end
      {"a*b?", "title like 'a*b?'"},
  };
  for (const Case& c : cases) {
    char msg[SY_MSG_SIZE] = "", out[128];
    ASSERT_EQ(ts2ftbl_like_condition_text(msg, out, sizeof out, "title", c.value), 0) << msg;
    EXPECT_STREQ(out, c.text);
    // The text is one condition, and it reads back as the value it was
    // made of.
    std::vector<std::string> p = pieces(out);
    ASSERT_EQ(p.size(), 1u) << out;
    std::string copy = p[0];
    char *index = nullptr, *value = nullptr;
    int op = 0;
    ASSERT_EQ(ts2misc_parse_field_condition(msg, &index, &op, &value, copy.data()), 0) << msg;
    EXPECT_STREQ(index, "title");
    EXPECT_EQ(op, QOP_LIKE);
    EXPECT_EQ(unescaped(value), unescaped(c.value)) << out;
  }
}

TEST(LikeConditionText, ATextThatDoesNotFitIsRefused) {
  char msg[SY_MSG_SIZE] = "", out[16];
  EXPECT_EQ(ts2ftbl_like_condition_text(msg, out, sizeof out, "title", "abcdef"), -1);
  EXPECT_STREQ(msg, "select condition too long (C5662)");
  EXPECT_EQ(ts2ftbl_like_condition_text(msg, out, sizeof out, "title", "abc"), -1);
  ASSERT_EQ(ts2ftbl_like_condition_text(msg, out, sizeof out, "title", "ab"), 0) << msg;  // 15 characters
  EXPECT_STREQ(out, "title like 'ab'");
  EXPECT_EQ(ts2ftbl_like_condition_text(msg, out, sizeof out, "a", "'''''"), -1);  // each quote takes two
}

TEST(KeywordText, AppendsWithinTheSizeAndSubtractsWords) {
  char text[10] = "";
  ts2ftbl_append_keywords(text, sizeof text, "abcd", 1);
  ts2ftbl_append_keywords(text, sizeof text, "efghi", 0);
  EXPECT_STREQ(text, "abcd efg");
  char big[64] = "";
  ts2ftbl_append_keywords(big, sizeof big, "", 1);
  ts2ftbl_append_keywords(big, sizeof big, "red sky", 0);  // nothing before it: no blank
  EXPECT_STREQ(big, "red sky");
  ts2ftbl_append_keywords(big, sizeof big, "blue sky tree", 0);
  ts2ftbl_subtract_keywords(big, "sky  tree");
  EXPECT_STREQ(big, "red blue");
  ts2ftbl_subtract_keywords(big, "re blu");  // whole words only
  EXPECT_STREQ(big, "red blue");
  ts2ftbl_subtract_keywords(big, "red blue");
  EXPECT_STREQ(big, "");
}

TEST(TermText, StopsBeforeTheFirstTermThatDoesNotFit) {
  char a[] = "one", b[] = "two", c[] = "three";
  _term_data terms[3] = {{a, 3, 1, nullptr, nullptr}, {b, 3, 1, nullptr, nullptr}, {c, 5, 1, nullptr, nullptr}};
  char buf[12];
  T_TERM_TEXT t = {buf, sizeof buf, 0};
  ts2ftbl_write_term_text(terms, 3, &t);
  EXPECT_STREQ(buf, "one two");  // "one two three" and its NUL need 14
  EXPECT_EQ(t.length, 7);
  char room[14];
  T_TERM_TEXT u = {room, sizeof room, 0};
  ts2ftbl_write_term_text(terms, 3, &u);
  EXPECT_STREQ(room, "one two three");
}

}  // namespace
