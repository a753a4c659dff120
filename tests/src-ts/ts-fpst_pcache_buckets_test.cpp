// The posting cache on its own: bucket levels, moves, evictions, write-backs
// into a recording sink, and that no post is lost or reordered.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "src-ts/ts-fpst-pcache.h"
#include "sys/sy-bytes.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

// Records every write-back; can be told to fail.
struct Sink {
  std::map<int32_t, std::vector<uint8_t>> lists;
  std::vector<std::pair<int32_t, int>> writes;  // key, bytes
  int fail_next = 0;
  T_CPOST_SINK sink{this, write};
  static int write(void* ctx, char* msg, int32_t key, const uint8_t* data, int length) {
    Sink* s = (Sink*)ctx;
    if (s->fail_next > 0) {
      s->fail_next--;
      return sy_msg(msg, "disk full.");
    }
    s->lists[key].insert(s->lists[key].end(), data, data + length);
    s->writes.push_back({key, length});
    return 0;
  }
};

std::vector<uint8_t> post_of(int32_t rowid, int length = 4) {
  std::vector<uint8_t> p((size_t)length, (uint8_t)(rowid & 0x7F));
  sy_put_le32(p.data(), (uint32_t)rowid | 0x80000000u);
  return p;
}

class PostCache : public ::testing::Test {
 protected:
  C_PAGE_HEAP heap{};
  std::unique_ptr<C_POST_CACHE> c{new C_POST_CACHE};
  Sink s;
  char msg[SY_MSG_SIZE] = {};

  void SetUp() override { ASSERT_EQ(sy_heap_init(msg, &heap, 0, 0, 1024, 0), 0) << msg; }
  void TearDown() override {
    cpost_cache_finalize(c.get());
    sy_heap_finalize(&heap);
  }
  void init(int64_t memory) { ASSERT_EQ(cpost_cache_init(msg, c.get(), memory, &heap, 4), 0) << msg; }
  int add(int32_t key, const std::vector<uint8_t>& p) {
    return cpost_cache_add(c.get(), msg, &s.sink, key, p.data(), (int)p.size());
  }
  int level_of(int32_t key) {
    C_BUCKET_HEADER* b = cpost_key_bucket(c.get(), key);
    return b ? b->level : -1;
  }
  int used_of(int32_t key) {
    C_BUCKET_HEADER* b = cpost_key_bucket(c.get(), key);
    return b ? b->used : -1;
  }
};

TEST(PostCacheSizing, AimsAtFourKeySlotsPerBucket) {
  for (int64_t m : {int64_t(4) << 20, int64_t(64) << 20, int64_t(300) << 20}) {
    int32_t slots;
    int64_t table, buckets, levels[CPOST_LEVELS];
    cpost_sizing(m, &slots, &table, &buckets, levels);
    EXPECT_EQ(slots % (16 * 1024), 0) << m;
    EXPECT_EQ(table, (int64_t)slots * 4);
    int64_t count = 0;
    for (int i = 0; i < CPOST_LEVELS; i++) {
      EXPECT_EQ(levels[i], buckets / 9);
      count += levels[i] / (16 + cpost_level_sizes[i]);
    }
    // Rounding the slot arrays up to 16 moves the ratio a little above 4.
    const double per_bucket = (double)slots / (double)count;
    EXPECT_GE(per_bucket, 4.0) << m;
    EXPECT_LT(per_bucket, 5.0) << m;
    EXPECT_GT(buckets, 0);
    EXPECT_LT(buckets, m);
    int32_t alone;
    cpost_key_capacity(m, &alone);
    EXPECT_EQ(alone, slots);
  }
  int32_t slots = -1;
  cpost_key_capacity(0, &slots);
  EXPECT_EQ(slots, 0);
}

