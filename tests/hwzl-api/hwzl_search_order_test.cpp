// Searches with clauses through the exports alone: a clause-only select
// query gives the run its ORDER BY, GROUP BY, DISTINCT BY and ABSOLUTE, and
// the page comes back ordered, grouped with its group sizes, or with one
// record per value; unknown fields and deeply nested clause texts fail with
// a message.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

class OrderedSearches : public OpenTable {
 protected:
  OrderedSearches()
      : OpenTable({{"id", "STRING PRIMARY"}, {"title", "STRING VERBATIM"}, {"n", "INT16"}, {"body", "TEXT"}},
                  "BOOKS") {}
  void SetUp() override {
    OpenTable::SetUp();
    if (HasFatalFailure()) return;
    char* members[] = {(char*)"title"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_title", members, 1), 0) << msg_;
    const char* titles[] = {"apple", "banana", "apple", "cherry", "it's", "apple"};
    const char* numbers[] = {"7", "300", "7", "12", "0", "65535"};
    for (int i = 0; i < 6; i++) {
      std::string id = std::to_string(i + 1), title = titles[i], n = numbers[i], body = "b";
      char* values[] = {id.data(), title.data(), n.data(), body.data()};
      int lengths[] = {(int)id.size(), (int)title.size(), (int)n.size(), (int)body.size()};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
      ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"title", title.data(), i, nullptr, 0), 0)
          << msg_;
    }
    // Ranks as computed (here the group sizes), not display ranks.
    ASSERT_EQ(ts2_table_set_search_condition(msg_, table_, -1, 6), 0) << msg_;
  }
  struct Result {
    int rc;
    std::vector<int> ids, ranks;
    int total;
  };
  Result search(const char* clauses, int start = 0, int count = 8) {
    EXPECT_EQ(ts2_table_add_select_query(msg_, table_, (char*)"title like '*'", nullptr), 0) << msg_;
    EXPECT_EQ(ts2_table_add_select_query(msg_, table_, (char*)clauses, nullptr), 0) << msg_;
    int ids[8], ranks[8], returned = -1, total = -1, length = -1;
    Result r;
    r.rc = ts2_table_search(msg_, table_, ids, ranks, start, count, &returned, &total, nullptr, &length, 0);
    r.total = total;
    if (returned > 0) {
      r.ids.assign(ids, ids + returned);
      r.ranks.assign(ranks, ranks + returned);
    }
    return r;
  }
};

