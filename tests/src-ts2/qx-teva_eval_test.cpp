// The table evaluator: the combination rules of ranks, query numbers and
// match-field bytes; OR failing, not cutting, under lack of memory; and
// trees over a table: $ROWID by its operator, NOT LIKE as the complement,
// key conditions, full-text leaves through a stand-in index evaluator with
// their keyword slots, and every list released after a failure.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-tins.h"
#include "src-ts2/qx-expr-parse.h"
#include "src-ts2/qx-expr-plan.h"
#include "src-ts2/qx-teva-cond.h"
#include "src-ts2/qx-teva-eval.h"
#include "src-ts2/fs-syn-expand.h"
#include "src-ts2/ts2-pars-method.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-gneva-merge.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"
#include "tests/hwzl-api/hwzl_open_table.h"
#include "tests/src-ts/ts-ftix_word_cutter.h"
#include "tests/src-ts2/ts2-small_heap.h"

namespace {

struct Rec {
  uint32_t rank = 0;
  int q = -1;
  int m = 0;
  bool operator==(const Rec& o) const { return rank == o.rank && q == o.q && m == o.m; }
};
using Model = std::map<int32_t, Rec>;

T_QX_LIST list_of(const Model& m, bool ranks, bool q, bool mb) {
  T_QX_LIST l{(int32_t)m.size(), nullptr, nullptr, nullptr, nullptr};
  if (m.empty()) return l;
  l.ids = srch_alloc_int32("test", __LINE__, l.count);
  if (ranks) l.ranks = srch_alloc_uint32("test", __LINE__, l.count);
  if (q) l.query_numbers = (int8_t*)srch_alloc_uint8("test", __LINE__, l.count);
  if (mb) l.match_bytes = srch_alloc_uint8("test", __LINE__, l.count);
  int i = 0;
  for (const auto& [id, r] : m) {
    l.ids[i] = id;
    if (ranks) l.ranks[i] = r.rank;
    if (q) l.query_numbers[i] = (int8_t)r.q;
    if (mb) l.match_bytes[i] = (uint8_t)r.m;
    i++;
  }
  return l;
}

// The list as a model (absent parts read as their defaults) and which parts it has.
Model model_of(const T_QX_LIST& l, std::string* parts = nullptr) {
  Model m;
  for (int i = 0; i < l.count; i++)
    m[l.ids[i]] = Rec{l.ranks ? l.ranks[i] : 0, l.query_numbers ? l.query_numbers[i] : -1,
                      l.match_bytes ? l.match_bytes[i] : 0};
  if (parts) *parts = std::string(l.ranks ? "r" : "") + (l.query_numbers ? "q" : "") + (l.match_bytes ? "m" : "");
  return m;
}

TEST(Combine, RanksQueryNumbersAndMatchBytesOfRecordsInBoth) {
  SmallHeapScope heap;
  char msg[SY_MSG_SIZE] = "";
  const uint32_t L = 1u << 28;
  // The documented case: the larger rank keeps its value, the smaller's
  // level comes in at bit 20.
  EXPECT_EQ(gneva_combine_ranks(3 * L + 16, L + 32), 3 * L + (1u << 20) + 16);
  EXPECT_EQ(gneva_combine_ranks(L + 32, 3 * L + 16), 3 * L + (1u << 20) + 16);
  EXPECT_EQ(gneva_combine_ranks(0xFFFFFFF0u, 0xF0000000u), 0xFFFFFFFFu);  // saturates, never wraps

  Model a = {{1, {3 * L + 16, 2, 0x80}}, {4, {5, -1, 0x40}}, {7, {9, 0, 0}}};
  Model b = {{1, {L + 32, 1, 0x01}}, {5, {6, 3, 0x02}}, {7, {2, 4, 0x20}}};
  {
    T_QX_LIST x = list_of(a, true, true, true), y = list_of(b, true, true, true), out;
    qxlist_and(&x, &y, &out);
    std::string parts;
    EXPECT_EQ(model_of(out, &parts), (Model{{1, {3 * L + (1u << 20) + 16, 2, 0x81}}, {7, {9, 4, 0x20}}}));
    EXPECT_EQ(parts, "rqm");
    qxlist_free(&out);
  }
  {
    T_QX_LIST x = list_of(a, true, true, true), y = list_of(b, true, true, true), out;
    ASSERT_EQ(qxlist_or(msg, &x, &y, &out), 0) << msg;
    EXPECT_EQ(model_of(out), (Model{{1, {3 * L + (1u << 20) + 16, 2, 0x81}},
                                    {4, {5, -1, 0x40}},
                                    {5, {6, 3, 0x02}},
                                    {7, {9, 4, 0x20}}}));
    qxlist_free(&out);
  }
  {
    T_QX_LIST x = list_of(a, true, true, true), y = list_of(b, false, false, false), out;
    qxlist_andnot(&x, &y, &out);
    EXPECT_EQ(model_of(out), (Model{{4, {5, -1, 0x40}}}));
    qxlist_free(&out);
  }
  EXPECT_TRUE(heap.empty());
}

// Which child's arrays carry an AND, and what a one-sided part gives.
TEST(Combine, OneSidedPartsFollowTheDocumentedSide) {
  SmallHeapScope heap;
  char msg[SY_MSG_SIZE] = "";
  Model a = {{1, {7, 2, 0x10}}, {2, {8, 1, 0x20}}};
  Model b = {{1, {0, 5, 0x01}}, {3, {0, 0, 0x02}}};
  std::string parts;
  {
    // Only the left has ranks: the result is the left's, bytes and all.
    T_QX_LIST x = list_of(a, true, true, false), y = list_of(b, false, true, true), out;
    qxlist_and(&x, &y, &out);
    EXPECT_EQ(model_of(out, &parts), (Model{{1, {7, 5, 0}}}));
    EXPECT_EQ(parts, "rq");
    qxlist_free(&out);
  }
  {
    // Otherwise the right's: a part it lacks is absent.
    T_QX_LIST x = list_of(a, true, true, true), y = list_of(b, true, false, false), out;
    qxlist_and(&x, &y, &out);
    EXPECT_EQ(model_of(out, &parts), (Model{{1, {7, -1, 0}}}));
    EXPECT_EQ(parts, "r");
    qxlist_free(&out);
  }
  {
    // OR of a ranked and an unranked list: records of the unranked one get
    // rank 0; query numbers are always there.
    T_QX_LIST x = list_of(a, true, false, false), y = list_of(b, false, false, true), out;
    ASSERT_EQ(qxlist_or(msg, &x, &y, &out), 0) << msg;
    EXPECT_EQ(model_of(out, &parts), (Model{{1, {7, -1, 0x01}}, {2, {8, -1, 0}}, {3, {0, -1, 0x02}}}));
    EXPECT_EQ(parts, "rqm");
    qxlist_free(&out);
  }
  EXPECT_TRUE(heap.empty());
}

// A union that cannot get its arrays fails; it does not hand back a part.
TEST(Combine, AUnionWithoutMemoryFails) {
  SmallHeapScope heap;
  char msg[SY_MSG_SIZE] = "";
  Model a, b;
  for (int i = 0; i < 3000; i++) (i % 2 ? a : b)[i] = Rec{(uint32_t)i, -1, 0};
  T_QX_LIST x = list_of(a, true, false, false), y = list_of(b, true, false, false), out;
  heap.fill();
  EXPECT_EQ(qxlist_or(msg, &x, &y, &out), -1);
  EXPECT_NE(strstr(msg, "(C1841)"), nullptr) << msg;
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(out.ids, nullptr);
  EXPECT_EQ(x.ids, nullptr);  // both sides given back
  EXPECT_EQ(y.ids, nullptr);
  EXPECT_TRUE(heap.empty());
}

// The accumulation of a condition's values: the larger rank, the first
// slot found, the OR of the bytes; without memory it fails instead of
// halving both lists and calling the rest the answer.
TEST(Combine, TheValuesUnionKeepsTheFirstSlotAndFailsWithoutMemory) {
  SmallHeapScope heap;
  char msg[SY_MSG_SIZE] = "";
  T_QX_LIST acc = list_of(Model{{1, {9, -1, 0x01}}, {2, {4, 0, 0}}}, true, true, true);
  T_QX_LIST add = list_of(Model{{1, {5, 1, 0x02}}, {2, {8, 1, 0}}, {3, {0, 1, 0}}}, false, true, true);
  ASSERT_EQ(qxlist_unite(msg, &acc, &add), 0) << msg;
  EXPECT_EQ(model_of(acc), (Model{{1, {9, 1, 0x03}}, {2, {4, 0, 0}}, {3, {0, 1, 0}}}));
  EXPECT_EQ(add.ids, nullptr);
  qxlist_free(&acc);
  Model a, b;
  for (int i = 0; i < 3000; i++) (i % 2 ? a : b)[i] = Rec{(uint32_t)i, -1, 0};
  acc = list_of(a, true, false, false);
  add = list_of(b, true, false, false);
  heap.fill();
  EXPECT_EQ(qxlist_unite(msg, &acc, &add), -1);
  EXPECT_NE(strstr(msg, "(C1850)"), nullptr) << msg;
  EXPECT_EQ(acc.count, 0);
  EXPECT_EQ(acc.ids, nullptr);
  EXPECT_EQ(add.ids, nullptr);
  EXPECT_TRUE(heap.empty());
}

// Through the search's entries a text left after the expression is
// refused, not dropped: its clauses were taken before it came here.
TEST(Entries, TextAfterTheExpressionIsRefused) {
  char msg[SY_MSG_SIZE] = "";
  const T_SEARCH_ENTRIES* t = ts2eval_entries();
  C_QUERY_EXPR_PARSER* p = nullptr;
  ASSERT_EQ(t->qexpr_create(&p, msg, nullptr), 0) << msg;
  EXPECT_EQ(t->parse_search_expr(p, "t = 'x' ; ;"), 0) << msg;
  EXPECT_EQ(t->parse_search_expr(p, ";"), 0) << msg;
  EXPECT_EQ(t->parse_search_expr(p, "t = 'x' ORDER BY n"), -1);
  EXPECT_STREQ(msg, "unexpected text after query expression 'ORDER BY n'");
  EXPECT_EQ(t->parse_search_expr(p, "t = 'x'; u = 'y'"), -1);
  EXPECT_STREQ(msg, "unexpected text after query expression 'u = 'y''");
  t->qexpr_release(p);
}

// A stand-in index evaluator: the records of a value are the ids written
// in it ("3 5 9"), each ranked 0x10000000 + id; the matched words are
// "w<value>".
struct StandIn {
  static inline std::string words;
  static inline int calls = 0;
  static inline std::vector<int32_t> ids;
  static int create(C_INDEX_EVALUATOR** out, char*, C_TABLE_HANDLE*) {
    *out = (C_INDEX_EVALUATOR*)&calls;
    return 0;
  }
  static inline int options = -1;
  static int eval(C_INDEX_EVALUATOR*, const char** keywords, const char*, const char*, const char* value, int, int,
                  int, int levels, int, int) {
    calls++;
    options = levels;
    ids.clear();
    for (const char* p = value; *p;) {
      char* end = nullptr;
      long v = strtol(p, &end, 10);
      if (end == p) break;
      ids.push_back((int32_t)v);
      p = end;
    }
    words = std::string("w") + value;
    *keywords = words.c_str();
    return 0;
  }
  static int take(C_INDEX_EVALUATOR*, int32_t** out_ids, uint32_t** ranks, uint8_t** match, int32_t* count) {
    int n = (int)ids.size();
    *out_ids = n ? srch_alloc_int32("test", __LINE__, n) : nullptr;
    uint32_t* r = n ? srch_alloc_uint32("test", __LINE__, n) : nullptr;
    for (int i = 0; i < n; i++) (*out_ids)[i] = ids[i], r[i] = 0x10000000u + (uint32_t)ids[i];
    if (ranks) *ranks = r; else srch_heap_free(r);
    if (match) *match = nullptr;
    *count = n;
    return 0;
  }
  static void install() {
    T_SEARCH_ENTRIES* t = ts2eval_entries();
    t->ixeva_create = create;
    t->ixeva_release = [](C_INDEX_EVALUATOR*) {};
    t->ixeva_init = [](C_INDEX_EVALUATOR*) { return 0; };
    t->ixeva_eval_query = eval;
    t->ixeva_take_result = take;
  }
};

class OverTable : public OpenTable {
 protected:
  OverTable()
      : OpenTable({{"id", "INT32 PRIMARY"},
                   {"title", "STRING VERBATIM"},
                   {"n", "INT32"},
                   {"body", "TEXT"},
                   {"alt", "STRING VERBATIM"}},
                  "TEVA") {}
  // Ten records 0 .. 9: title "t<i % 4>", n = i * 10.
  void SetUp() override {
    OpenTable::SetUp();
    if (HasFatalFailure()) return;
    for (const char* f : {"title", "n", "body"}) {
      char* members[] = {(char*)f};
      ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)(std::string("ix_") + f).c_str(), members, 1), 0) << msg_;
    }
    char* both[] = {(char*)"title", (char*)"alt"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_ta", both, 2), 0) << msg_;
    for (int i = 0; i < 10; i++) {
      std::string id = std::to_string(i + 1), title = "t" + std::to_string(i % 4), n = std::to_string(i * 10),
                  body = "b", alt = i < 5 ? "t1" : "t9";
      char* values[] = {id.data(), title.data(), n.data(), body.data(), alt.data()};
      int lengths[] = {(int)id.size(), (int)title.size(), (int)n.size(), (int)body.size(), (int)alt.size()};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
    h_ = find_table_handle(msg_, table_);
    ASSERT_NE(h_, nullptr) << msg_;
    ASSERT_EQ(tins_index_incrementally(h_->owner_session, h_->table), 0) << msg_;
    saved_ = *ts2eval_entries();
    qxeva_parser_init(&parser_, msg_, h_);
    qxeva_planner_init(&planner_, msg_, h_);
    tbeva_init(&eva_, msg_, h_);
    ASSERT_EQ(tbeva_prepare(&eva_), 0);
  }
  void TearDown() override {
    tbeva_free(&eva_);
    qxeva_planner_free(&planner_);
    qxeva_parser_free(&parser_);
    *ts2eval_entries() = saved_;
    OpenTable::TearDown();
  }
  // Parses, prepares and evaluates; the result as a model, or the message
  // in *error.
  Model run(const char* text, std::string* error = nullptr, const std::vector<int32_t>* candidates = nullptr) {
    msg_[0] = 0;
    Model m;
    int r = parse_search_expr(&parser_, text);
    if (r == 0) r = qxeva_prepare(&planner_, msg_, parser_.root);
    if (r == 0)
      r = tbeva_evaluate(&eva_, candidates ? candidates->data() : nullptr, candidates ? (int)candidates->size() : -1,
                         planner_.root, slot_limit_, slots_, lengths_, &used_, slot_size_, 0, 0);
    if (r != 0) {
      if (error) *error = msg_;
      else ADD_FAILURE() << text << ": " << msg_;
      return m;
    }
    EXPECT_TRUE(no_lists(planner_.root)) << text;
    int32_t *ids = nullptr, count = 0;
    uint32_t* ranks = nullptr;
    int8_t* q = nullptr;
    uint8_t* mb = nullptr;
    tbeva_take_result(&eva_, &ids, &ranks, &q, &mb, &count);
    T_QX_LIST l{count, ids, ranks, q, mb};
    m = model_of(l, &parts_);
    qxlist_free(&l);
    return m;
  }
  static bool no_lists(const T_COND_NODE* n) {
    if (n == nullptr) return true;
    return n->ids == nullptr && n->ranks == nullptr && n->query_numbers == nullptr && n->match_bytes == nullptr &&
           no_lists(n->left) && no_lists(n->right);
  }
  static std::vector<int32_t> ids_of(const Model& m) {
    std::vector<int32_t> v;
    for (const auto& [id, r] : m) v.push_back(id);
    return v;
  }

  C_TABLE_HANDLE* h_ = nullptr;
  T_SEARCH_ENTRIES saved_ = *ts2eval_default_entries();
  C_QUERY_PARSER parser_;
  C_QUERY_PLANNER planner_;
  C_TABLE_EVA eva_;
  std::string parts_;
  int slot_limit_ = 0, slot_size_ = 0;
  char** slots_ = nullptr;
  int32_t* lengths_ = nullptr;
  int32_t used_ = 0;
  PlainWordCutter cutter_;  // the TEXT field's words
};

