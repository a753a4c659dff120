// Keys inserted through an attached key cache and flushed must leave the
// same tree, key numbers, texts and key data as the same keys inserted
// straight into the directory, before and after the volume is reopened.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "src-ts/ts-btr.h"
#include "src-ts/ts-btrcur.h"
#include "src-ts/ts-btrio.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-kcache.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-kdir.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-btr_fixture.h"

namespace {

std::vector<std::string> random_keys(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::set<std::string> seen;
  std::vector<std::string> out;
  while ((int)out.size() < n) {
    std::string k;
    const int syllables = 1 + (int)(rng() % 4);
    for (int i = 0; i < syllables; i++) {
      k += (char)(0xB0 + rng() % 25);  // CP949 Hangul lead bytes
      k += (char)(0xA1 + rng() % 94);
    }
    if (rng() % 4 == 0) k += (char)('a' + rng() % 26);
    if (seen.insert(k).second) out.push_back(k);
  }
  return out;
}

class KeyCacheFlush : public BtrFixture {
 protected:
  std::unique_ptr<C_KEY_CACHE> cache{new C_KEY_CACHE};
  C_BTREE direct;
  int32_t d_kdir = -1, d_tdir = -1, d_root = -1;
  bool cache_live = false;

  void SetUp() override {
    BtrFixture::SetUp();
    ASSERT_EQ(btr_create(session, kVolume, kFile + 1, &d_kdir, &d_tdir, &d_root), 0) << msg();
    btr_open(session, &direct, kVolume, kFile + 1, d_root, d_kdir, d_tdir);
  }
  void TearDown() override {
    if (cache_live) ckey_cache_finalize(cache.get());
    btr_close(session, &direct);
    BtrFixture::TearDown();
  }
  void start_bulk(int32_t limit = -1) {
    char m[SY_MSG_SIZE];
    ASSERT_EQ(ckey_cache_init(m, cache.get(), 64LL << 20, 8, nullptr), 0) << m;
    cache_live = true;
    if (limit >= 0) cache->m_key_count_limit = limit;  // as if memory ran out there
    btr_attach_key_cache(&t, cache.get());
    ASSERT_EQ(btr_load_key_cache(session, &t), 0) << msg();
  }
  void end_bulk() {
    ASSERT_EQ(btr_flush_key_cache(session, &t, 0), 0) << msg();
    btr_detach_key_cache(&t);
    ckey_cache_clear(cache.get());
    ckey_cache_finalize(cache.get());
    cache_live = false;
  }
  // Inserts into both trees and changes key data the way indexing does.
  void insert_both(const std::string& k, int i) {
    int32_t a = -1, b = -1;
    const int ra = btr_insert(session, &t, k.c_str(), (int)k.size(), i, i + 1, 1, 2, &a, nullptr, nullptr);
    ASSERT_GE(ra, 0) << msg();
    const int rb = btr_insert(session, &direct, k.c_str(), (int)k.size(), i, i + 1, 1, 2, &b, nullptr, nullptr);
    ASSERT_EQ(ra, rb);
    ASSERT_EQ(a, b) << k;
    for (C_BTREE* x : {&t, &direct}) {
      ASSERT_EQ(btr_keydata_add(session, x, a, 1, 3), 0) << msg();
      ASSERT_EQ(btr_keydata_set_word4(session, x, a, i * 7), 0) << msg();
      ASSERT_EQ(btr_keydata_set_post_addr(session, x, a, i + 100, i % 50), 0) << msg();
    }
  }
  int32_t count(C_BTREE* x) {
    int32_t n = -1;
    EXPECT_EQ(btr_key_count(session, x, &n), 0) << msg();
    return n;
  }
  std::vector<int32_t> walk(C_BTREE* x) {
    C_KEY_CONDITION c;
    kcond_zero(&c);
    EXPECT_EQ(kcond_set_all(&c, msg()), 0);
    C_BTREE_CURSOR cur;
    std::vector<int32_t> keys;
    int32_t k;
    for (int r = btr_cursor_first(session, x, &c, nullptr, &k, &cur); r == 0;
         r = btr_cursor_next(session, x, &c, nullptr, &k, &cur))
      keys.push_back(k);
    kcond_free(&c);
    return keys;
  }
  // Word 4 is the write-back's marker in the bulk tree and is left out.
  void expect_same(const std::vector<std::string>& keys) {
    ASSERT_EQ(count(&t), count(&direct));
    EXPECT_EQ(walk(&t), walk(&direct));
    for (const std::string& k : keys) {
      int32_t a = -1, b = -1;
      ASSERT_EQ(btr_lookup(session, &t, k.c_str(), &a), 0) << k << msg();
      ASSERT_EQ(btr_lookup(session, &direct, k.c_str(), &b), 0) << k;
      ASSERT_EQ(a, b);
      char ta[256], tb[256];
      ASSERT_EQ(btr_key_get_text(session, &t, a, ta, sizeof ta), 0) << msg();
      ASSERT_EQ(btr_key_get_text(session, &direct, b, tb, sizeof tb), 0) << msg();
      EXPECT_EQ(std::string(ta), k);
      EXPECT_EQ(std::string(tb), k);
      int32_t pa, pb, a2, b2, a3, b3;
      int16_t sa, sb;
      ASSERT_EQ(btr_keydata_get(session, &t, a, &pa, &sa, &a2, &a3), 0) << msg();
      ASSERT_EQ(btr_keydata_get(session, &direct, b, &pb, &sb, &b2, &b3), 0) << msg();
      EXPECT_EQ(pa, pb) << k;
      EXPECT_EQ(sa, sb) << k;
      EXPECT_EQ(a2, b2) << k;
      EXPECT_EQ(a3, b3) << k;
    }
  }
  void reopen_both() {
    reopen_tree();
    btr_close(session, &direct);
    btr_open(session, &direct, kVolume, kFile + 1, d_root, d_kdir, d_tdir);
  }
  int32_t text_pages(C_BTREE* x) {
    uint8_t* p;
    EXPECT_EQ(btrio_fix(session, x->volume_id, x->file_no, x->text_dir, BTRIO_SHARED, &p), 0);
    int32_t sum = 0;
    for (int i = 0; i < KDIR_TDIR_SLOTS; i++) sum += (int32_t)sy_get_le32(p + KDIR_TDIR_COUNTS + 4 * i);
    btrio_unfix(session, p);
    return sum;
  }
};

// Cases: keys already on disk before the run, keys added in bulk, and the
// cache's limit (-1: as sized), so that the cache fills during the load or
// in the middle of the run.
TEST_F(KeyCacheFlush, BulkKeysEqualDirectKeysAcrossReopen) {
  struct {
    int before, during;
    int32_t limit;
  } cases[] = {
      {0, 1500, -1},
      {400, 1200, -1},
      {400, 800, 250},   // the load stops part-way
      {300, 1000, 700},  // the cache fills in the middle of the run
  };
  int done = 0;
  for (const auto& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.before << "/" << cs.during << "/" << cs.limit);
    const std::vector<std::string> keys = random_keys(cs.before + cs.during, 11u + done);
    std::vector<std::string> all;
    // Each case adds to the trees the earlier cases left.
    for (int i = 0; i < cs.before; i++) insert_both(keys[i] + "#" + std::to_string(done), i);
    for (int i = 0; i < cs.before; i++) all.push_back(keys[i] + "#" + std::to_string(done));
    start_bulk(cs.limit);
    for (int i = cs.before; i < (int)keys.size(); i++) {
      const std::string k = keys[i] + "#" + std::to_string(done);
      insert_both(k, i);
      all.push_back(k);
      // Keys of the run and older keys change data while cached.
      if (i % 3 == 0) insert_both(all[(size_t)i / 2], i);
    }
    expect_same(all);  // served from the cache
    end_bulk();
    expect_same(all);
    reopen_both();
    expect_same(all);
    done++;
  }
}

