// Fast select: over a small table of INT32 and STRING key fields, random
// condition trees give the same ids through the bit sets as through the
// plain evaluation of the same tree (marks cleared), with and without
// candidates, records in the trash box included; and the walk refuses what
// it cannot evaluate with a message instead of a partial result.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-tins.h"
#include "src-ts2/qx-expr-parse.h"
#include "src-ts2/qx-expr-plan.h"
#include "src-ts2/qx-teva-eval.h"
#include "src-ts2/ts2-fstsel.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

class FastSelect : public OpenTable {
 protected:
  FastSelect()
      : OpenTable({{"id", "INT32 PRIMARY"}, {"a", "INT32"}, {"b", "INT32"}, {"s", "STRING VERBATIM"},
                   {"t", "STRING VERBATIM"}},
                  "FSEL") {}
  // Sixty records with values drawn from small ranges, so that conditions
  // overlap; a few of them then go to the trash box.
  void SetUp() override {
    OpenTable::SetUp();
    if (HasFatalFailure()) return;
    for (const char* f : {"a", "b", "s", "t"}) {
      char* members[] = {(char*)f};
      ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)(std::string("ix_") + f).c_str(), members, 1), 0) << msg_;
    }
    // An index of two fields: a leaf on it selects the records of either.
    char* pair[] = {(char*)"a", (char*)"b"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_ab", pair, 2), 0) << msg_;
    std::mt19937 rng(7);
    for (int i = 0; i < kRecords; i++) {
      std::string id = std::to_string(i + 1), a = std::to_string(rng() % 20), b = std::to_string(rng() % 7 * 100),
                  s = "s" + std::to_string(rng() % 12), t = std::string(1, (char)('p' + rng() % 5)) + "x";
      char* values[] = {id.data(), a.data(), b.data(), s.data(), t.data()};
      int lengths[] = {(int)id.size(), (int)a.size(), (int)b.size(), (int)s.size(), (int)t.size()};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
    h_ = find_table_handle(msg_, table_);
    ASSERT_NE(h_, nullptr) << msg_;
    ASSERT_EQ(tins_index_incrementally(h_->owner_session, h_->table), 0) << msg_;
    int gone[] = {3, 17, 40};
    int deleted = 0;
    ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, gone, 3, 0, &deleted), 0) << msg_;
    qxeva_parser_init(&parser_, msg_, h_);
    qxeva_planner_init(&planner_, msg_, h_);
    tbeva_init(&eva_, msg_, h_);
    ASSERT_EQ(tbeva_prepare(&eva_), 0);
  }
  void TearDown() override {
    tbeva_free(&eva_);
    qxeva_planner_free(&planner_);
    qxeva_parser_free(&parser_);
    OpenTable::TearDown();
  }

  std::string leaf(std::mt19937& rng) {
    static const char* ops[] = {"=", "<", ">", "<=", ">="};
    switch (rng() % 8) {
      case 0:
      case 1:
        return std::string("a ") + ops[rng() % 5] + " " + std::to_string(rng() % 22);
      case 2:
        return std::string("b ") + ops[rng() % 5] + " " + std::to_string(rng() % 8 * 100);
      case 3:
        return std::string("s ") + ops[rng() % 5] + " 's" + std::to_string(rng() % 13) + "'";
      case 4:
        return "s like 's1*'";
      case 5:
        return rng() % 2 ? std::string("t = '") + (char)('p' + rng() % 6) + "x'" : "t like '*x'";
      case 6:
        // Opposite bounds that preparation merges into one leaf.
        return "a >= " + std::to_string(rng() % 10) + " AND a < " + std::to_string(5 + rng() % 15);
      default:
        // Never marked: its parents are evaluated plainly, its siblings may not be.
        return "$ROWID > " + std::to_string(rng() % kRecords);
    }
  }
  std::string tree(std::mt19937& rng, int depth) {
    if (depth == 0 || rng() % 4 == 0) return leaf(rng);
    static const char* cons[] = {" AND ", " OR ", " ANDNOT "};
    return "(" + tree(rng, depth - 1) + cons[rng() % 3] + tree(rng, depth - 1) + ")";
  }

  // A tree with leaves on the two-field index ix_ab, as the fast select
  // reads it (first) and as the plain evaluation of the same records, with
  // each such leaf written as the OR of its two fields (second).
  // Lone leaves on ix_ab are lower bounds or equalities only: two opposite
  // bounds joined by AND become one leaf, the range of each field, which
  // the plain text would have to be written for.
  std::pair<std::string, std::string> pair_leaf(std::mt19937& rng) {
    static const char* ops[] = {"=", ">", ">="};
    static const int values[] = {0, 5, 10, 15, 19, 50, 100, 300, 600};
    auto value = [&] { return std::to_string(values[rng() % 9]); };
    auto both = [](const std::string& a, const std::string& b) { return "(" + a + " OR " + b + ")"; };
    switch (rng() % 4) {
      case 0: {
        std::string op = ops[rng() % 3], v = value();
        return {"ix_ab " + op + " " + v, both("a " + op + " " + v, "b " + op + " " + v)};
      }
      case 1: {
        // Opposite bounds merged into one leaf: each field's range.
        std::string low = value(), high = value();
        return {"(ix_ab >= " + low + " AND ix_ab < " + high + ")",
                both("(a >= " + low + " AND a < " + high + ")", "(b >= " + low + " AND b < " + high + ")")};
      }
      case 2: {
        std::string l = leaf(rng);
        return {l, l};
      }
      default: {
        std::string v = value();
        return {"a = " + v, "a = " + v};
      }
    }
  }
  std::pair<std::string, std::string> pair_tree(std::mt19937& rng, int depth) {
    if (depth == 0 || rng() % 4 == 0) return pair_leaf(rng);
    static const char* cons[] = {" AND ", " OR ", " ANDNOT "};
    auto l = pair_tree(rng, depth - 1), r = pair_tree(rng, depth - 1);
    std::string c = cons[rng() % 3];
    return {"(" + l.first + c + r.first + ")", "(" + l.second + c + r.second + ")"};
  }

  static void clear_marks(T_COND_NODE* n) {
    if (n == nullptr) return;
    n->fast_select = 0;
    clear_marks(n->left);
    clear_marks(n->right);
  }
  static int marks(const T_COND_NODE* n) {
    return n == nullptr ? 0 : (n->fast_select ? 1 : 0) + marks(n->left) + marks(n->right);
  }

  // Parses, prepares and evaluates; plain clears the fast-select marks
  // first. *marked counts the marked nodes, root_marked_ tells whether the
  // root was one.
  std::vector<int32_t> run(const std::string& text, bool plain, const std::vector<int32_t>* cand, int* marked) {
    msg_[0] = 0;
    std::vector<int32_t> out;
    int r = parse_search_expr(&parser_, text.c_str());
    if (r == 0) r = qxeva_prepare(&planner_, msg_, parser_.root);
    if (r != 0) {
      ADD_FAILURE() << text << ": " << msg_;
      return out;
    }
    *marked = marks(planner_.root);
    root_marked_ = planner_.root->fast_select != 0;
    if (plain) clear_marks(planner_.root);
    r = tbeva_evaluate(&eva_, cand ? cand->data() : nullptr, cand ? (int)cand->size() : -1, planner_.root, 0,
                       nullptr, nullptr, nullptr, 0, 0, 0);
    if (r != 0) {
      ADD_FAILURE() << text << (plain ? " (plain): " : " (fast): ") << msg_;
      return out;
    }
    int32_t *ids = nullptr, count = 0;
    tbeva_take_result(&eva_, &ids, nullptr, nullptr, nullptr, &count);
    out.assign(ids, ids + count);
    srch_heap_free(ids);
    return out;
  }

  static const int kRecords = 60;
  bool root_marked_ = false;
  C_TABLE_HANDLE* h_ = nullptr;
  C_QUERY_PARSER parser_;
  C_QUERY_PLANNER planner_;
  C_TABLE_EVA eva_;
};

