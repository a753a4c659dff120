// Where a statement ends and where its clauses start, as one table of
// texts: quotes and parentheses hide ";" and keywords, a keyword counts
// only after a blank, and an unbalanced text has no position at all.
#include <gtest/gtest.h>

#include <string>

#include "src-ts2/ts2-gneva-text.h"

namespace {

struct SplitCase {
  const char* text;
  int end;     // offset of the statement end, -1 none
  int clause;  // offset of the clause start, -1 none
};

class StatementText : public ::testing::TestWithParam<SplitCase> {};

int offset(const char* text, const char* at) { return at == nullptr ? -1 : (int)(at - text); }

TEST_P(StatementText, EndAndClauseStart) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(offset(c.text, gneva_find_statement_end(c.text)), c.end) << c.text;
  EXPECT_EQ(offset(c.text, gneva_find_clause_start(c.text)), c.clause) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatementText,
    ::testing::Values(SplitCase{"a = 'x'", -1, -1}, SplitCase{"a = 'x' ORDER BY a", -1, 8},
                      SplitCase{"a = 'x' order\tby a", -1, 8}, SplitCase{"a = 'x' ORDERBY a", -1, 8},
                      SplitCase{"a = 'x' GROUP BY a", -1, 8}, SplitCase{"a = 'x' WEIGHT BY a 3", -1, 8},
                      SplitCase{"a = 'x' NO ORDER", -1, 8}, SplitCase{"a = 'x' DISTINCT BY a", -1, 8},
                      SplitCase{"a = 'x' ABSOLUTE", -1, 8},
                      // At the first character a keyword starts the clauses as anywhere else.
                      SplitCase{"ORDER BY a", -1, 0}, SplitCase{" ORDER BY a", -1, 1},
                      SplitCase{"ABSOLUTE", -1, 0}, SplitCase{"ORDERLY = 1", -1, -1},
                      // Without a blank before it, or without its second word, it is not one.
                      SplitCase{"a='x'ORDER BY a", -1, -1}, SplitCase{"a = 'x' ORDER a", -1, -1},
                      // Quotes and parentheses hide keywords and ";".
                      SplitCase{"a = ' ORDER BY b;'", -1, -1}, SplitCase{"(a = 'x' ORDER BY b; c)", -1, -1},
                      SplitCase{"a = 'it\\'s ORDER BY' ORDER BY a", -1, 21},
                      SplitCase{"(a = ')' ) ORDER BY a", -1, 11},
                      SplitCase{"a = 'x'; b = 'y' ORDER BY a", 7, 17},
                      // Unbalanced: no position, the whole text is the where part.
                      SplitCase{"(a = 'x' ORDER BY a", -1, -1}, SplitCase{"a = 'x ORDER BY a", -1, -1},
                      SplitCase{"a = 'x\\", -1, -1}, SplitCase{"", -1, -1}));

TEST(StatementText, DeepNestingIsScannedWithoutRecursion) {
  std::string text(100000, '(');
  text += "a = 'x'";
  text += std::string(100000, ')');
  text += " ORDER BY a; b";
  EXPECT_EQ(offset(text.c_str(), gneva_find_clause_start(text.c_str())), 200008);
  EXPECT_EQ(offset(text.c_str(), gneva_find_statement_end(text.c_str())), 200018);
}

TEST(StatementText, Blankness) {
  EXPECT_EQ(gneva_text_is_blank(nullptr), 1);
  EXPECT_EQ(gneva_text_is_blank(" \t\r\n"), 1);
  EXPECT_EQ(gneva_text_is_blank(" x "), 0);
}

}  // namespace
