// Adding rowids by the rewrite that copies the old posts in runs: over a
// table of postings, the bytes it leaves in the index file (every page,
// every key's data, the free-space list) are the ones the rewrite through
// the post arrays leaves, after one insert and again after a second one
// into the rewritten posting; postings it must not take are handed back
// untouched, with the caller's message buffer as it was.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"

namespace {

// A posting made of appended posts (each rowid in the full form), or of
// those rewritten once (deltas), some of them then marked deleted.
struct Shape {
  int posts = 0;
  std::function<int32_t(int)> rowid;   // of post i, ascending
  std::function<int(int)> count;       // locations of post i (0..15)
  int loc_step = 5;                    // apart: above 127 the deltas take two bytes
  int every_deleted = 0;               // every n-th post marked deleted (0: none)
  bool rewritten = false;              // rewritten once before the marks
};

// One insert batch: the rowids and the locations their post carries.
struct Batch {
  std::vector<int32_t> rowids;
  int count = 1;
  int loc_step = 3;
};

struct Case {
  const char* name;
  Shape shape;
  std::vector<Batch> batches;
  int reserve = 0;
  int replacing = 1;
  // The runs' way takes the first batch (0) or hands it back (1).
  int taken = 0;
  // A posting made by hand instead of the shape (out of order).
  std::vector<int32_t> crafted;
};

std::vector<uint16_t> locations(int count, int step, int salt) {
  std::vector<uint16_t> l;
  for (int k = 0; k < count; k++) l.push_back((uint16_t)(salt % 7 + k * step));
  return l;
}

int32_t build(TextIndex* t, const Case& c) {
  t->w.reservation_factor = c.reserve;
  t->w.replacing = c.replacing;
  if (!c.crafted.empty()) return craft_key(t, "k", c.crafted, (int32_t)c.crafted.size());
  const Shape& s = c.shape;
  std::vector<int32_t> dead;
  for (int i = 0; i < s.posts; i++) {
    const int32_t r = s.rowid(i);
    EXPECT_EQ(0, t->insert("k", r, locations(s.count(i), s.loc_step, i), i % 3)) << t->msg;
    if (s.every_deleted > 0 && i % s.every_deleted == 1) dead.push_back(r);
  }
  const int32_t key = t->key("k");
  if (s.rewritten) {
    // One post more above the last, through the arrays: the whole posting
    // packed afresh, its rowids in the delta form.
    uint8_t entry[FPST_ENTRY_MAX];
    int elen;
    const std::vector<uint16_t> l = locations(2, 9, 0);
    EXPECT_EQ(0, fpst_encode_post(t->msg, 0, 2, 1, l.data(), entry, &elen));
    const int32_t above = s.rowid(s.posts - 1) + 1;
    T_KEY_POSTS kp = t->file.keys[(size_t)key];
    EXPECT_EQ(0, fpst_insert_rowids_by_arrays(&t->w, t->msg, key, &kp, entry, &above, 1)) << t->msg;
  }
  if (!dead.empty()) {
    EXPECT_EQ(0, fpst_delete_rowids_locked(&t->w, t->msg, key, dead.data(), (int)dead.size()));
  }
  return key;
}

void expect_same_file(TextIndex& a, TextIndex& b, const std::string& where) {
  ASSERT_EQ(a.file.pages.size(), b.file.pages.size()) << where;
  for (auto& [id, img] : a.file.pages) {
    auto it = b.file.pages.find(id);
    ASSERT_TRUE(it != b.file.pages.end()) << where << ": page " << id;
    EXPECT_EQ(0, memcmp(img->page, it->second->page, BCACHE_PAGE_SIZE)) << where << ": page " << id;
  }
  ASSERT_EQ(a.file.keys.size(), b.file.keys.size()) << where;
  for (size_t k = 0; k < a.file.keys.size(); k++) {
    const T_KEY_POSTS &x = a.file.keys[k], &y = b.file.keys[k];
    EXPECT_TRUE(x.head.w0 == y.head.w0 && x.head.w1 == y.head.w1 && x.post_count == y.post_count &&
                x.occurrences == y.occurrences && x.last_rowid == y.last_rowid)
        << where << ": key " << k;
  }
  EXPECT_EQ(a.file.room, b.file.room) << where;
}

int32_t steady(int i) { return 10 + 3 * i; }
int one_to_three(int i) { return 1 + i % 3; }

Shape shape(int posts, std::function<int32_t(int)> rowid, std::function<int(int)> count, int loc_step = 5,
            int every_deleted = 0, bool rewritten = false) {
  Shape s;
  s.posts = posts;
  s.rowid = std::move(rowid);
  s.count = std::move(count);
  s.loc_step = loc_step;
  s.every_deleted = every_deleted;
  s.rewritten = rewritten;
  return s;
}
Batch batch(std::vector<int32_t> rowids, int count = 1, int loc_step = 3) {
  Batch b;
  b.rowids = std::move(rowids);
  b.count = count;
  b.loc_step = loc_step;
  return b;
}
Case kase(const char* name, Shape s, std::vector<Batch> batches, int reserve = 0, int replacing = 1, int taken = 0,
          std::vector<int32_t> crafted = {}) {
  Case c;
  c.name = name;
  c.shape = std::move(s);
  c.batches = std::move(batches);
  c.reserve = reserve;
  c.replacing = replacing;
  c.taken = taken;
  c.crafted = std::move(crafted);
  return c;
}

std::vector<int32_t> spread(int32_t from, int32_t to, int32_t step) {
  std::vector<int32_t> v;
  for (int32_t r = from; r < to; r += step) v.push_back(r);
  return v;
}

int32_t long_gaps(int i) {
  static const int32_t gaps[] = {1, 16382, 16383, 16384, 40000, 2};
  int32_t r = 5;
  for (int k = 0; k < i; k++) r += gaps[k % 6];
  return r;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      kase("a post between old ones, over many chain pages", shape(3000, steady, one_to_three),
           {batch({4001}), batch({7, 4004, 4005})}),
      kase("first and last", shape(3000, steady, one_to_three), {batch({1}), batch({20000, 20001})}),
      kase("rowids all over, many at once", shape(3000, steady, one_to_three), {batch(spread(2, 9100, 37), 2, 200)}),
      kase("held rowids take the new post in place", shape(3000, steady, one_to_three),
           {batch({10, 4000, 9007}), batch({4000})}),
      kase("held rowid while the writer does not replace: left to the arrays", shape(3000, steady, one_to_three),
           {batch({4000})}, 0, 0, 1),
      kase("posts marked deleted, the first of a run among them", shape(3000, steady, one_to_three, 5, 7),
           {batch({4001}), batch({11, 4003})}),
      kase("posts marked deleted in a rewritten posting", shape(3000, steady, one_to_three, 5, 7, true),
           {batch({4001}), batch({11, 4003})}),
      kase("every other post deleted", shape(400, steady, one_to_three, 5, 2), {batch({100})}),
      kase("every other post of a rewritten posting deleted", shape(400, steady, one_to_three, 5, 2, true),
           {batch({100, 1300})}),
      kase("long rowid deltas in a rewritten posting", shape(1500, long_gaps, one_to_three, 5, 0, true),
           {batch({6}), batch({16388, 16389})}),
      kase("15 two-byte deltas, rewritten, a reserve kept",
           shape(700, steady, [](int) { return 15; }, 300, 0, true), {batch({1000}, 15, 1000)}, 30),
      kase("posts at the 12-location cap with two-byte deltas", shape(900, steady, [](int) { return 12; }, 200),
           {batch({1501, 1502}, 12, 300), batch({2}, 12, 150)}),
      kase("posts of 15 two-byte deltas (the longest part)", shape(700, steady, [](int) { return 15; }, 300),
           {batch({1000}, 15, 1000), batch({1003, 1004}, 15, 500)}),
      kase("posts without locations", shape(2000, steady, [](int i) { return i % 2; }),
           {batch({2001}, 0), batch({2002}, 0)}),
      kase("long rowid deltas around the delta form's limit", shape(1500, long_gaps, one_to_three),
           {batch({6}), batch({16388, 16389}), batch({40000000})}),
      kase("a reserve kept on every page", shape(3000, steady, one_to_three), {batch({4001}), batch({5})}, 20),
      kase("two posts in a single record", shape(2, steady, one_to_three), {batch({11}), batch({1, 2, 3})}),
      kase("the only post: left to the arrays", shape(1, steady, one_to_three), {batch({11})}, 0, 1, 1),
      kase("posts out of order: left to the arrays", Shape(), {batch({4})}, 0, 1, 1, {9, 3, 5, 20}),
      kase("more than a run of 64 chain pages", shape(70000, [](int i) { return 1 + 2 * i; }, [](int) { return 1; }),
           {batch({70000}), batch({35001, 139999, 140002})}),
  };
  return all;
}