TEST_F(FastSelect, GivesThePlainEvaluationsIdsOnRandomTrees) {
  std::mt19937 rng(2024);
  int fully = 0, partly = 0, nonempty = 0;
  for (int i = 0; i < 1000; i++) {
    std::string text = tree(rng, 1 + (int)(rng() % 6));
    std::vector<int32_t> cand;
    bool with = rng() % 4 == 0;
    if (with)
      for (int32_t id = 0; id < kRecords + 5; id++)
        if (rng() % 2) cand.push_back(id);
    int marked = 0, unused = 0;
    std::vector<int32_t> fast = run(text, false, with ? &cand : nullptr, &marked);
    bool whole = root_marked_;
    std::vector<int32_t> plain = run(text, true, with ? &cand : nullptr, &unused);
    ASSERT_EQ(fast, plain) << text << (with ? " within candidates" : "");
    if (whole) fully++;
    else if (marked > 0) partly++;
    if (!fast.empty()) nonempty++;
  }
  // The trees exercise both the whole-tree and the partial hand-over, and
  // do not all come out empty.
  EXPECT_GT(fully, 200);
  EXPECT_GT(partly, 100);
  EXPECT_GT(nonempty, 300);
}

TEST_F(FastSelect, ALeafOnAnIndexOfTwoFieldsSelectsTheRecordsOfEither) {
  // The plain evaluation and the fast select both answer the index as the
  // OR of its fields (the plain one refused it), negated too: the records
  // that no field selects.
  int marked = 0;
  std::vector<int32_t> zero = run("ix_ab = 0", false, nullptr, &marked);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(zero, run("(a = 0 OR b = 0)", true, nullptr, &marked));
  EXPECT_EQ(zero, run("ix_ab = 0", true, nullptr, &marked));
  EXPECT_FALSE(zero.empty());
  EXPECT_EQ(run("ix_ab >= 5 AND ix_ab < 300", true, nullptr, &marked),
            run("((a >= 5 AND a < 300) OR (b >= 5 AND b < 300))", true, nullptr, &marked));
  EXPECT_EQ(run("s like 's1*' ANDNOT ix_ab = 0", true, nullptr, &marked),
            run("s like 's1*' ANDNOT (a = 0 OR b = 0)", true, nullptr, &marked));

  std::mt19937 rng(99);
  int nonempty = 0, differ = 0;
  for (int i = 0; i < 200; i++) {
    auto text = pair_tree(rng, 1 + (int)(rng() % 4));
    std::vector<int32_t> cand;
    bool with = rng() % 4 == 0;
    if (with)
      for (int32_t id = 0; id < kRecords + 5; id++)
        if (rng() % 2) cand.push_back(id);
    std::vector<int32_t> fast = run(text.first, false, with ? &cand : nullptr, &marked);
    std::vector<int32_t> plain = run(text.second, true, with ? &cand : nullptr, &marked);
    ASSERT_EQ(fast, plain) << text.first << " against " << text.second << (with ? " within candidates" : "");
    if (!fast.empty()) nonempty++;
    // Reading the first field alone would not do.
    std::string first_only = text.first;
    for (size_t at; (at = first_only.find("ix_ab")) != std::string::npos;) first_only.replace(at, 5, "a");
    if (first_only != text.first && run(first_only, true, with ? &cand : nullptr, &marked) != fast) differ++;
  }
  EXPECT_GT(nonempty, 70);
  EXPECT_GT(differ, 20);
}

