#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <set>
#include <vector>

#include "src-ts/ts-fpst-rowid.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

using Rowids = std::vector<int32_t>;

// Parameter: bit 0 QUICK_UPDATE, bit 1 a free-space cache attached while
// the lists change.
class StoreModel : public FpstStore, public ::testing::WithParamInterface<int> {
 protected:
  int quick() const { return GetParam() & 1; }
  bool accelerated() const { return (GetParam() & 2) != 0; }
  // Every entry of the free-size list records its page's real free space:
  // the posting code reported each change it made.
  void expect_list_exact() {
    std::vector<char> text(1 << 16);
    int length = 0;
    ASSERT_EQ(sfile_format_free_pages(file_, session_, text.data(), text.size(), &length), 0) << msg_;
    EXPECT_NE(strstr(text.data(), "Free size mismatch = 0\n"), nullptr) << text.data();
  }
  Rowids read_all(const T_FPST_INDEX& ix, int32_t k, size_t expect) {
    Rowids out(expect + 1);
    int n = -1;
    EXPECT_EQ(fpst_read_posts_set(&ix, msg_, k, (int)out.size(), nullptr, 0, 0, INT32_MAX, out.data(), &n, nullptr), 0)
        << msg_;
    out.resize(n < 0 ? 0 : n);
    return out;
  }
  void expect_model(const std::vector<std::set<int32_t>>& model, const char* when) {
    SCOPED_TRACE(when);
    T_FPST_INDEX ix = index(quick());
    C_BIT_ARRAY set;
    barr_zero(&set);
    for (int k = 0; k < (int)model.size(); k++) {
      Rowids want(model[k].begin(), model[k].end());
      ASSERT_EQ(read_all(ix, k, want.size()), want) << k;
      ASSERT_EQ(key(k).post_count, (int)want.size());
      if (want.empty()) continue;
      int32_t lo = want[want.size() / 3], hi = want[want.size() * 2 / 3];
      ASSERT_EQ(barr_prepare(&set, msg_, want.back() + 1), 0) << msg_;
      int n = 0;
      ASSERT_EQ(fpst_read_rowid_list(&ix, msg_, k, lo, hi, &set, &n), 0) << msg_;
      Rowids bits(barr_count(&set));
      int32_t got;
      barr_list_all(&set, bits.data(), &got);
      ASSERT_EQ(bits, Rowids(model[k].lower_bound(lo), model[k].upper_bound(hi))) << k;
    }
    barr_destroy(&set);
    EXPECT_EQ(fixed_frames(), 0);
  }
};

// Random merges, appends and deletes over many keys agree with a model,
// with both merge strategies, over the volume's pages; and again after the
// volume was closed and opened. Releasing every key gives every posting
// page back: the volume has as many free pages as before the first post.
TEST_P(StoreModel, AgreesWithModelAcrossReopen) {
  const int keys = 40;
  add_keys(keys);
  int64_t free_before = volume_free_pages();
  std::vector<std::set<int32_t>> model(keys);
  std::mt19937 rng(4321 + GetParam());
  if (accelerated()) {
    ASSERT_EQ(sfile_attach_accelerator(file_, session_), 0) << msg_;
  }
  {
    T_FPST_INDEX ix = index(quick());
    for (int step = 0; step < 1200; step++) {
      int k = (int)(rng() % keys);
      int op = (int)(rng() % 10);
      Rowids list;
      int n = 1 + (int)(rng() % (op < 3 ? 400 : 8));
      int32_t last = model[k].empty() ? 0 : *model[k].rbegin();
      for (int i = 0; i < n; i++) {
        if (op < 5)
          list.push_back(last += 1 + (int32_t)(rng() % (rng() % 8 == 0 ? 40000 : 20)));
        else
          list.push_back((int32_t)(rng() % (last + 50)));
      }
      if (op < 8) {
        ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, k, list.data(), n), 0) << msg_;
        model[k].insert(list.begin(), list.end());
      } else {
        if (!model[k].empty() && rng() % 2) list.push_back(*std::next(model[k].begin(), rng() % model[k].size()));
        ASSERT_EQ(fpst_delete_rowids_in_place(&ix, msg_, k, list.data(), (int)list.size()), 0) << msg_;
        for (int32_t r : list) model[k].erase(r);
      }
      ASSERT_EQ(key(k).post_count, (int)model[k].size()) << step;
      ASSERT_EQ(fixed_frames(), 0);
    }
  }
  // The model must reach the chain forms, not only single records.
  int chains = 0;
  if (accelerated()) {
    ASSERT_EQ(sfile_detach_accelerator(file_, session_), 0) << msg_;
  }
  expect_list_exact();
  T_FPST_INDEX ix0 = index(quick());
  for (int k = 0; k < keys; k++) {
    T_CHAIN_FORM form;
    ASSERT_EQ(fpst_chain_type(&ix0.pages, msg_, key(k).head, &form), 0) << msg_;
    chains += form.type >= 5;
  }
  EXPECT_GT(chains, 5);
  expect_model(model, "before reopen");
  reopen_volume();
  expect_model(model, "after reopen");
  T_FPST_INDEX ix = index(quick());
  for (int k = 0; k < keys; k++) ASSERT_EQ(fpst_release_key_posts(&ix, msg_, k), 0) << msg_;
  for (int k = 0; k < keys; k++) EXPECT_EQ(key(k).head.w0, -1);
  // The file's first record page was there before any post: it stays, or
  // goes back too when posts filled and emptied it.
  int64_t free_after = volume_free_pages();
  EXPECT_GE(free_after, free_before);
  EXPECT_LE(free_after, free_before + 1);
  for (int32_t p : listed_pages()) EXPECT_EQ(p, file_->entry.first_record_page);
  expect_list_exact();
}

INSTANTIATE_TEST_SUITE_P(QuickUpdateAndCache, StoreModel, ::testing::Values(0, 1, 2, 3));

}  // namespace
