// Chain conditions: the records of a target table whose fields equal,
// column by column, the bound fields of some source record, read from the
// target's indexes. Source rows with an empty value, a value that is no key
// of its field, or no live record behind them match nothing; refusals carry
// their messages; the rows are ordered with their lengths; a search that
// times out keeps the rows evaluated so far.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-mrec.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

// DST (rowid: A, B)        SRC (rowid: K1, K2)
//   0: x  1                  0: x  1     -> 0, 6
//   1: x  2                  1: y  2     -> 3
//   2: y  1                  2: x  1     -> 0, 6 again
//   3: y  2                  3: k* 1     -> 4 (the wildcard literally)
//   4: k* 1                  4: x  99    -> nothing: no B of 99
//   5: kz 1                  5: "" 1     -> nothing (not 7)
//   6: x  1                  6: y  1     -> nothing: in the trash box
//   7: "" 1                  7: q  1     -> nothing: no A of q
class ChainCondition : public OpenTable {
 protected:
  ChainCondition()
      : OpenTable({{"A", "STRING NULL"}, {"B", "INT32"}, {"BODY", "TEXT NULL"}, {"PLAIN", "STRING NULL"}}, "DST") {}
  void SetUp() override {
    OpenTable::SetUp();
    if (HasFatalFailure()) return;
    index(table_, "ix_a", "A");
    index(table_, "ix_b", "B");
    for (auto& r : std::vector<std::vector<std::string>>{
             {"x", "1"}, {"x", "2"}, {"y", "1"}, {"y", "2"}, {"k*", "1"}, {"kz", "1"}, {"x", "1"}, {"", "1"}})
      insert(table_, {r[0], r[1], "words", "p"});
    char* names[] = {(char*)"K1", (char*)"K2"};
    char* types[] = {(char*)"STRING NULL", (char*)"INT32"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"SRC", names, types, 2, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"SRC", &src_, &count), 0) << msg_;
    for (auto& r : std::vector<std::vector<std::string>>{
             {"x", "1"}, {"y", "2"}, {"x", "1"}, {"k*", "1"}, {"x", "99"}, {"", "1"}, {"y", "1"}, {"q", "1"}})
      insert(src_, r);
    int gone[] = {6};
    int deleted = 0;
    ASSERT_EQ(ts_table_delete_record_by_id(msg_, src_, gone, 1, 0, &deleted), 0) << msg_;
    ASSERT_EQ(deleted, 1);
    dst_h_ = find_table_handle(msg_, table_);
    src_h_ = find_table_handle(msg_, src_);
    ASSERT_NE(dst_h_, nullptr) << msg_;
    ASSERT_NE(src_h_, nullptr) << msg_;
    int bound = 0;
    ASSERT_EQ(ftbl_bind_field(src_h_, "K1 K2", &bound), 0) << msg_;
    ASSERT_EQ(bound, 2);
    chain_init(&chain_, msg_);
  }
  void TearDown() override {
    chain_reset(&chain_);
    ts_conf()->retrieval_time_out = 0;
    if (src_ >= 0) ts_table_close(msg_, src_);
    OpenTable::TearDown();
  }
  void index(int table, const char* name, const char* field) {
    char* members[] = {(char*)field};
    ASSERT_EQ(ts_table_create_index(msg_, table, (char*)name, members, 1), 0) << msg_;
  }
  void insert(int table, std::vector<std::string> texts) {
    std::vector<char*> values;
    std::vector<int> lengths;
    for (auto& t : texts) {
      values.push_back(t.data());
      lengths.push_back((int)t.size());
    }
    ASSERT_EQ(ts_table_insert_record(msg_, table, values.data(), lengths.data(), 0, 0), 0) << msg_;
  }
  // The target ids of the source records on the target fields; {-1} on
  // failure.
  std::vector<int32_t> chain(const std::vector<int32_t>& sources, std::vector<const char*> fields = {"A", "B"},
                             int32_t columns = 2) {
    msg_[0] = 0;
    if (chain_load_rows(&chain_, msg_, sources.data(), (int32_t)sources.size(), columns, src_h_) < 0) return {-1};
    int32_t* ids = nullptr;
    int32_t count = -1;
    if (chain_evaluate(&chain_, msg_, &ids, &count, fields.data(), (int32_t)fields.size(), dst_h_) < 0) {
      EXPECT_EQ(ids, nullptr);
      return {-1};
    }
    std::vector<int32_t> out(ids, ids + count);
    srch_heap_free(ids);
    return out;
  }

  int src_ = -1;
  C_TABLE_HANDLE* dst_h_ = nullptr;
  C_TABLE_HANDLE* src_h_ = nullptr;
  C_CHAIN_CONDITION chain_;
};

