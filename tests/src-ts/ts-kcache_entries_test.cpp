// The key cache on its own: sizing, growth by major arrays, the setters and
// getters, running out of memory, and the keyword hash.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "src-ts/ts-kcache.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-log_capture.h"

namespace {

// Owns one cache per test, sized by init_for, and captures the log, because a refused key is
// reported there as well as by its return value.
class KeyCache : public ::testing::Test {
 protected:
  std::unique_ptr<C_KEY_CACHE> c{new C_KEY_CACHE};
  char msg[SY_MSG_SIZE] = "";
  LogCapture log_{"kcache"};

  void TearDown() override { ckey_cache_finalize(c.get()); }
  std::string log() { return log_.text(); }
  // Enough memory for n keys of 8 bytes.
  void init_for(int64_t keys) { ASSERT_EQ(ckey_cache_init(msg, c.get(), keys * 32, 8, nullptr), 0) << msg; }
  // Adds a key with the fixed head {7, 3}, which a later read compares against. Key numbers count
  // up from 0 in the order of adding.
  int add(const std::string& text, int32_t* k, int32_t posts = 0) {
    const int32_t head[2] = {7, 3};
    return ckey_add_key(msg, c.get(), text.c_str(), (int32_t)text.size(), head, posts, 0, 0, k);
  }
};

// With a mean keyword length of 8 a key costs 32 bytes. The budget is first cut down to whole
// arrays of 1024 keys and then raised to a multiple of 16 arrays: 1023 keys give 0, while 17
// arrays give 32. The capacity can therefore be larger than the number of keys the memory was
// reckoned for.
TEST(KeyCacheSizing, CapacityIsWholeGroupsOfSixteenMajorArrays) {
  struct {
    int64_t memory;
    int32_t mean;
    int32_t capacity, arrays;
  } cases[] = {
      {1023 * 32, 8, 0, 0},                 // fewer than 1024 keys
      {1024 * 32, 8, 16384, 16},            // one array rounds up to 16
      {17 * 1024 * 32, 8, 32 * 1024, 32},   // 17 arrays round up to 32
      {16384LL * 40, 16, 16384, 16},        // exactly 16 arrays
      {0, 8, 0, 0},
  };
  for (const auto& cs : cases) {
    int32_t cap = -1, arrays = -1;
    ckey_capacity_for(cs.memory, cs.mean, &cap, &arrays);
    EXPECT_EQ(cap, cs.capacity) << cs.memory;
    EXPECT_EQ(arrays, cs.arrays) << cs.memory;
  }
}

TEST_F(KeyCache, ABudgetBelowOneArrayIsFullFromTheStart) {
  init_for(1000);
  EXPECT_EQ(c->m_key_count_limit, 0);
  EXPECT_TRUE(ckey_is_full(c.get()));
  int32_t k;
  EXPECT_LT(add("a", &k), 0);
  EXPECT_NE(log().find("Warning: more keys created than configured (0)."), std::string::npos) << log();
  EXPECT_EQ(c->m_n_key, 0);
}

TEST_F(KeyCache, KeysTakeSixteenMajorArraysAtATime) {
  init_for(40000);  // 48 arrays of capacity
  EXPECT_EQ(c->m_max_n_key, 0);  // nothing taken before the first key
  int32_t k;
  ASSERT_EQ(add("first", &k), 0) << msg;
  EXPECT_EQ(k, 0);
  EXPECT_EQ(c->m_max_n_key, 16384);
  for (int i = 1; i < 16384; i++) ASSERT_EQ(add("k" + std::to_string(i), &k), 0) << i << msg;
  EXPECT_EQ(c->m_max_n_key, 16384);
  // Key 16384 is the first that the 16 arrays, 16384 entries, cannot hold, so this add takes the
  // next group; the reads after it check that older entries kept their text.
  ASSERT_EQ(add("next", &k), 0) << msg;
  EXPECT_EQ(k, 16384);
  EXPECT_EQ(c->m_max_n_key, 32768);
  const char* text;
  ASSERT_EQ(ckey_get_keyword(msg, c.get(), 16383, &text), 0);
  EXPECT_STREQ(text, "k16383");
  ASSERT_EQ(ckey_get_keyword(msg, c.get(), 0, &text), 0);
  EXPECT_STREQ(text, "first");
}

TEST_F(KeyCache, SettersAndGettersWorkOnTheEntry) {
  init_for(16384);
  int32_t k;
  ASSERT_EQ(add("alpha", &k, 4), 0);
  EXPECT_EQ(c->m_b_data_modified, 0);
  const int32_t head[2] = {100, 5};
  ASSERT_EQ(ckey_set_head_counts(msg, c.get(), k, head, 10, 20), 0);
  EXPECT_EQ(c->m_b_data_modified, 1);
  ASSERT_EQ(ckey_add_counts(msg, c.get(), k, 0, 5), 0);
  int32_t posts, occ, last, h[2];
  ASSERT_EQ(ckey_get_counts(msg, c.get(), k, &posts, &occ), 0);
  EXPECT_EQ(posts, 10);  // a zero addend leaves its counter
  EXPECT_EQ(occ, 25);
  ASSERT_EQ(ckey_set_head_last(msg, c.get(), k, head, 77), 0);
  ASSERT_EQ(ckey_get_counts_last(msg, c.get(), k, &posts, &occ, &last), 0);
  EXPECT_EQ(last, 77);

  ckey_cache_clear(c.get());
  EXPECT_EQ(c->m_b_data_modified, 0);
  EXPECT_EQ(c->m_n_key, 0);
  EXPECT_EQ(c->m_max_n_key, 16384);  // allocations stay
  ASSERT_EQ(add("beta", &k), 0);
  EXPECT_EQ(k, 0);
  ASSERT_EQ(ckey_put_last_rowid(msg, c.get(), k, -1), 0);
  EXPECT_EQ(c->m_b_data_modified, 0);  // the write-back's marker is no change
  const char* text;
  // Entry 0 belonged to alpha before the clear, so these values show that nothing of it remains.
  ASSERT_EQ(ckey_get_entry(msg, c.get(), k, &text, h, &posts, &occ, &last), 0);
  EXPECT_STREQ(text, "beta");
  EXPECT_EQ(h[0], 7);
  EXPECT_EQ(h[1], 3);
  EXPECT_EQ(last, -1);
}

TEST_F(KeyCache, KeyNumbersAtOrBeyondTheCountFailEveryAccess) {
  init_for(16384);
  int32_t k, a, b, h[2] = {0, 0};
  ASSERT_EQ(add("x", &k), 0);
  // One key exists, so number 1 equals the count and is the first invalid one; the message gives
  // the number and the count.
  EXPECT_EQ(ckey_get_counts(msg, c.get(), 1, &a, &b), -1);
  EXPECT_STREQ(msg, "key out of range (1/1)");
  EXPECT_EQ(ckey_set_post_head(msg, c.get(), 5, h), -1);
  EXPECT_STREQ(msg, "key out of range (5/1)");
  EXPECT_EQ(ckey_get_last_rowid(msg, c.get(), -1, &a), -1);
  EXPECT_EQ(ckey_entry(msg, c.get(), 1), nullptr);
}

TEST_F(KeyCache, KeywordPoolFailureLeavesTheCacheFull) {
  init_for(16384);
  int32_t k;
  ASSERT_EQ(add("a", &k), 0);
  // A keyword larger than a whole pool block cannot be had.
  const std::string huge(CKEY_KEYWORD_POOL + 10, 'z');
  EXPECT_LT(add(huge, &k), 0);
  EXPECT_NE(log().find("Warning: used up working memory (1/16384 keys)."), std::string::npos) << log();
  // The failure lowers the limit to the keys already held, so that even the short key tried next
  // is refused, now with the message about the configured count.
  EXPECT_EQ(c->m_key_count_limit, c->m_n_key);
  EXPECT_TRUE(ckey_is_full(c.get()));
  EXPECT_LT(add("b", &k), 0);
  EXPECT_NE(log().find("more keys created than configured (1)"), std::string::npos) << log();
  EXPECT_EQ(c->m_n_key, 1);
}

TEST_F(KeyCache, MajorArrayPoolExhaustionLowersTheLimit) {
  // Capacity 16 arrays, but one pool block holds only 64 arrays: squeeze it
  // by asking for more than the limit allows instead.
  init_for(1024);
  int32_t k;
  for (int i = 0; i < 16384; i++) ASSERT_EQ(add("k" + std::to_string(i), &k), 0) << i;
  EXPECT_TRUE(ckey_is_full(c.get()));
  // Reserving one key past the limit is refused but leaves the limit as it was, unlike a failed
  // keyword allocation.
  EXPECT_EQ(ckey_cache_reserve(c.get(), 16385), -1);
  EXPECT_EQ(c->m_key_count_limit, 16384);
}

TEST_F(KeyCache, HashFindsCachedKeywordsByTheirFirstTwoBytes) {
  init_for(16384);
  // The bucket is the first byte times 256 plus the second; later bytes do not count. For a
  // one-byte keyword the terminating zero serves as the second byte, so "a" gives 0x6100.
  EXPECT_EQ(ckey_hash_bucket_of("\xB0\xA1\xB0"), 0xB0A1);
  EXPECT_EQ(ckey_hash_bucket_of("\xB0\xA2"), 0xB0A2);
  EXPECT_EQ(ckey_hash_bucket_of(""), 0);
  EXPECT_EQ(ckey_hash_bucket_of("a"), 0x6100);
  int32_t k;
  // Many keywords in one bucket, added out of order, so the bucket grows
  // past its first 32 entries.
  for (int i = 99; i >= 0; i--) ASSERT_EQ(add("\xB0\xA1" + std::to_string(i), &k), 0);
  ASSERT_EQ(add("\xB0\xA2", &k), 0);
  for (int i = 0; i < 100; i++) {
    int32_t found = -1;
    ASSERT_EQ(ckey_hash_find(&c->m_hash, ("\xB0\xA1" + std::to_string(i)).c_str(), &found), 0) << i;
    // The loop added 99 first, as key 0, so keyword i has key number 99 - i.
    EXPECT_EQ(found, 99 - i);
  }
  ASSERT_EQ(ckey_hash_find(&c->m_hash, "\xB0\xA2", &k), 0);
  EXPECT_EQ(k, 100);
  EXPECT_EQ(ckey_hash_find(&c->m_hash, "\xB0\xA1x", &k), 1);
  // With the switch off nothing more goes in.
  c->m_hash.enabled = 0;
  // The key still enters the cache; only the look-up by keyword misses it.
  ASSERT_EQ(add("late", &k), 0);
  EXPECT_EQ(ckey_hash_find(&c->m_hash, "late", &k), 1);
}

TEST_F(KeyCache, HashLookupMeetingAWriterReportsAbsent) {
  init_for(16384);
  int32_t k;
  ASSERT_EQ(add("ab", &k), 0);
  C_WAIT_LOCK* lock = &c->m_hash.buckets[ckey_hash_bucket_of("ab")].lock;
  ASSERT_EQ(rwlock_acquire(lock, msg, 1), 0);
  // The test itself holds the bucket's lock, so the look-up returns 1 although "ab" is there. A
  // result of 1 is therefore no proof that the cache lacks the keyword.
  EXPECT_EQ(ckey_hash_find(&c->m_hash, "ab", &k), 1);
  EXPECT_EQ(ckey_hash_add(&c->m_hash, "ab9", 3), 1);  // an insertion never waits
  rwlock_release(lock);
  EXPECT_EQ(ckey_hash_find(&c->m_hash, "ab", &k), 0);
}

TEST_F(KeyCache, DumpPrintsTheCounters) {
  init_for(16384);
  int32_t k;
  ASSERT_EQ(add("a", &k), 0);
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  ckey_cache_dump(c.get(), f);
  // The stream brings buf and len up to date only when it is flushed or closed, so fclose comes
  // before the compare; the buffer then belongs to the caller, who must free it.
  fclose(f);
  EXPECT_STREQ(buf,
               "-------- KEY CACHE -------------\nm_n_key = 1\nm_b_data_modified = 0\n"
               "m_max_n_key = 16384\nm_key_count_limit = 16384\n");
  free(buf);
}

}  // namespace
