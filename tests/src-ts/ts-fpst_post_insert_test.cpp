// Adding posts with locations: the frequency rule, the forms a key's
// posting takes as it grows, location sets for many rowids, and the
// posting cache hand-off.
#include <gtest/gtest.h>

#include <algorithm>

#include "src-ts/ts-fpst-rewrite.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"

namespace {

// Rewrites a key's posts as they stand.
int rewrite_whole(TextIndex* t, const std::string& term) {
  // Call only for a key that already exists and has posts: the head and counters read here are
  // handed back unchanged to the rewrite, so post_count and occurrences stay as they were and only
  // the storage is laid out again. The arrays are sized from the stored post_count, so that
  // counter must agree with the posts on disk.
  int32_t k = t->key(term);
  T_KEY_POSTS kp = t->data(term);
  T_POST_ARRAYS a;
  if (fpst_post_arrays_alloc(&t->w, t->msg, &a, kp.post_count, "test") < 0) return -1;
  int records;
  int rc = fpst_read_disk_post(&t->w, t->msg, k, &kp, &a, &records);
  if (rc == 0) rc = fpst_rewrite_key_posts(&t->w, t->msg, k, kp.head, kp.post_count, kp.occurrences, &a);
  // Reached whether the read or the rewrite failed or both worked, so the arrays are released on
  // each path past the allocation; rc carries the first failure out.
  fpst_post_arrays_free(&t->w, &a);
  return rc;
}

TEST(FpstMinLocations, FrequencyRuleTable) {
  // The cases sit on both sides of the steps. Below one full 350000 there is no minimum, so 349999
  // gives 0 and 350000 gives 2. The minimum does not grow evenly (2, 3, 4, 6, 8, 10, 11) and stops
  // at 11, which the 2000000000 case holds.
  struct Case {
    int32_t occurrences;
    int fewest;
  } cases[] = {
      {0, 0},       {349999, 0},  {350000, 2},  {699999, 2},  {700000, 3},   {1050000, 4},
      {1400000, 6}, {1750000, 8}, {2100000, 10}, {2450000, 11}, {2000000000, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fewest, fpst_min_locations(350000, c.occurrences)) << c.occurrences;
}

TEST(FpstInsertPost, FrequentKeyStoresOnlyPostsWithEnoughLocations) {
  TextIndex t;
  ASSERT_EQ(0, t.insert("the", 1, {1, 2, 3})) << t.msg;
  ASSERT_EQ(0, t.insert("the", 2, {1, 2, 3})) << t.msg;
  // The counter is set by hand because reaching it by inserts would take far too long. At 700000
  // occurrences the table above asks for three locations.
  t.file.keys[(size_t)t.key("the")].occurrences = 700000;
  // Two locations are too few, so the post is left out, yet the call succeeds and occurrences
  // still rises to 700001. The two counters therefore drift apart for frequent keys, and
  // occurrences must not be taken as the number of stored posts.
  ASSERT_EQ(0, t.insert("the", 3, {4, 9})) << t.msg;
  EXPECT_EQ(2, t.data("the").post_count);
  EXPECT_EQ(700001, t.data("the").occurrences);
  ASSERT_EQ(0, t.insert("the", 4, {4, 9, 12})) << t.msg;
  EXPECT_EQ(3, t.data("the").post_count);
  EXPECT_EQ(700002, t.data("the").occurrences);
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("the", &got)) << t.msg;
  ASSERT_EQ(3u, got.size());
  // Rowid 4 comes straight after 2, which shows that the post for rowid 3 was skipped and not
  // stored empty.
  EXPECT_EQ(4, got[2].rowid);
}

TEST(FpstInsertPost, FirstPostInlineThenSingleRecord) {
  TextIndex t;
  // This post fills an inline head exactly: four bytes of rowid, one count byte and one byte for
  // each of the location deltas 3, 2 and 4 make 8. One more location would push it into a record.
  ASSERT_EQ(0, t.insert("cat", 7, {3, 5, 9}, 2)) << t.msg;
  EXPECT_EQ(2, t.form("cat"));
  EXPECT_TRUE(t.file.pages.empty());
  T_KEY_POSTS kp = t.data("cat");
  EXPECT_EQ(1, kp.post_count);
  EXPECT_EQ(1, kp.occurrences);
  EXPECT_EQ(7, kp.last_rowid);
  // A second post cannot share the inline head, so both go into a record. The first must come
  // through with its class 2 and its locations intact.
  ASSERT_EQ(0, t.insert("cat", 8, {1})) << t.msg;
  EXPECT_EQ(3, t.form("cat"));
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("cat", &got)) << t.msg;
  std::vector<TextPost> want = {{7, 2, {3, 5, 9}}, {8, 0, {1}}};
  EXPECT_EQ(want, got);
  EXPECT_EQ(2, t.data("cat").occurrences);
}

