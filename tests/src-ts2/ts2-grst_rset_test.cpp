// The record-set accumulator: intersections, removals and unions against a
// std::set / std::map model over random pairs of sets, the accumulation
// rules of a query list, and what take and peek hand over.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "src-ts2/ts2-grst-rset.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts2/ts2-small_heap.h"

namespace {

// One record of a model set; absent values are marked by the Model flags.
struct Rec {
  uint32_t rank;
  uint8_t fb, mb;
};

struct Model {
  std::map<int32_t, Rec> recs;
  bool ranks = true, fb = true, mb = true;
};

// The arrays of a model as an evaluator hands them over: heap blocks the
// call takes over.
struct Arrays {
  int32_t* ids = nullptr;
  uint32_t* ranks = nullptr;
  uint8_t* fb = nullptr;
  uint8_t* mb = nullptr;
  int32_t count = 0;
};

Arrays arrays_of(const Model& m) {
  Arrays a;
  a.count = (int32_t)m.recs.size();
  if (a.count == 0) return a;
  a.ids = srch_alloc_int32("test", __LINE__, a.count);
  if (m.ranks) a.ranks = srch_alloc_uint32("test", __LINE__, a.count);
  if (m.fb) a.fb = srch_alloc_uint8("test", __LINE__, a.count);
  if (m.mb) a.mb = srch_alloc_uint8("test", __LINE__, a.count);
  int32_t k = 0;
  for (const auto& [id, r] : m.recs) {
    a.ids[k] = id;
    if (a.ranks) a.ranks[k] = r.rank;
    if (a.fb) a.fb[k] = r.fb;
    if (a.mb) a.mb[k] = r.mb;
    k++;
  }
  return a;
}

Model model_of(const C_RECORD_SET& s) {
  Model m;
  m.ranks = s.ranks != nullptr;
  m.fb = s.field_bytes != nullptr;
  m.mb = s.match_bytes != nullptr;
  for (int32_t k = 0; k < s.count; k++)
    m.recs[s.ids[k]] = Rec{m.ranks ? s.ranks[k] : 0, m.fb ? s.field_bytes[k] : (uint8_t)0,
                           m.mb ? s.match_bytes[k] : (uint8_t)0};
  return m;
}

Model random_model(std::mt19937& rng, bool ranks, bool fb, bool mb) {
  Model m;
  m.ranks = ranks;
  m.fb = fb;
  m.mb = mb;
  const int32_t span = 1 + (int32_t)(rng() % 300);
  const int32_t n = (int32_t)(rng() % 120);
  const int32_t base = (int32_t)(rng() % 3) - 1;  // some negative ids
  for (int32_t i = 0; i < n; i++) {
    const int32_t id = base * 1000 + (int32_t)(rng() % (uint32_t)span);
    m.recs[id] = Rec{ranks ? (uint32_t)rng() : 0, fb ? (uint8_t)rng() : (uint8_t)0, mb ? (uint8_t)rng() : (uint8_t)0};
  }
  if (m.recs.empty()) m.ranks = m.fb = m.mb = false;  // an empty list is handed over without arrays
  return m;
}

enum Op { AND_MAX, AND_KEEP, AND_TAKE, AND_IDS, AND_NOT, OR };

// What each operation must give, from the two models alone.
Model expected(Op op, const Model& a, const Model& b) {
  Model r;
  r.mb = a.mb;
  r.fb = a.fb;
  switch (op) {
    case AND_MAX: r.ranks = a.ranks || b.ranks; break;  // a side without ranks gives way
    case AND_KEEP: r.ranks = a.ranks; break;
    case AND_TAKE: r.ranks = b.ranks; break;
    case AND_IDS: r.ranks = a.ranks; break;  // the accumulator's ranks stay with their records
    case AND_NOT: r.ranks = a.ranks; break;
    case OR:
      r.ranks = a.ranks || b.ranks;
      r.fb = a.fb || b.fb;
      r.mb = a.mb || b.mb;
      break;
  }
  if (op == OR) {
    for (const auto& [id, x] : a.recs) r.recs[id] = Rec{a.ranks ? x.rank : 0, a.fb ? x.fb : (uint8_t)255, x.mb};
    for (const auto& [id, y] : b.recs) {
      auto it = r.recs.find(id);
      const uint32_t rb = b.ranks ? y.rank : 0;
      if (it == r.recs.end()) {
        r.recs[id] = Rec{rb, b.fb ? y.fb : (uint8_t)255, b.mb ? y.mb : (uint8_t)0};
      } else {
        it->second.rank = std::max(it->second.rank, rb);
        if (!a.fb) it->second.fb = b.fb ? y.fb : 255;
        it->second.mb = (uint8_t)((a.mb ? it->second.mb : 0) | (b.mb ? y.mb : 0));
      }
    }
    if (!r.ranks)
      for (auto& [id, x] : r.recs) x.rank = 0;
    return r;
  }
  for (const auto& [id, x] : a.recs) {
    const bool in_b = b.recs.count(id) != 0;
    if (op == AND_NOT ? in_b : !in_b) continue;
    Rec out = x;
    if (op != AND_NOT) {
      const Rec& y = b.recs.at(id);
      if (op == AND_MAX) out.rank = std::max(x.rank, y.rank);  // absent ranks are 0 in a model
      if (op == AND_TAKE) out.rank = y.rank;
      if (a.mb) out.mb = (uint8_t)(x.mb | (b.mb ? y.mb : 0));
    }
    r.recs[id] = out;
  }
  return r;
}

void apply(Op op, C_RECORD_SET* s, Arrays b) {
  switch (op) {
    case AND_MAX: rset_and_max_rank(s, b.ids, b.ranks, b.fb, b.mb, b.count); break;
    case AND_KEEP: rset_and_keep_rank(s, b.ids, b.ranks, b.fb, b.mb, b.count); break;
    case AND_TAKE: rset_and_take_rank(s, b.ids, b.ranks, b.fb, b.mb, b.count); break;
    case AND_IDS: rset_and_ids_only(s, b.ids, b.ranks, b.fb, b.mb, b.count); break;
    case AND_NOT: rset_and_not(s, b.ids, b.ranks, b.fb, b.mb, b.count); break;
    case OR: ASSERT_EQ(rset_or(s, b.ids, b.ranks, b.fb, b.mb, b.count), 0) << s->msg; break;
  }
}

std::string describe(const Model& m) {
  std::string t = std::string("ranks=") + (m.ranks ? "1" : "0") + " fb=" + (m.fb ? "1" : "0") + " mb=" + (m.mb ? "1" : "0") + ":";
  for (const auto& [id, r] : m.recs)
    t += " " + std::to_string(id) + "/" + std::to_string(r.rank) + "/" + std::to_string(r.fb) + "/" + std::to_string(r.mb);
  return t;
}

// Where the result differs from the model, else the empty text; ids are
// always compared, ranks and bytes where the result carries them.
std::string difference(const Model& got, const Model& want) {
  if (got.recs.size() != want.recs.size()) return "sizes differ";
  if (got.ranks != want.ranks || got.fb != want.fb || got.mb != want.mb) return "arrays differ";
  for (auto g = got.recs.begin(), w = want.recs.begin(); g != got.recs.end(); ++g, ++w) {
    const std::string at = " at id " + std::to_string(g->first);
    if (g->first != w->first) return "ids differ" + at;
    if (got.ranks && g->second.rank != w->second.rank) return "ranks differ" + at;
    if (got.fb && g->second.fb != w->second.fb) return "field bytes differ" + at;
    if (got.mb && g->second.mb != w->second.mb) return "match bytes differ" + at;
  }
  return "";
}

// 1,000 random pairs for each operation, each side with or without each
// optional array; every heap block is given back at the end.
TEST(RecordSet, MergesAgreeWithASetModel) {
  SmallHeapScope heap(4 << 20);
  char msg[SY_MSG_SIZE] = "";
  const struct {
    Op op;
    const char* name;
  } ops[] = {{AND_MAX, "and-max"}, {AND_KEEP, "and-keep"}, {AND_TAKE, "and-take"},
             {AND_IDS, "and-ids"}, {AND_NOT, "and-not"},   {OR, "or"}};
  std::mt19937 rng(20261216);
  for (const auto& o : ops)
    for (int pair = 0; pair < 1000; pair++) {
      const Model a = random_model(rng, o.op == AND_TAKE ? false : (rng() & 3) != 0, rng() & 1, rng() & 1);
      const Model b = random_model(rng, o.op == AND_KEEP || o.op == AND_IDS ? (rng() & 1) : (rng() & 3) != 0,
                                   rng() & 1, rng() & 1);
      C_RECORD_SET s;
      rset_init(&s, msg);
      Arrays aa = arrays_of(a);
      rset_accumulate(&s, 0, aa.ids, aa.ranks, aa.fb, aa.mb, aa.count, 0);
      apply(o.op, &s, arrays_of(b));
      Model want = expected(o.op, a, b);
      if (want.recs.empty()) want.ranks = want.fb = want.mb = false;  // an empty set holds no arrays
      const std::string diff = difference(model_of(s), want);
      bool ascending = true;
      for (int32_t k = 1; k < s.count; k++) ascending = ascending && s.ids[k - 1] < s.ids[k];
      rset_free(&s);
      ASSERT_TRUE(diff.empty() && ascending) << o.name << " pair " << pair << ": " << diff << "\n a " << describe(a)
                                             << "\n b " << describe(b);
    }
  EXPECT_TRUE(heap.empty());
}

// The query-list rules: the first include set is taken over, a first
// exclusion set empties the result whatever follows, a later exclusion
// removes, a later include intersects by which sides carry ranks.
TEST(RecordSet, AccumulationFollowsTheEntryKinds) {
  SmallHeapScope heap;
  char msg[SY_MSG_SIZE] = "";
  auto set_of = [](std::vector<std::pair<int32_t, uint32_t>> v, bool ranks) {
    Model m;
    m.ranks = ranks;
    m.fb = m.mb = false;
    for (auto [id, r] : v) m.recs[id] = Rec{r, 0, 0};
    return arrays_of(m);
  };
  C_RECORD_SET s;
  rset_init(&s, msg);
  Arrays e = set_of({{1, 0}, {2, 0}}, false);
  rset_accumulate(&s, 0, e.ids, e.ranks, e.fb, e.mb, e.count, 1);  // first is an exclusion
  EXPECT_EQ(s.count, 0);
  Arrays i = set_of({{1, 5}, {3, 5}}, true);
  rset_accumulate(&s, 1, i.ids, i.ranks, i.fb, i.mb, i.count, 0);
  EXPECT_EQ(s.count, 0);  // nothing to intersect with
  Arrays a = set_of({{1, 5}, {2, 1}, {4, 9}}, true);
  rset_accumulate(&s, 0, a.ids, a.ranks, a.fb, a.mb, a.count, 0);
  Arrays b = set_of({{1, 7}, {4, 3}, {8, 1}}, true);
  rset_accumulate(&s, 1, b.ids, b.ranks, b.fb, b.mb, b.count, 0);
  ASSERT_EQ(s.count, 2);  // 2 and 8 were in one set only
  EXPECT_EQ(s.ids[0], 1);
  EXPECT_EQ(s.ranks[0], 7u);  // the larger of 5 and 7
  EXPECT_EQ(s.ranks[1], 9u);
  Arrays n = set_of({{1, 0}, {4, 0}}, false);
  rset_accumulate(&s, 1, n.ids, n.ranks, n.fb, n.mb, n.count, 0);  // no ranks: the accumulator's stay
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s.ranks[0], 7u);
  Arrays x = set_of({{4, 0}}, false);
  rset_accumulate(&s, 1, x.ids, x.ranks, x.fb, x.mb, x.count, 1);
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s.ids[0], 1);
  // Ranks only on the new side: the accumulator adopts them.
  rset_free(&s);
  Arrays plain = set_of({{2, 0}, {6, 0}}, false);
  rset_accumulate(&s, 0, plain.ids, plain.ranks, plain.fb, plain.mb, plain.count, 0);
  Arrays ranked = set_of({{1, 4}, {6, 0x80000000u}}, true);
  uint32_t* adopted = ranked.ranks;
  rset_accumulate(&s, 1, ranked.ids, ranked.ranks, ranked.fb, ranked.mb, ranked.count, 0);
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s.ranks, adopted);
  EXPECT_EQ(s.ranks[0], 0x80000000u);
  rset_free(&s);
  EXPECT_TRUE(heap.empty());
}

