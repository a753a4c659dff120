// Query text: quoted strings and groups, the token reader with a bounded
// buffer, and one field condition cut into index, operator and value.
#include "src-ts2/ts2-misc-qtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads tokens until the scanner stops returning 1. A negative result adds an "ERROR" entry with
// the message, so one vector comparison checks both the tokens and how the reading ended. The size
// includes the terminating NUL.
std::vector<std::string> tokens(const char* text, int size = 256) {
  C_QUERY_SCANNER s;
  char msg[256] = "";
  qscan_init(&s, msg);
  qscan_set_text(&s, text);
  std::vector<std::string> out;
  std::vector<char> buf(size);
  int r;
  while ((r = qscan_next_token(&s, buf.data(), size)) == 1) out.push_back(buf.data());
  if (r < 0) out.push_back(std::string("ERROR ") + msg);
  return out;
}

TEST(QueryText, QuotedStringsAndGroupsEndWhereTheyClose) {
  const char* t = "'a\\'b' rest";
  // The result points just past the closing quote: the escaped quote at offset 3 is skipped and
  // the one at offset 5 closes.
  EXPECT_EQ(qtext_skip_quoted(t), t + 6);
  EXPECT_EQ(qtext_skip_quoted("'open"), nullptr);
  // The text ends right after a backslash, so the escape must not carry the scan past the NUL.
  EXPECT_EQ(qtext_skip_quoted("'ends in \\"), nullptr);
  EXPECT_EQ(qtext_skip_quoted("no quote"), nullptr);
  const char* g = "(a (b ')') c) d";
  // The parenthesis at offset 7 is quoted and does not count; offset 9 closes the inner group and
  // offset 12 the outer one, giving 13.
  EXPECT_EQ(qtext_skip_parens(g), g + 13);
  EXPECT_EQ(qtext_skip_parens("(a (b)"), nullptr);
  EXPECT_EQ(qtext_skip_parens("(a ')"), nullptr);
}