TEST_F(PostCache, NoMemoryGivesACacheThatTakesNothing) {
  init(0);
  EXPECT_EQ(c->n_levels, 0);
  EXPECT_EQ(c->keys.capacity, 0);
  EXPECT_FALSE(cpost_covers(c.get(), 0));
  EXPECT_EQ(add(0, post_of(1)), 1);
  EXPECT_TRUE(s.writes.empty());
}

TEST_F(PostCache, KeysBeyondTheCapacityAreNotCovered) {
  init(4 << 20);
  ASSERT_EQ(c->n_levels, 9);
  const int32_t cap = c->keys.capacity;
  ASSERT_GT(cap, 0);
  EXPECT_TRUE(cpost_covers(c.get(), cap - 1));
  EXPECT_FALSE(cpost_covers(c.get(), cap));
  EXPECT_EQ(add(cap, post_of(1)), 1);
  EXPECT_EQ(add(cap - 1, post_of(1)), 0);
  EXPECT_EQ(c->keys.used, cap);
}

TEST_F(PostCache, PostsClimbLevelsAndOverflowTheLargestBucket) {
  init(8 << 20);
  ASSERT_EQ(c->n_levels, 9);
  // Four 4-byte posts fill the 16 bytes of level 0 exactly.
  for (int r = 0; r < 4; r++) ASSERT_EQ(add(7, post_of(r)), 0) << msg;
  EXPECT_EQ(level_of(7), 0);
  EXPECT_EQ(used_of(7), 16);
  // The fifth moves the key to level 1 with all five posts.
  ASSERT_EQ(add(7, post_of(4)), 0);
  EXPECT_EQ(level_of(7), 1);
  EXPECT_EQ(used_of(7), 20);
  // Climb until the largest bucket holds exactly 16336 bytes.
  int32_t r = 5;
  while (used_of(7) < CPOST_MAX_DATA) ASSERT_EQ(add(7, post_of(r++)), 0);
  EXPECT_EQ(level_of(7), 8);
  EXPECT_EQ(used_of(7), CPOST_MAX_DATA);
  EXPECT_TRUE(s.writes.empty());
  // One more: the 16336 bytes go to the list, the new post starts small.
  ASSERT_EQ(add(7, post_of(r)), 0);
  ASSERT_EQ(s.writes.size(), 1u);
  EXPECT_EQ(s.writes[0].first, 7);
  EXPECT_EQ(s.writes[0].second, CPOST_MAX_DATA);
  EXPECT_EQ(level_of(7), 0);
  EXPECT_EQ(used_of(7), 4);
}

TEST_F(PostCache, FullLevelWithoutOldBucketsWritesBackTheFirstInNumberOrder) {
  init(2 << 20);
  const C_CCB& l0 = c->levels[0];
  const int32_t n = l0.bucket_count;
  ASSERT_GT(n, 40);
  EXPECT_EQ(l0.evict_min, std::max(1, (int)(n * 0.05)));
  EXPECT_EQ(l0.age_threshold, (uint32_t)n * 20);
  for (int32_t k = 0; k < n; k++) ASSERT_EQ(add(k, post_of(k)), 0);
  ASSERT_TRUE(s.writes.empty());
  // Every bucket of level 0 is young; a new key forces the threshold down
  // to 0 and the lowest-numbered buckets out.
  ASSERT_EQ(add(n, post_of(n)), 0);
  ASSERT_EQ((int)s.writes.size(), l0.evict_min);
  for (int i = 0; i < l0.evict_min; i++) {
    EXPECT_EQ(s.writes[i].first, i);
    EXPECT_EQ(cpost_key_bucket(c.get(), i), nullptr);
  }
  EXPECT_EQ(l0.evictions, 1);
}