// A first post longer than an inline head must land whole in a record; a
// key made with the post's first 8 bytes as its head would hold a cut post
// and then the post a second time.
TEST(FpstInsertPost, LongFirstPostIsStoredWhole) {
  TextIndex t;
  // The deltas are 10, 190, 2800, 1 and 1. Those above 127 need more than one byte, so with the
  // rowid and count byte the post passes the 8 bytes of an inline head.
  std::vector<uint16_t> locs = {10, 200, 3000, 3001, 3002};
  ASSERT_EQ(0, t.insert("dog", 5, locs)) << t.msg;
  EXPECT_EQ(3, t.form("dog"));
  EXPECT_EQ(1, t.data("dog").post_count);
  EXPECT_EQ(1, t.data("dog").occurrences);
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("dog", &got)) << t.msg;
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(locs, got[0].locations);
}

TEST(FpstInsertPost, TwentyLocationsKeepFifteen) {
  TextIndex t;
  std::vector<uint16_t> locs;
  // Locations 0, 3, up to 57. The first fifteen, 0 to 42, are kept and the rest dropped without an
  // error.
  for (int i = 0; i < 20; i++) locs.push_back((uint16_t)(i * 3));
  ASSERT_EQ(0, t.insert("many", 1, locs)) << t.msg;
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("many", &got)) << t.msg;
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(std::vector<uint16_t>(locs.begin(), locs.begin() + 15), got[0].locations);
}

TEST(FpstInsertPost, LocationsOutOfOrderWriteNothing) {
  TextIndex t;
  // Locations are checked before the key is made, so a refused post leaves no empty key behind.
  // The negative rowid below is held to the same rule.
  EXPECT_EQ(-1, t.insert("bad", 1, {7, 5}));
  EXPECT_STREQ("location number sequence error (7, 5)", t.msg);
  EXPECT_EQ(-1, t.key("bad"));
  EXPECT_EQ(-1, t.insert("bad", -3, {1}));
  EXPECT_EQ(-1, t.key("bad"));
}

// Posts arriving below the key's last rowid, or again for a rowid it holds,
// are merged: the posting stays sorted with one post per rowid, so range
// reads that stop early still find every post.
TEST(FpstInsertPost, LowerOrRepeatedRowidsAreMergedInOrder) {
  TextIndex t;
  for (int32_t r : {10, 20, 30}) ASSERT_EQ(0, t.insert("k", r, {1, 2, 3, 4})) << t.msg;
  ASSERT_EQ(0, t.insert("k", 15, {5})) << t.msg;
  // Rowid 20 is already held, so its four locations give way to {6, 7} and are not joined with
  // them. Five inserts thus leave both counters at 4.
  ASSERT_EQ(0, t.insert("k", 20, {6, 7})) << t.msg;
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("k", &got)) << t.msg;
  std::vector<TextPost> want = {{10, 0, {1, 2, 3, 4}}, {15, 0, {5}}, {20, 0, {6, 7}}, {30, 0, {1, 2, 3, 4}}};
  EXPECT_EQ(want, got);
  EXPECT_EQ(4, t.data("k").post_count);
  EXPECT_EQ(4, t.data("k").occurrences);
}