TEST_F(ChainCondition, FindsTheTargetRecordsEqualToSomeSourceRow) {
  const struct {
    std::vector<int32_t> sources;
    std::vector<int32_t> want;
  } cases[] = {
      {{0}, {0, 6}},
      {{1}, {3}},
      // Equal source rows give their target records once.
      {{0, 2}, {0, 6}},
      {{2, 0, 2}, {0, 6}},
      {{3}, {4}},
      // The first column matches x, but no record has B = 99: the row
      // matches nothing, not the records of x.
      {{4}, {}},
      {{4, 1}, {3}},
      {{5}, {}},
      {{6}, {}},
      {{7}, {}},
      // An id without any record behind it.
      {{1000}, {}},
      {{}, {}},
      {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 3, 4, 6}},
      {{7, 6, 5, 4, 3, 2, 1, 0}, {0, 3, 4, 6}},
  };
  for (const auto& c : cases) {
    std::string name;
    for (int32_t id : c.sources) name += std::to_string(id) + " ";
    EXPECT_EQ(chain(c.sources), c.want) << "sources " << name << msg_;
  }
  // The condition can be loaded again and again; a reset one too.
  chain_reset(&chain_);
  EXPECT_EQ(chain({1, 3}), (std::vector<int32_t>{3, 4})) << msg_;
  // Field names in any case.
  EXPECT_EQ(chain({0}, {"a", "b"}), (std::vector<int32_t>{0, 6})) << msg_;
}

TEST_F(ChainCondition, RefusalsCarryTheirMessages) {
  const struct {
    std::vector<const char*> fields;
    int32_t columns;
    const char* want;
  } cases[] = {
      {{"A", "BODY"}, 2, "cannot apply chain operation to text field 'BODY' (C234435)"},
      {{"A", "NOPE"}, 2, "unknown field name 'NOPE'."},
      {{"A", "PLAIN"}, 2, "no index defined for field PLAIN."},
      {{"A"}, 2, "column count mismatch 2:1"},
      // Three columns loaded from two bound fields, two given.
      {{"A", "B"}, 3, "column count mismatch 3:2"},
      {{"A", "B"}, 1, "chain source binds 2 fields, more than the 1 columns"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chain({0, 1}, c.fields, c.columns), std::vector<int32_t>{-1}) << c.want;
    EXPECT_STREQ(msg_, c.want);
  }
  // Refusals do not depend on the rows: none loaded, the same answer.
  EXPECT_EQ(chain({}, {"A", "BODY"}), std::vector<int32_t>{-1});
  EXPECT_STREQ(msg_, "cannot apply chain operation to text field 'BODY' (C234435)");
  std::string long_name(300, 'F');
  EXPECT_EQ(chain({0}, {"A", long_name.c_str()}), std::vector<int32_t>{-1});
  EXPECT_LE(strlen(msg_), strlen("unknown field name ''.") + 63) << msg_;
  // A two-column load with only the third column missing matches nothing.
  EXPECT_EQ(chain({0}, {"A", "B", "A"}, 3), std::vector<int32_t>{}) << msg_;
}

// Rows made by hand: two value pointers followed by two lengths.
struct Row {
  const char* v[2];
  int32_t len[2];
};
static_assert(sizeof(Row) == 2 * sizeof(char*) + 2 * sizeof(int32_t), "a row is values then lengths");