// The record-id pseudo index compares by its operator; before, every
// operator read as "=".
TEST_F(OverTable, RowidHonoursItsOperator) {
  const struct {
    const char* text;
    std::vector<int32_t> ids;
  } cases[] = {
      {"$ROWID = 5", {5}},
      {"$ROWID = '5'", {5}},
      {"$ROWID > 5", {6, 7, 8, 9}},
      {"$ROWID >= 8", {8, 9}},
      {"$ROWID < 2", {0, 1}},
      {"$ROWID <= 0", {0}},
      {"$ROWID >= 3 AND $ROWID < 6", {3, 4, 5}},
      {"$ROWID = 42", {}},
      {"$ROWID > 5 AND title = 't3'", {7}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids_of(run(c.text)), c.ids) << c.text;
  int ids[] = {5, 7};
  int deleted = 0;
  ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, ids, 2, 0, &deleted), 0) << msg_;
  EXPECT_EQ(ids_of(run("$ROWID = 5")), std::vector<int32_t>{});
  EXPECT_EQ(ids_of(run("$ROWID > 4")), (std::vector<int32_t>{6, 8, 9}));
  // Within candidates a $ROWID condition keeps only candidates, alone, in a
  // complement and under OR.
  std::vector<int32_t> cand = {1, 6, 9};
  EXPECT_EQ(ids_of(run("$ROWID > 4", nullptr, &cand)), (std::vector<int32_t>{6, 9}));
  EXPECT_EQ(ids_of(run("$ROWID > 4 OR title = 't1'", nullptr, &cand)), (std::vector<int32_t>{1, 6, 9}));
  EXPECT_EQ(ids_of(run("title NOT LIKE 't1'", nullptr, &cand)), (std::vector<int32_t>{6}));
  std::vector<int32_t> none;
  EXPECT_EQ(ids_of(run("$ROWID > 4", nullptr, &none)), std::vector<int32_t>{});
  std::string error;
  run("$ROWID = 'five'", &error);
  EXPECT_EQ(error, "invalid record id 'five' (C1030)");
}