TEST(FpstInsertRowidsByRuns, WritesTheBytesOfTheArraysRewrite) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TextIndex runs, arrays;
    const int32_t key = build(&runs, c);
    ASSERT_EQ(key, build(&arrays, c));
    expect_same_file(runs, arrays, "built");
    for (size_t b = 0; b < c.batches.size(); b++) {
      const Batch& batch = c.batches[b];
      uint8_t entry[FPST_ENTRY_MAX];
      int elen;
      const std::vector<uint16_t> locs = locations(batch.count, batch.loc_step, (int)b);
      ASSERT_EQ(0, fpst_encode_post(runs.msg, 0, batch.count, 2, locs.data(), entry, &elen));
      const int32_t* rows = batch.rowids.data();
      const int n = (int)batch.rowids.size();
      T_KEY_POSTS kp = runs.file.keys[(size_t)key];
      const int rc = fpst_insert_rowids_by_runs(&runs.w, runs.msg, key, &kp, entry, rows, n);
      EXPECT_EQ(b == 0 ? c.taken : 0, rc) << "batch " << b << ": " << runs.msg;
      if (rc == 1) {
        EXPECT_STREQ("", runs.msg);
        expect_same_file(runs, arrays, "handed back");
        ASSERT_EQ(0, fpst_insert_rowids_by_arrays(&runs.w, runs.msg, key, &kp, entry, rows, n)) << runs.msg;
      }
      T_KEY_POSTS kq = arrays.file.keys[(size_t)key];
      ASSERT_EQ(0, fpst_insert_rowids_by_arrays(&arrays.w, arrays.msg, key, &kq, entry, rows, n)) << arrays.msg;
      expect_same_file(runs, arrays, "batch " + std::to_string(b));
    }
  }
}