TEST_F(PostCache, OldBucketsGoFirst) {
  init(2 << 20);
  const int32_t n = c->levels[0].bucket_count;
  for (int32_t k = 0; k < n; k++) ASSERT_EQ(add(k, post_of(k)), 0);
  // Age the buckets, then touch the low-numbered half again with posts of
  // other keys' levels: keys 0..n/2 receive a 2nd post and stay in level 0.
  c->clock += c->levels[0].age_threshold;
  for (int32_t k = 0; k < n / 2; k++) ASSERT_EQ(add(k, post_of(k + 1)), 0);
  ASSERT_EQ(add(n, post_of(n)), 0);
  ASSERT_FALSE(s.writes.empty());
  for (auto& w : s.writes) EXPECT_GE(w.first, n / 2) << "a young bucket was evicted";
}

TEST_F(PostCache, FailedWriteBackKeepsThePosts) {
  init(8 << 20);
  int32_t r = 0;
  while (used_of(3) < CPOST_MAX_DATA) ASSERT_EQ(add(3, post_of(r++)), 0);
  s.fail_next = 1;
  EXPECT_LT(add(3, post_of(r)), 0);
  EXPECT_STREQ(msg, "disk full.");
  EXPECT_EQ(used_of(3), CPOST_MAX_DATA);
  ASSERT_EQ(add(3, post_of(r)), 0);
  ASSERT_EQ(cpost_cache_flush(c.get(), msg, &s.sink), 0);
  EXPECT_EQ((int)s.lists[3].size(), (r + 1) * 4);
  // Flush failing midway: what was not written stays and a second flush
  // finishes it.
  for (int k = 0; k < 5; k++) ASSERT_EQ(add(100 + k, post_of(k)), 0);
  s.fail_next = 1;
  EXPECT_LT(cpost_cache_flush(c.get(), msg, &s.sink), 0);
  ASSERT_EQ(cpost_cache_flush(c.get(), msg, &s.sink), 0);
  for (int k = 0; k < 5; k++) EXPECT_EQ(s.lists[100 + k], post_of(k));
}

// One bucket's write-back hands exactly that key's posts over and empties
// the bucket, which stays the key's; a free or empty bucket writes nothing.
TEST_F(PostCache, BucketFlushWritesOneBucket) {
  init(8 << 20);
  for (int32_t r = 0; r < 3; r++) ASSERT_EQ(add(4, post_of(r)), 0);
  ASSERT_EQ(add(5, post_of(9)), 0);
  C_BUCKET_HEADER* b = cpost_key_bucket(c.get(), 4);
  ASSERT_NE(b, nullptr);
  const int level = b->level;
  ASSERT_EQ(cpost_bucket_flush(c.get(), msg, &s.sink, b), 0) << msg;
  ASSERT_EQ(s.writes.size(), 1u);
  EXPECT_EQ(s.writes[0], std::make_pair(4, 12));
  std::vector<uint8_t> want;
  for (int32_t r = 0; r < 3; r++) {
    const std::vector<uint8_t> p = post_of(r);
    want.insert(want.end(), p.begin(), p.end());
  }
  EXPECT_EQ(s.lists[4], want);
  EXPECT_EQ(b->used, 0);
  EXPECT_EQ(cpost_key_bucket(c.get(), 4), b);
  EXPECT_EQ(c->levels[level].buckets_written, 1);
  EXPECT_EQ(c->levels[level].posts_written, 12);
  ASSERT_EQ(cpost_bucket_flush(c.get(), msg, &s.sink, b), 0);  // empty now
  EXPECT_EQ(s.writes.size(), 1u);
  // A failed write keeps the data for the next try.
  C_BUCKET_HEADER* other = cpost_key_bucket(c.get(), 5);
  s.fail_next = 1;
  EXPECT_LT(cpost_bucket_flush(c.get(), msg, &s.sink, other), 0);
  EXPECT_EQ(other->used, 4);
  ASSERT_EQ(cpost_bucket_flush(c.get(), msg, &s.sink, other), 0);
  EXPECT_EQ(s.lists[5], post_of(9));
}

