#include "src-ts/ts-fpst-text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_fixture.h"
#include "tests/src-ts/ts-fpst_pack_posts.h"

namespace {

struct Post {
  int32_t rowid;
  int klass;
  std::vector<uint16_t> locs;
  bool operator==(const Post&) const = default;
};

struct TextKey : ::testing::Test {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index(FPST_TYPE_TEXT);
  char msg[SY_MSG_SIZE] = "";
  T_POST_HEAD head = {-1, 0};
  int polls = 0;         // abort polls seen
  int abort_after = -1;  // polls that pass before the abort (-1: never)
  int32_t element0 = -1;  // rowids[0] after the last read

  static int poll(void* ctx, char* msg) {
    TextKey* t = (TextKey*)ctx;
    if (t->abort_after >= 0 && t->polls++ >= t->abort_after) return sy_msg(msg, "aborted by the user.");
    return 0;
  }

  // Encodes the posts and stores them packed by data areas, as a writer does.
  void store(const std::vector<Post>& posts) {
    std::vector<uint8_t> buf;
    ASSERT_TRUE(pack_posts_as_writer(msg, posts, &buf)) << msg;
    ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, buf.data(), (int)buf.size(), &head), 0) << msg;
  }

  std::vector<Post> read(int count, int32_t lo = 0, int32_t hi = INT32_MAX, int cap = 1 << 20,
                         std::vector<int32_t> excl = {}, int32_t highest = -1, int* rc = nullptr) {
    int n = std::max(count, 1);
    std::vector<int32_t> rowids(n);
    std::vector<uint8_t> counts(n), classes(n);
    std::vector<uint32_t> handles(n);
    C_LOCATION_BUFFER lb;
    fpst_locbuf_init(&lb, n);
    T_POST_READ rd = {};
    rd.excl = excl.data();
    rd.nexcl = (int)excl.size();
    rd.rowids = rowids.data();
    rd.counts = counts.data();
    rd.classes = classes.data();
    rd.handles = handles.data();
    rd.locbuf = &lb;
    rd.capacity = cap;
    rd.highest_rowid = highest;
    rd.abort_poll = poll;
    rd.abort_ctx = this;
    rowids[0] = -1;
    int r = fpst_read_chain_posts(&ix, msg, 3, head, count, lo, hi, &rd);
    if (rc)
      *rc = r;
    else
      EXPECT_EQ(r, 0) << msg;
    element0 = rowids[0];
    std::vector<Post> out;
    for (int i = 0; i < rd.stored; i++) {
      uint16_t* l = fpst_locbuf_item(&lb, handles[i]);
      out.push_back({rowids[i], classes[i], std::vector<uint16_t>(l, l + counts[i])});
    }
    fpst_locbuf_free(&lb);
    EXPECT_EQ(f.fixed, 0);
    return out;
  }
};

std::vector<Post> random_posts(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Post> posts;
  int32_t rowid = 0;
  for (int i = 0; i < n; i++) {
    rowid += 1 + (int32_t)(rng() % (i % 50 == 0 ? 30000 : 40));
    Post p{rowid, (int)(rng() % 8), {}};
    uint16_t loc = 0;
    for (int k = (int)(rng() % 16); k > 0; k--) p.locs.push_back(loc += (uint16_t)(rng() % 300));
    posts.push_back(p);
  }
  return posts;
}

TEST_F(TextKey, ChainReadsBackWithLocationsAndRanges) {
  std::vector<Post> posts = random_posts(3000, 7);
  store(posts);
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0);
  EXPECT_GE(form.type, 5);
  EXPECT_EQ(read(3000), posts);
  int32_t lo = posts[1000].rowid, hi = posts[2000].rowid;
  EXPECT_EQ(read(3000, lo, hi), std::vector<Post>(posts.begin() + 1000, posts.begin() + 2001));
  EXPECT_EQ(read(3000, 0, INT32_MAX, 2), std::vector<Post>(posts.begin(), posts.begin() + 2));
  // Trashed rowids and rowids above the table are left out and counted.
  std::vector<Post> want(posts.begin(), posts.begin() + 1500);
  want.erase(want.begin() + 10);
  EXPECT_EQ(read(3000, 0, INT32_MAX, 1 << 20, {posts[10].rowid}, posts[1499].rowid), want);
}