TEST_F(ChainCondition, OneRowMatchesOnlyWhatEveryColumnHolds) {
  int32_t fields[] = {0, 1};
  std::string too_long(5000, 'x');
  const struct {
    Row row;
    std::vector<int32_t> want;  // {-1}: a failure
  } cases[] = {
      {{{"x", "1"}, {1, 1}}, {0, 6}},
      {{{"y", "2"}, {1, 1}}, {3}},
      {{{"x", "99"}, {1, 2}}, {}},
      {{{"q", "1"}, {1, 1}}, {}},
      {{{"x", nullptr}, {1, 0}}, {}},
      {{{"", "1"}, {0, 1}}, {}},
      // A value holding a NUL byte is no key.
      {{{"x\0y", "1"}, {3, 1}}, {}},
      // Only the first length bytes count.
      {{{"xyz", "1"}, {1, 1}}, {0, 6}},
      {{{too_long.c_str(), "1"}, {(int32_t)too_long.size(), 1}}, {-1}},
  };
  for (const auto& c : cases) {
    Row row = c.row;
    C_BIT_ARRAY set;
    barr_zero(&set);
    msg_[0] = 0;
    int r = chain_row_set(msg_, &set, fields, row.v, 2, dst_h_);
    std::vector<int32_t> got;
    if (r < 0) {
      got = {-1};
    } else {
      got.resize((size_t)barr_count(&set));
      int32_t listed = 0;
      if (!got.empty()) barr_list_all(&set, got.data(), &listed);
    }
    barr_destroy(&set);
    EXPECT_EQ(got, c.want) << (c.row.v[0] ? std::string(c.row.v[0], 0, 8) : "null") << ": " << msg_;
  }
  EXPECT_STREQ(msg_, "value too long (5000 bytes, at most 3968).");
}

TEST_F(ChainCondition, RowsAreOrderedWithTheirLengths) {
  // Column 1 has two distinct texts, column 0 four: rows are ordered by
  // column 1 first, then by column 0.
  Row rows[] = {{{"d", "q"}, {1, 1}}, {{"bb", "p"}, {2, 1}}, {{"a", "q"}, {1, 1}}, {{"ccc", "p"}, {3, 1}}};
  const char** list[] = {rows[0].v, rows[1].v, rows[2].v, rows[3].v};
  EXPECT_EQ(chain_distinct_count(0, 4, list), 4);
  EXPECT_EQ(chain_distinct_count(1, 4, list), 2);
  EXPECT_EQ(chain_distinct_count(1, 1, list), 1);
  EXPECT_EQ(chain_distinct_count(1, 0, list), 0);
  int32_t order[2] = {-1, -1};
  ASSERT_EQ(chain_order_rows(msg_, order, list, 4, 2), 0) << msg_;
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 0);
  const char* want[][2] = {{"bb", "p"}, {"ccc", "p"}, {"a", "q"}, {"d", "q"}};
  for (int i = 0; i < 4; i++) {
    EXPECT_STREQ(list[i][0], want[i][0]) << i;
    EXPECT_STREQ(list[i][1], want[i][1]) << i;
    EXPECT_EQ(chain_row_lengths(list[i], 2)[0], (int32_t)strlen(want[i][0])) << i;
  }
  // A null value counts as the empty text.
  Row blank[] = {{{nullptr, "p"}, {0, 1}}, {{"", "p"}, {0, 1}}, {{"a", "p"}, {1, 1}}};
  const char** blank_list[] = {blank[0].v, blank[1].v, blank[2].v};
  EXPECT_EQ(chain_distinct_count(0, 3, blank_list), 2);

  // The pool's copies are NUL-terminated; empty texts are not copied.
  char* copy = chain_copy_text(&chain_, "abcdef", 3);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abc");
  EXPECT_EQ(chain_copy_text(&chain_, "abc", 0), nullptr);
  chain_clear_pool(&chain_);
  EXPECT_EQ(chain_.row_count, 0);
}

TEST_F(ChainCondition, ATimedOutSearchKeepsTheRowsEvaluatedSoFar) {
  // Rows x 1 and y 2 in that order: x 1 is evaluated, then the limit has
  // passed long ago.
  C_SEARCH_CONTEXT* ctx = ts2ftbl_context(dst_h_);
  ASSERT_NE(ctx, nullptr);
  ts_conf()->retrieval_time_out = 1;
  ctx->start_time = 1;
  EXPECT_EQ(chain({1, 0}), (std::vector<int32_t>{0, 6})) << msg_;
  EXPECT_EQ(ts2ftbl_search_partial(ctx), 1);
  // Within the limit every row counts.
  ts2ftbl_start_search(ctx);
  ts_conf()->retrieval_time_out = 100000;
  EXPECT_EQ(chain({1, 0}), (std::vector<int32_t>{0, 3, 6})) << msg_;
  EXPECT_EQ(ts2ftbl_search_partial(ctx), 0);
}

}  // namespace