TEST(PostCacheMemory, ARunTakesTheMemoryOfWhatItHoldsNotOfItsBudget) {
  char msg[SY_MSG_SIZE] = "";
  C_PAGE_HEAP heap{};
  ASSERT_EQ(sy_heap_init(msg, &heap, 4, 16 << 20, 1024, 0), 0) << msg;
  std::unique_ptr<C_POST_CACHE> c{new C_POST_CACHE};
  Sink s;
  const int32_t free0 = sy_heap_free_kb(&heap);
  ASSERT_EQ(cpost_cache_init(msg, c.get(), 48 << 20, &heap, 4), 0) << msg;
  ASSERT_GT(c->n_levels, 0);
  ASSERT_GT(c->keys.capacity, 100000);
  // The tables that find buckets and slots are all a cache of 48 MB takes
  // before its first post.
  EXPECT_LT(free0 - sy_heap_free_kb(&heap), 1024);
  // Keys spread over the key numbers and over every level's sizes.
  std::map<int32_t, std::vector<uint8_t>> sent;
  for (int32_t i = 0; i < 300; i++) {
    const int32_t key = i * 331;
    for (int n = 0; n <= i % 9; n++) {
      std::vector<uint8_t> p = post_of(i * 16 + n, 4 + 4 * (i % 5));
      ASSERT_EQ(cpost_cache_add(c.get(), msg, &s.sink, key, p.data(), (int)p.size()), 0) << key;
      sent[key].insert(sent[key].end(), p.begin(), p.end());
    }
  }
  EXPECT_LT(free0 - sy_heap_free_kb(&heap), 8 * 1024);
  ASSERT_EQ(cpost_cache_flush(c.get(), msg, &s.sink), 0) << msg;
  EXPECT_EQ(s.lists, sent);
  cpost_cache_finalize(c.get());
  EXPECT_EQ(sy_heap_check_empty(&heap), 0);
  sy_heap_finalize(&heap);
}

TEST_F(PostCache, ResetStartsOver) {
  init(4 << 20);
  for (int k = 0; k < 50; k++) ASSERT_EQ(add(k, post_of(k)), 0);
  ASSERT_EQ(cpost_cache_flush(c.get(), msg, &s.sink), 0);
  cpost_cache_reset(c.get());
  EXPECT_EQ(c->clock, 0u);
  EXPECT_EQ(c->keys.used, 0);
  EXPECT_EQ(c->levels[0].first_free, -1);
  EXPECT_EQ(c->levels[0].fresh, 0);
  ASSERT_EQ(add(9, post_of(1)), 0);
  EXPECT_EQ(c->clock, 1u);
  EXPECT_EQ(level_of(9), 0);
  EXPECT_EQ(cpost_key_bucket(c.get(), 9)->number, 0);
}

// Many keys, posts of mixed sizes and a cache small enough to evict often:
// what reaches the lists, key by key, is exactly what was offered, in order.
TEST_F(PostCache, NothingIsLostOrReordered) {
  init(1 << 20);
  std::mt19937 rng(11);
  std::map<int32_t, std::vector<uint8_t>> offered;
  for (int i = 0; i < 60000; i++) {
    const int32_t key = (int32_t)(rng() % 7 == 0 ? rng() % 20 : rng() % 3000);
    const std::vector<uint8_t> p = post_of(i, 5 + (int)(rng() % 31));
    const int rc = add(key, p);
    ASSERT_GE(rc, 0) << msg;
    if (rc == 1) {  // appended directly by the caller
      Sink::write(&s, msg, key, p.data(), (int)p.size());
    }
    offered[key].insert(offered[key].end(), p.begin(), p.end());
  }
  ASSERT_EQ(cpost_cache_flush(c.get(), msg, &s.sink), 0);
  EXPECT_EQ(s.lists, offered);
  double evictions = 0;
  for (int i = 0; i < c->n_levels; i++) evictions += c->levels[i].evictions;
  EXPECT_GT(evictions, 0);
}

}  // namespace
