// A random model of a text index: adds, location sets for many rowids,
// deletes and reorders on many keys, under both QUICK_UPDATE settings;
// every key reads back equal to the model, its counters agree, and once
// everything is deleted no page is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"

namespace {

typedef std::map<int32_t, TextPost> KeyModel;

struct Model {
  TextIndex* t;
  std::mt19937 rng;
  std::map<std::string, KeyModel> keys;
  std::map<std::string, int32_t> next_rowid;

  int pick(int n) { return (int)(rng() % (unsigned)n); }

  std::vector<uint16_t> locations() {
    std::vector<uint16_t> l((size_t)pick(19));
    for (auto& v : l) v = (uint16_t)pick(20000);
    std::sort(l.begin(), l.end());
    return l;
  }
  static TextPost post(int32_t rowid, int klass, const std::vector<uint16_t>& l) {
    size_t keep = std::min<size_t>(l.size(), FPST_MAX_LOCATIONS);
    return {rowid, klass, std::vector<uint16_t>(l.begin(), l.begin() + (long)keep)};
  }

  void step() {
    std::string term = "k" + std::to_string(pick(40));
    KeyModel& km = keys[term];
    int op = pick(100);
    int klass = pick(8);
    if (op < 55) {
      int32_t& next = next_rowid[term];
      int32_t rowid = pick(10) == 0 ? pick(next + 1) : (next += 1 + pick(40));
      std::vector<uint16_t> l = locations();
      ASSERT_EQ(0, t->insert(term, rowid, l, klass)) << t->msg;
      km[rowid] = post(rowid, klass, l);
    } else if (op < 72) {
      std::vector<int32_t> list((size_t)(1 + pick(20)));
      for (auto& r : list) r = pick(3000);
      std::vector<uint16_t> l = locations();
      ASSERT_EQ(0, t->add(term, list, l, klass)) << t->msg;
      for (int32_t r : list) km[r] = post(r, klass, l);
    } else if (op < 90) {
      std::vector<int32_t> list;
      for (int i = pick(8); i >= 0; i--) {
        if (!km.empty() && pick(3)) {
          auto it = km.begin();
          std::advance(it, pick((int)km.size()));
          list.push_back(it->first);
        } else {
          list.push_back(pick(3000));
        }
      }
      int rc = fpst_delete_rowids_by_keyword(&t->w, t->msg, term.data(), (int)term.size(), list.data(),
                                             (int)list.size());
      ASSERT_EQ(t->key(term) == -1 ? 1 : 0, rc) << t->msg;
      for (int32_t r : list) km.erase(r);
    } else if (op < 95) {
      std::vector<int32_t> list;
      for (auto& p : km) list.push_back(p.first);
      if (t->key(term) == -1) return;
      ASSERT_EQ(0, fpst_delete_rowids_by_key(&t->w, t->msg, t->key(term), list.data(), (int)list.size()))
          << t->msg;
      km.clear();
    } else {
      if (t->key(term) == -1) return;
      ASSERT_EQ(0, fpst_store_key_posts(&t->w, t->msg, t->key(term))) << t->msg;
    }
  }

  void check() {
    for (auto& k : keys) {
      if (t->key(k.first) == -1) {
        ASSERT_TRUE(k.second.empty()) << k.first;
        continue;
      }
      std::vector<TextPost> got, want;
      for (auto& p : k.second) want.push_back(p.second);
      ASSERT_EQ(0, t->read(k.first, &got)) << k.first << ": " << t->msg;
      ASSERT_EQ(want, got) << k.first;
      T_KEY_POSTS kp = t->data(k.first);
      ASSERT_EQ((int)want.size(), kp.post_count) << k.first;
      ASSERT_EQ((int)want.size(), kp.occurrences) << k.first;
      ASSERT_EQ(want.empty(), kp.head.w0 == -1) << k.first;
    }
    ASSERT_EQ(0, t->file.fixed);
  }
};

class FpstPostModel : public ::testing::TestWithParam<int> {};

TEST_P(FpstPostModel, EveryKeyReadsBackAsTheModel) {
  TextIndex t(GetParam());
  t.w.reservation_factor = 5;
  Model m{&t, std::mt19937(20261215u + (unsigned)GetParam()), {}, {}};
  for (int i = 1; i <= 4000; i++) {
    ASSERT_NO_FATAL_FAILURE(m.step()) << "step " << i;
    if (i % 500 == 0) {
      ASSERT_NO_FATAL_FAILURE(m.check()) << "step " << i;
    }
  }
  for (auto& k : m.keys) {
    if (t.key(k.first) == -1) continue;
    ASSERT_EQ(0, fpst_delete_rowids_by_key(&t.w, t.msg, t.key(k.first), nullptr, FPST_DELETE_ALL)) << t.msg;
    k.second.clear();
  }
  ASSERT_NO_FATAL_FAILURE(m.check());
  EXPECT_TRUE(t.file.pages.empty()) << t.file.pages.size() << " pages left";
}

INSTANTIATE_TEST_SUITE_P(QuickUpdate, FpstPostModel, ::testing::Values(0, 1));

}  // namespace
