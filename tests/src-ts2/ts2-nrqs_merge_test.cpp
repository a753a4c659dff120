// The merge of one word's postings over several keys: one posting per
// record with the sorted distinct union of its locations, the 256-location
// cap, and a scratch area the heap cannot give.
#include <gtest/gtest.h>

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "src-ts/ts-fpst-locbuf.h"
#include "src-ts2/ts2-nrqs-merge.h"
#include "sys/sy-msg.h"
#include "tests/src-ts2/ts2-small_heap.h"

namespace {

// Postings are held as parallel arrays of record ids, buffer handles and location counts, with the
// locations themselves in one shared buffer. A test fills them with load, runs merge, which
// rewrites the arrays in place, and reads the first out entries back with merged. Post is the
// readable form used on both sides of that path. Loading clears the arrays but not the buffer, so
// handles saved earlier still lead to their locations.
struct Post {
  int32_t id;
  std::vector<uint16_t> locs;
};

class PostingMerge : public ::testing::Test {
 protected:
  void SetUp() override { fpst_locbuf_init(&buf, 100); }
  void TearDown() override { fpst_locbuf_free(&buf); }
  void load(const std::vector<Post>& posts) {
    ids.clear();
    handles.clear();
    counts.clear();
    for (const Post& p : posts) {
      uint32_t h = 0;
      ASSERT_EQ(fpst_locbuf_reserve(&buf, msg, (int)p.locs.size(), &h), 0) << msg;
      for (size_t i = 0; i < p.locs.size(); i++) fpst_locbuf_item(&buf, h)[i] = p.locs[i];
      ids.push_back(p.id);
      handles.push_back(h);
      // The count is one byte, so a posting can hold at most 255 locations; 256 would be stored as
      // 0.
      counts.push_back((uint8_t)p.locs.size());
    }
  }
  std::vector<Post> merged(int32_t out) {
    std::vector<Post> r;
    for (int32_t i = 0; i < out; i++) {
      const uint16_t* a = fpst_locbuf_item(&buf, handles[i]);
      r.push_back({ids[i], std::vector<uint16_t>(a, a + counts[i])});
    }
    return r;
  }
  int merge(int32_t* out) {
    // The length comes from ids alone, so clearing that vector is enough to present an empty
    // input.
    return nrqs_merge_postings(msg, ids.data(), handles.data(), counts.data(), &buf, out, (int32_t)ids.size());
  }
  char msg[SY_MSG_SIZE] = "";
  C_LOCATION_BUFFER buf;
  std::vector<int32_t> ids;
  std::vector<uint32_t> handles;
  std::vector<uint8_t> counts;
};

bool operator==(const Post& a, const Post& b) { return a.id == b.id && a.locs == b.locs; }
void PrintTo(const Post& p, std::ostream* os) {
  *os << p.id << ":";
  for (uint16_t l : p.locs) *os << " " << l;
}

std::vector<uint16_t> run(uint16_t from, int n) {
  std::vector<uint16_t> v;
  for (int i = 0; i < n; i++) v.push_back((uint16_t)(from + i));
  return v;
}

TEST_F(PostingMerge, OnePostingPerRecordWithTheDistinctUnion) {
  // Record 7 joins {40, 9} and {9, 65535, 1} into {1, 9, 40, 65535}: the shared 9 appears once,
  // and 65535 comes last because locations are unsigned.
  load({{7, {40, 9}}, {3, {5}}, {7, {9, 65535, 1}}});
  // Saved because the merge replaces the handles in the array.
  const std::vector<uint32_t> inputs = handles;
  int32_t out = -1;
  ASSERT_EQ(merge(&out), 0) << msg;
  EXPECT_EQ(out, 2);
  EXPECT_EQ(merged(out), (std::vector<Post>{{3, {5}}, {7, {1, 9, 40, 65535}}}));
  // The input arrays are still in the buffer as they were.
  EXPECT_EQ(fpst_locbuf_item(&buf, inputs[0])[0], 40);
  EXPECT_EQ(fpst_locbuf_item(&buf, inputs[2])[2], 1);
}

TEST_F(PostingMerge, ShortListsAreLeftAlone) {
  // The locations are deliberately out of order: a lone posting is returned as it is, not sorted.
  load({{4, {2, 1}}});
  const int64_t reserved = buf.total;
  int32_t out = -1;
  ASSERT_EQ(merge(&out), 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(buf.total, reserved);  // nothing reserved
  EXPECT_EQ(merged(1), (std::vector<Post>{{4, {2, 1}}}));
  ids.clear();
  ASSERT_EQ(merge(&out), 0);
  EXPECT_EQ(out, 0);
}

// A record's postings join while the total stays below 256; one that would
// reach it is dropped whole, and a later smaller one still joins.
TEST_F(PostingMerge, LocationsAreCappedBelow256PerRecord) {
  // Record 1 starts with 200; adding 100 would make 300, so that posting is dropped, while 55
  // brings it to exactly 255. Record 2 is already at 255 and cannot take one more. The outcome
  // depends on the order taken: with the 100 first, the 200 would be the one left out.
  load({{1, run(0, 200)}, {1, run(1000, 100)}, {1, run(2000, 55)}, {2, run(0, 255)}, {2, run(300, 1)}, {5, {}},
        {5, {8}}});
  int32_t out = -1;
  ASSERT_EQ(merge(&out), 0) << msg;
  ASSERT_EQ(out, 3);
  std::vector<uint16_t> want1 = run(0, 200);
  std::vector<uint16_t> tail = run(2000, 55);
  want1.insert(want1.end(), tail.begin(), tail.end());
  const std::vector<Post> got = merged(out);
  EXPECT_EQ(got[0], (Post{1, want1}));
  EXPECT_EQ(got[1], (Post{2, run(0, 255)}));
  EXPECT_EQ(got[2], (Post{5, {8}}));
}

TEST_F(PostingMerge, ManyRecordsMatchAModel) {
  std::vector<Post> posts;
  std::map<int32_t, std::set<uint16_t>> model;
  uint32_t x = 12345;
  for (int i = 0; i < 3000; i++) {
    x = x * 1103515245u + 12345u;
    // Ids run from -100 to 599, so negative ones test signed order, and 3000 postings over 700 ids
    // force repeats.
    Post p{(int32_t)(x >> 8) % 700 - 100, {}};
    for (uint32_t k = (x >> 3) % 4; k > 0; k--) p.locs.push_back((uint16_t)((x >> (k * 4)) % 50));
    posts.push_back(p);
    // Indexing creates the record even when the posting has no locations, so such records are
    // expected in the output too.
    model[p.id].insert(p.locs.begin(), p.locs.end());  // at most ~12 locations per record stay below the cap
  }
  load(posts);
  int32_t out = -1;
  ASSERT_EQ(merge(&out), 0) << msg;
  std::vector<Post> want;
  for (auto& [id, s] : model) want.push_back({id, std::vector<uint16_t>(s.begin(), s.end())});
  EXPECT_EQ(merged(out), want);
}

TEST_F(PostingMerge, ScratchTheHeapCannotGiveFailsTheMerge) {
  SmallHeapScope heap;
  // Loaded before the heap is filled, since reserving locations may itself need memory.
  load({{2, {1}}, {1, {2}}});
  heap.fill();
  int32_t out = -1;
  EXPECT_EQ(merge(&out), -1);
  EXPECT_STREQ(msg, "cannot allocate 512 bytes");
  // A failed merge leaves the output count untouched.
  EXPECT_EQ(out, -1);
  heap.release_fill();
  // The same arrays merge correctly once memory is back, so the failure did not spoil them.
  ASSERT_EQ(merge(&out), 0) << msg;
  EXPECT_EQ(out, 2);
  // Released here so that the heap can be checked for leftovers; TearDown frees the buffer again,
  // so a second free must do no harm.
  fpst_locbuf_free(&buf);
  EXPECT_TRUE(heap.empty());
}

}  // namespace