// A post below the key's last rowid is merged into the record that covers
// it; the rest of a long posting stays where it is.
TEST(FpstInsertPost, LowRowidOnALongPostingTouchesOnlyItsRecord) {
  TextIndex t;
  // Only even rowids are used, so 1001 is new and falls between 1000 and 1002. The 501 posts from
  // 0 to 1000 precede it, which puts it at index 501.
  for (int32_t r = 0; r < 3000; r++) ASSERT_EQ(0, t.insert("k", 2 * r, {1, 2, 3, 4})) << t.msg;
  ASSERT_GE(t.form("k"), 5);
  std::vector<int32_t> before;
  for (auto& p : t.file.pages) before.push_back(p.first);
  ASSERT_EQ(0, t.insert("k", 1001, {9})) << t.msg;
  // Pages may be added by the merge, but each page that was there before must still be in the
  // file.
  for (int32_t id : before) EXPECT_TRUE(t.file.pages.count(id)) << id;
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("k", &got)) << t.msg;
  ASSERT_EQ(3001u, got.size());
  EXPECT_EQ((TextPost{1001, 0, {9}}), got[501]);
  EXPECT_EQ(3001, t.data("k").post_count);
  EXPECT_EQ(3001, t.data("k").occurrences);
}

TEST(FpstInsertPost, LongPostingReadsBackAcrossPages) {
  TextIndex t;
  std::vector<TextPost> want;
  for (int32_t r = 0; r < 3000; r++) {
    // The deltas are r % 50, 300 and 1, so each post mixes one-byte and longer deltas, and posts
    // differ enough that a misplaced one shows in the comparison.
    std::vector<uint16_t> locs = {(uint16_t)(r % 50), (uint16_t)(r % 50 + 300), (uint16_t)(r % 50 + 301)};
    ASSERT_EQ(0, t.insert("long", r * 3, locs, r % 8)) << t.msg;
    want.push_back({r * 3, r % 8, locs});
  }
  EXPECT_GE(t.form("long"), 5);
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("long", &got)) << t.msg;
  EXPECT_EQ(want, got);
  EXPECT_EQ(3000, t.data("long").post_count);
  EXPECT_EQ(0, t.file.fixed);
}

TEST(FpstAddPostLocations, NewKeyGetsOnePostPerRowidSorted) {
  TextIndex t;
  // The rowids come unsorted and with 3 twice; the posting must hold them ascending and once each,
  // and the counters must count 3 posts, not 4.
  ASSERT_EQ(0, t.add("new", {9, 3, 6, 3}, {2, 4}, 1)) << t.msg;
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("new", &got)) << t.msg;
  std::vector<TextPost> want = {{3, 1, {2, 4}}, {6, 1, {2, 4}}, {9, 1, {2, 4}}};
  EXPECT_EQ(want, got);
  EXPECT_EQ(3, t.data("new").post_count);
  EXPECT_EQ(9, t.data("new").last_rowid);
}

TEST(FpstAddPostLocations, HeldRowidIsReplacedWithoutRaisingCounters) {
  TextIndex t;
  ASSERT_EQ(0, t.add("w", {1, 2, 3}, {5})) << t.msg;
  ASSERT_EQ(0, t.add("w", {2}, {8, 9})) << t.msg;
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("w", &got)) << t.msg;
  std::vector<TextPost> want = {{1, 0, {5}}, {2, 0, {8, 9}}, {3, 0, {5}}};
  EXPECT_EQ(want, got);
  EXPECT_EQ(3, t.data("w").post_count);
  EXPECT_EQ(3, t.data("w").occurrences);
}

// Chain pages rewritten with a reserve take new posts in place: no page is
// added and nothing else of the posting moves.
TEST(FpstAddPostLocations, MergesIntoReservedChainPageInPlace) {
  TextIndex t;
  // Set before the rewrite below, since that is what lays out the pages with free room for later
  // posts.
  t.w.reservation_factor = 10;
  for (int32_t r = 0; r < 4000; r += 2) ASSERT_EQ(0, t.insert("even", r, {1, 2, 3, 4, 5})) << t.msg;
  ASSERT_EQ(0, rewrite_whole(&t, "even")) << t.msg;
  ASSERT_GE(t.form("even"), 5);
  std::vector<int32_t> pages;
  for (auto& p : t.file.pages) pages.push_back(p.first);
  ASSERT_EQ(0, t.add("even", {1, 501}, {7})) << t.msg;
  std::vector<int32_t> after;
  for (auto& p : t.file.pages) after.push_back(p.first);
  EXPECT_EQ(pages, after);
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("even", &got)) << t.msg;
  ASSERT_EQ(2002u, got.size());
  EXPECT_EQ((TextPost{1, 0, {7}}), got[1]);
  // The even rowids 0 to 500 are 251 posts, and the new rowid 1 makes 252, so 501 lands at index
  // 252.
  EXPECT_EQ((TextPost{501, 0, {7}}), got[252]);
  EXPECT_EQ(2002, t.data("even").post_count);
  EXPECT_EQ(2002, t.data("even").occurrences);
}