TEST_F(OverTable, KeyConditionsAndTheirComplement) {
  EXPECT_EQ(ids_of(run("title = 't1'")), (std::vector<int32_t>{1, 5, 9}));
  EXPECT_EQ(ids_of(run("n >= 20 AND n <= 40")), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(ids_of(run("n > 20 AND n > 60")), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(ids_of(run("title = 't1' OR n < 20 ANDNOT title = 't0'")), (std::vector<int32_t>{1, 5, 9}));
  // NOT LIKE: the other seven, rank 0, no slot.
  Model m = run("title NOT LIKE 't1'");
  EXPECT_EQ(ids_of(m), (std::vector<int32_t>{0, 2, 3, 4, 6, 7, 8}));
  for (const auto& [id, r] : m) EXPECT_EQ(r, (Rec{0, -1, 0})) << id;
  EXPECT_EQ(parts_, "rqm");
  // Within candidates.
  std::vector<int32_t> cand = {1, 2, 5};
  EXPECT_EQ(ids_of(run("title = 't1'", nullptr, &cand)), (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(ids_of(run("")), std::vector<int32_t>{});
  ASSERT_EQ(tbeva_evaluate(&eva_, nullptr, -1, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0), 0);
}

// A key condition on an index of two fields (title t<i % 4>, alt t1 for
// records 0..4, else t9) selects the records of either field; under
// WEIGHT BY each ranks by the weights of the fields that selected it, as
// the index evaluation merges its fields (a record of both: the larger
// rank plus the later field's weight), and the fast select is not used.
TEST_F(OverTable, KeyConditionsOnSeveralFieldsRankByTheirFieldWeights) {
  const uint32_t M = 1u << 20;
  struct Case {
    std::vector<int32_t> weights;  // by field number: id, title, n, body, alt
    const char* text;
    std::map<int32_t, uint32_t> ranks;
  } cases[] = {
      {{}, "ix_ta = 't1'", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {9, 0}}},
      {{0, 3, 0, 0, 1}, "ix_ta = 't1'", {{0, M}, {1, 4 * M}, {2, M}, {3, M}, {4, M}, {5, 3 * M}, {9, 3 * M}}},
      {{0, 3, 0, 0, 1}, "ix_ta LIKE 't1'", {{0, M}, {1, 4 * M}, {2, M}, {3, M}, {4, M}, {5, 3 * M}, {9, 3 * M}}},
      {{0, 0, 0, 0, 2}, "ix_ta = 't1'", {{0, 2 * M}, {1, 2 * M}, {2, 2 * M}, {3, 2 * M}, {4, 2 * M}, {5, 0}, {9, 0}}},
      // Negated: the records no field selects, rank 0.
      {{0, 3, 0, 0, 1}, "ix_ta NOT LIKE 't1'", {{6, 0}, {7, 0}, {8, 0}}},
      // A one-field index under WEIGHT BY takes its field's weight.
      {{0, 3, 0, 0, 1}, "title = 't1'", {{1, 3 * M}, {5, 3 * M}, {9, 3 * M}}},
      {{0, 3, 0, 0, 1}, "ix_ta = 't1' AND n < 30", {{0, M}, {1, 4 * M}, {2, M}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ts2ftbl_set_field_weights(ts2ftbl_context(h_), msg_, c.weights.empty() ? nullptr : c.weights.data(),
                                        (int)c.weights.size()),
              0)
        << msg_;
    Model m = run(c.text);
    std::map<int32_t, uint32_t> got;
    for (const auto& [id, r] : m) got[id] = r.rank;
    EXPECT_EQ(got, c.ranks) << c.text << " with " << c.weights.size() << " weights";
  }
  ASSERT_EQ(ts2ftbl_set_field_weights(ts2ftbl_context(h_), msg_, nullptr, 0), 0) << msg_;
}

TEST_F(OverTable, FullTextLeavesGoToTheIndexEvaluatorAndFillSlots) {
  // An index evaluator that cannot be made fails the evaluation, its
  // message standing.
  ts2eval_entries()->ixeva_create = [](C_INDEX_EVALUATOR** out, char* msg, C_TABLE_HANDLE*) {
    *out = nullptr;
    return sy_msg(msg, "index evaluator not available.");
  };
  std::string error;
  run("body = 'b' AND title = 't1'", &error);
  EXPECT_EQ(error, "index evaluator not available.");
  EXPECT_TRUE(no_lists(planner_.root));

  StandIn::install();
  char slot_text[2][16] = {};
  char* slots[] = {slot_text[0], slot_text[1]};
  int32_t lengths[2] = {};
  slots_ = slots;
  lengths_ = lengths;
  slot_limit_ = 2;
  slot_size_ = 6;
  used_ = 0;
  const uint32_t L = 0x10000000u;
  Model m = run("body = '1 5 9' AND body = '5 9' OR body = '3'");
  EXPECT_EQ(m, (Model{{3, {L + 3, -1, 0}}, {5, {L + 5 + (1u << 20), 1, 0}}, {9, {L + 9 + (1u << 20), 1, 0}}}));
  // Slot words are cut to the slot's size; with the slots full, -1.
  EXPECT_EQ(used_, 2);
  EXPECT_STREQ(slot_text[0], "w1 5 ");
  EXPECT_EQ(lengths[0], 5);
  EXPECT_STREQ(slot_text[1], "w5 9");
  // Selects and full text together; the key condition has no ranks.
  used_ = 0;
  m = run("body = '1 2 5' AND title = 't1'");
  EXPECT_EQ(m, (Model{{1, {L + 1, 0, 0}}, {5, {L + 5, 0, 0}}}));
  // Without a synonym source the SYNONYM option fails; it is not ignored.
  std::string err;
  run("body = 'x' SYNONYM", &err);
  EXPECT_EQ(err, "synonym dictionary not installed.");
}

// A condition's CL1..CL5 option is the compound level of its words: it
// reaches the index evaluation (it was dropped on the way, every condition
// ran at the configured level); without one the evaluation gets none.
TEST_F(OverTable, CompoundLevelOptionsReachTheIndexEvaluation) {
  StandIn::install();
  const struct {
    const char* text;
    int options;
  } cases[] = {
      {"body = '1' NATURAL CL3", (int)SO_CL3},
      {"body = '1' CL1", (int)SO_CL1},
      {"body = '1' ALLWORD CL5", (int)SO_CL5},
      {"body = '1'", 0},
  };
  for (const auto& c : cases) {
    StandIn::options = -1;
    std::string error;
    run(c.text, &error);
    EXPECT_EQ(error, "") << c.text;
    EXPECT_EQ(StandIn::options, c.options) << c.text;
  }
  // The synonym methods expand their words themselves: SYNONYM is not
  // applied again under them (without a synonym source it would fail).
  for (const char* text : {"body = '1' ALLWORDSYN SYNONYM", "body = '1' ALLWORDTHRUINDEXSYN SYNONYM"}) {
    std::string error;
    run(text, &error);
    EXPECT_EQ(error, "") << text;
  }
  std::string error;
  run("body = '1' ALLWORD SYNONYM", &error);
  EXPECT_EQ(error, "synonym dictionary not installed.");
}

std::map<std::string, std::vector<std::string>> g_synonyms;

int aliases(char*, const char* text, int32_t length, int, int, char* arena, int32_t arena_size, char** terms,
            int32_t* lengths, int32_t capacity, int32_t* count, int) {
  *count = 0;
  int32_t used = 0;
  for (const std::string& s : g_synonyms[std::string(text, (size_t)length)]) {
    if (*count == capacity || used + (int32_t)s.size() + 1 > arena_size) break;
    memcpy(arena + used, s.c_str(), s.size() + 1);
    terms[*count] = arena + used;
    lengths[*count] = (int32_t)s.size();
    used += (int32_t)s.size() + 1;
    (*count)++;
  }
  return 0;
}
const T_SYNX_MODULE_SOURCE kSource = {nullptr, aliases};

// A value with two synonyms runs three index evaluations; records found
// only through a synonym have rank 0 and that synonym's slot.
TEST_F(OverTable, SynonymsAreEvaluatedEachWithItsOwnSlot) {
  StandIn::install();
  synx_set_module_source(&kSource);
  g_synonyms = {{"1 5", {"3", "5 9"}}};
  char slot_text[4][32] = {};
  char* slots[] = {slot_text[0], slot_text[1], slot_text[2], slot_text[3]};
  int32_t lengths[4] = {};
  slots_ = slots;
  lengths_ = lengths;
  slot_limit_ = 4;
  slot_size_ = 32;
  used_ = 0;
  StandIn::calls = 0;
  const uint32_t L = 0x10000000u;
  Model m = run("body = '1 5' SYNONYM");
  synx_set_module_source(nullptr);
  EXPECT_EQ(StandIn::calls, 3);
  EXPECT_EQ(used_, 3);
  int q3 = strcmp(slot_text[1], "w3") == 0 ? 1 : 2;  // the lister's order
  EXPECT_EQ(m, (Model{{1, {L + 1, 0, 0}}, {3, {0, (int8_t)q3, 0}}, {5, {L + 5, 0, 0}}, {9, {0, (int8_t)(3 - q3), 0}}}));
}

// An exclusion's matched words leave every used slot as whole words.
TEST_F(OverTable, AnExclusionRemovesItsWordsFromTheSlots) {
  char text[] = "apple pie apples  pie";
  EXPECT_EQ(qxeva_remove_words(text, "apple pie"), 6);
  EXPECT_STREQ(text, "apples");
  StandIn::install();
  C_QUERY_EVA q;
  qxeva_eva_init(&q, msg_, h_);
  char slot_text[2][32] = {"w1 wx w1x", "w2"};
  char* texts[] = {slot_text[0], slot_text[1]};
  int32_t lengths[2] = {9, 2}, used = 2;
  T_QX_SLOTS slots{2, texts, lengths, &used, 32};
  ASSERT_EQ(qxeva_eval_condition(&q, "ix_body", "=", "1", 0, SM_NATURAL, -1, 0, &slots, 1, 0, 0), 0) << msg_;
  EXPECT_STREQ(slot_text[0], "wx w1x");
  EXPECT_EQ(lengths[0], 6);
  EXPECT_EQ(used, 2);
  int32_t *ids = nullptr, count = 0;
  int8_t* qn = nullptr;
  qxeva_take_result(&q, &ids, nullptr, &qn, nullptr, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(qn[0], -1);
  srch_heap_free(ids);
  srch_heap_free(qn);
  qxeva_eva_free(&q);
}

TEST_F(OverTable, AFailureLeavesNoListAndNoResult) {
  // The left side is evaluated before the right fails.
  std::string error;
  run("title = 't1' OR (n < 50 AND $ROWID > 'x')", &error);
  EXPECT_EQ(error, "invalid record id 'x' (C1030)");
  EXPECT_TRUE(no_lists(planner_.root));
  int32_t *ids = nullptr, count = -1;
  tbeva_take_result(&eva_, &ids, nullptr, nullptr, nullptr, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ids, nullptr);
}

}  // namespace