// Records another session inserts while a search runs stand past the mark
// the evaluation took at its start, but each leaf's key read sees them:
// they must be left out by every leaf alike, never fail the search.
TEST_F(FastSelect, RecordsPastTheMarkAreLeftOutByEveryLeaf) {
  const int32_t mark = 50;
  for (const char* text : {"a >= 0", "(a >= 0 OR s like 's*')", "(t like '*x' ANDNOT b = 0)",
                           "(s <= 's5' AND a < 15)", "(b >= 0 ANDNOT t = 'px')"}) {
    int marked = 0;
    std::vector<int32_t> plain = run(text, true, nullptr, &marked);
    std::vector<int32_t> below;
    for (int32_t id : plain)
      if (id < mark) below.push_back(id);
    ASSERT_LT(below.size(), plain.size()) << text << ": the leaves must reach past the mark";
    msg_[0] = 0;
    ASSERT_EQ(parse_search_expr(&parser_, text), 0) << msg_;
    ASSERT_EQ(qxeva_prepare(&planner_, msg_, parser_.root), 0) << msg_;
    ASSERT_TRUE(planner_.root->fast_select) << text << " is not evaluated by the fast select";
    C_FAST_SELECT s;
    fsel_init(&s, msg_, h_);
    ASSERT_EQ(fsel_evaluate_below(&s, msg_, planner_.root, mark, 0, 0), 0) << text << ": " << msg_;
    EXPECT_EQ(std::vector<int32_t>(planner_.root->ids, planner_.root->ids + planner_.root->count), below) << text;
    srch_heap_free(planner_.root->ids);
    planner_.root->ids = nullptr;
    fsel_reset(&s);
  }
}