TEST(FpstAddPostLocations, QuickUpdateGivesTheSamePosts) {
  for (int quick : {0, 1}) {
    TextIndex t(quick);
    for (int32_t r = 0; r < 600; r += 3) ASSERT_EQ(0, t.insert("q", r, {1, 40})) << t.msg;
    // One call mixes the cases: 301 and 4 fall between held rowids, 3 is held and replaced, and
    // 999 lies above the last one, 597. Of 200 posts, three are added, giving 203.
    ASSERT_EQ(0, t.add("q", {301, 4, 3, 999}, {2})) << t.msg;
    std::vector<TextPost> got;
    ASSERT_EQ(0, t.read("q", &got)) << t.msg;
    ASSERT_EQ(203u, got.size()) << quick;
    EXPECT_EQ((TextPost{3, 0, {2}}), got[1]);
    EXPECT_EQ((TextPost{4, 0, {2}}), got[2]);
    EXPECT_EQ((TextPost{999, 0, {2}}), got.back());
    EXPECT_EQ(203, t.data("q").post_count);
  }
}

// A table with a ROWID field adds every post as a location set; rowids
// above the key's last one are appended, not merged by rewriting the whole
// posting for every record.
TEST(FpstAddPostLocations, RowidsAboveTheLastAreAppended) {
  TextIndex t;
  t.w.rowid_field = 1;
  for (int32_t r = 0; r < 2000; r++) ASSERT_EQ(0, t.insert("k", r, {1, 2, 3})) << t.msg;
  ASSERT_GE(t.form("k"), 5);
  // Pages whose first record is shorter than a full one are left out, because the tail may be
  // moved or replaced as posts are appended.
  std::vector<int32_t> before;  // the full chain pages
  for (auto& p : t.file.pages)
    if (page_record_length(p.second->page, 0) == FPST_FULL_RECORD) before.push_back(p.first);
  ASSERT_GE(before.size(), 2u);
  ASSERT_EQ(0, t.insert("k", 5000, {4})) << t.msg;
  // The set is out of order, but both rowids lie above the last one, 5000, so it still counts as
  // an append once sorted.
  ASSERT_EQ(0, t.add("k", {5002, 5001}, {4})) << t.msg;
  for (int32_t id : before) EXPECT_TRUE(t.file.pages.count(id)) << id;
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("k", &got)) << t.msg;
  ASSERT_EQ(2003u, got.size());
  EXPECT_EQ((TextPost{5002, 0, {4}}), got.back());
  EXPECT_EQ(5002, t.data("k").last_rowid);
}

struct Offer {
  int answer;
  int offered = 0;
  static int fn(void* c, char* msg, int32_t, const uint8_t*, int) {
    Offer* o = (Offer*)c;
    o->offered++;
    if (o->answer < -1) sy_msg(msg, "cache broken.");
    return o->answer;
  }
};

TEST(FpstInsertPost, PostingCacheTakesOrDeclinesPosts) {
  struct Case {
    int answer;
    int rc;
    // Answer 0 means the cache took the post, so the stored posting stays at 1. With -1 it
    // declined and the writer stores the post itself, giving 2. With -2 the insert fails and the
    // posting is unchanged.
    int posts_after;
  } cases[] = {{0, 0, 1}, {-1, 0, 2}, {-2, -1, 1}};
  for (const Case& c : cases) {
    TextIndex t;
    // The key is made before the cache is attached, so exactly one offer is expected afterwards.
    ASSERT_EQ(0, t.insert("c", 1, {1})) << t.msg;
    Offer o{c.answer};
    t.w.cache = &o;
    t.w.cache_offer = Offer::fn;
    EXPECT_EQ(c.rc, t.insert("c", 2, {1})) << c.answer;
    EXPECT_EQ(1, o.offered);
    EXPECT_EQ(c.posts_after, t.data("c").post_count) << c.answer;
    EXPECT_EQ(-1, t.locks.key_under_update);
  }
}

