// Field weight lists: the WEIGHT BY pairs of a clause text become one
// weight per field number, unknown names and bad clauses fail with their
// messages, and a select text that is a WEIGHT BY clause list sets the
// handle's field weights through the search's entry table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-fvl-weights.h"
#include "src-ts2/ts2-mem-heap.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

class Weights : public OpenTable {
 protected:
  Weights() : OpenTable({{"id", "INT32 PRIMARY"}, {"title", "STRING"}, {"body", "STRING"}}, "W") {}
  void SetUp() override {
    OpenTable::SetUp();
    if (HasFatalFailure()) return;
    h_ = find_table_handle(msg_, table_);
    ASSERT_NE(h_, nullptr) << msg_;
  }
  // The weights by field number, or the failure as a text.
  std::string parse(const char* text) {
    int32_t* w = nullptr;
    int32_t n = -1;
    msg_[0] = 0;
    int r = fvl_parse_weights(msg_, h_, text, &w, &n);
    if (r < 0) {
      EXPECT_EQ(w, nullptr);
      EXPECT_EQ(n, 0);
      return std::string("error: ") + msg_;
    }
    std::string out;
    for (int i = 0; i < n; i++) out += (i ? " " : "") + std::to_string(w[i]);
    bool none = w == nullptr;
    srch_heap_free(w);
    return none ? "none" : out;
  }
  C_TABLE_HANDLE* h_ = nullptr;
};

TEST_F(Weights, PairsBecomeOneWeightPerFieldNumber) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"WEIGHT BY title = 3, body = 1", "0 3 1"},
      {"ORDER BY id DESC WEIGHT BY body = 2, body = 5", "0 0 5"},
      {"weight by id=7", "7 0 0"},
      {"ORDER BY id", "none"},
      {"", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST_F(Weights, UnknownFieldsAndBadClausesFailWithTheirMessages) {
  EXPECT_EQ(parse("WEIGHT BY title = 3, nothing = 1"), "error: unknown field name 'nothing'.");
  std::string bad = parse("WEIGHT BY title 3");
  EXPECT_EQ(bad.rfind("error: syntax error at 'weight by' (C84185)", 0), 0u) << bad;
  EXPECT_NE(bad.find("(pars:"), std::string::npos) << bad;
}

TEST_F(Weights, AWeightClauseSelectTextSetsTheHandlesFieldWeights) {
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h_);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(ts2_table_add_select_query(msg_, table_, (char*)"WEIGHT BY body = 4", (char*)""), 0) << msg_;
  ASSERT_EQ(ts2ftbl_has_field_weights(c), 1);
  EXPECT_EQ(ts2ftbl_field_weight(c, 2), 4);
  EXPECT_EQ(ts2ftbl_field_weight(c, 1), 0);
  // It is no query of the list.
  EXPECT_EQ(c->queries.count, 0);
  EXPECT_EQ(ts2_table_add_select_query(msg_, table_, (char*)"WEIGHT BY nobody = 4", (char*)""), -1);
  EXPECT_NE(std::string(msg_).find("unknown field name 'nobody'."), std::string::npos) << msg_;
  // The recognizer tells conditions from clause lists.
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  EXPECT_EQ(ev->is_weight_clause_text("ORDER BY id WEIGHT BY title = 2"), 1);
  EXPECT_EQ(ev->is_weight_clause_text("title = 'x'"), 0);
}

}  // namespace