TEST(QueryText, TokenReaderCutsSymbolsQuotesAndWords) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  // Two-character operators win over their first character, and a quote ends a word without white
  // space. Quoted tokens keep their quotes and backslashes. An unclosed quote ends the tokens
  // quietly, with no "ERROR" entry.
  const Case cases[] = {
      {"a>='x y';b", {"a", ">=", "'x y'", ";", "b"}},
      {" \t\r\na!=b<c<=d>e", {"a", "!=", "b", "<", "c", "<=", "d", ">", "e"}},
      {"(x|y)&~z^2", {"(", "x", "|", "y", ")", "&", "~", "z", "^", "2"}},
      {"title like 'it\\'s'", {"title", "like", "'it\\'s'"}},
      {"a = 'open", {"a", "="}},
      {"", {}},
      {"word'quoted'", {"word", "'quoted'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.want) << c.text;
}

TEST(QueryText, ATokenLongerThanTheBufferFailsAndStaysUnread) {
  // Eight bytes need nine with the NUL, so a buffer of 8 takes at most 7. The shorter token before
  // it is still delivered.
  EXPECT_EQ(tokens("ab abcdefgh", 8), (std::vector<std::string>{"ab", "ERROR query token too long (8 bytes, at most 7)."}));
  C_QUERY_SCANNER s;
  // A null message buffer is accepted, even when the read below fails.
  qscan_init(&s, nullptr);
  qscan_set_text(&s, "'quoted text'");
  char small[4], big[32];
  EXPECT_EQ(qscan_next_token(&s, small, sizeof small), -1);
  // The failed read did not move the scanner, so a larger buffer gets the same token from its
  // opening quote.
  EXPECT_EQ(qscan_next_token(&s, big, sizeof big), 1);
  EXPECT_STREQ(big, "'quoted text'");
}

TEST(QueryText, FieldConditionsAreCutIntoIndexOperatorAndValue) {
  struct Case {
    const char* text;
    const char* index;
    int op;
    const char* value;
  };
  // An unquoted value stops at the first white space, and text after a complete value is ignored.
  // Quotes around a value are removed but a backslash inside it stays. A missing value is an empty
  // text, not an error.
  const Case cases[] = {
      {"title like 'ab*'", "title", QOP_LIKE, "ab*"},
      {"year>='2003'", "year", QOP_GE, "2003"},
      {"title not like 'x'", "title", QOP_NOT_LIKE, "x"},
      {"title NOT   LIKE 'x'", "title", QOP_NOT_LIKE, "x"},
      {"  a<b", "a", QOP_LT, "b"},
      {"a <= 'x y' tail", "a", QOP_LE, "x y"},
      {"a > x y", "a", QOP_GT, "x"},
      // A second "=" starts an unquoted value, which ends at white space.
      {"a =='b'", "a", QOP_EQ, "='b'"},
      {"a == 'b'", "a", QOP_EQ, "="},
      {"a = 'it\\'s'", "a", QOP_EQ, "it\\'s"},
      {"a Like ''", "a", QOP_LIKE, ""},
      {"a =", "a", QOP_EQ, ""},
  };
  for (const Case& c : cases) {
    // The parser takes a writable text, so each case gets its own copy, which stays alive while
    // index and value are compared.
    std::string text = c.text;
    char msg[256] = "";
    char *index = nullptr, *value = nullptr;
    int op = -1;
    ASSERT_EQ(ts2misc_parse_field_condition(msg, &index, &op, &value, text.data()), 0) << c.text << ": " << msg;
    EXPECT_STREQ(index, c.index) << c.text;
    EXPECT_EQ(op, c.op) << c.text;
    EXPECT_STREQ(value, c.value) << c.text;
  }
}

TEST(QueryText, MalformedConditionsFailWithTheirMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The expected texts also tell the stages apart: a malformed operator has a numbered message,
  // while a well-formed one that is in no list gets the "unknown field operator" text with its
  // newline, as ts2misc_operator_code writes it.
  const Case cases[] = {
      {"  = 'b'", "cannot find index name (C6118)"},
      {"a <> 'b'", "illegal operator (C6120)"},
      {"a >< 'b'", "illegal operator (C6119)"},
      {"a not <= 'b'", "illegal operator (C6119)"},
      {"a lime 'b'", "not an operator (C6122)"},
      {"a nor 'b'", "not an operator (C6123)"},
      {"a 'b'", "cannot find operator (C6124)"},
      {"a = 'b", "cannot find ending single quote (C6125)"},
      {"a not = 'b'", "unknown field operator 'not '\n"},
      {"a notlike 'b'", "unknown field operator 'notlike'\n"},
      // Repeated "not" would outgrow the operator text.
      {"a not not not not like 'b'", "operator text too long (at most 15 characters)."},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    char msg[256] = "";
    char *index = nullptr, *value = nullptr;
    int op = -1;
    EXPECT_EQ(ts2misc_parse_field_condition(msg, &index, &op, &value, text.data()), -1) << c.text;
    EXPECT_STREQ(msg, c.message) << c.text;
  }
}

TEST(QueryText, OperatorCodesCompareSymbolsExactlyAndWordsInAnyCase) {
  // Plain numbers instead of the QOP names, so renumbering the codes fails here. The select
  // condition model test also relies on them, indexing its operator texts by code.
  const std::pair<const char*, int> codes[] = {{"=", 1}, {"<", 2}, {">", 3}, {"<=", 4},
                                              {">=", 5}, {"LiKe", 6}, {"NOT like", 7}};
  for (const auto& [text, code] : codes) {
    char msg[256] = "";
    int op = -1;
    ASSERT_EQ(ts2misc_operator_code(msg, &op, text), 0) << text;
    EXPECT_EQ(op, code) << text;
  }
  char msg[256] = "";
  int op = -1;
  // The right characters in the wrong order do not match, since symbols are compared as a whole.
  EXPECT_EQ(ts2misc_operator_code(msg, &op, "=<"), -1);
  EXPECT_STREQ(msg, "unknown field operator '=<'\n");
}

}  // namespace
