// Preparation of condition trees: range merging (only bounds that point
// opposite ways merge), methods by index type, the fast-select marks, and
// the depth check of trees from any builder.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/qx-expr-parse.h"
#include "src-ts2/qx-expr-plan.h"
#include "src-ts2/qx-expr-print.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-pars-method.h"
#include "sys/sy-msg.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

// Leaves as index[op value] or index[op value,op2 value2]; a fast-select
// mark as a leading "*".
std::string shape(const T_COND_NODE* n) {
  // A missing child prints as "-", so a one-armed operator node shows up in the compared string
  // instead of crashing the helper.
  if (n == nullptr) return "-";
  std::string mark = n->fast_select ? "*" : "";
  if (n->type == QXN_COND) {
    std::string s = mark + n->index + "[" + n->op + " " + n->value;
    // op2 and value2 are read only when two_bounds is set; a merged range prints as d[>= 101,<=
    // 131].
    if (n->two_bounds) s += std::string(",") + n->op2 + " " + n->value2;
    return s + "]";
  }
  // Any type other than QXN_COND, QXN_AND and QXN_OR prints as ANDNOT, so an unexpected type would
  // show under that name.
  const char* name = n->type == QXN_AND ? "AND" : n->type == QXN_OR ? "OR" : "ANDNOT";
  return mark + name + "(" + shape(n->left) + "," + shape(n->right) + ")";
}

// Parser and planner write to the same msg buffer, so a test finds the text of whichever step
// failed in one place. One object serves many run calls.
struct Prepared {
  char msg[SY_MSG_SIZE] = "";
  C_QUERY_PARSER parser;
  C_QUERY_PLANNER planner;
  explicit Prepared(C_TABLE_HANDLE* h) {
    qxeva_parser_init(&parser, msg, h);
    qxeva_planner_init(&planner, msg, h);
  }
  ~Prepared() {
    qxeva_planner_free(&planner);
    qxeva_parser_free(&parser);
  }
  // Clears msg, parses, then prepares the parser's tree. The prefix tells which step failed:
  // "parse error: " for the parser, "error N: " with the planner's return code.
  std::string run(const char* text) {
    msg[0] = 0;
    if (parse_search_expr(&parser, text) != 0) return std::string("parse error: ") + msg;
    int r = qxeva_prepare(&planner, msg, parser.root);
    if (r != 0) return "error " + std::to_string(r) + ": " + msg;
    return shape(planner.root);
  }
};