TEST(RecordSet, TakeHandsOverAndFreesWhatHasNoPlace) {
  SmallHeapScope heap;
  char msg[SY_MSG_SIZE] = "";
  Model m;
  m.recs = {{3, {1, 2, 3}}, {5, {4, 5, 6}}};
  Arrays a = arrays_of(m);
  C_RECORD_SET s;
  rset_init(&s, msg);
  rset_accumulate(&s, 0, a.ids, a.ranks, a.fb, a.mb, a.count, 0);
  int32_t* ids = nullptr;
  uint32_t* ranks = nullptr;
  uint8_t* fb = nullptr;
  int32_t count = -1;
  rset_peek(&s, &ids, &ranks, &fb, nullptr, &count);
  EXPECT_EQ(ids, a.ids);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(s.count, 2);
  rset_take(&s, &ids, &ranks, &fb, nullptr, &count);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.ids, nullptr);
  EXPECT_EQ(s.match_bytes, nullptr);
  EXPECT_EQ(ranks[1], 4u);
  srch_heap_free(ids);
  srch_heap_free(ranks);
  srch_heap_free(fb);
  EXPECT_TRUE(heap.empty());  // the match bytes were freed by the take
}

// A union the heap cannot hold fails with its text and leaves the
// accumulator as it was.
TEST(RecordSet, UnionThatCannotBeAllocatedFails) {
  SmallHeapScope heap;
  char msg[SY_MSG_SIZE] = "";
  Model m;
  m.recs = {{1, {1, 0, 0}}, {2, {2, 0, 0}}};
  Arrays a = arrays_of(m);
  C_RECORD_SET s;
  rset_init(&s, msg);
  rset_accumulate(&s, 0, a.ids, a.ranks, a.fb, a.mb, a.count, 0);
  Model other;
  other.recs = {{3, {3, 0, 0}}};
  Arrays b = arrays_of(other);
  heap.fill();
  EXPECT_EQ(rset_or(&s, b.ids, b.ranks, b.fb, b.mb, b.count), -1);
  EXPECT_NE(std::string(msg).find("(C83290)"), std::string::npos) << msg;
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s.ids, a.ids);
  EXPECT_EQ(s.ranks[1], 2u);
  heap.release_fill();
  rset_free(&s);
  EXPECT_TRUE(heap.empty());
}

}  // namespace
