#include "src-ts/ts-parr.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "pagestore_fixture.h"
#include "sys/sy-bytes.h"

namespace {

const int kFile = 3;

class PageArray : public PageStore {
 protected:
  void SetUp() override {
    PageStore::SetUp();
    create(8);
    vol_ = disk_.volume_id;
  }
  int32_t make(int elem_size) {
    int32_t h = -1;
    EXPECT_EQ(parr_create(session_, vol_, kFile, elem_size, &h), 0) << msg_;
    return h;
  }
  int32_t count(int32_t h) {
    int32_t n = -1;
    EXPECT_EQ(parr_get_count(session_, vol_, kFile, h, &n), 0) << msg_;
    return n;
  }
  // The header page's word at byte offset at, through the cache.
  int32_t header_word(int32_t h, int at) {
    C_BUFFER* f = nullptr;
    EXPECT_EQ(bcache_fix_page(&w_->bcache, session_, &f, vol_, kFile, h, 0), 0) << msg_;
    int32_t v = (int32_t)sy_get_le32(f->page + at);
    bcache_unfix_page(&w_->bcache, session_, f);
    return v;
  }
  void put_word(int32_t page, int at, uint32_t v) {
    C_BUFFER* f = nullptr;
    ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &f, vol_, kFile, page, 1), 0) << msg_;
    sy_put_le32(f->page + at, v);
    buf_set_dirty(f, 1);
    bcache_unfix_page(&w_->bcache, session_, f);
  }
  // An element of the array: its bytes for n, from a seed.
  static std::string elem(int size, int n, int seed = 0) {
    std::string s(size, 0);
    for (int i = 0; i < size; i++) s[i] = (char)(n * 31 + i * 7 + seed);
    return s;
  }
  int append(int32_t h, int n, const std::string& e, int split) {
    int32_t got = -2;
    int r = parr_append(session_, vol_, kFile, h, n, &got, e.data(), split, e.data() + split);
    if (r == 0 && n >= 0) {
      EXPECT_EQ(got, n);
    }
    return r;
  }
  std::string read(int32_t h, int n, int size, int strict = 1, int* rc = nullptr) {
    std::string a(size, '?');
    int split = size / 3;
    int r = parr_read(session_, vol_, kFile, h, n, a.data(), split, a.data() + split, strict);
    if (rc) *rc = r;
    return r == 0 ? a : "<" + std::to_string(r) + ">";
  }
  int vol_ = -1;
};