TEST_F(FastSelect, OperatorCodesAndRefusals) {
  const struct {
    const char* text;
    int code;
  } codes[] = {{"=", 1}, {"<", 2}, {">", 3}, {"<=", 4}, {">=", 5}, {"LIKE", 6}, {"Not Like", 7}, {"!=", -1}};
  for (const auto& c : codes) {
    int code = 99;
    int r = fsel_operator_code(msg_, &code, c.text);
    if (c.code < 0) {
      EXPECT_EQ(r, -1);
      EXPECT_STREQ(msg_, "unknown field operator '!=' (C84165)");
    } else {
      EXPECT_EQ(r, 0) << c.text;
      EXPECT_EQ(code, c.code) << c.text;
    }
  }

  // A chain of ANDs deeper than the cap fails whole; the root gets nothing.
  std::vector<T_COND_NODE> nodes(2 * (QX_MAX_DEPTH + 2));
  char index[] = "a", op[] = ">=", value[] = "0";
  for (auto& n : nodes) {
    memset(&n, 0, sizeof n);
    n.type = QXN_COND;
    n.index = index;
    n.op = op;
    n.value = value;
    n.fast_select = 1;
  }
  for (int i = 0; i < QX_MAX_DEPTH + 1; i++) {
    nodes[i].type = QXN_AND;
    nodes[i].left = &nodes[i + 1];
    nodes[i].right = &nodes[QX_MAX_DEPTH + 2 + i];
  }
  C_FAST_SELECT s;
  fsel_init(&s, msg_, h_);
  EXPECT_EQ(fsel_evaluate(&s, msg_, &nodes[0], 0, 0), -1);
  EXPECT_STREQ(msg_, "too many search factors (C86823)");
  EXPECT_EQ(nodes[0].ids, nullptr);
  // Just within the cap it evaluates: every live record has a >= 0.
  EXPECT_EQ(fsel_evaluate(&s, msg_, &nodes[2], 0, 0), 0) << msg_;
  EXPECT_EQ(nodes[2].count, kRecords - 3);
  srch_heap_free(nodes[2].ids);

  // An inner node of another type is refused.
  T_COND_NODE odd = nodes[QX_MAX_DEPTH];
  odd.type = 0x100000;
  EXPECT_EQ(fsel_evaluate(&s, msg_, &odd, 0, 0), -1);
  EXPECT_STREQ(msg_, "unknown operator (C116829)");
  fsel_reset(&s);
}

}  // namespace