TEST_F(TextKey, RangeOfThreePostsAndMarkedPosts) {
  store({{3, 0, {1}}, {5, 1, {2, 9}}, {9, 0, {}}});
  std::vector<Post> got = read(3, 4, 8);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Post{5, 1, {2, 9}}));
  // A marked post is left out; a whole read of a key that still counts it
  // reports the chain corrupted.
  struct Mark {
    static int fn(void*, char* msg, uint8_t* a, int n) {
      const int32_t r = 5;
      int marked;
      return fpst_mark_rowids_in_area(msg, FPST_TYPE_TEXT, a, n, &r, 1, &marked) < 0 ? -1 : (marked ? 2 : 0);
    }
  };
  ASSERT_EQ(fpst_walk_areas_for_change(&ix.pages, msg, head, Mark::fn, nullptr), 0);
  EXPECT_EQ(read(2), (std::vector<Post>{{3, 0, {1}}, {9, 0, {}}}));
  int rc;
  read(3, 0, INT32_MAX, 1 << 20, {}, -1, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_STREQ(msg, "IDX key 3 post chain corrupted (2+0=2, 3).");
}

TEST_F(TextKey, InlineAndSingleRecordHeads) {
  uint8_t e[FPST_ENTRY_MAX];
  int len;
  const uint16_t locs[] = {4, 6};
  ASSERT_EQ(fpst_encode_post(msg, 42, 2, 3, locs, e, &len), 0);
  head = {(int32_t)sy_get_le32(e), (int32_t)sy_get_le32(e + 4)};
  EXPECT_EQ(read(1), (std::vector<Post>{{42, 3, {4, 6}}}));
  // Outside the range the post is decoded into element 0 all the same, but
  // not stored.
  EXPECT_TRUE(read(1, 50, 60).empty());
  EXPECT_EQ(element0, 42);
  EXPECT_TRUE(read(1, 0, INT32_MAX, 1 << 20, {42}).empty());
  // The same entry as a single record: rowid bytes turned big-endian.
  fpst_swap_rowid(e);
  ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, e, len, &head), 0);
  EXPECT_EQ(read(1), (std::vector<Post>{{42, 3, {4, 6}}}));
  // A count without a head answers 1.
  head = {-1, 0};
  int rc;
  read(1, 0, INT32_MAX, 1 << 20, {}, -1, &rc);
  EXPECT_EQ(rc, 1);
}

// A bounded read that meets an unreadable page fails instead of answering
// success with the posts before it.
TEST_F(TextKey, BoundedReadFailsOnUnreadablePage) {
  std::vector<Post> posts = random_posts(3000, 9);
  store(posts);
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0);
  f.fail_fix = form.last;
  int rc;
  read(3000, 0, posts.back().rowid, 1 << 20, {}, -1, &rc);
  EXPECT_EQ(rc, -1);
}

// The walk polls for an abort before the chain and before every data area:
// an abort midway fails the read, whatever it gathered.
TEST_F(TextKey, AbortEndsTheReadWithItsMessage) {
  std::vector<Post> posts = random_posts(3000, 5);
  store(posts);
  for (int after : {0, 1, 3}) {
    polls = 0;
    abort_after = after;
    int rc;
    read(3000, 0, INT32_MAX, 1 << 20, {}, -1, &rc);
    EXPECT_EQ(rc, -1) << after;
    EXPECT_STREQ(msg, "aborted by the user.");
  }
  abort_after = -1;
  EXPECT_EQ(read(3000), posts);
}

// With IGNORE_POST_CORRUPTION set, a whole read that finds fewer posts than
// the key counts answers with what it found.
TEST_F(TextKey, IgnoredCorruptionAnswersWithThePostsFound) {
  store({{3, 0, {1}}, {5, 1, {2}}});
  C_CONF* c = ts_conf();
  const uint8_t was = c->ignore_post_corruption;
  c->ignore_post_corruption = 1;
  int rc;
  EXPECT_EQ(read(3, 0, INT32_MAX, 1 << 20, {}, -1, &rc).size(), 2u);
  EXPECT_EQ(rc, 0);
  c->ignore_post_corruption = 0;
  read(3, 0, INT32_MAX, 1 << 20, {}, -1, &rc);
  EXPECT_EQ(rc, -1);
  c->ignore_post_corruption = was;
}

// A rowid equal to the highest rowid stays; one above it is skipped and
// counted, so that a whole read still adds up.
TEST_F(TextKey, HighestRowidIsKeptAndTheRestCounted) {
  store({{3, 0, {}}, {7, 0, {1}}, {8, 0, {}}});
  EXPECT_EQ(read(3, 0, INT32_MAX, 1 << 20, {}, 7), (std::vector<Post>{{3, 0, {}}, {7, 0, {1}}}));
}

