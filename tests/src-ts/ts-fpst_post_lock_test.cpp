// Writers of text posts side by side: sessions adding posts to the same
// keys at once, with keys created by whichever comes first; and a user
// abort that stops every entry point before it changes anything.
#include <gtest/gtest.h>

#include <thread>

#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"

namespace {

TEST(FpstPostLocks, SessionsAddingToTheSameKeysLoseNothing) {
  TextIndex t;
  // The fixture's keyword map and key array are plain containers: look-ups
  // under the index lock, and no growth of the array while others read it.
  t.w.exclusive_lookup = 1;
  t.file.keys.reserve(64);
  const int threads = 4, per = 250, keys = 5;
  std::vector<std::thread> th;
  std::vector<int> failures(threads, 0);
  for (int s = 0; s < threads; s++) {
    th.emplace_back([&, s] {
      T_FPST_WRITER w = t.w;
      w.session = s + 1;
      char msg[SY_MSG_SIZE];
      for (int i = 0; i < per; i++) {
        int32_t rowid = i * threads + s;
        std::string term = "k" + std::to_string((i + s) % keys);
        uint16_t locs[2] = {(uint16_t)s, (uint16_t)(100 + i % 50)};
        if (fpst_insert_post(&w, msg, term.data(), (int)term.size(), 2, 0, locs, rowid) < 0) failures[(size_t)s]++;
      }
    });
  }
  for (auto& x : th) x.join();
  for (int s = 0; s < threads; s++) EXPECT_EQ(0, failures[(size_t)s]);
  EXPECT_EQ(keys, t.words.creates);
  int total = 0;
  for (int k = 0; k < keys; k++) {
    std::string term = "k" + std::to_string(k);
    std::vector<TextPost> got;
    ASSERT_EQ(0, t.read(term, &got)) << t.msg;
    for (size_t i = 1; i < got.size(); i++) ASSERT_LT(got[i - 1].rowid, got[i].rowid) << term;
    for (auto& p : got) {
      int s = p.rowid % threads, i = p.rowid / threads;
      EXPECT_EQ((i + s) % keys, k);
      EXPECT_EQ((std::vector<uint16_t>{(uint16_t)s, (uint16_t)(100 + i % 50)}), p.locations);
    }
    EXPECT_EQ((int)got.size(), t.data(term).post_count);
    total += (int)got.size();
  }
  EXPECT_EQ(threads * per, total);
  EXPECT_EQ(-1, t.locks.key_under_update);
}

struct Abort {
  int on = 0;
  static int poll(void* c, char* msg) { return ((Abort*)c)->on ? sy_msg(msg, "aborted by the user.") : 0; }
};

TEST(FpstPostLocks, UserAbortStopsBeforeAnyChange) {
  TextIndex t;
  for (int32_t r = 0; r < 10; r++) ASSERT_EQ(0, t.insert("k", r, {1, 2})) << t.msg;
  Abort a;
  t.w.abort_poll = Abort::poll;
  t.w.abort_ctx = &a;
  a.on = 1;
  int32_t two[] = {3, 4};
  struct Op {
    const char* what;
    int rc;
  } ops[] = {
      {"insert", t.insert("k", 20, {1})},
      {"new key", t.insert("new", 1, {1})},
      {"location set", t.add("k", {30, 31}, {1})},
      {"append", fpst_append_entries_locked(&t.w, t.msg, t.key("k"), (const uint8_t*)"\x15\0\0\x80\0", 5)},
      {"delete", fpst_delete_rowids_by_key(&t.w, t.msg, t.key("k"), two, 2)},
      {"reorder", fpst_reorder_key_posts(&t.w, t.msg, t.key("k"))},
  };
  for (const Op& o : ops) EXPECT_EQ(-1, o.rc) << o.what;
  EXPECT_STREQ("aborted by the user.", t.msg);
  EXPECT_EQ(-1, t.key("new"));
  EXPECT_EQ(10, t.data("k").post_count);
  a.on = 0;
  std::vector<TextPost> got;
  ASSERT_EQ(0, t.read("k", &got)) << t.msg;
  EXPECT_EQ(10u, got.size());
}

TEST(FpstPostLocks, ExclusiveKeywordLookupGivesTheSamePosts) {
  for (int exclusive : {0, 1}) {
    TextIndex t;
    t.w.exclusive_lookup = exclusive;
    for (int32_t r = 0; r < 50; r++) ASSERT_EQ(0, t.insert("k" + std::to_string(r % 3), r, {(uint16_t)r})) << t.msg;
    for (int k = 0; k < 3; k++) {
      std::vector<TextPost> got;
      ASSERT_EQ(0, t.read("k" + std::to_string(k), &got)) << t.msg;
      EXPECT_EQ(k == 2 ? 16u : 17u, got.size());
    }
  }
}

// A writer that finds a key without the index lock goes for its posts under
// the posting lock alone. A key is in the directory before its first data
// are written, so its creation must hold the posting lock from the start, or
// such a writer's post is overwritten by the first one's data. The keyword
// seam here tries the posting lock for another session from inside the
// creation: it must be refused, for every way a key is made.
TEST(FpstPostLocks, AKeyIsCreatedUnderThePostingLock) {
  struct Probe {
    MemKeywords* words;
    C_LOCK_SET* posting;
    int creates = 0, open = 0;
    static int create(void* c, char* msg, const char* text, int len, const T_KEY_POSTS* data, int32_t* key) {
      Probe* p = (Probe*)c;
      p->creates++;
      if (lockset_acquire(p->posting, 99, 0, 0) == 0) {
        p->open++;
        lockset_release(p->posting, 99);
      }
      return MemKeywords::create(p->words, msg, text, len, data, key);
    }
    static int find(void* c, char* msg, const char* text, int len, int32_t* key) {
      return MemKeywords::find(((Probe*)c)->words, msg, text, len, key);
    }
  };
  struct Case {
    const char* name;
    int (*make)(TextIndex& t);
  } cases[] = {
      {"one short post", [](TextIndex& t) { return t.insert("a", 3, {1}); }},
      {"one post too long to keep inline", [](TextIndex& t) { return t.insert("b", 3, {1, 2, 3, 4, 5, 6, 7, 8}); }},
      {"posts of several rowids at once",
       [](TextIndex& t) {
         const int32_t rowids[] = {2, 5, 9};
         const uint16_t locs[] = {4};
         int32_t key = -1;
         return fpst_build_key_posts(&t.w, t.msg, "c", 1, -1, 1, 0, locs, rowids, 3, &key);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextIndex t;
    Probe probe{&t.words, &t.locks.posting_lock};
    t.w.words = {&probe, Probe::find, Probe::create};
    ASSERT_EQ(0, c.make(t)) << t.msg;
    EXPECT_EQ(probe.creates, 1);
    EXPECT_EQ(probe.open, 0) << "the posting lock was free while the key was made";
    EXPECT_EQ(-1, t.locks.key_under_update);
  }
}

}  // namespace