TEST_F(OrderedSearches, ClausesOrderGroupAndDistinctTheRun) {
  struct Case {
    const char* clauses;
    std::vector<int> ids;
    int total;
  };
  const Case cases[] = {
      {"ORDER BY id DESC", {5, 4, 3, 2, 1, 0}, 6},
      {"ORDER BY title, id DESC", {5, 2, 0, 1, 3, 4}, 6},
      {"order by n desc, $ROWID", {5, 1, 3, 0, 2, 4}, 6},
      {"ABSOLUTE ORDER BY $ROWID DESC", {5, 4, 3, 2, 1, 0}, 6},
      // Groups by size, ascending; equal sizes in key order.
      {"GROUP BY title", {1, 3, 4, 0}, 4},
      {"GROUP BY title DESC", {0, 1, 3, 4}, 4},
      // Groups, then the groups ordered by a key of their own.
      {"GROUP BY title DESC ORDER BY id DESC", {4, 3, 1, 0}, 4},
      {"DISTINCT BY title ORDER BY $ROWID", {0, 1, 3, 4}, 4},
      {"DISTINCT BY n ORDER BY n", {4, 0, 3, 1, 5}, 5},
  };
  for (const Case& c : cases) {
    Result r = search(c.clauses);
    ASSERT_EQ(r.rc, 0) << c.clauses << ": " << msg_;
    EXPECT_EQ(r.ids, c.ids) << c.clauses;
    EXPECT_EQ(r.total, c.total) << c.clauses;
  }
  // The group sizes come back as the ranks.
  Result g = search("GROUP BY title DESC");
  ASSERT_EQ(g.rc, 0) << msg_;
  EXPECT_EQ(g.ranks, (std::vector<int>{3, 1, 1, 1}));
  // A page from the middle of an ordered run.
  Result p = search("ORDER BY id DESC", 2, 3);
  ASSERT_EQ(p.rc, 0) << msg_;
  EXPECT_EQ(p.ids, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(p.total, 6);
}

// The category function's records as the exports document them: the
// request names the level and the category text, the result lists keys.
struct CategoryRequest {
  int32_t level;
  const char* text;
  char* keys;
  int32_t key_size;
};
struct CategoryResult {
  int32_t count;
  char** keys;
};

int fruit_categories(char* msg, void* result, void* request) {
  static char apple[] = "apple", cherry[] = "cherry";
  static char* level1[] = {apple};
  static char* level2[] = {cherry};
  CategoryRequest* q = (CategoryRequest*)request;
  CategoryResult* r = (CategoryResult*)result;
  if (std::string(q->text) != "fruit") {
    snprintf(msg, 64, "no category %s", q->text);
    return -1;
  }
  r->count = 1;
  r->keys = q->level == 1 ? level1 : level2;
  return 0;
}

// $CATEGORYFIELD: the keys of each level come from the registered daemon
// function, and records holding a key of a higher level come first.
TEST_F(OrderedSearches, CategoryLevelsFromTheDaemonFunctionOrderTheRun) {
  Result r = search("ORDER BY $CATEGORYFIELD(title(1) title(2), fruit)");
  EXPECT_EQ(r.rc, -1);
  EXPECT_NE(std::string(msg_).find("(C841524)"), std::string::npos) << msg_;
  ASSERT_EQ(ts2_register_daemon_module_func(msg_, (char*)"MOD_CTR::GetCategoryHypernym", nullptr, fruit_categories),
            0)
      << msg_;
  r = search("ORDER BY $CATEGORYFIELD(title(1) title(2), fruit)");
  ASSERT_EQ(r.rc, 0) << msg_;
  EXPECT_EQ(r.ids, (std::vector<int>{0, 2, 5, 3, 1, 4}));
  r = search("ORDER BY $CATEGORYFIELD(title(1) title(2), fruit) DESC");
  ASSERT_EQ(r.rc, 0) << msg_;
  EXPECT_EQ(r.ids, (std::vector<int>{1, 4, 3, 0, 2, 5}));
  // The function's own failure ends the search with its message.
  r = search("ORDER BY $CATEGORYFIELD(title(1), vegetable)");
  EXPECT_EQ(r.rc, -1);
  EXPECT_NE(std::string(msg_).find("no category vegetable"), std::string::npos) << msg_;
  ts2_register_daemon_module_func(msg_, (char*)"MOD_CTR::GetCategoryHypernym", nullptr, nullptr);
}

TEST_F(OrderedSearches, UnknownFieldsAndNestedClauseTextsFailWithAMessage) {
  Result r = search("ORDER BY nosuch");
  EXPECT_EQ(r.rc, -1);
  EXPECT_NE(std::string(msg_).find("unknown field name 'nosuch'"), std::string::npos) << msg_;
  r = search("ORDER BY $RANKVALUE");
  EXPECT_EQ(r.rc, -1);
  EXPECT_NE(std::string(msg_).find("(C481758)"), std::string::npos) << msg_;
  // A clause list that does not parse fails the run with its own syntax
  // error; ten thousand nested parentheses are refused as too long, and a
  // thousand within the room of a clause text as a syntax error. The
  // search layer still answers afterwards.
  r = search("ORDER BY title,");
  EXPECT_EQ(r.rc, -1);
  EXPECT_NE(std::string(msg_).find("syntax error at 'order by' (C84162)"), std::string::npos) << msg_;
  std::string deep = "ORDER BY $MATCHFIELD" + std::string(10000, '(') + "title" + std::string(10000, ')');
  EXPECT_EQ(ts2_table_add_select_query(msg_, table_, (char*)deep.c_str(), nullptr), -1);
  EXPECT_NE(std::string(msg_).find("clause text too long"), std::string::npos) << msg_;
  std::string inside = "ORDER BY $MATCHFIELD" + std::string(1000, '(') + "title" + std::string(1000, ')');
  r = search(inside.c_str());
  EXPECT_EQ(r.rc, -1);
  EXPECT_NE(std::string(msg_).find("syntax error at 'order by' (C84167)"), std::string::npos) << msg_;
  r = search("ORDER BY id");
  ASSERT_EQ(r.rc, 0) << msg_;
  EXPECT_EQ(r.ids, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
