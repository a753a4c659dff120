// The non-recursive sorts: every member against std::sort on the same
// input, the partial page sort, the unique operations, and the bound on
// comparisons that keeps sorted, equal and adversarial inputs from going
// quadratic.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "src-ts2/ts2-nrqs-core.h"
#include "src-ts2/ts2-nrqs-sort.h"

namespace {

// Inputs of the shapes that break naive quicksorts.
std::vector<int32_t> shaped(const std::string& shape, int32_t n, uint32_t seed) {
  std::vector<int32_t> v((size_t)n);
  std::mt19937 rng(seed);
  for (int32_t i = 0; i < n; i++) {
    if (shape == "sorted") v[i] = i;
    else if (shape == "reversed") v[i] = n - i;
    else if (shape == "equal") v[i] = 7;
    else if (shape == "two-values") v[i] = (int32_t)(rng() & 1);
    else if (shape == "organ-pipe") v[i] = i < n / 2 ? i : n - i;
    else if (shape == "sawtooth") v[i] = i % 17;
    else v[i] = (int32_t)rng();  // random, full signed range
  }
  return v;
}

const char* const kShapes[] = {"sorted", "reversed", "equal", "two-values", "organ-pipe", "sawtooth", "random"};

// Counts the comparisons a sort makes of an int array.
struct Counting {
  int32_t* v;
  int64_t compares = 0;
  bool less(int32_t i, int32_t j) {
    compares++;
    return v[i] < v[j];
  }
  void swap(int32_t i, int32_t j) { nrqs_swap(i, j, v); }
};

int64_t n_log_n(int64_t n) { return (int64_t)((double)n * std::log2((double)n)); }

TEST(NrqsSort, IntSortsMatchStdSortOnEveryShapeAndSize) {
  for (const char* shape : kShapes)
    for (int32_t n : {0, 1, 2, 12, 13, 14, 100, 1000, 4097}) {
      std::vector<int32_t> v = shaped(shape, n, (uint32_t)n);
      std::vector<int32_t> want = v;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(nrqs_sort_int(v.data(), n), 0);
      EXPECT_EQ(v, want) << shape << " " << n;
    }
}

// A million sorted, reversed and equal keys: sorted correctly, and within a
// small multiple of n log2 n comparisons.
TEST(NrqsSort, MillionKeysStayNearNLogN) {
  const int32_t n = 1000000;
  for (const char* shape : {"sorted", "reversed", "equal"}) {
    std::vector<int32_t> v = shaped(shape, n, 1);
    std::vector<int32_t> copy = v;
    ASSERT_EQ(nrqs_sort_int(v.data(), n), 0);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << shape;
    Counting c{copy.data()};
    nrqs_run(c, n, n);
    EXPECT_EQ(copy, v) << shape;
    EXPECT_LT(c.compares, 5 * n_log_n(n)) << shape;
  }
}

// McIlroy's adversary decides each comparison as late as it can and drives
// any plain quicksort to n^2 / 4 comparisons; the depth budget must cut it
// off at O(n log n).
struct Adversary {
  std::vector<int32_t> order;  // positions hold element numbers
  std::vector<int32_t> value;
  int32_t gas, solid = 0, candidate = 0;
  int64_t compares = 0;
  explicit Adversary(int32_t n) : order((size_t)n), value((size_t)n, n), gas(n) {
    std::iota(order.begin(), order.end(), 0);
  }
  void freeze(int32_t x) { value[x] = solid++; }
  bool less(int32_t i, int32_t j) {
    compares++;
    const int32_t x = order[i], y = order[j];
    if (value[x] == gas && value[y] == gas) freeze(x == candidate ? x : y);
    if (value[x] == gas) candidate = x;
    else if (value[y] == gas) candidate = y;
    return value[x] < value[y];
  }
  void swap(int32_t i, int32_t j) { nrqs_swap(i, j, order.data()); }
};

TEST(NrqsSort, AdversarialInputFallsBackToHeapSort) {
  const int32_t n = 20000;
  Adversary a(n);
  nrqs_run(a, n, n);
  EXPECT_LT(a.compares, 6 * n_log_n(n));
  // The same order of values, replayed, is sorted by the plain path too.
  for (int32_t i = 1; i < n; i++) ASSERT_LT(a.value[a.order[i - 1]], a.value[a.order[i]]) << i;
}

// The heap sort that takes over from an exhausted budget sorts correctly on
// its own, for every shape, including the partial form.
TEST(NrqsSort, HeapSortFallbackSortsEveryShape) {
  for (const char* shape : kShapes)
    for (int32_t budget : {0, 1, 3}) {
      std::vector<int32_t> v = shaped(shape, 3001, 9);
      std::vector<int32_t> want = v;
      std::sort(want.begin(), want.end());
      Counting c{v.data()};
      nrqs_run(c, (int32_t)v.size(), (int32_t)v.size(), budget);
      EXPECT_EQ(v, want) << shape << " budget " << budget;
    }
}

TEST(NrqsSort, ParallelArraysMoveTogether) {
  std::mt19937 rng(5);
  const int32_t n = 2000;
  std::vector<int32_t> items(n), keys(n);
  std::vector<int32_t> ids(n);
  std::vector<uint32_t> handles(n);
  std::vector<uint8_t> counts(n);
  for (int32_t i = 0; i < n; i++) {
    keys[i] = (int32_t)(rng() % 50) - 25;
    items[i] = keys[i] * 3 + 1;
    ids[i] = (int32_t)((uint32_t)rng() - (uint32_t)(rng() >> 1));
    handles[i] = (uint32_t)ids[i] ^ 0x5555u;
    counts[i] = (uint8_t)ids[i];
  }
  nrqs_sort_by_int_key(items.data(), keys.data(), n);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (int32_t i = 0; i < n; i++) ASSERT_EQ(items[i], keys[i] * 3 + 1);
  nrqs_sort_postings_by_record(ids.data(), handles.data(), counts.data(), n);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // signed order
  for (int32_t i = 0; i < n; i++) {
    ASSERT_EQ(handles[i], (uint32_t)ids[i] ^ 0x5555u);
    ASSERT_EQ(counts[i], (uint8_t)ids[i]);
  }
  std::vector<uint16_t> u16 = {65535, 3, 40000, 0, 3};
  nrqs_sort_uint16(u16.data(), 5);  // unsigned order
  EXPECT_EQ(u16, (std::vector<uint16_t>{0, 3, 3, 40000, 65535}));
}

// Positions 0 .. end - 1 final; the whole array a permutation of the input
// with its parallel entries still together.
TEST(NrqsSort, PageByRankOrdersTheRequestedPrefix) {
  std::mt19937 rng(11);
  for (int32_t end : {0, 1, 10, 13, 500, 1000, 2000}) {
    const int32_t n = 1000;
    std::vector<int32_t> ids(n);
    std::vector<uint32_t> ranks(n);
    std::vector<uint8_t> fb(n), mb(n);
    std::vector<uint16_t> masks(n);
    for (int32_t i = 0; i < n; i++) {
      ids[i] = i * 3;
      ranks[i] = (rng() % 40) * 0x0800'0000u;  // many ties, top bit used
      fb[i] = (uint8_t)i;
      mb[i] = (uint8_t)(i * 7);
      masks[i] = (uint16_t)(i * 13);
    }
    std::vector<std::tuple<uint32_t, int32_t>> want;
    for (int32_t i = 0; i < n; i++) want.emplace_back(ranks[i], ids[i]);
    std::sort(want.begin(), want.end(), [](auto& a, auto& b) {
      return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
    });
    nrqs_sort_page_by_rank(ids.data(), ranks.data(), fb.data(), mb.data(), masks.data(), n, end);
    for (int32_t p = 0; p < std::min(end, n); p++) {
      ASSERT_EQ(ranks[p], std::get<0>(want[p])) << "end " << end << " pos " << p;
      ASSERT_EQ(ids[p], std::get<1>(want[p])) << "end " << end << " pos " << p;
    }
    std::vector<int32_t> seen = ids;
    std::sort(seen.begin(), seen.end());
    for (int32_t i = 0; i < n; i++) {
      ASSERT_EQ(seen[i], i * 3);
      const int32_t orig = ids[i] / 3;
      ASSERT_EQ(fb[i], (uint8_t)orig);
      ASSERT_EQ(mb[i], (uint8_t)(orig * 7));
      ASSERT_EQ(masks[i], (uint16_t)(orig * 13));
    }
  }
  // The byte and mask arrays may be absent.
  int32_t ids[] = {4, 1, 2};
  uint32_t ranks[] = {1, 9, 9};
  nrqs_sort_page_by_rank(ids, ranks, nullptr, nullptr, nullptr, 3, 3);
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 3), (std::vector<int32_t>{1, 2, 4}));
}

