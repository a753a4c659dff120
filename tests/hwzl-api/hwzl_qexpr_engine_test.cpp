// The expressions the indexing engine sends, through the public header
// alone: keys with escaped backslashes, apostrophes and asterisks, key
// prefixes with BOOLEAN, time bounds, AND NOT with a parenthesised OR,
// record ids by their operator, an order clause, and the trash box.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

// Six records whose row ids are taken to be 0 to 5 in order of insertion; the expected lists of
// both tests are written in these ids, so a record added or moved in SetUp changes them.
class EngineExpressions : public OpenTable {
 protected:
  EngineExpressions()
      : OpenTable({{"KEY", "STRING VERBATIM PRIMARY"},
                   {"REC_TIME", "INT32"},
                   {"URL", "STRING VERBATIM"},
                   {"TIME", "INT32"},
                   {"TYPE", "STRING VERBATIM"}},
                  "HIST") {}
  void SetUp() override {
    OpenTable::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // calls below would go on with a table that may not be open.
    if (HasFatalFailure()) return;
    for (const char* f : {"KEY", "REC_TIME", "URL", "TIME", "TYPE"}) {
      char* members[] = {(char*)f};
      ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)(std::string("ix_") + f).c_str(), members, 1), 0) << msg_;
    }
    // The integer fields too are handed over as text. The write transaction begun by the base
    // SetUp is not ended here, so the tests search and delete within it.
    const struct {
      const char *key, *rec_time, *url, *time, *type;
    } rows[] = {
        {"C:\\docs\\O'Neil.txt", "100", "http://a/", "5", "2"},
        {"C:\\logs\\a.log\\1", "200", "http://a/", "7", "200"},
        {"C:\\logs\\a.log\\2", "300", "http://a/", "5", "3"},
        {"C:\\logs\\b.log\\1", "400", "http://b/", "7", "2"},
        {"p*q", "500", "http://b/", "5", "0"},
        {"pxq", "600", "http://b/", "5", "0"},
    };
    for (const auto& r : rows) {
      char* values[] = {(char*)r.key, (char*)r.rec_time, (char*)r.url, (char*)r.time, (char*)r.type};
      int lengths[5];
      for (int i = 0; i < 5; i++) lengths[i] = (int)strlen(values[i]);
      ASSERT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
  }
  // The ids a statement selects, in the order given back, or {-1}.
  std::vector<int> select(const char* where, const char* clauses = nullptr, bool sort = true) {
    int ids[16] = {}, returned = -1, total = -1;
    if (ts_table_select(msg_, table_, (char*)where, (char*)clauses, 0, 0, 0, ids, 16, &returned, &total, nullptr,
                        0) != 0)
      return {-1};
    std::vector<int> v(ids, ids + returned);
    // Sorted, the ids compare with a list whatever order the kernel answers in; a test of an order
    // clause must pass false.
    if (sort) std::sort(v.begin(), v.end());
    // A total above the returned count would mean that ids were left out of the answer.
    EXPECT_EQ(total, returned) << where;
    return v;
  }
};

TEST_F(EngineExpressions, EveryFormSelectsItsRecords) {
  // Backslashes are escaped twice, for C++ and for the expression: four in the source reach the
  // kernel as two and match one in the key. An escaped asterisk matches only itself (record 4), a
  // bare one also the x of pxq (4 and 5).
  const struct {
    const char* where;
    // For the parenthesised OR, the URL gives 0, 1 and 2, NOT TIME = 7 drops 1, and the TYPE
    // choice drops 2, whose type is 3.
    std::vector<int> ids;
  } cases[] = {
      {"KEY = 'C:\\\\docs\\\\O\\'Neil.txt'", {0}},
      {"KEY = 'C:\\\\logs\\\\a.log\\\\*' BOOLEAN", {1, 2}},
      {"KEY = 'C:\\\\logs\\\\*' BOOLEAN", {1, 2, 3}},
      {"KEY = 'p\\*q'", {4}},
      {"KEY = 'p*q'", {4, 5}},
      {"REC_TIME < 300", {0, 1}},
      {"REC_TIME < 300 AND TYPE = '200'", {1}},
      {"URL = 'http://a/' AND NOT TIME = 7 AND (TYPE = '2' OR TYPE = '200')", {0}},
      {"URL = 'http://a/' AND NOT TIME = 5", {1}},
      {"$ROWID > 3", {4, 5}},
      {"$ROWID >= 1 AND $ROWID < 3", {1, 2}},
      {"REC_TIME >= 200 AND REC_TIME <= 400", {1, 2, 3}},
      {"REC_TIME >= 200 AND REC_TIME >= 400", {3, 4, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(select(c.where), c.ids) << c.where << ": " << msg_;
  EXPECT_EQ(select("URL = 'http://a/'", "ORDER BY REC_TIME DESC", false), (std::vector<int>{2, 1, 0})) << msg_;
}

TEST_F(EngineExpressions, MistakesFailWithAMessageAndTheTrashBoxIsListed) {
  EXPECT_EQ(select("KEY = 'a' KEY = 'b'"), std::vector<int>{-1});
  EXPECT_NE(std::string(msg_).find("illegal syntax before 'KEY = 'b''"), std::string::npos) << msg_;
  EXPECT_EQ(select("(KEY = 'a'"), std::vector<int>{-1});
  EXPECT_NE(std::string(msg_).find("unbalanced parenthesis"), std::string::npos) << msg_;
  // Record 3 is the only b.log key: once deleted it is listed by TRASHBOX alone, and the row id
  // and prefix searches that gave it before pass over it.
  int id = 3, deleted = 0;
  ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, &id, 1, 1, &deleted), 0) << msg_;
  EXPECT_EQ(select("TRASHBOX"), std::vector<int>{3});
  EXPECT_EQ(select("$ROWID > 2"), (std::vector<int>{4, 5}));
  EXPECT_EQ(select("KEY = 'C:\\\\logs\\\\*' BOOLEAN"), (std::vector<int>{1, 2}));
}

}  // namespace