TEST_F(PageArray, NewArrayHeaderAndEmptyReads) {
  struct Case {
    int size, per;
  } cases[] = {{1, 4096}, {12, 341}, {28, 146}, {3000, 1}, {4096, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    int32_t h = make(c.size);
    EXPECT_EQ(count(h), 0);
    EXPECT_EQ(header_word(h, 4), 0);
    EXPECT_EQ(header_word(h, 8), 1014);
    EXPECT_EQ(header_word(h, 12), c.per);
    EXPECT_EQ(header_word(h, 16), c.size);
    EXPECT_EQ(header_word(h, 20), kFile);
    EXPECT_EQ(header_word(h, 24), 0);
    std::string buf(c.size, 'x');
    EXPECT_EQ(parr_read(session_, vol_, kFile, h, 0, buf.data(), c.size, nullptr, 0), 1);
    EXPECT_STREQ(msg_, "rowid 0/0 out of range.");
  }
  for (int bad : {0, -1, 4097}) {
    int32_t h;
    EXPECT_EQ(parr_create(session_, vol_, kFile, bad, &h), -1);
    EXPECT_EQ(std::string(msg_), "invalid element size " + std::to_string(bad) + ".");
  }
}

TEST_F(PageArray, PagesAreAllocatedAtPageAndDirectoryBoundaries) {
  // 2048-byte elements: two per data page, 2028 per directory page.
  int32_t h = make(2048);
  std::vector<int32_t> data_pages;
  int32_t stored = -1, n = -1;
  for (int i = 0; i < 2 * 1014 + 3; i++) {
    std::string e = elem(2048, i);
    ASSERT_EQ(parr_append_counted(session_, vol_, kFile, h, &n, &stored, e.data(), 100, e.data() + 100), 0) << msg_;
    ASSERT_EQ(n, i);
    ASSERT_EQ(stored, i + 1);
    int32_t page = -1, index = -1, size = -1;
    ASSERT_EQ(parr_locate(session_, vol_, kFile, h, i, &page, &index, &size), 0) << msg_;
    EXPECT_EQ(index, i % 2);
    EXPECT_EQ(size, 2048);
    if (i % 2 == 0) {
      for (int32_t p : data_pages) ASSERT_NE(p, page) << "element " << i << " reused a data page";
      data_pages.push_back(page);
    } else {
      ASSERT_EQ(page, data_pages.back());
    }
    // The second directory page appears with element 2028, not before.
    EXPECT_EQ(header_word(h, 28) != 0, i >= 2028) << i;
  }
  EXPECT_EQ(header_word(h, 32), 0);
  reopen();  // the elements come back from disk
  for (int i : {0, 1, 2027, 2028, 2030}) EXPECT_EQ(read(h, i, 2048), elem(2048, i)) << i;
}

TEST_F(PageArray, SparseElementsReadAsZerosOrFailWhenStrict) {
  int32_t h = make(4096);  // one element per data page
  const std::string zero(4096, 0);
  ASSERT_EQ(append(h, 0, elem(4096, 0), 10), 0) << msg_;
  ASSERT_EQ(append(h, 5, elem(4096, 5), 0), 0) << msg_;  // data pages 1..4 missing
  ASSERT_EQ(append(h, 3 * 1014 + 7, elem(4096, 9), 4096), 0) << msg_;  // directory pages 1, 2 missing
  EXPECT_EQ(count(h), 3 * 1014 + 8);
  int32_t stored = -1;
  ASSERT_EQ(parr_get_stored_count(session_, vol_, kFile, h, &stored), 0);
  EXPECT_EQ(stored, 3);
  struct Case {
    int n;
    std::string strict_text;  // "" when the element exists
  } cases[] = {{0, ""}, {3, "no page assigned (C1106)."}, {5, ""}, {1014, "no page assigned (C1105)."},
               {3 * 1014, "no page assigned (C1106)."}, {3 * 1014 + 7, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    int rc = 0;
    std::string lenient = read(h, c.n, 4096, 0, &rc);
    EXPECT_EQ(rc, 0);
    std::string strict = read(h, c.n, 4096, 1, &rc);
    if (c.strict_text.empty()) {
      EXPECT_EQ(rc, 0) << msg_;
      EXPECT_EQ(strict, lenient);
      EXPECT_NE(lenient, zero);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(std::string(msg_), c.strict_text);
      EXPECT_EQ(lenient, zero);
      // Locating a missing element is an error too.
      int32_t p, i, s;
      EXPECT_EQ(parr_locate(session_, vol_, kFile, h, c.n, &p, &i, &s), -1);
      EXPECT_EQ(std::string(msg_), c.n == 1014 ? "no page assigned (C1107)." : "no page assigned (C1108).");
      EXPECT_EQ(parr_write(session_, vol_, kFile, h, c.n, "x", 1, nullptr), -1);
    }
  }
  EXPECT_EQ(read(h, 5, 4096), elem(4096, 5));
  // Beyond the count every reader answers 1.
  int n = count(h);
  EXPECT_EQ(read(h, n, 4096), "<1>");
  EXPECT_EQ(std::string(msg_), "rowid " + std::to_string(n) + "/" + std::to_string(n) + " out of range.");
  int32_t p, i, s;
  EXPECT_EQ(parr_locate(session_, vol_, kFile, h, -1, &p, &i, &s), 1);
  EXPECT_EQ(parr_write(session_, vol_, kFile, h, n, "x", 1, nullptr), 1);
}

TEST_F(PageArray, AReaderReadsAsStrictReadsDoAndGivesItsPagesBack) {
  int32_t h = make(2048);  // two per data page, 2028 per directory page
  for (int i : {0, 1, 2, 5, 2030, 2031})
    ASSERT_EQ(append(h, i, elem(2048, i), 2048), 0) << msg_;
  T_PARR_READER r;
  parr_reader_open(&r, session_, vol_, kFile, h, nullptr);
  // Back and forth over data pages and directory pages, missing ones among
  // them, and past the count.
  for (int n : {0, 2031, 1, 3, 5, 2029, 2030, 2, 2032, -1, 5}) {
    SCOPED_TRACE(n);
    std::string want(2048, '?'), got(2048, '?');
    const int rw = parr_read(session_, vol_, kFile, h, n, want.data(), 2048, nullptr, 1);
    const std::string want_msg = msg_;
    msg_[0] = 0;
    const int rg = parr_reader_read(&r, n, got.data(), 2048);
    EXPECT_EQ(rg, rw);
    if (rw == 0) {
      EXPECT_EQ(got, want);
    } else {
      EXPECT_EQ(std::string(msg_), want_msg);
    }
  }
  parr_reader_close(&r);
  int a, b, c, sf, sr, ef, er, fr, cf, fx;
  double d[8];
  bcache_monitor(&w_->bcache, &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &sf, &sr, &ef,
                 &er, &fr, &cf, &fx);
  EXPECT_EQ(fx, 0);
}

// Shared fixes the cache has served so far.
double shared_fixes(C_BUFFER_CACHE* c) {
  int a, b, e, sf, sr, ef, er, fr, cf, fx;
  double d[8];
  bcache_monitor(c, &a, &b, &e, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &sf, &sr, &ef, &er, &fr,
                 &cf, &fx);
  return d[1];
}

// Through a map, reads, appends and writes give what they give without
// one, over data pages and directory pages and past the count; an element
// whose data page the map knows costs a fix of that page alone.
TEST_F(PageArray, AMapAnswersAsTheHeaderAndTheDirectoryDo) {
  T_PARR_MAP* map = parr_map_new();
  ASSERT_NE(map, nullptr);
  int32_t h = make(2048);  // two per data page, 2028 per directory page
  for (int i = 0; i < 6; i++) {
    int32_t n = -1;
    std::string e = elem(2048, i);
    ASSERT_EQ(parr_append_mapped(session_, vol_, kFile, h, map, &n, e.data(), 1000, e.data() + 1000), 0) << msg_;
    EXPECT_EQ(n, i);
  }
  for (int i : {2030, 2031}) ASSERT_EQ(append(h, i, elem(2048, i), 2048), 0) << msg_;
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass == 0 ? "map learning" : "map knowing");
    for (int n : {0, 2031, 1, 3, 5, 2029, 2030, 2, 6, 2032, -1, 5}) {
      SCOPED_TRACE(n);
      std::string want(2048, '?'), got(2048, '?');
      const int rw = parr_read(session_, vol_, kFile, h, n, want.data(), 2048, nullptr, 1);
      const std::string want_msg = msg_;
      msg_[0] = 0;
      T_PARR_READER r;
      parr_reader_open(&r, session_, vol_, kFile, h, map);
      const int rg = parr_reader_read(&r, n, got.data(), 2048);
      parr_reader_close(&r);
      EXPECT_EQ(rg, rw);
      if (rw == 0) {
        EXPECT_EQ(got, want);
      } else {
        EXPECT_EQ(std::string(msg_), want_msg);
      }
    }
  }
  // Element 3's data page is known by now: one fix reads it.
  std::string got(2048, '?');
  const double before = shared_fixes(&w_->bcache);
  T_PARR_READER r;
  parr_reader_open(&r, session_, vol_, kFile, h, map);
  ASSERT_EQ(parr_reader_read(&r, 3, got.data(), 2048), 0) << msg_;
  parr_reader_close(&r);
  EXPECT_EQ(shared_fixes(&w_->bcache) - before, 1);
  EXPECT_EQ(got, elem(2048, 3));
  // A write through the map lands where a read without one finds it.
  ASSERT_EQ(parr_write_mapped(session_, vol_, kFile, h, map, 3, "xyz", 3, nullptr), 0) << msg_;
  EXPECT_EQ(read(h, 3, 2048).substr(0, 4), "xyz" + elem(2048, 3).substr(3, 1));
  EXPECT_EQ(parr_write_mapped(session_, vol_, kFile, h, map, 2032, "x", 1, nullptr), 1);
  // A first part longer than the element claims nothing.
  int32_t n = -1;
  std::string big(4096, 'b');
  EXPECT_EQ(parr_append_mapped(session_, vol_, kFile, h, map, &n, big.data(), 4096, nullptr), -1);
  EXPECT_EQ(count(h), 2032);
  parr_map_free(map);
}

