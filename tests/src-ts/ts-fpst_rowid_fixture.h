// A rowid-list index over the in-memory index file of ts-fpst_fixture.h,
// for the tests of the rowid-list writers and readers: keys 0..keys_-1
// without posts, a merge that must succeed, and a read of a key's list.
#ifndef TESTS_SRC_TS_TS_FPST_ROWID_FIXTURE_H
#define TESTS_SRC_TS_TS_FPST_ROWID_FIXTURE_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-fpst_fixture.h"

struct RowidListIndex : ::testing::Test {
  using Rowids = std::vector<int32_t>;

  FpstMemFile f;
  T_FPST_INDEX ix;
  char msg[SY_MSG_SIZE] = "";
  int keys_ = 4;  // a test may change it in its constructor

  void SetUp() override {
    ix = f.index();
    f.add_keys(keys_);
  }
  void merge(int32_t key, const Rowids& r) {
    ASSERT_EQ(fpst_merge_rowid_list(&ix, msg, key, r.data(), (int)r.size()), 0) << msg;
  }
  // The key's rowids in [lo, hi] that are not in excl, with the index
  // bounded to rowids up to highest (-1: unbounded). The room is a few
  // posts more than the key counts, so that a list that holds more than
  // its count shows.
  Rowids read(int32_t key, int32_t lo = 0, int32_t hi = INT32_MAX, int32_t highest = -1, Rowids excl = {}) {
    Rowids out(f.keys[key].post_count + 8);
    int n = -1;
    T_FPST_INDEX bounded = ix;
    bounded.rowid_count = highest + 1;
    EXPECT_EQ(fpst_read_posts_set(&bounded, msg, key, (int)out.size(), excl.data(), (int)excl.size(), lo, hi,
                                  out.data(), &n, nullptr),
              0)
        << msg;
    out.resize(n < 0 ? 0 : n);
    return out;
  }
};

#endif
