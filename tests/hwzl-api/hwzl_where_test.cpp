// Statements with bracketed where parts through ts_table_select and
// ts_table_retrieve: conditions joined by AND, OR, ANDNOT and parentheses,
// the failures of where parts that would lose a condition, and clauses at
// the very start of a statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_books_table.h"

namespace {

class Where : public BooksTable {
 protected:
  void SetUp() override {
    BooksTable::SetUp();
    if (HasFatalFailure()) return;
    char* members[] = {(char*)"title", (char*)"body"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_title", members, 1), 0) << msg_;
    store_books();
  }
  // The sorted ids of a statement, or the failure text after "error: ".
  std::string select(const char* statement, bool retrieve = false) {
    int ids[8] = {}, ranks[8] = {}, returned = -1, total = -1;
    char keywords[16] = "x";
    int r = retrieve ? ts_table_retrieve(msg_, table_, (char*)statement, nullptr, 0, 0, 0, ids, ranks, 8, &returned,
                                         &total, keywords, 16)
                     : ts_table_select(msg_, table_, (char*)statement, nullptr, 0, 0, 0, ids, 8, &returned, &total,
                                       keywords, 16);
    if (r < 0) return std::string("error: ") + msg_;
    EXPECT_EQ(returned, total) << statement;
    std::vector<int> v(ids, ids + (returned > 0 ? returned : 0));
    std::sort(v.begin(), v.end());
    std::string out;
    for (int id : v) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
  }
};

TEST_F(Where, BracketedConditionsCombineByTheirOperators) {
  struct {
    const char* statement;
    const char* ids;
  } cases[] = {
      {"[title = 'apple']", "0 2"},
      {"[title = 'apple'] OR [title = 'cherry']", "0 2 3"},
      {"[title like '*a*'] AND [title = 'banana']", "1"},
      {"[title like '*a*'] ANDNOT [title = 'apple']", "1"},
      // ANDNOT binds before OR, parentheses before both.
      {"[title = 'apple'] OR [title = 'cherry'] ANDNOT [title = 'cherry']", "0 2"},
      {"([title = 'apple'] OR [title = 'cherry']) ANDNOT [title = 'apple']", "3"},
      {"(([title = 'banana']) OR [title like 'it\\'s'])", "1 4"},
      // A bracket holds a whole condition list of its own.
      {"[title = 'apple' OR title = 'banana'] AND [title like 'b*']", "1"},
      // Without brackets the where part is one condition list, as before.
      {"title = 'apple' OR title = 'cherry'", "0 2 3"},
      {"[title = 'apple'] ; [title = 'banana']", "0 2"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(select(c.statement), c.ids) << c.statement;
    EXPECT_EQ(select(c.statement, true), c.ids) << c.statement;
  }
}

TEST_F(Where, AWherePartThatWouldLoseAConditionFails) {
  struct {
    const char* statement;
    const char* error;
  } cases[] = {
      {"[title = 'apple'] [title = 'banana']",
       "BOOKS invalid search expression: operator missing before 'title = 'banana'' (C841562)"},
      {"[title = 'apple'] OR", "BOOKS invalid search expression: OR lacks an operand (C841561)"},
      {"([title = 'apple'] OR [title = 'banana']", "BOOKS invalid search expression (C84156)"},
      {"[title = 'apple'", "BOOKS invalid search expression (C84156)"},
  };
  for (auto& c : cases) EXPECT_EQ(select(c.statement), std::string("error: ") + c.error) << c.statement;
  // AND NOT is no where operator: NOT [...] is a condition of its own, which
  // the condition evaluator refuses with its own message.
  EXPECT_EQ(select("[title = 'apple'] AND NOT [title = 'banana']").rfind("error: BOOKS ", 0), 0u);
}

// The ids of a statement in result order.
std::vector<int> in_order(char* msg, int table, const char* statement) {
  int ids[8] = {}, returned = -1, total = -1;
  EXPECT_EQ(ts_table_select(msg, table, (char*)statement, nullptr, 0, 0, 0, ids, 8, &returned, &total, nullptr, 0), 0)
      << statement << ": " << msg;
  return std::vector<int>(ids, ids + (returned > 0 ? returned : 0));
}

TEST_F(Where, ClausesAtTheFirstCharacterAreSplitOffLikeAnyOther) {
  // The clauses order every live record (the where part is blank), as with
  // a blank in front: it's (4), cherry (3), banana (1), the two apples.
  for (const char* statement : {"ORDER BY title DESC", " ORDER BY title DESC", "order by title desc"}) {
    std::vector<int> got = in_order(msg_, table_, statement);
    ASSERT_EQ(got.size(), 5u) << statement;
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 3), (std::vector<int>{4, 3, 1})) << statement;
  }
  EXPECT_EQ(select("ABSOLUTE"), "0 1 2 3 4");
  // An unknown field in those clauses is the clause parser's to refuse.
  EXPECT_EQ(select("ORDER BY nosuch"), "error: BOOKS unknown field name 'nosuch'(C9850)");
  EXPECT_EQ(select(" ORDER BY nosuch"), "error: BOOKS unknown field name 'nosuch'(C9850)");
}

TEST_F(Where, ClausesAfterAWherePartApplyToItsRecords) {
  EXPECT_EQ(in_order(msg_, table_, "[title like '*a*'] ORDER BY title DESC")[0], 1);
  EXPECT_EQ(in_order(msg_, table_, "title like '*a*' ORDER BY title DESC")[0], 1);
  EXPECT_EQ(select("[title = 'apple'] ORDER BY nosuch"), "error: BOOKS unknown field name 'nosuch'(C9850)");
  // A clause text given by the caller takes the place of the statement's.
  int ids[8] = {}, returned = -1, total = -1;
  ASSERT_EQ(ts_table_select(msg_, table_, (char*)"[title like '*a*'] ORDER BY nosuch", (char*)"ORDER BY title DESC", 0,
                            0, 0, ids, 8, &returned, &total, nullptr, 0),
            0)
      << msg_;
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(total, 3);
}

}  // namespace
