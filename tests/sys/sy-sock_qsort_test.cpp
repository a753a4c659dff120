/*
 * Checks sy_quick_sort, which sorts elements of a given byte size between two inclusive indices,
 * against hand-made tables, std::sort and long ordered inputs. The comparisons take untyped
 * pointers plus a user pointer, so the same sort serves bytes, ints and a padded struct. The tests
 * sort a vector in place and then check all of it, so an element moved outside the asked range
 * shows as well.
 */
#include "sys/sy-sock-qsort.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

int compare_bytes(const void* a, const void* b, void*) {
  return (int)*(const unsigned char*)a - (int)*(const unsigned char*)b;
}

int compare_ints(const void* a, const void* b, void* user) {
  int x = *(const int*)a, y = *(const int*)b;
  // Compared rather than subtracted: x - y can overflow for ints of opposite sign.
  int order = x < y ? -1 : x > y ? 1 : 0;
  return user != nullptr ? -order : order;  // user data asks for descending
}

struct Wide {
  int key;
  char pad[9];
};

int compare_wide(const void* a, const void* b, void*) {
  // Subtraction cannot overflow here, since the test's keys are 0 to 4.
  return ((const Wide*)a)->key - ((const Wide*)b)->key;
}

}  // namespace

TEST(SyQuickSort, SortsTheGivenRangeOnly) {
  struct Case {
    std::vector<unsigned char> in;
    int first, last;
    std::vector<unsigned char> out;
  } cases[] = {
      {{3, 1, 2}, 0, 2, {1, 2, 3}},
      {{}, 0, -1, {}},
      {{7}, 0, 0, {7}},
      {{2, 1}, 0, 1, {1, 2}},
      {{2, 1}, 1, 0, {2, 1}},                      // first above last: untouched
      {{9, 5, 4, 3, 0}, 1, 3, {9, 3, 4, 5, 0}},    // only 1 .. 3
      {{2, 2, 1, 2, 1, 1}, 0, 5, {1, 1, 1, 2, 2, 2}},
      {{5, 4, 3, 2, 1, 0}, 0, 5, {0, 1, 2, 3, 4, 5}},
  };
  for (auto& c : cases) {
    std::vector<unsigned char> v = c.in;
    sy_quick_sort(v.data(), (int)v.size(), 1, compare_bytes, nullptr, c.first, c.last);
    EXPECT_EQ(v, c.out) << "range " << c.first << ".." << c.last;
  }
}

TEST(SyQuickSort, AgreesWithTheStandardSortOnRandomData) {
  std::mt19937 rng(42);
  for (int n : {2, 3, 10, 100, 1000, 5000}) {
    std::vector<int> v(n);
    for (int& x : v) x = (int)(rng() % 50);  // many equal keys
    std::vector<int> want = v;
    // Neither sort needs to be stable for this: equal ints cannot be told apart, so the sorted
    // vectors must match exactly.
    std::sort(want.begin(), want.end(), std::greater<int>());
    int descending = 1;
    sy_quick_sort(v.data(), n, sizeof(int), compare_ints, &descending, 0, n - 1);
    EXPECT_EQ(v, want) << n;
  }
}

TEST(SyQuickSort, MovesWholeElementsOfAnySize) {
  std::vector<Wide> v;
  for (int k : {4, 1, 3, 0, 2}) {
    Wide w{};
    w.key = k;
    // Key 3 fills its pad with 'd', so a swap that moved only the key, or cut an element short,
    // leaves a letter that disagrees.
    for (int p = 0; p < 9; p++) w.pad[p] = (char)('a' + k);
    v.push_back(w);
  }
  sy_quick_sort(v.data(), 5, sizeof(Wide), compare_wide, nullptr, 0, 4);
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(v[k].key, k);
    for (int p = 0; p < 9; p++) EXPECT_EQ(v[k].pad[p], 'a' + k) << k;
  }
}

// Ordered and reverse-ordered input are the worst cases of a first-element
// pivot: each partition splits off one element. Sorting them on a small
// stack must not nest one call per element.
namespace {
void* sort_ordered(void* arg) {
  std::vector<int>* v = (std::vector<int>*)arg;
  sy_quick_sort(v->data(), (int)v->size(), sizeof(int), compare_ints, nullptr, 0,
                (int)v->size() - 1);
  return nullptr;
}
}  // namespace

TEST(SyQuickSort, OrderedInputDoesNotExhaustASmallStack) {
  const int n = 8000;
  for (bool reverse : {false, true}) {
    std::vector<int> v(n);
    for (int k = 0; k < n; k++) v[k] = reverse ? n - 1 - k : k;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 131072 bytes over 8000 elements is about 16 bytes each, too little for one nested call per
    // element.
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, &attr, sort_ordered, &v), 0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    for (int k = 0; k < n; k++) ASSERT_EQ(v[k], k) << reverse;
  }
}