// The page of the key's tail record (the only record shorter than a full
// chain page: the index holds one key).
int32_t tail_page(TextIndex* t) {
  for (auto& [id, img] : t->file.pages)
    if (rpage_used_slot_count(img->page) > 0 && page_record_length(img->page, 0) != FPST_FULL_RECORD) return id;
  return -1;
}

// Gives the last post of the tail record 15 locations it has no bytes for.
void damage_tail(TextIndex* t) {
  uint8_t* page = t->file.page(tail_page(t));
  uint8_t* area = page_record_ptr(page, 0) + FPST_CHAIN_HEADER;
  const int length = page_record_length(page, 0) - FPST_CHAIN_HEADER;
  int pos = 0, last = -1;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST p;
  while (fpst_next_area_post(t->msg, FPST_TYPE_TEXT, area, length, &pos, &prev, &p) == 0) last = p.offset;
  ASSERT_GE(last, 0);
  area[last + ((area[last] & FPST_FULL_BIT) ? 4 : 2)] |= 15;
}

// A page that cannot be read and a damaged area are left to the arrays'
// way, which reports them; the runs' way writes nothing first.
TEST(FpstInsertRowidsByRuns, UnreadableOrDamagedPostingIsHandedBack) {
  const Case c = kase("", shape(3000, steady, one_to_three), {});
  for (int damaged = 0; damaged < 2; damaged++) {
    SCOPED_TRACE(damaged ? "damaged" : "unreadable");
    TextIndex runs, arrays;
    const int32_t key = build(&runs, c);
    build(&arrays, c);
    for (TextIndex* t : {&runs, &arrays}) {
      if (damaged)
        damage_tail(t);
      else
        t->file.fail_fix = tail_page(t);
    }
    expect_same_file(runs, arrays, "damaged");
    uint8_t entry[FPST_ENTRY_MAX];
    int elen;
    uint16_t loc = 1;
    ASSERT_EQ(0, fpst_encode_post(runs.msg, 0, 1, 0, &loc, entry, &elen));
    const int32_t r = 4001;
    T_KEY_POSTS kp = runs.file.keys[(size_t)key];
    EXPECT_EQ(1, fpst_insert_rowids_by_runs(&runs.w, runs.msg, key, &kp, entry, &r, 1));
    EXPECT_STREQ("", runs.msg);
    expect_same_file(runs, arrays, "handed back");
    const int rc = fpst_insert_rowids_by_rewrite(&runs.w, runs.msg, key, entry, &r, 1);
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(rc, fpst_insert_rowids_by_arrays(&arrays.w, arrays.msg, key, &kp, entry, &r, 1));
    EXPECT_STREQ(arrays.msg, runs.msg);
    expect_same_file(runs, arrays, "after");
  }
}

}  // namespace