TEST_F(KeyCacheFlush, ARunWithoutNewKeysAddsNoTextPages) {
  // One first byte and long texts, so that the texts fill many pages and
  // storing them again would need new ones.
  std::vector<std::string> keys = random_keys(2000, 5);
  for (std::string& k : keys) k = "\xB0\xA1" + k + std::string(30, 'x');
  start_bulk();
  for (int i = 0; i < (int)keys.size(); i++) insert_both(keys[i], i);
  end_bulk();
  reopen_both();
  const int32_t pages = text_pages(&t);
  EXPECT_GT(pages, 10);
  // A second run that only changes key data.
  start_bulk();
  EXPECT_EQ(cache->m_n_key, 2000);
  for (int i = 0; i < 2000; i += 5) insert_both(keys[(size_t)i], i);
  end_bulk();
  EXPECT_EQ(text_pages(&t), pages);
  reopen_both();
  EXPECT_EQ(text_pages(&t), pages);
  expect_same(keys);
}

TEST_F(KeyCacheFlush, KeysMissingFromTheTreeFailTheFlushUnlessTheCheckIsWeak) {
  for (const uint8_t weak : {0, 1}) {
    SCOPED_TRACE(weak);
    const uint8_t saved = ts_conf()->weak_key_check;
    ts_conf()->weak_key_check = weak;
    const std::string tag = weak ? "w" : "s";
    // A fresh tree per case: a failed flush leaves entries without texts.
    int32_t kd, td, rt;
    ASSERT_EQ(btr_create(session, kVolume, kFile + 2 + weak, &kd, &td, &rt), 0) << msg();
    btr_close(session, &t);
    btr_open(session, &t, kVolume, kFile + 2 + weak, rt, kd, td);
    start_bulk();
    int32_t k;
    for (const char* s : {"alpha", "beta", "gamma"})
      ASSERT_EQ(btr_insert(session, &t, (tag + s).c_str(), 1 + (int)strlen(s), 0, 0, 0, 0, &k, nullptr, nullptr), 0);
    ASSERT_EQ(btr_delete(session, &t, (tag + "beta").c_str()), 0) << msg();
    const int r = btr_flush_key_cache(session, &t, 0);
    if (weak) {
      EXPECT_EQ(r, 0) << msg();
    } else {
      EXPECT_LT(r, 0);
      EXPECT_STREQ(msg(), "unflushed key data (0,3,2).");
    }
    btr_detach_key_cache(&t);
    ckey_cache_finalize(cache.get());
    cache_live = false;
    ts_conf()->weak_key_check = saved;
    int32_t n;
    ASSERT_EQ(btr_key_count(session, &t, &n), 0);
    EXPECT_EQ(n, 3);  // numbers handed out stay reserved
    ASSERT_EQ(btr_lookup(session, &t, (tag + "gamma").c_str(), &k), 0);
    char text[16];
    ASSERT_EQ(btr_key_get_text(session, &t, k, text, sizeof text), 0) << msg();
    EXPECT_EQ(std::string(text), tag + "gamma");
  }
}

}  // namespace