TEST(FpstAppendEntries, LockedAppendOfARunLeavesNoKeyUnderUpdate) {
  TextIndex t;
  ASSERT_EQ(0, t.insert("run", 1, {1})) << t.msg;
  std::vector<uint8_t> run;
  for (int32_t r = 2; r < 400; r++) {
    uint8_t e[FPST_ENTRY_MAX];
    int len;
    uint16_t locs[2] = {(uint16_t)r, (uint16_t)(r + 1)};
    ASSERT_EQ(0, fpst_encode_post(t.msg, r, 2, 0, locs, e, &len));
    // Entries are laid end to end with no separator, so the append has to find each entry's length
    // from its own bytes.
    run.insert(run.end(), e, e + len);
  }
  ASSERT_EQ(0, fpst_append_entries_locked(&t.w, t.msg, t.key("run"), run.data(), (int)run.size())) << t.msg;
  EXPECT_EQ(-1, t.locks.key_under_update);
  EXPECT_EQ(399, t.data("run").post_count);
  EXPECT_EQ(399, t.data("run").last_rowid);
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("run", &got)) << t.msg;
  ASSERT_EQ(399u, got.size());
  EXPECT_EQ((TextPost{250, 0, {250, 251}}), got[249]);
}

TEST(FpstMergePostIntoArea, InsertsReplacesAndDropsDeleted) {
  // Posts 10, 20 (deleted), 30 in one area.
  uint8_t area[64];
  // 0xFF marks the unused end of an area; the merge is given all 64 bytes and must stop after the
  // last post.
  memset(area, 0xFF, sizeof area);
  // From this start value the first post gets the four-byte rowid form, and later ones a two-byte
  // gap from prev, which each call moves on. Post 10 takes bytes 0 to 5, 20 takes 6 to 9 and 30
  // takes 10 to 13.
  int32_t prev = FPST_RUN_START;
  int at = 0;
  for (int32_t r : {10, 20, 30}) {
    at += fpst_put_rowid_part(area + at, r, &prev);
    area[at++] = 1;
    area[at++] = 5;
  }
  area[6] |= FPST_DELETED_BIT;  // the delta form of 20 starts at byte 6
  char msg[SY_MSG_SIZE];
  uint8_t out[64], loc[1] = {9};
  int len, existed;
  ASSERT_EQ(0, fpst_merge_post_into_area(msg, area, sizeof area, 25, 1, loc, 1, out, 64, &len, &existed));
  EXPECT_EQ(0, existed);
  // Post 20 is gone, 25 is stored as a gap of 15 from 10, and the gap of 30 is recomputed from 10
  // to 5. Copying the old bytes of 30 unchanged would make it read as 35.
  const uint8_t want[] = {0x80, 0, 0, 10, 1, 5, 0, 15, 1, 9, 0, 5, 1, 5};
  ASSERT_EQ((int)sizeof want, len);
  EXPECT_EQ(0, memcmp(want, out, sizeof want));
  ASSERT_EQ(0, fpst_merge_post_into_area(msg, area, sizeof area, 30, 1, loc, 1, out, 64, &len, &existed));
  EXPECT_EQ(1, existed);
  EXPECT_EQ(10, len);
  // The result would need 6 + 4 + 4 = 14 bytes against a limit of 12. The answer is 1, not the -1
  // of an error, so a caller can tell lack of room from bad data.
  EXPECT_EQ(1, fpst_merge_post_into_area(msg, area, sizeof area, 40, 1, loc, 1, out, 12, &len, &existed));
}