TEST(FpstDataArea, ConsumedStopsBeforeTheFirstRowidAboveTheRange) {
  char msg[SY_MSG_SIZE] = "";
  uint8_t e1[FPST_ENTRY_MAX], e2[FPST_ENTRY_MAX], area[64];
  int n1, n2;
  const uint16_t l[] = {9};
  ASSERT_EQ(fpst_encode_post(msg, 10, 1, 0, l, e1, &n1), 0);
  ASSERT_EQ(fpst_encode_post(msg, 20, 0, 0, nullptr, e2, &n2), 0);
  uint8_t entries[2 * FPST_ENTRY_MAX];
  memcpy(entries, e1, (size_t)n1);
  memcpy(entries + n1, e2, (size_t)n2);
  int consumed = 0, produced = 0;
  int32_t prev = FPST_RUN_START;
  fpst_pack_entries(entries, n1 + n2, &consumed, area, sizeof area, &produced, &prev);
  int32_t rowids[4];
  T_POST_READ rd = {};
  rd.rowids = rowids;
  rd.capacity = 4;
  rd.highest_rowid = -1;
  int used = -1;
  EXPECT_EQ(fpst_read_data_area(msg, area, produced, 0, 15, &rd, &used), 1);
  EXPECT_EQ(rd.stored, 1);
  EXPECT_GT(used, 0);
  EXPECT_LT(used, produced);
  rd.stored = 0;
  EXPECT_EQ(fpst_read_data_area(msg, area, produced, 0, INT32_MAX, &rd, &used), 0);
  EXPECT_EQ(used, produced);
  EXPECT_EQ(rd.stored, 2);
}

// The forms a read takes: rowids alone, with counts and classes, with
// locations, and with filters that leave everything in (a rowid limit
// above every post, an exclusion of a rowid no post has). Every form must
// give the same posts as the model.
struct ReadForm {
  const char* name;
  bool counts, locations;
  int32_t highest;            // -1: no limit
  std::vector<int32_t> excl;  // none of the posts' rowids
};
const ReadForm kForms[] = {
    {"rowids", false, false, -1, {}},
    {"counts and classes", true, false, -1, {}},
    {"locations", true, true, -1, {}},
    {"rowid limit", true, false, 0x3FFFFFFF, {}},
    {"exclusion", true, false, -1, {1, 1000000000}},
};

struct FormRead {
  int rc = 0;
  std::string msg;
  std::vector<Post> posts;  // klass and locs only where the form has them
  int skipped = 0;
};

// Reads one area in a form; among given, only the posts of those rowids.
FormRead read_area(const ReadForm& f, const std::vector<uint8_t>& area, const std::vector<int32_t>* among = nullptr) {
  FormRead out;
  char msg[SY_MSG_SIZE] = "";
  std::vector<int32_t> rowids(64);
  std::vector<uint8_t> counts(64), classes(64);
  std::vector<uint32_t> handles(64);
  C_LOCATION_BUFFER lb;
  fpst_locbuf_init(&lb, 64);
  T_POST_READ rd = {};
  rd.excl = f.excl.data();
  rd.nexcl = (int)f.excl.size();
  rd.excl_cursor = -1;
  rd.rowids = rowids.data();
  rd.counts = f.counts ? counts.data() : nullptr;
  rd.classes = f.counts ? classes.data() : nullptr;
  rd.handles = f.locations ? handles.data() : nullptr;
  rd.locbuf = f.locations ? &lb : nullptr;
  rd.capacity = 64;
  rd.highest_rowid = f.highest;
  if (among != nullptr) {
    rd.among = among->data();
    rd.namong = (int)among->size();
  }
  int used = 0;
  out.rc = fpst_read_data_area(msg, area.data(), (int)area.size(), 0, INT32_MAX, &rd, &used);
  out.msg = msg;
  out.skipped = rd.skipped;
  for (int i = 0; i < rd.stored; i++) {
    Post p{rowids[(size_t)i], f.counts ? classes[(size_t)i] : 0, {}};
    if (f.locations) {
      const uint16_t* l = fpst_locbuf_item(&lb, handles[(size_t)i]);
      p.locs.assign(l, l + counts[(size_t)i]);
    }
    out.posts.push_back(p);
  }
  fpst_locbuf_free(&lb);
  return out;
}

