/*
 * Runs the chunked bit array and the flat bitmap through random and hand-picked cases. The main
 * test applies the same random operations to two arrays and to two std::set models, and after each
 * round compares the first array with its model through its listing, positional, sliced and chunk
 * reads. Further tests pin down range messages, bit numbering and the reuse of chunk memory. The
 * bitmap tests check how bits past the requested size read, and where the words are taken from.
 */
#include "src-ts/ts-bitarr.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "sys/sy-msg.h"

namespace {

// An array prepared for n bits, destroyed with the test.
struct Arr {
  C_BIT_ARRAY a;
  char msg[SY_MSG_SIZE] = "";
  explicit Arr(int32_t n) {
    // Prepare keeps the memory of an array that is already large enough, so it reads the struct's
    // earlier state; zeroing must come first.
    barr_zero(&a);
    EXPECT_EQ(barr_prepare(&a, msg, n), 0) << msg;
  }
  ~Arr() { barr_destroy(&a); }
  // The assertion returns from this helper only, so a caller's loop goes on after a failure.
  void set(int32_t k) { ASSERT_EQ(barr_set(&a, msg, k, nullptr), 0) << msg; }
  std::vector<int32_t> all() {
    // One slot more than the count keeps data() pointing at real storage when the array is empty.
    std::vector<int32_t> v(barr_count(&a) + 1);
    int32_t n = -1;
    barr_list_all(&a, v.data(), &n);
    v.resize(n);
    return v;
  }
};

std::vector<int32_t> as_vec(const std::set<int32_t>& s) { return {s.begin(), s.end()}; }

// Compares every read path of the array with the model.
void expect_same(Arr& x, const std::set<int32_t>& m, std::mt19937& rng) {
  std::vector<int32_t> want = as_vec(m);
  ASSERT_EQ(barr_count(&x.a), (int32_t)want.size());
  ASSERT_EQ(x.all(), want);
  EXPECT_EQ(barr_first_bit(&x.a), want.empty() ? -1 : want.front());
  EXPECT_EQ(barr_last_bit(&x.a), want.empty() ? -1 : want.back());

  // Positional access walks upward across several windows.
  ASSERT_EQ(barr_iter_init(&x.a, x.msg), 0) << x.msg;
  // Strides of 1 to 3 keep the positions rising, so the scan can go on from where it stands.
  for (size_t i = 0; i < want.size(); i += 1 + rng() % 3) ASSERT_EQ(barr_nth_set_bit(&x.a, (int32_t)i), want[i]) << i;
  EXPECT_EQ(barr_nth_set_bit(&x.a, (int32_t)want.size()), -1);
  if (!want.empty()) {
    EXPECT_EQ(barr_nth_set_bit(&x.a, 0), want[0]);  // a step back restarts the scan
  }

  // Resumable listing in random slices covers every bit exactly once.
  std::vector<int32_t> got, buf(want.size() + 1);
  // The cursor carries the position from call to call and must start at 0. The guard ends the loop
  // should the cursor ever stop advancing.
  uint32_t cursor = 0;
  for (int guard = 0; guard < 100000; guard++) {
    int32_t n = -1, mx = 1 + (int32_t)(rng() % 700);
    barr_next_set_bits(&x.a, buf.data(), mx, &n, &cursor);
    ASSERT_LE(n, mx);
    if (n == 0) break;
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  EXPECT_EQ(got, want);

  // A skip and a maximum select a slice.
  int32_t skip = want.empty() ? 0 : (int32_t)(rng() % want.size()), mx = 1 + (int32_t)(rng() % 50), n = -1;
  barr_list_set_bits(&x.a, buf.data(), skip, mx, &n);
  // The end is capped at the model's size: with 10 bits, a skip of 8 and a maximum of 50, the
  // slice is the last two.
  std::vector<int32_t> slice(want.begin() + skip, want.begin() + std::min<size_t>(want.size(), skip + mx));
  EXPECT_EQ(std::vector<int32_t>(buf.begin(), buf.begin() + n), slice);

  // The chunk walk visits the chunks that hold bits, in order.
  const uint8_t* chunk = nullptr;
  int32_t first = -1, seen = 0;
  for (int rc = barr_first_chunk(&x.a, &chunk, &first); rc == 0; rc = barr_next_chunk(&x.a, &chunk, &first)) {
    ASSERT_EQ(first % BARR_CHUNK_BITS, 0);
    for (int b = 0; b < BARR_CHUNK_BITS; b++)
      if (chunk[b / 8] & (0x80 >> (b % 8))) {
        ASSERT_TRUE(m.count(first + b)) << first + b;
        seen++;
      }
  }
  // Each bit seen was in the model, so an equal count also shows that none was missed.
  EXPECT_EQ(seen, (int32_t)want.size());
}

TEST(BitArray, RandomOperationsAgreeWithASetModel) {
  const int32_t n = 200000;
  std::mt19937 rng(12345);
  Arr x(n), y(n);
  std::set<int32_t> mx, my;
  // Three draws in four fall into eight windows of 3000 bits that start 20480 apart; the highest
  // is 143360 + 2999 = 146359, still below n.
  auto rnd_bit = [&]() {
    // Clustered bits so that chunks fill, plus scattered ones.
    return rng() % 4 ? (int32_t)(rng() % 3000) + 1024 * (int32_t)(rng() % 8) * 20 : (int32_t)(rng() % n);
  };
  for (int round = 0; round < 60; round++) {
    for (int i = 0; i < 400; i++) {
      int32_t k = rnd_bit();
      int op = rng() % 5;
      int flag = -1;
      if (op < 3) {
        ASSERT_EQ(barr_set(&x.a, x.msg, k, &flag), 0) << x.msg;
        // The flag tells whether the call changed the bit: 1 for a newly set bit here, and 1 for a
        // bit that was set in the clear below.
        EXPECT_EQ(flag, mx.insert(k).second ? 1 : 0);
      } else if (op == 3) {
        barr_clear(&x.a, k, &flag);
        EXPECT_EQ(flag, (int)mx.erase(k));
      } else {
        ASSERT_EQ(barr_set(&y.a, y.msg, k, nullptr), 0);
        my.insert(k);
      }
    }
    std::vector<int32_t> list;
    for (int i = 0; i < 50; i++) list.push_back(rnd_bit());
    int32_t changed = -1;
    switch (round % 7) {
      case 0: {
        ASSERT_EQ(barr_set_list(&x.a, x.msg, list.data(), (int32_t)list.size(), &changed), 0);
        // The list may repeat a bit or name one already set, so the expected count grows only on a
        // real insertion.
        int32_t want = 0;
        for (int32_t k : list) want += mx.insert(k).second;
        EXPECT_EQ(changed, want);
        break;
      }
      case 1: {
        barr_clear_list(&x.a, list.data(), (int32_t)list.size(), &changed);
        int32_t want = 0;
        for (int32_t k : list) want += (int32_t)mx.erase(k);
        EXPECT_EQ(changed, want);
        break;
      }
      case 2: {
        barr_and(&x.a, &y.a);
        std::set<int32_t> r;
        for (int32_t k : mx)
          if (my.count(k)) r.insert(k);
        mx = r;
        break;
      }
      case 3:
        ASSERT_EQ(barr_or(&x.a, x.msg, &y.a), 0) << x.msg;
        mx.insert(my.begin(), my.end());
        break;
      case 4:
        barr_and_not(&x.a, &y.a);
        for (int32_t k : my) mx.erase(k);
        break;
      case 5:
        // Of the rounds that reach this case, 12, 33 and 54 are divisible by 3; between them y
        // keeps growing.
        if (round % 3 == 0) {
          barr_clear_all(&y.a);
          my.clear();
        }
        break;
      case 6:
        // Later rounds still set bits up to n - 1, so preparing for half the size must not shrink
        // the array.
        if (round == 20) {
          // Preparing again for a size it already holds only clears.
          ASSERT_EQ(barr_prepare(&x.a, x.msg, n / 2), 0);
          mx.clear();
        }
        break;
    }
    ASSERT_NO_FATAL_FAILURE(expect_same(x, mx, rng)) << "round " << round;
  }
}

TEST(BitArray, RangeChecksOnSetAndWriteChunk) {
  Arr x(5000);  // 5 chunks
  // The limit is whole chunks: 5000 bits round up to 5 chunks of 1024, or 5120 bits. The message
  // shows the chunk number and the chunk count, with division truncating toward zero: -5000 gives
  // -4, but -1 gives 0, so a check of the chunk number alone would let -1 through.
  struct Case {
    int32_t k;
    int rc;
    const char* text;
  } cases[] = {
      {0, 0, ""},
      {4999, 0, ""},
      {5119, 0, ""},  // still inside the last chunk
      {5120, -1, "entry 5120 out of range (5,5)."},
      {-1, -1, "entry -1 out of range (0,5)."},
      {-5000, -1, "entry -5000 out of range (-4,5)."},
  };
  uint8_t bytes[BARR_CHUNK_BYTES] = {0x80};
  for (const Case& c : cases) {
    x.msg[0] = 0;
    EXPECT_EQ(barr_set(&x.a, x.msg, c.k, nullptr), c.rc) << c.k;
    EXPECT_STREQ(x.msg, c.text);
    x.msg[0] = 0;
    // This replaces the whole chunk, so bits 4999 and 5119, set just before, are wiped and only
    // the chunk's first bit stays.
    EXPECT_EQ(barr_write_chunk(&x.a, x.msg, c.k, bytes), c.rc) << c.k;
    EXPECT_STREQ(x.msg, c.text);
  }
  // Clearing or testing outside the array leaves it alone.
  int was = -1;
  barr_clear(&x.a, 99999, &was);
  EXPECT_EQ(was, 0);
  EXPECT_EQ(barr_test(&x.a, -3), 0);
  // write_chunk stored whole chunks: bit 0 of each touched chunk, 0 and 4 (4096..).
  EXPECT_EQ(x.all(), (std::vector<int32_t>{0, 4096}));
}

TEST(BitArray, SettingASetBitReportsZeroAndChangesNothing) {
  Arr x(100);
  int was = -1;
  ASSERT_EQ(barr_set(&x.a, x.msg, 42, &was), 0);
  EXPECT_EQ(was, 1);
  ASSERT_EQ(barr_set(&x.a, x.msg, 42, &was), 0);
  EXPECT_EQ(was, 0);
  EXPECT_EQ(barr_count(&x.a), 1);
  // Bit numbering: bit 42 is the 0x20 bit of byte 5.
  const uint8_t* chunk;
  int32_t first;
  ASSERT_EQ(barr_first_chunk(&x.a, &chunk, &first), 0);
  EXPECT_EQ(chunk[5], 0x20);
}

TEST(BitArray, AndWithAnEmptyArrayEmptiesIt) {
  Arr x(10000), empty(10000);
  for (int32_t k : {1, 2000, 9999}) x.set(k);
  barr_and(&x.a, &empty.a);
  // The three bits lie in chunks 0, 1 and 9; the AND must give up emptied chunks, not just zero
  // their bits.
  EXPECT_EQ(x.a.m_used_chunks, 0);
  EXPECT_EQ(barr_count(&x.a), 0);
  EXPECT_EQ(barr_last_bit(&x.a), -1);
}

TEST(BitArray, ResumableListingInSlices) {
  Arr x(4000);
  for (int32_t k = 0; k < 300; k++) x.set(k * 13);
  std::vector<int32_t> buf(128), got;
  std::vector<int32_t> sizes;
  uint32_t cursor = 0;
  // 300 bits in slices of 128 take three calls; the last two show that a finished cursor keeps
  // returning nothing.
  for (int i = 0; i < 5; i++) {
    int32_t n = -1;
    barr_next_set_bits(&x.a, buf.data(), 128, &n, &cursor);
    sizes.push_back(n);
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  EXPECT_EQ(sizes, (std::vector<int32_t>{128, 128, 44, 0, 0}));
  EXPECT_EQ(got, x.all());
}

TEST(BitArray, ListWithSkipAndMaximum) {
  Arr x(1000);
  for (int32_t k = 10; k < 20; k++) x.set(k * 7);
  int32_t out[8], n = -1;
  // The bits are 70, 77 and so on to 133; skipping five starts at 105.
  barr_list_set_bits(&x.a, out, 5, 3, &n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{105, 112, 119}));
}

TEST(BitArray, RefillingAfterClearReusesChunkMemory) {
  Arr x(1 << 20);
  auto fill = [&]() {
    // The step of 997 is shorter than a chunk, so each of the 1024 chunks gets a bit and each fill
    // needs them all.
    for (int32_t k = 0; k < (1 << 20); k += 997) x.set(k);
  };
  fill();
  // Sums the bytes handed out from the allocated blocks; a refill that took new chunks would raise
  // it.
  auto taken = [&]() {
    int64_t bytes = 0;
    for (int i = 0; i < x.a.m_mem.max_n_mcb; i++)
      if (x.a.m_mem.m_mcb[i].head != nullptr) bytes += x.a.m_mem.m_mcb[i].buf_size - x.a.m_mem.m_mcb[i].free_size;
    return bytes;
  };
  int64_t before = taken();
  for (int i = 0; i < 5; i++) {
    barr_clear_all(&x.a);
    EXPECT_EQ(barr_count(&x.a), 0);
    fill();
  }
  EXPECT_EQ(taken(), before);
  // Preparing for a larger size starts over with fresh memory.
  ASSERT_EQ(barr_prepare(&x.a, x.msg, 1 << 21), 0);
  EXPECT_EQ(barr_count(&x.a), 0);
  EXPECT_EQ(x.a.m_dir_cap, (1 << 21) / BARR_CHUNK_BITS);
  EXPECT_EQ(barr_nth_set_bit(&x.a, 0), -1);  // the window went with the memory
}

TEST(BitArray, DenseArrayFillsEveryChunk) {
  // Every bit set: the chunk memory sized by prepare holds all chunks and
  // the window.
  const int32_t n = 300000;
  Arr x(n);
  for (int32_t k = 0; k < n; k++) x.set(k);
  // The window is requested last, when all 293 chunks are in use, so only room set aside for it
  // can serve.
  ASSERT_EQ(barr_iter_init(&x.a, x.msg), 0) << x.msg;
  EXPECT_EQ(barr_count(&x.a), n);
  EXPECT_EQ(barr_nth_set_bit(&x.a, n - 1), n - 1);
  EXPECT_EQ(barr_nth_set_bit(&x.a, n), -1);
}

TEST(BitArray, NegativeSizeIsRefused) {
  C_BIT_ARRAY a;
  char msg[SY_MSG_SIZE];
  barr_zero(&a);
  EXPECT_EQ(barr_prepare(&a, msg, -5), -1);
  EXPECT_STREQ(msg, "invalid bit array size -5.");
  // Destroy must also cope with an array that was zeroed but never prepared.
  barr_destroy(&a);
}

TEST(FlatBitmap, TailBitsReadAsSetAndAreNeverFound) {
  struct Case {
    int32_t n;
    int32_t words;
  } cases[] = {{1, 1}, {32, 1}, {33, 2}, {64, 2}, {1000, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    C_FLAT_BITMAP b;
    char msg[SY_MSG_SIZE];
    ASSERT_EQ(fbm_create(&b, msg, c.n, nullptr), 0) << msg;
    // With n = 33 there are two words: bits 0 to 32 start clear and 33 to 63 read as set, which
    // keeps the search from returning a number past the end.
    for (int32_t k = 0; k < c.words * 32; k++) ASSERT_EQ(fbm_test(&b, k) != 0, k >= c.n) << k;
    EXPECT_EQ(fbm_test(&b, c.words * 32), 0u);  // past the words
    // Filling every bit below n leaves nothing to find.
    for (int32_t k = 0; k < c.n; k++) {
      ASSERT_EQ(fbm_first_clear(&b), k);
      fbm_set(&b, k);
      // The result is the bit's mask within its byte, not 1: bit 10 gives 0x20.
      EXPECT_EQ(fbm_test(&b, k), 0x80u >> (k % 8));
    }
    EXPECT_EQ(fbm_first_clear(&b), -1);
    fbm_clear_all(&b);
    EXPECT_EQ(fbm_first_clear(&b), 0);
    EXPECT_EQ(fbm_test(&b, c.words * 32 - 1), 0u);  // clear-all takes the tail too
    fbm_destroy(&b);
  }
}

TEST(FlatBitmap, AttachTakesTheCallersMemory) {
  C_MBL mbl;
  ASSERT_EQ(sy_mbl_init(&mbl, 1, 256, nullptr), 0);
  C_FLAT_BITMAP b;
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(fbm_attach(&b, msg, 40, &mbl), 0) << msg;
  EXPECT_EQ(mbl.m_mcb[0].buf_size - mbl.m_mcb[0].free_size, 16);  // two words, rounded to 16
  fbm_set(&b, 20);
  EXPECT_EQ(fbm_first_clear(&b), 0);
  EXPECT_NE(fbm_test(&b, 20), 0u);
  // The words lie in the list's memory, so the bitmap goes before the list is finalized.
  fbm_destroy(&b);
  // A list without room: the words cannot be had.
  C_MBL tiny;
  ASSERT_EQ(sy_mbl_init(&tiny, 1, 16, nullptr), 0);
  // 1000 bits need 32 words, 128 bytes, against the 16 this list was set up with.
  EXPECT_EQ(fbm_attach(&b, msg, 1000, &tiny), -1);
  EXPECT_STREQ(msg, "insufficient working memory (C221).");
  sy_mbl_finalize(&tiny);
  sy_mbl_finalize(&mbl);
}

}  // namespace