// Areas of posts with gaps past the delta form (full forms inside the
// area), two-byte location deltas and deleted posts, merged with posts
// below, between, equal to and above theirs: the result is always the
// live posts and the new one packed afresh, and a limit one byte short of
// it is refused.
TEST(FpstMergePostIntoArea, MatchesTheLivePostsPackedAfresh) {
  struct Post {
    int32_t rowid;
    bool deleted;
    std::vector<uint8_t> part;  // count byte and deltas
  };
  // Packs posts as an area holds them. With keep_deleted it builds the input; without it, the
  // expected result.
  auto pack = [](const std::vector<Post>& posts, bool keep_deleted) {
    std::vector<uint8_t> a;
    int32_t prev = FPST_RUN_START;
    for (const Post& p : posts) {
      // Skipping before prev moves makes the next gap count from the last live post, as it must
      // once the deleted one is gone.
      if (p.deleted && !keep_deleted) continue;
      uint8_t rp[4];
      const int n = fpst_put_rowid_part(rp, p.rowid, &prev);
      if (p.deleted) rp[0] |= FPST_DELETED_BIT;
      a.insert(a.end(), rp, rp + n);
      a.insert(a.end(), p.part.begin(), p.part.end());
    }
    return a;
  };
  uint32_t seed = 12345;
  auto next = [&](uint32_t m) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat quickly, so they are shifted out. The fixed
    // seed makes a failing round come back the same.
    return (seed >> 8) % m;
  };
  char msg[SY_MSG_SIZE];
  for (int round = 0; round < 300; round++) {
    std::vector<Post> posts;
    int32_t r = (int32_t)next(50);
    for (int i = 0, n = 1 + (int)next(40); i < n; i++) {
      // About one step in eight is 16383 to 56382 and the rest are 1 to 300; at least 1 is added
      // each time, so rowids rise strictly.
      r += 1 + (int32_t)(next(8) == 0 ? 16382 + next(40000) : next(300));
      Post p{r, next(5) == 0, {}};
      const int count = (int)next(4);
      p.part.push_back((uint8_t)(count | next(8) << 4));
      for (int k = 0; k < count; k++) {
        // A set high bit marks the first byte of a two-byte delta.
        if (next(3) == 0) p.part.push_back((uint8_t)(0x80 | next(0x80)));
        p.part.push_back((uint8_t)next(0x80));
      }
      posts.push_back(p);
    }
    std::vector<uint8_t> area = pack(posts, true);
    area.resize(area.size() + next(4), 0xFF);
    const Post& at = posts[next((uint32_t)posts.size())];
    const int32_t choices[] = {0, at.rowid - 1, at.rowid, at.rowid + 1, r + 1 + (int32_t)next(20000)};
    const int32_t rowid = std::max<int32_t>(0, choices[next(5)]);
    const uint8_t part[] = {2, 0x81, 0x05, 3};
    std::vector<Post> want;
    // Stays false when the matching post is a deleted one: the new post then counts as added, not
    // as a replacement.
    bool existed = false;
    for (const Post& p : posts)
      if (!p.deleted && p.rowid != rowid) want.push_back(p);
      else if (!p.deleted) existed = true;
    auto place = std::lower_bound(want.begin(), want.end(), rowid, [](const Post& p, int32_t v) { return p.rowid < v; });
    want.insert(place, Post{rowid, false, std::vector<uint8_t>(part, part + 4)});
    const std::vector<uint8_t> expect = pack(want, false);
    SCOPED_TRACE(round);
    std::vector<uint8_t> out(expect.size() + 8);
    int len = -1, had = -1;
    // The limit is the exact expected size, so a merge that asks for even one spare byte fails
    // here.
    ASSERT_EQ(0, fpst_merge_post_into_area(msg, area.data(), (int)area.size(), rowid, part[0], part + 1, 3,
                                           out.data(), (int)expect.size(), &len, &had))
        << msg;
    EXPECT_EQ(had, existed ? 1 : 0);
    ASSERT_EQ(len, (int)expect.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + len), expect);
    EXPECT_EQ(1, fpst_merge_post_into_area(msg, area.data(), (int)area.size(), rowid, part[0], part + 1, 3,
                                           out.data(), (int)expect.size() - 1, &len, &had));
  }
}

}  // namespace