TEST(NrqsSort, UniqueKeepsEachValueOnce) {
  std::vector<uint16_t> u = {5, 3, 5, 5, 1};
  int32_t out = -1;
  nrqs_unique_uint16(u.data(), &out, 5);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(std::vector<uint16_t>(u.begin(), u.begin() + 3), (std::vector<uint16_t>{1, 3, 5}));
  // Values far apart: a comparison by subtraction would overflow and
  // misorder them.
  const std::vector<int32_t> base = {INT32_MAX, INT32_MIN, 0, INT32_MAX, -1, INT32_MIN, 2000000000, -2000000000};
  const std::vector<int32_t> want = {INT32_MIN, -2000000000, -1, 0, 2000000000, INT32_MAX};
  std::vector<int32_t> a = base, b = base;
  nrqs_unique_int(a.data(), &out, (int32_t)a.size());
  EXPECT_EQ(std::vector<int32_t>(a.begin(), a.begin() + out), want);
  nrqs_unique_int_qsort(&out, b.data(), (int32_t)b.size());
  EXPECT_EQ(std::vector<int32_t>(b.begin(), b.begin() + out), want);
  int32_t one = 42;
  nrqs_unique_int(&one, &out, 1);
  EXPECT_EQ(out, 1);
  nrqs_unique_int_qsort(&out, &one, 0);
  EXPECT_EQ(out, 0);
}

TEST(NrqsSort, RowsSortByTheListedColumns) {
  const char* r0[] = {"b", "x", "1"};
  const char* r1[] = {"a", "y", "2"};
  const char* r2[] = {"b", "w", "3"};
  const char* r3[] = {"a", "y", nullptr};
  const char* r4[] = {"\xb0\xa1", "a", "5"};  // a high byte orders after ASCII
  const char** rows[] = {r0, r1, r2, r3, r4};
  const int32_t cols[] = {0, 1};
  nrqs_sort_rows_by_strings(rows, 5, cols, 2);
  std::vector<std::string> got;
  for (auto* r : rows) got.push_back(std::string(r[0]) + r[1]);
  EXPECT_EQ(got, (std::vector<std::string>{"ay", "ay", "bw", "bx", "\xb0\xa1" "a"}));
  const int32_t third[] = {2};
  EXPECT_LT(nrqs_compare_rows(r3, r1, third, 1), 0);  // null is the empty string
  EXPECT_EQ(nrqs_compare_rows(r1, r3, cols, 2), 0);
  EXPECT_EQ(nrqs_compare_rows(r0, r2, cols, 0), 0);
}

}  // namespace