// A count lowered, by this map's owner or any other, and pages dropped
// behind the array (as a rollback brings older images back) make a map
// forget what it knew.
TEST_F(PageArray, AMapForgetsALoweredCountAndDroppedPages) {
  T_PARR_MAP* map = parr_map_new();
  ASSERT_NE(map, nullptr);
  int32_t h = make(16);
  for (int i = 0; i < 10; i++) ASSERT_EQ(append(h, i, elem(16, i), 16), 0) << msg_;
  auto mapped = [&](int k) {
    std::string got(16, '?');
    T_PARR_READER r;
    parr_reader_open(&r, session_, vol_, kFile, h, map);
    const int rc = parr_reader_read(&r, k, got.data(), 16);
    parr_reader_close(&r);
    return rc == 0 ? got : "<" + std::to_string(rc) + ">";
  };
  ASSERT_EQ(mapped(8), elem(16, 8));
  ASSERT_EQ(parr_set_count(session_, vol_, kFile, h, 5), 0) << msg_;
  EXPECT_EQ(mapped(8), "<1>");
  EXPECT_EQ(std::string(msg_), "rowid 8/5 out of range.");
  EXPECT_EQ(mapped(4), elem(16, 4));

  // The data page moves on disk (as an older directory page would say),
  // and the cache drops its frames.
  int32_t dir = header_word(h, PARR_DIR_OFFSET);
  ASSERT_GT(dir, 0);
  C_BUFFER* f = nullptr;
  ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &f, vol_, kFile, dir, 0), 0) << msg_;
  const int32_t old_data = (int32_t)sy_get_le32(f->page);
  bcache_unfix_page(&w_->bcache, session_, f);
  int32_t other = -1;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, kFile, -1, &other), 0) << msg_;
  ASSERT_EQ(bcache_new_page(&w_->bcache, session_, &f, vol_, kFile, other), 0) << msg_;
  memset(f->page, 0, 4096);
  std::string moved = elem(16, 4, 1);
  memcpy(f->page + 4 * 16, moved.data(), 16);
  buf_set_dirty(f, 1);
  bcache_unfix_page(&w_->bcache, session_, f);
  put_word(dir, 0, (uint32_t)other);
  int synced = 0;
  ASSERT_EQ(bcache_sync(&w_->bcache, session_, vol_, &synced), 0) << msg_;
  bcache_invalidate(&w_->bcache, vol_);
  ASSERT_NE(old_data, other);
  EXPECT_EQ(mapped(4), moved);
  parr_map_free(map);
}