// Areas written byte by byte: rowid part (full form 0x80 | rowid, big-
// endian; delta form two bytes; 0x40 the deleted mark), count byte (class
// in bits 4-6), location deltas (two bytes when the first has its high bit).
struct AreaCase {
  const char* name;
  std::vector<uint8_t> area;
  int rc;
  const char* msg;
  std::vector<Post> posts;  // with their classes and locations
};
const AreaCase kAreas[] = {
    {"a three-byte post ends the area",
     {0x80, 0, 0, 5, 0x11, 0x07, 0x00, 0x03, 0x00},
     0,
     "",
     {{5, 1, {7}}, {8, 0, {}}}},
    {"deleted posts between live ones, their deltas still count",
     {0x80, 0, 0, 2, 0x00, 0x40, 0x03, 0x21, 0x05, 0x00, 0x02, 0x32, 0x01, 0x81, 0x00},
     0,
     "",
     {{2, 0, {}}, {7, 3, {1, 257}}}},
    {"a deleted post whose first byte looks like fill",
     {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0, 0, 9, 0x12, 0x03, 0x81, 0x00, 0xFF, 0xFF},
     0,
     "",
     {{9, 1, {3, 259}}}},
    {"fill after the posts",
     {0x80, 0, 0, 4, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF},
     0,
     "",
     {{4, 0, {2}}}},
    {"a two-byte delta cut by the area's end",
     {0x80, 0, 0, 3, 0x00, 0x00, 0x01, 0x02, 0x01, 0x85},
     -1,
     "post data corrupt at offset 5.",
     {}},
    {"fewer location bytes than the count",
     {0x80, 0, 0, 3, 0x03, 0x01, 0x01},
     -1,
     "post data corrupt at offset 0.",
     {}},
    {"a full rowid part cut by the area's end",
     {0x80, 0, 0, 3, 0x00, 0x80, 0x00, 0x01},
     -1,
     "post data corrupt at offset 5.",
     {}},
};

TEST(FpstDataArea, EveryReadFormDecodesTheSamePosts) {
  for (const AreaCase& c : kAreas) {
    for (const ReadForm& f : kForms) {
      SCOPED_TRACE(std::string(c.name) + " / " + f.name);
      const FormRead got = read_area(f, c.area);
      EXPECT_EQ(got.rc, c.rc);
      if (c.rc < 0) {
        EXPECT_EQ(got.msg, c.msg);
        continue;
      }
      std::vector<Post> want = c.posts;
      for (Post& p : want) {
        if (!f.counts) p.klass = 0;
        if (!f.locations) p.locs.clear();
      }
      EXPECT_EQ(got.posts, want);
      EXPECT_EQ(got.skipped, 0);
    }
  }
}

// A read among candidates decodes an area as the whole read does: the
// same posts (those of the candidates), the same corruption found at the
// same offset, whatever form the read takes.
TEST(FpstDataArea, AReadAmongCandidatesDecodesAsTheWholeRead) {
  std::vector<int32_t> all, odd;
  for (int32_t r = 0; r <= 20; r++) (r % 2 ? odd : all).push_back(r);
  all.insert(all.end(), odd.begin(), odd.end());
  std::sort(all.begin(), all.end());
  for (const AreaCase& c : kAreas) {
    for (const ReadForm& f : kForms) {
      for (const std::vector<int32_t>* among : {&all, &odd}) {
        SCOPED_TRACE(std::string(c.name) + " / " + f.name + (among == &odd ? " / odd rowids" : " / all rowids"));
        const FormRead got = read_area(f, c.area, among);
        EXPECT_EQ(got.rc, c.rc);
        if (c.rc < 0) {
          EXPECT_EQ(got.msg, c.msg);
          continue;
        }
        std::vector<Post> want;
        for (Post p : c.posts) {
          if (among == &odd && p.rowid % 2 == 0) continue;
          if (!f.counts) p.klass = 0;
          if (!f.locations) p.locs.clear();
          want.push_back(p);
        }
        EXPECT_EQ(got.posts, want);
        EXPECT_EQ(got.skipped, 0);
      }
    }
  }
}