TEST(Plan, RangesMergeOnlyWhenTheirBoundsFaceEachOther) {
  // With no table handle no leaf gets a fast-select mark, so the shapes show merging alone. ANDs
  // nest to the left: in x AND d >= 1 AND d <= 9 the last bound joins the d leaf one level down,
  // giving d[<= 9,>= 1] with the later bound first.
  Prepared p(nullptr);
  const struct {
    const char* text;
    const char* shape;
  } cases[] = {
      {"d >= 101 AND d <= 131", "d[>= 101,<= 131]"},
      {"d < 9 AND d > 1", "d[< 9,> 1]"},
      {"d >= 101 AND e <= 131", "AND(d[>= 101],e[<= 131])"},
      {"d >= 1 AND D <= 9", "AND(d[>= 1],D[<= 9])"},
      // Two bounds of one direction: both must hold, so both stay.
      {"d >= 1 AND d >= 5", "AND(d[>= 1],d[>= 5])"},
      {"d < 1 AND d <= 5", "AND(d[< 1],d[<= 5])"},
      {"x = 'a' AND d >= 1 AND d <= 9", "AND(x[= a],d[<= 9,>= 1])"},
      {"x = 'a' AND d > 1 AND d > 9", "AND(AND(x[= a],d[> 1]),d[> 9])"},
      {"d >= 1 AND d <= 9 AND d >= 3", "AND(d[>= 1,<= 9],d[>= 3])"},
      {"d >= 1 OR d <= 9", "OR(d[>= 1],d[<= 9])"},
      {"d >= 1 ANDNOT d <= 9", "ANDNOT(d[>= 1],d[<= 9])"},
      {"d = 1 AND d <= 9", "AND(d[= 1],d[<= 9])"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.run(c.text), c.shape) << c.text;
  // The planner still holds the last case's tree here; preparing a null tree succeeds and must
  // replace it with null.
  EXPECT_EQ(qxeva_prepare(&p.planner, p.msg, nullptr), 0);
  EXPECT_EQ(p.planner.root, nullptr);
}

// A tree handed over by another builder is checked as well.
TEST(Plan, ADeepTreeFromAnyBuilderIsRefused) {
  // A tree of depth d takes 2d - 1 nodes, so the deepest one built, QX_MAX_DEPTH + 1, needs 2 *
  // QX_MAX_DEPTH + 1. The vector is never resized, which keeps the node pointers valid.
  std::vector<T_COND_NODE> nodes(2 * QX_MAX_DEPTH + 3);
  char index[] = "a", op[] = "=", value[] = "1";
  // Builds a left-leaning chain: each level puts an OR above the tree so far, with a new leaf on
  // its right. Depth 3 gives OR(OR(a,a),a).
  auto build = [&](int depth) {
    for (auto& n : nodes) n = T_COND_NODE{};
    T_COND_NODE* top = &nodes[0];
    top->type = QXN_COND;
    top->index = index;
    top->op = op;
    top->value = value;
    int used = 1;
    for (int d = 1; d < depth; d++) {
      T_COND_NODE* leaf = &nodes[used++];
      *leaf = *top;
      // From the second pass on, the copied top is an OR, so type and children are reset;
      // otherwise the leaf would share the subtree below it.
      leaf->type = QXN_COND;
      leaf->left = leaf->right = nullptr;
      leaf->index = index;
      leaf->op = op;
      leaf->value = value;
      T_COND_NODE* inner = &nodes[used++];
      inner->type = QXN_OR;
      inner->left = top;
      inner->right = leaf;
      top = inner;
    }
    return top;
  };
  char msg[SY_MSG_SIZE] = "";
  C_QUERY_PLANNER planner;
  qxeva_planner_init(&planner, msg, nullptr);
  EXPECT_EQ(qxeva_prepare(&planner, msg, build(QX_MAX_DEPTH)), 0) << msg;
  // One level past the limit fails, and the root must be null although the call before succeeded.
  EXPECT_EQ(qxeva_prepare(&planner, msg, build(QX_MAX_DEPTH + 1)), -1);
  EXPECT_STREQ(msg, "too many search factors (C86823)");
  EXPECT_EQ(planner.root, nullptr);
  qxeva_planner_free(&planner);
}

class PlanOnTable : public OpenTable {
 protected:
  PlanOnTable()
      : OpenTable({{"id", "INT32 PRIMARY"}, {"title", "STRING VERBATIM"}, {"n", "INT32"}, {"body", "TEXT"}}, "PLAN") {}
  void SetUp() override {
    OpenTable::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it is checked before
    // table_ is used.
    if (HasFatalFailure()) return;
    for (const char* f : {"title", "n", "body"}) {
      char* members[] = {(char*)f};
      // The temporary name string lives until the call returns.
      ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)(std::string("ix_") + f).c_str(), members, 1), 0) << msg_;
    }
    h_ = find_table_handle(msg_, table_);
    ASSERT_NE(h_, nullptr) << msg_;
  }
  C_TABLE_HANDLE* h_ = nullptr;
};