TEST_F(PageArray, RangeReads) {
  int32_t h = make(1000);  // four per data page
  for (int i : {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13}) ASSERT_EQ(append(h, i, elem(1000, i), 500), 0) << msg_;
  // Every data page exists; elements 6, 7 and 8 were never written.
  std::vector<char> buf(14 * 1000, '?');
  int32_t copied = -1, size = -1;
  ASSERT_EQ(parr_read_range(session_, vol_, kFile, h, 0, 14, buf.data(), (int32_t)buf.size(), &copied, &size, 1), 0)
      << msg_;
  EXPECT_EQ(copied, 14000);
  EXPECT_EQ(size, 1000);
  for (int i = 0; i < 14; i++) {
    std::string want = (i == 6 || i == 7 || i == 8) ? std::string(1000, 0) : elem(1000, i);
    EXPECT_EQ(std::string(buf.data() + i * 1000, 1000), want) << i;
  }
  // One byte too small: fails before the last chunk (elements 12, 13), the
  // chunks before it stay in the buffer.
  std::fill(buf.begin(), buf.end(), '?');
  EXPECT_EQ(parr_read_range(session_, vol_, kFile, h, 0, 14, buf.data(), 14000 - 1, &copied, &size, 1), -1);
  EXPECT_STREQ(msg_, "buffer size error (0, 14, 1000, 13999, 12000, 2000).");
  EXPECT_EQ(std::string(buf.data() + 11000, 1000), elem(1000, 11));
  EXPECT_EQ(buf[12000], '?');
  // Out of range runs.
  EXPECT_EQ(parr_read_range(session_, vol_, kFile, h, 10, 5, buf.data(), 14000, &copied, &size, 0), 1);
  EXPECT_STREQ(msg_, "rowid 10(5)/14 out of range.");
  EXPECT_EQ(parr_read_range(session_, vol_, kFile, h, -1, 2, buf.data(), 14000, &copied, &size, 0), 1);
}