namespace {

double shared_fixes(C_BUFFER_CACHE* c) {
  int a, b, p, sf, sr, ef, er, fr, cf, fx;
  double d[8];
  bcache_monitor(c, &a, &b, &p, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &sf, &sr, &ef, &er, &fr,
                 &cf, &fx);
  return d[1];
}

TEST_F(KeyCacheFlush, ABulkRunFindsTheKeysItsCacheHoldsByKeywordUntilATreeDelete) {
  std::vector<std::string> keys;
  for (int i = 0; i < 300; i++) keys.push_back("k" + std::to_string(i * 37 % 1000));
  for (int i = 0; i < 150; i++) insert_both(keys[(size_t)i], i);  // on disk before the run
  start_bulk();
  for (int i = 150; i < 300; i++) insert_both(keys[(size_t)i], i);  // made in the run
  std::vector<int32_t> numbers;
  for (const std::string& k : keys) {
    int32_t no = -1;
    ASSERT_EQ(btr_lookup(session, &direct, k.c_str(), &no), 0) << k;
    numbers.push_back(no);
  }
  // Every key the cache holds is answered without a page of the tree.
  const double before = shared_fixes(&w_->bcache);
  for (size_t i = 0; i < keys.size(); i++) {
    int32_t no = -1;
    ASSERT_EQ(btr_lookup(session, &t, keys[i].c_str(), &no), 0) << keys[i];
    EXPECT_EQ(no, numbers[i]) << keys[i];
  }
  EXPECT_EQ(shared_fixes(&w_->bcache), before);
  int32_t no = -1;
  EXPECT_EQ(btr_lookup(session, &t, "k1000", &no), 1);
  // A key deleted from the tree is gone for the look-ups too.
  ASSERT_EQ(btr_delete(session, &t, keys[20].c_str()), 0) << msg();
  ASSERT_EQ(btr_delete(session, &direct, keys[20].c_str()), 0) << msg();
  EXPECT_EQ(btr_lookup(session, &t, keys[20].c_str(), &no), 1);
  ASSERT_EQ(btr_lookup(session, &t, keys[210].c_str(), &no), 0);
  EXPECT_EQ(no, numbers[210]);
  end_bulk();
}

}  // namespace