TEST_F(PlanOnTable, MethodsFollowTheIndexAndSelectsAreMarked) {
  // An operator node is marked only where both its children are: title = 'x' OR body = 'y' stays
  // unmarked because body = is not.
  Prepared p(h_);
  const struct {
    const char* text;
    const char* shape;
  } cases[] = {
      {"title = 'x'", "*title[= x]"},
      {"ix_title = 'x'", "*ix_title[= x]"},
      {"body = 'x'", "body[= x]"},
      {"body like 'x*'", "*body[like x*]"},
      {"n >= 5 AND title like 'a*'", "*AND(*n[>= 5],*title[like a*])"},
      {"n >= 5 AND n < 9", "*n[>= 5,< 9]"},
      {"title not like 'a'", "title[like a]"},
      {"$ROWID = 5", "$ROWID[= 5]"},
      {"$ROWID > 5", "$ROWID[> 5]"},
      {"title = 'x' OR body = 'y'", "OR(*title[= x],body[= y])"},
      {"(title = 'x' OR n = 1) ANDNOT n = 2", "*ANDNOT(*OR(*title[= x],*n[= 1]),*n[= 2])"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.run(c.text), c.shape) << c.text;
  // ASSERT stops the test on a failed run, before planner.root is dereferenced.
  ASSERT_EQ(p.run("body = 'x'"), "body[= x]");
  EXPECT_EQ(p.planner.root->method, SM_EXACT);
  ASSERT_EQ(p.run("title = 'x'"), "*title[= x]");
  EXPECT_EQ(p.planner.root->method, SM_SELECT);
  EXPECT_EQ(p.run("zz = 'x'"), "parse error: cannot get index field type for 'zz' (C4791)");

  // A weighted field is ranked, so its conditions are not.
  const int32_t weights[] = {0, 3, 0, 0};
  // Weights follow the column order, so the 3 falls on title. Its leaf loses the mark, and with it
  // the AND, while n keeps its own.
  ASSERT_EQ(ts2ftbl_set_field_weights(ts2ftbl_context(h_), msg_, weights, 4), 0) << msg_;
  EXPECT_EQ(p.run("title = 'x' AND n = 1"), "AND(title[= x],*n[= 1])");
  ASSERT_EQ(ts2ftbl_set_field_weights(ts2ftbl_context(h_), msg_, nullptr, 0), 0) << msg_;
}

TEST_F(PlanOnTable, ListingsOfParsedAndPreparedTrees) {
  Prepared p(h_);
  ASSERT_EQ(parse_search_expr(&p.parser, "title = 'x' OR (n > 1 AND title not like 'y')"), 0) << p.msg;
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  // Printed before preparing, so the first half of the text shows the tree as parsed.
  qxeva_print_tree(out, p.parser.root);
  ASSERT_EQ(qxeva_prepare(&p.planner, p.msg, p.parser.root), 0) << p.msg;
  qxeva_print_prepared_tree(out, p.planner.root);
  // Closing the stream completes text and size; the buffer is then the test's to free.
  fclose(out);
  // The negated leaf still reads "title like y"; its closing (1) sets it apart from the others'
  // (0).
  EXPECT_STREQ(text,
               "+OR(1)\n-+(2)[title = x](0)\n-+AND(2)\n--+(3)[n > 1](0)\n--+(3)[title like y](1)\n"
               "+OR(1) \n-+(2) [title = 'x'] SB (0)\n-+AND(2) \n--+(3) [n > '1'] SB (0)\n--+(3) [title like 'y']  (1)\n");
  free(text);
}

// A tree parsed for another table names an index this one lacks.
TEST_F(PlanOnTable, AnUnknownIndexFailsWithTheLookupsCode) {
  char msg[SY_MSG_SIZE] = "";
  C_QUERY_PARSER parser;
  // Without a table the parser accepts zz; the planner, which has one, fails on it with 1 rather
  // than the depth check's -1.
  qxeva_parser_init(&parser, msg, nullptr);
  ASSERT_EQ(parse_search_expr(&parser, "zz = 'x' NATURAL"), 0) << msg;
  C_QUERY_PLANNER planner;
  qxeva_planner_init(&planner, msg, h_);
  EXPECT_EQ(qxeva_prepare(&planner, msg, parser.root), 1);
  EXPECT_STREQ(msg, "cannot get index field type for 'zz' (C4791)");
  qxeva_planner_free(&planner);
  qxeva_parser_free(&parser);
}

}  // namespace
