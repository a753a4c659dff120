// Deleting rowids from text posts: the choice between rewriting and
// marking, inline heads, posts marked already, and keys left without posts.
#include <gtest/gtest.h>

#include "src-ts/ts-fpst-del.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"

namespace {

// Posts of the key's posting that carry the deleted mark.
int marked_posts(TextIndex* t, const std::string& term) {
  // The walk callback gets its state only through a void pointer, so the running count sits in a
  // struct whose address goes along with the function.
  struct Ctx {
    int marked = 0;
  } c;
  // The lambda captures nothing, which lets it be passed as a plain function pointer. Position and
  // previous rowid start afresh on each call, so every area is decoded on its own.
  auto fn = [](void* p, char* msg, const uint8_t* area, int length) {
    Ctx* cx = (Ctx*)p;
    int pos = 0, rc;
    int32_t prev = FPST_RUN_START;
    T_AREA_POST post;
    // A positive result ends the area normally, while a negative one is an error and is handed
    // back as -1 to the walk.
    while ((rc = fpst_next_area_post(msg, FPST_TYPE_TEXT, area, length, &pos, &prev, &post)) == 0)
      cx->marked += post.deleted;
    return rc < 0 ? -1 : 0;
  };
  T_POST_HEAD h = t->data(term).head;
  // A negative first word, such as the -1 of an emptied key, is not walked as pages; the answer is
  // then 0 marked posts.
  if (h.w0 < 0) return 0;
  EXPECT_EQ(0, fpst_walk_areas(&t->ix.pages, t->msg, h, fn, &c)) << t->msg;
  return c.marked;
}

std::vector<int32_t> rowids_of(TextIndex* t, const std::string& term) {
  std::vector<TextPost> got;
  EXPECT_EQ(0, t->read(term, &got)) << t->msg;
  std::vector<int32_t> r;
  for (auto& p : got) r.push_back(p.rowid);
  return r;
}

// The list is taken by value, so the call works on a copy and the caller's expected rowids stay as
// they were.
int del(TextIndex* t, const std::string& term, std::vector<int32_t> rowids) {
  return fpst_delete_rowids_by_keyword(&t->w, t->msg, term.data(), (int)term.size(), rowids.data(),
                                       (int)rowids.size());
}

TEST(FpstDelete, ChoiceBetweenRewriteAndMarking) {
  struct Case {
    int posts;
    std::vector<int32_t> del;
    int quick;
    // Tells the two strategies apart: a rewrite leaves no marked post behind, while marking leaves
    // one for each listed rowid found.
    int marked;  // posts left with the deleted mark
  } cases[] = {
      {4, {2}, 0, 0},        // fewer than 5 posts: rewrite, even for one rowid
      {6, {2, 4}, 0, 2},     // 6 posts, 2 rowids: marked in place
      {6, {1, 2, 3, 4, 5, 6, 9}, 0, 0},  // list as long as the key: rewrite
      {4, {2}, 1, 1},        // QUICK_UPDATE marks
  };
  // Each case gets a fresh index with rowids 1 to posts. In the third case the seven listed rowids
  // cover all six posts and 9 matches none, so nothing is left.
  for (const Case& c : cases) {
    TextIndex t(c.quick);
    std::vector<int32_t> all;
    for (int32_t r = 1; r <= c.posts; r++) {
      ASSERT_EQ(0, t.insert("k", r, {1, 2, 3, 4})) << t.msg;
      all.push_back(r);
    }
    ASSERT_EQ(0, del(&t, "k", c.del)) << t.msg;
    std::vector<int32_t> want;
    for (int32_t r : all)
      if (std::find(c.del.begin(), c.del.end(), r) == c.del.end()) want.push_back(r);
    EXPECT_EQ(c.marked, marked_posts(&t, "k")) << c.posts << " " << c.quick;
    EXPECT_EQ((int)want.size(), t.data("k").post_count);
    // Occurrences are expected to follow the posts and not their locations: with 4 posts of four
    // locations each and one deleted, the count is 3, not 12.
    EXPECT_EQ((int)want.size(), t.data("k").occurrences);
    if (!want.empty()) {
      EXPECT_EQ(want, rowids_of(&t, "k"));
    }
    EXPECT_EQ(-1, t.locks.key_under_update);
  }
}

TEST(FpstDelete, DeletingEverythingLeavesNullHeadAndNoPages) {
  for (int quick : {0, 1}) {
    for (int32_t n : {10, 3000}) {
      TextIndex t(quick);
      std::vector<int32_t> all;
      for (int32_t r = 0; r < n; r++) {
        ASSERT_EQ(0, t.insert("k", r, {1, 2, 3, 4, 5})) << t.msg;
        all.push_back(r);
      }
      // Without pages at this point, the check below that none are left would prove nothing.
      ASSERT_FALSE(t.file.pages.empty());
      ASSERT_EQ(0, del(&t, "k", all)) << t.msg;
      T_KEY_POSTS kp = t.data("k");
      EXPECT_EQ(-1, kp.head.w0) << quick << " " << n;
      EXPECT_EQ(0, kp.post_count);
      EXPECT_EQ(0, kp.occurrences);
      EXPECT_TRUE(t.file.pages.empty()) << quick << " " << n;
    }
  }
}

// Marking the last live posts of a key gives its pages back; a key left
// with a null head would otherwise hold them for good.
TEST(FpstDelete, MarkingTheLastPostsFreesThePages) {
  TextIndex t(1);
  for (int32_t r = 0; r < 8; r++) ASSERT_EQ(0, t.insert("k", r, {1, 2, 3, 4, 5})) << t.msg;
  ASSERT_EQ(0, del(&t, "k", {0, 1, 2, 3, 4, 5})) << t.msg;
  // Six of eight posts are marked and two still live, so the pages must stay until the next delete
  // takes the live count to zero.
  EXPECT_EQ(6, marked_posts(&t, "k"));
  EXPECT_FALSE(t.file.pages.empty());
  ASSERT_EQ(0, del(&t, "k", {6, 7})) << t.msg;
  EXPECT_EQ(-1, t.data("k").head.w0);
  EXPECT_TRUE(t.file.pages.empty());
}

TEST(FpstDelete, DeleteAllByLength) {
  TextIndex t;
  for (int32_t r = 0; r < 50; r++) ASSERT_EQ(0, t.insert("k", r, {1, 2, 3, 4, 5})) << t.msg;
  ASSERT_EQ(0, fpst_delete_rowids_by_key(&t.w, t.msg, t.key("k"), nullptr, FPST_DELETE_ALL)) << t.msg;
  EXPECT_EQ(-1, t.data("k").head.w0);
  EXPECT_EQ(0, t.data("k").post_count);
  EXPECT_TRUE(t.file.pages.empty());
}

TEST(FpstDelete, InlineHead) {
  for (int quick : {0, 1}) {
    TextIndex t(quick);
    ASSERT_EQ(0, t.insert("k", 7, {1, 2})) << t.msg;
    ASSERT_EQ(2, t.form("k"));
    // An inline head holds a single post, so a list naming another rowid must leave both the head
    // and the counters alone.
    ASSERT_EQ(0, del(&t, "k", {8})) << t.msg;
    EXPECT_EQ(1, t.data("k").post_count);
    EXPECT_EQ((std::vector<int32_t>{7}), rowids_of(&t, "k"));
    ASSERT_EQ(0, del(&t, "k", {7})) << t.msg;
    EXPECT_EQ(-1, t.data("k").head.w0);
    EXPECT_EQ(0, t.data("k").post_count);
    EXPECT_EQ(0, t.data("k").occurrences);
  }
}

TEST(FpstDelete, PostMarkedAlreadyChangesNothing) {
  TextIndex t;
  for (int32_t r = 0; r < 10; r++) ASSERT_EQ(0, t.insert("k", r, {1, 2, 3, 4, 5})) << t.msg;
  ASSERT_EQ(0, del(&t, "k", {4})) << t.msg;
  T_KEY_POSTS before = t.data("k");
  int32_t page = before.head.w0;
  // A copy of the whole page is compared byte by byte later, which would also show a change that
  // leaves the counters as they were.
  std::vector<uint8_t> bytes(t.file.page(page), t.file.page(page) + RPAGE_SIZE);
  // Rowid 4 is marked already and 99 has no post; the list call still answers 0 for both.
  int32_t again[] = {4, 99};
  ASSERT_EQ(0, fpst_mark_rowids_deleted(&t.w, t.msg, t.key("k"), before.head, again, 2)) << t.msg;
  // The single-rowid call does tell them apart: 0 for a post that is marked already, 1 for a rowid
  // without a post.
  EXPECT_EQ(0, fpst_mark_rowid_deleted(&t.w, t.msg, t.key("k"), before.head, 4)) << t.msg;
  EXPECT_EQ(1, fpst_mark_rowid_deleted(&t.w, t.msg, t.key("k"), before.head, 99)) << t.msg;
  EXPECT_EQ(0, memcmp(bytes.data(), t.file.page(page), RPAGE_SIZE));
  EXPECT_EQ(before.post_count, t.data("k").post_count);
  EXPECT_EQ(before.occurrences, t.data("k").occurrences);
}

TEST(FpstDelete, UnknownKeyAnswersOne) {
  TextIndex t;
  ASSERT_EQ(0, t.insert("k", 1, {1})) << t.msg;
  // An unknown term answers 1, distinct from the 0 of a delete that ran, and the other key keeps
  // its post.
  EXPECT_EQ(1, del(&t, "nope", {1}));
  EXPECT_EQ(1, t.data("k").post_count);
}

// The four arrays are parallel. Counts repeat the rowids and handles are ten times them, so an
// entry moved in one array but not in another would show. Dropping 7 and 2 leaves 1, 5, 9 in
// ascending order, not in input order; 100 matches nothing.
TEST(FpstFilterOutRowids, KeepsOrderOfTheRest) {
  int32_t rowids[] = {9, 2, 5, 7, 1};
  uint8_t counts[] = {9, 2, 5, 7, 1};
  uint8_t classes[] = {0, 1, 2, 3, 4};
  uint32_t handles[] = {90, 20, 50, 70, 10};
  int32_t d[] = {7, 2, 100};
  int remaining;
  fpst_filter_out_rowids(rowids, counts, classes, handles, 5, d, 3, &remaining);
  ASSERT_EQ(3, remaining);
  EXPECT_EQ((std::vector<int32_t>{1, 5, 9}), std::vector<int32_t>(rowids, rowids + 3));
  EXPECT_EQ((std::vector<uint8_t>{1, 5, 9}), std::vector<uint8_t>(counts, counts + 3));
  EXPECT_EQ((std::vector<uint32_t>{10, 50, 90}), std::vector<uint32_t>(handles, handles + 3));
}

}  // namespace