TEST_F(PageArray, RangeReadOverMissingPages) {
  int32_t h = make(2048);  // two per data page, 2028 per directory page
  ASSERT_EQ(append(h, 0, elem(2048, 0), 0), 0);
  ASSERT_EQ(append(h, 9, elem(2048, 9), 0), 0);        // pages of 2..7 missing
  ASSERT_EQ(append(h, 4060, elem(2048, 4060), 0), 0);  // directory page 1 missing
  std::vector<char> buf(2048 * 12);
  int32_t copied = 0, size = 0;
  // From the middle of a missing page: zeros to the end of that page, then
  // real elements.
  ASSERT_EQ(parr_read_range(session_, vol_, kFile, h, 7, 3, buf.data(), (int32_t)buf.size(), &copied, &size, 0), 0);
  EXPECT_EQ(copied, 3 * 2048);
  EXPECT_EQ(std::string(buf.data(), 2048), std::string(2048, 0));
  EXPECT_EQ(std::string(buf.data() + 2048, 2048), std::string(2048, 0));  // 8: written page, never written
  EXPECT_EQ(std::string(buf.data() + 4096, 2048), elem(2048, 9));
  EXPECT_EQ(parr_read_range(session_, vol_, kFile, h, 7, 3, buf.data(), (int32_t)buf.size(), &copied, &size, 1), -1);
  EXPECT_STREQ(msg_, "no page assigned (C1104).");
  // Across a missing directory page.
  std::vector<char> big(2048 * 4061);
  ASSERT_EQ(parr_read_range(session_, vol_, kFile, h, 0, 4061, big.data(), (int32_t)big.size(), &copied, &size, 0), 0);
  EXPECT_EQ(copied, 4061 * 2048);
  EXPECT_EQ(std::string(big.data() + 4060 * 2048, 2048), elem(2048, 4060));
  EXPECT_EQ(std::string(big.data() + 2028 * 2048, 2048), std::string(2048, 0));
  EXPECT_EQ(parr_read_range(session_, vol_, kFile, h, 2028, 5, big.data(), (int32_t)big.size(), &copied, &size, 1), -1);
  EXPECT_STREQ(msg_, "no page assigned (C1103).");
  // A range within one later directory page reads that page's slot.
  ASSERT_EQ(parr_read_range(session_, vol_, kFile, h, 4059, 2, big.data(), (int32_t)big.size(), &copied, &size, 0), 0);
  EXPECT_EQ(std::string(big.data() + 2048, 2048), elem(2048, 4060));
}

