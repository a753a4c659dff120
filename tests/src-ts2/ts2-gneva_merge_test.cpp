// AND, OR and ANDNOT of a statement's result lists against a map model on
// random lists with and without ranks, query numbers and flag bytes, and
// the edges: a side without ranks, an empty right side, ranks at the top.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "src-ts2/ts2-gneva-merge.h"
#include "src-ts2/ts2-mem-heap.h"

namespace {

const char kTag[] = "test";

struct Entry {
  uint32_t rank;
  uint8_t query;
  uint8_t flag;
};
using Model = std::map<int32_t, Entry>;

struct Parts {
  bool ranks, queries, flags;
};

// A list of the model's records with only the given parts.
C_RECORD_SET make(const Model& m, Parts p) {
  C_RECORD_SET s;
  rset_init(&s, nullptr);
  s.count = (int32_t)m.size();
  if (m.empty()) return s;
  s.ids = srch_alloc_int32(kTag, __LINE__, s.count);
  if (p.ranks) s.ranks = srch_alloc_uint32(kTag, __LINE__, s.count);
  if (p.queries) s.field_bytes = srch_alloc_uint8(kTag, __LINE__, s.count);
  if (p.flags) s.match_bytes = srch_alloc_uint8(kTag, __LINE__, s.count);
  int i = 0;
  for (const auto& [id, e] : m) {
    s.ids[i] = id;
    if (s.ranks) s.ranks[i] = e.rank;
    if (s.field_bytes) s.field_bytes[i] = e.query;
    if (s.match_bytes) s.match_bytes[i] = e.flag;
    i++;
  }
  return s;
}

// The model's view of a side: absent parts read as their defaults.
Model seen(const Model& m, Parts p) {
  Model out;
  for (const auto& [id, e] : m) out[id] = {p.ranks ? e.rank : 0, p.queries ? e.query : (uint8_t)255, p.flags ? e.flag : (uint8_t)0};
  return out;
}

Entry both(const Entry& a, const Entry& b) {
  uint32_t big = std::max(a.rank, b.rank), small = std::min(a.rank, b.rank);
  uint64_t r = (uint64_t)big + ((small & 0xF0000000u) >> 8);
  return {(uint32_t)std::min<uint64_t>(r, UINT32_MAX), (int8_t)a.query > (int8_t)b.query ? a.query : b.query,
          std::max(a.flag, b.flag)};
}

void expect_lists(const C_RECORD_SET& got, const Model& want, Parts parts, const char* what) {
  ASSERT_EQ(got.count, (int32_t)want.size()) << what;
  EXPECT_EQ(got.ids == nullptr, want.empty()) << what;
  int i = 0;
  for (const auto& [id, e] : want) {
    ASSERT_EQ(got.ids[i], id) << what;
    if (parts.ranks) {
      ASSERT_NE(got.ranks, nullptr) << what;
      EXPECT_EQ(got.ranks[i], e.rank) << what << " id " << id;
    }
    if (parts.queries) {
      ASSERT_NE(got.field_bytes, nullptr) << what;
      EXPECT_EQ(got.field_bytes[i], e.query) << what << " id " << id;
    }
    if (parts.flags) {
      ASSERT_NE(got.match_bytes, nullptr) << what;
      EXPECT_EQ(got.match_bytes[i], e.flag) << what << " id " << id;
    }
    i++;
  }
}

Model random_model(std::mt19937& rng) {
  Model m;
  int n = (int)(rng() % 40);
  for (int i = 0; i < n; i++) {
    uint32_t rank = rng();
    if (rng() % 4 == 0) rank |= 0xFFF00000u;  // near the top, where the sum must not wrap
    m[(int32_t)(rng() % 60)] = {rank, (uint8_t)(rng() % 4 == 0 ? 255 : rng() % 8), (uint8_t)rng()};
  }
  return m;
}

TEST(StatementMerge, AgreesWithTheModelOnRandomLists) {
  std::mt19937 rng(20261216);
  char msg[256] = "";
  for (int round = 0; round < 1000; round++) {
    Model a = random_model(rng), b = random_model(rng);
    Parts pa = {rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0};
    Parts pb = {rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0};
    // An empty list carries no arrays at all.
    if (a.empty()) pa = {false, false, false};
    if (b.empty()) pb = {false, false, false};
    Model sa = seen(a, pa), sb = seen(b, pb);

    // OR: every record; both sides' parts where either has them, and the
    // query numbers always.
    Model want_or = sa;
    for (const auto& [id, e] : sb) want_or[id] = sa.count(id) ? both(sa[id], e) : e;
    if (pa.ranks != pb.ranks)
      for (auto& [id, e] : want_or)
        if (sa.count(id) && sb.count(id)) e.rank = pa.ranks ? sa[id].rank : sb[id].rank;
    C_RECORD_SET l = make(a, pa), r = make(b, pb), out;
    ASSERT_EQ(gneva_or_lists(msg, &l, &r, &out), 0) << msg;
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(r.count, 0);
    expect_lists(out, want_or, {pa.ranks || pb.ranks, true, pa.flags || pb.flags}, "or");
    rset_free(&out);

    // AND: the receiving side is the right one unless only the left one has
    // ranks; the parts it lacks are absent.
    bool into_left = pa.ranks && !pb.ranks;
    Parts keep = into_left ? pa : pb;
    Model want_and;
    for (const auto& [id, e] : sa)
      if (sb.count(id)) {
        Entry x = both(e, sb[id]);
        if (!(pa.ranks && pb.ranks)) x.rank = into_left ? e.rank : sb[id].rank;
        want_and[id] = x;
      }
    l = make(a, pa), r = make(b, pb);
    gneva_and_lists(&l, &r, &out);
    expect_lists(out, want_and, keep, "and");
    if (!want_and.empty()) {
      EXPECT_EQ(out.ranks != nullptr, keep.ranks);
      EXPECT_EQ(out.field_bytes != nullptr, keep.queries);
      EXPECT_EQ(out.match_bytes != nullptr, keep.flags);
    }
    rset_free(&out);

    // ANDNOT: the left side's records the right lacks, with their values.
    Model want_not;
    for (const auto& [id, e] : sa)
      if (!sb.count(id)) want_not[id] = e;
    l = make(a, pa), r = make(b, pb);
    gneva_andnot_lists(&l, &r, &out);
    expect_lists(out, want_not, pa, "andnot");
    rset_free(&out);
  }
}

TEST(StatementMerge, TheRankOfARecordOnBothSides) {
  // The larger rank gains the smaller one's top four bits, moved down by 8.
  EXPECT_EQ(gneva_combine_ranks(0x30000005u, 0x20000009u), 0x30200005u);
  EXPECT_EQ(gneva_combine_ranks(0x20000009u, 0x30000005u), 0x30200005u);
  EXPECT_EQ(gneva_combine_ranks(0x0FFFFFFFu, 0x00000001u), 0x0FFFFFFFu);
  // At the top the sum is held instead of wrapping to a low rank.
  EXPECT_EQ(gneva_combine_ranks(0xFFFFFFF0u, 0xF0000000u), 0xFFFFFFFFu);
}

TEST(StatementMerge, AnAndnotWithAnEmptyRightSideKeepsTheLeftWhole) {
  Model a = {{1, {7, 2, 9}}, {4, {8, 3, 10}}};
  C_RECORD_SET l = make(a, {true, true, true}), r = make({}, {true, true, true}), out;
  gneva_andnot_lists(&l, &r, &out);
  expect_lists(out, a, {true, true, true}, "andnot");
  rset_free(&out);
}

TEST(StatementMerge, AnOrOfTwoEmptyListsAllocatesNothing) {
  char msg[64] = "";
  C_RECORD_SET l = make({}, {true, true, true}), r = make({}, {false, false, false}), out;
  ASSERT_EQ(gneva_or_lists(msg, &l, &r, &out), 0);
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(out.ids, nullptr);
  EXPECT_EQ(out.ranks, nullptr);
}

}  // namespace