TEST_F(TextKey, EveryReadFormOfAChainGivesTheModelsPosts) {
  // Many areas, full rowid parts where the gaps are wide, up to 15
  // locations with one- and two-byte deltas.
  const std::vector<Post> posts = random_posts(4000, 11);
  store(posts);
  for (const ReadForm& form : kForms) {
    SCOPED_TRACE(form.name);
    std::vector<int32_t> rowids(posts.size());
    std::vector<uint8_t> counts(posts.size()), classes(posts.size());
    std::vector<uint32_t> handles(posts.size());
    C_LOCATION_BUFFER lb;
    fpst_locbuf_init(&lb, (int32_t)posts.size());
    T_POST_READ rd = {};
    rd.excl = form.excl.data();
    rd.nexcl = (int)form.excl.size();
    rd.rowids = rowids.data();
    rd.counts = form.counts ? counts.data() : nullptr;
    rd.classes = form.counts ? classes.data() : nullptr;
    rd.handles = form.locations ? handles.data() : nullptr;
    rd.locbuf = form.locations ? &lb : nullptr;
    rd.capacity = (int)posts.size();
    rd.highest_rowid = form.highest;
    ASSERT_EQ(fpst_read_chain_posts(&ix, msg, 3, head, (int32_t)posts.size(), 0, INT32_MAX, &rd), 0) << msg;
    ASSERT_EQ(rd.stored, (int)posts.size());
    for (size_t i = 0; i < posts.size(); i++) {
      ASSERT_EQ(rowids[i], posts[i].rowid) << i;
      if (form.counts) {
        ASSERT_EQ(counts[i], posts[i].locs.size()) << i;
        ASSERT_EQ(classes[i], posts[i].klass) << i;
      }
      if (form.locations) {
        const uint16_t* l = fpst_locbuf_item(&lb, handles[i]);
        ASSERT_EQ(std::vector<uint16_t>(l, l + counts[i]), posts[i].locs) << i;
      }
    }
    fpst_locbuf_free(&lb);
    EXPECT_EQ(f.fixed, 0);
  }
}

TEST(FpstLocbuf, HandlesReachOverflowArrays) {
  char msg[SY_MSG_SIZE];
  C_LOCATION_BUFFER b;
  fpst_locbuf_init(&b, 10);
  std::vector<std::pair<uint32_t, int>> got;
  for (int i = 0; i < 9000; i++) {
    uint32_t h;
    int cells = 1 + i % 15;
    ASSERT_EQ(fpst_locbuf_reserve(&b, msg, cells, &h), 0) << msg;
    for (int k = 0; k < cells; k++) fpst_locbuf_item(&b, h)[k] = (uint16_t)(i + k);
    got.push_back({h, cells});
  }
  EXPECT_GT(b.overflow_count, 1);
  for (int i = 0; i < 9000; i++)
    for (int k = 0; k < got[i].second; k++) ASSERT_EQ(fpst_locbuf_item(&b, got[i].first)[k], (uint16_t)(i + k));
  uint32_t h;
  EXPECT_EQ(fpst_locbuf_reserve(&b, msg, 70000, &h), -1);
  fpst_locbuf_free(&b);
  EXPECT_EQ(b.overflow_count, 0);
}

// Every layout of a post's location deltas that the steps over a post
// tell apart: each count from 0 to 15 with all deltas one byte, all two
// bytes, and a single two-byte delta at each place, the last one included.
// A step that takes a wrong length reads the next post's rowid from the
// wrong bytes, so both the whole read and the read among candidates (which
// steps over the posts between them) must give the model's posts.
TEST_F(TextKey, EveryLayoutOfLocationDeltasIsSteppedOver) {
  std::vector<Post> posts;
  int32_t rowid = 0;
  for (int round = 0; round < 30; round++)
    for (int count = 0; count <= 15; count++)
      for (int wide = -2; wide < count; wide++) {  // -2: none, -1: all
        Post p{rowid += 3, count % 8, {}};
        uint16_t loc = 0;
        for (int k = 0; k < count; k++) p.locs.push_back(loc += (wide == -1 || wide == k) ? 200 : 5);
        posts.push_back(p);
      }
  store(posts);
  EXPECT_EQ(read((int)posts.size()), posts);
  // Candidates a few posts apart, and the post right after each layout.
  std::vector<int32_t> among;
  for (size_t i = 0; i < posts.size(); i += 1 + i % 5) among.push_back(posts[i].rowid);
  std::vector<int32_t> rowids(among.size());
  std::vector<uint8_t> counts(among.size());
  T_POST_READ rd = {};
  rd.rowids = rowids.data();
  rd.counts = counts.data();
  rd.capacity = (int)among.size();
  rd.highest_rowid = -1;
  rd.among = among.data();
  rd.namong = (int)among.size();
  ASSERT_EQ(fpst_read_chain_posts_among(&ix, msg, 3, head, (int32_t)posts.size(), INT32_MAX, &rd), 0) << msg;
  ASSERT_EQ(rd.stored, (int)among.size());
  for (size_t i = 0, at = 0; i < posts.size(); i += 1 + i % 5, at++) {
    ASSERT_EQ(rowids[at], posts[i].rowid) << i;
    ASSERT_EQ(counts[at], posts[i].locs.size()) << i;
  }
  EXPECT_EQ(f.fixed, 0);
}

}  // namespace