TEST_F(PageArray, CountsAndPrefetch) {
  int32_t h = make(8);
  ASSERT_EQ(parr_set_count(session_, vol_, kFile, h, 40), 0);
  EXPECT_EQ(count(h), 40);
  ASSERT_EQ(parr_raise_count(session_, vol_, kFile, h, 30), 0);
  EXPECT_EQ(count(h), 40);
  ASSERT_EQ(parr_raise_count(session_, vol_, kFile, h, 50), 0);
  EXPECT_EQ(count(h), 50);
  ASSERT_EQ(parr_add_stored(session_, vol_, kFile, h, 5), 0);
  ASSERT_EQ(parr_add_stored(session_, vol_, kFile, h, -2), 0);
  int32_t stored = -1;
  ASSERT_EQ(parr_get_stored_count(session_, vol_, kFile, h, &stored), 0);
  EXPECT_EQ(stored, 3);
  // Elements below the count whose pages never existed read as zeros.
  EXPECT_EQ(read(h, 49, 8, 0), std::string(8, 0));
  EXPECT_EQ(parr_prefetch(session_, vol_, kFile, h, 7), 0);
  EXPECT_EQ(parr_prefetch(session_, vol_, kFile, h, 0), -1);
  EXPECT_STREQ(msg_, "invalid prefetch step 0.");
}

TEST_F(PageArray, CorruptHeaderIsRefused) {
  struct Case {
    int at;
    uint32_t value;
    const char* what;
  } cases[] = {{8, 1000, "fan-out"}, {16, 0, "element size"}, {16, 5000, "element size"}, {12, 7, "element size"},
               {0, 0x80000000u, "count"}, {24, 0xFFFFFFF0u, "page id"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t h = make(16);
    ASSERT_EQ(append(h, 0, elem(16, 0), 8), 0);
    put_word(h, c.at, c.value);
    std::string want = "corrupt page array page " + std::to_string(h) + " (" + c.what + ").";
    int rc = 0;
    read(h, 0, 16, 1, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(std::string(msg_), want);
    EXPECT_EQ(append(h, -1, elem(16, 1), 8), -1);
    EXPECT_EQ(std::string(msg_), want);
  }
}

// Random writes at random places agree with a map; the array survives a
// trip through the disk.
TEST_F(PageArray, RandomWritesAgreeWithAModel) {
  std::mt19937 rng(99);
  const int size = 24;  // 170 per data page
  int32_t h = make(size);
  std::map<int, std::string> model;
  int32_t high = 0, stored = 0;
  for (int step = 0; step < 3000; step++) {
    int op = rng() % 4;
    int n = rng() % 3 ? (int)(rng() % 3000) : (int)(rng() % 400000);
    std::string e = elem(size, n, step);
    int split = rng() % (size + 1);
    if (op == 0 && !model.empty()) {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      ASSERT_EQ(parr_write(session_, vol_, kFile, h, it->first, e.data(), split, e.data() + split), 0) << msg_;
      it->second = e;
    } else if (op == 1) {
      int32_t got = -1;
      ASSERT_EQ(parr_append(session_, vol_, kFile, h, -1, &got, e.data(), split, e.data() + split), 0) << msg_;
      ASSERT_EQ(got, high);
      model[got] = e;
      high++;
      stored++;
    } else {
      ASSERT_EQ(append(h, n, e, split), 0) << msg_;
      model[n] = e;
      high = std::max(high, n + 1);
      stored++;
    }
    if (step == 1500) reopen();
  }
  EXPECT_EQ(count(h), high);
  int32_t st = -1;
  ASSERT_EQ(parr_get_stored_count(session_, vol_, kFile, h, &st), 0);
  EXPECT_EQ(st, stored);
  for (auto& [n, e] : model) ASSERT_EQ(read(h, n, size), e) << n;
  // A run read over the dense start agrees too, zeros where nothing went.
  std::vector<char> buf(3000 * size);
  int32_t copied = 0, sz = 0;
  ASSERT_EQ(parr_read_range(session_, vol_, kFile, h, 0, 3000, buf.data(), (int32_t)buf.size(), &copied, &sz, 0), 0);
  for (int n = 0; n < 3000; n++) {
    auto it = model.find(n);
    ASSERT_EQ(std::string(buf.data() + n * size, size), it == model.end() ? std::string(size, 0) : it->second) << n;
  }
}

}  // namespace
