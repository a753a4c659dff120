// The key prefix memo: its order agrees with the key order, searches that
// lean on it still find exactly the stored keys, and it forgets what it knew
// once pages were dropped behind the tree.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-btr.h"
#include "src-ts/ts-btrio.h"
#include "src-ts/ts-btrpfx.h"
#include "src-ts/ts-kdir.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-btr_fixture.h"

namespace {

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Texts around the eight bytes a prefix holds, and bytes above 0x7F, which
// sort above every ASCII byte.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> t = {
      "a",         "ab",          "abcdefg",   "abcdefgh",  "abcdefgh\x01", "abcdefghi", "abcdefghj",
      "abcdefgi",  "abcdefh",     "abcdefgg",  "abcdeffzz", "b",            "\x7f",      "\x80",
      "\xc7\xd1\xb1\xdb", "\xc7\xd1", "\xff\xff\xff\xff\xff\xff\xff\xff", "\xff\xff\xff\xff\xff\xff\xff\xff\xff",
      "zzzzzzzz",  "zzzzzzzzz"};
  return t;
}

TEST(BtrPrefix, DecidesOnlyWhereTheFirstEightBytesDifferAndThenAsTheKeyOrder) {
  for (const std::string& a : texts())
    for (const std::string& b : texts()) {
      int decided = -1;
      const int r = btrpfx_compare(btrpfx_of(a.c_str()), btrpfx_of(b.c_str()), &decided);
      const bool differ_early = strncmp(a.c_str(), b.c_str(), 8) != 0;
      EXPECT_EQ(decided, differ_early ? 1 : 0) << a << " / " << b;
      if (decided) {
        EXPECT_EQ(sign(r), sign(btr_key_compare(a.c_str(), b.c_str()))) << a << " / " << b;
      }
    }
}

class BtrPrefixTree : public BtrFixture {
 protected:
  int32_t add(const std::string& k) {
    int32_t no = -1;
    EXPECT_EQ(btr_insert(session, &t, k.c_str(), (int)k.size(), 0, 0, 0, 0, &no, nullptr, nullptr), 0)
        << k << ": " << msg();
    return no;
  }
  int lookup(const std::string& k, int32_t* no) { return btr_lookup(session, &t, k.c_str(), no); }
};

TEST_F(BtrPrefixTree, KeysSharingTheirFirstEightBytesAreFoundAndTheirNeighboursAreNot) {
  // Many keys per leaf share their prefixes, so most probes reach the texts;
  // enough of them to split leaves.
  std::vector<std::string> keys = texts();
  for (int i = 0; i < 1500; i++) keys.push_back("prefix__" + std::to_string(i * 7919 % 100003));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<std::string> order = keys;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<std::pair<std::string, int32_t>> numbered;
  for (const std::string& k : order) numbered.emplace_back(k, add(k));
  const std::vector<std::string> absent = {"abcdefgh\x02", "abcdefghh", "abcdefgj", "abcdef", "prefix__",
                                           "prefix__1x", "\xc7\xd1\xb1", "zzzzzzzzzz", "c"};
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "memo filled by the inserts" : "fresh memo after reopening");
    for (const auto& [k, no] : numbered) {
      int32_t got = -1;
      ASSERT_EQ(lookup(k, &got), 0) << k << ": " << msg();
      EXPECT_EQ(got, no) << k;
      // Inserting it again finds it instead of adding it.
      EXPECT_EQ(btr_insert(session, &t, k.c_str(), (int)k.size(), 0, 0, 0, 0, &got, nullptr, nullptr), 1) << k;
      EXPECT_EQ(got, no) << k;
    }
    for (const std::string& k : absent) {
      int32_t got = -1;
      EXPECT_EQ(lookup(k, &got), 1) << k;
    }
    reopen_tree();
  }
}

TEST_F(BtrPrefixTree, PagesDroppedBehindTheTreeMakeItForgetThePrefixesItKnew) {
  add("apple");
  const int32_t m = add("mango");
  int32_t got = -1;
  ASSERT_EQ(lookup("mango", &got), 0);
  // The directory's text of "mango" becomes "zebra" on disk, as a rollback
  // brings back older images under the same key numbers: written, then
  // dropped from the cache without the tree's knowledge.
  uint8_t entry[8];
  ASSERT_EQ(btrio_parr_read(session, t.volume_id, t.file_no, t.kdir_header, nullptr, m, 0, entry, 8), 0) << msg();
  uint8_t* p = nullptr;
  ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, (int32_t)sy_get_le32(entry), BTRIO_EXCLUSIVE, &p), 0);
  char* text = (char*)p + sy_get_le16(entry + 4);
  ASSERT_STREQ(text, "mango");
  memcpy(text, "zebra", 5);
  btrio_dirty(p);
  btrio_unfix(session, p);
  int n = 0;
  ASSERT_EQ(bcache_sync(&w_->bcache, session, kVolume, &n), 0) << msg();
  bcache_invalidate(&w_->bcache, kVolume);

  ASSERT_EQ(lookup("zebra", &got), 0) << msg();
  EXPECT_EQ(got, m);
  EXPECT_EQ(lookup("mango", &got), 1);
}

// A leaf's prefixes in slot order serve only the image they were taken
// from: a second tree on the same file that puts a key in and takes
// another out (the same key count) leaves the first tree's copy behind, and
// the first tree still finds exactly what the leaf holds.
TEST_F(BtrPrefixTree, ALeafChangedBehindTheTreeIsSearchedAsItIsNow) {
  std::vector<std::string> keys;
  for (int i = 0; i < 300; i++) keys.push_back("lk" + std::to_string(1000 + i * 37 % 1000));
  std::vector<int32_t> nos;
  for (const std::string& k : keys) nos.push_back(add(k));
  int32_t got = -1;
  for (const std::string& k : keys) ASSERT_EQ(lookup(k, &got), 0) << k;
  C_BTREE other;
  btr_open(session, &other, kVolume, kFile, root_, kdir_, tdir_);
  int32_t fresh = -1;
  ASSERT_EQ(btr_insert(session, &other, "lk1500x", 7, 0, 0, 0, 0, &fresh, nullptr, nullptr), 0) << msg();
  ASSERT_EQ(btr_delete(session, &other, keys[0].c_str()), 0) << msg();
  btr_close(session, &other);

  ASSERT_EQ(lookup("lk1500x", &got), 0) << msg();
  EXPECT_EQ(got, fresh);
  EXPECT_EQ(lookup(keys[0], &got), 1);
  for (size_t i = 1; i < keys.size(); i++) {
    ASSERT_EQ(lookup(keys[i], &got), 0) << keys[i];
    EXPECT_EQ(got, nos[i]) << keys[i];
  }
}

// The word a test gives a key number (a key's prefix is its own, whatever
// leaf or slot holds it).
uint64_t word_of(int32_t key) { return (uint64_t)(uint32_t)key << 8 | 1; }

// The key number slot i of a test's leaf image holds: versions 1 and 2 of a
// page hold the same keys, version 3 the same ones one slot further on.
int32_t key_in(int32_t page, uint64_t version, int i) {
  return page * 64 + i + (version == 3 ? 1 : 0);
}

// A leaf image's key number area: what a taker reads the slots' keys from.
std::vector<uint8_t> image_of(int32_t page, uint64_t version, int count) {
  std::vector<uint8_t> image(BTR_PAGE_SIZE, 0);
  for (int i = 0; i < count; i++) sy_put_le32(&image[4 * (size_t)i], (uint32_t)key_in(page, version, i));
  // A leaf holds as many key numbers as its count says; a reader takes none
  // past it.
  sy_put_le16(&image[BTR_LEAF_COUNT], (uint16_t)count);
  return image;
}

// What a search does with a word: uses it where the entry says it may.
bool usable(const T_BTRPFX_LEAF* e, const std::vector<uint8_t>& image, int i) {
  return e->prefix[i] != 0 && (!e->check_slots || e->keys[i] == btr_leaf_key(image.data(), i));
}

void learn(T_BTRPFX_LEAF* e, const std::vector<uint8_t>& image, int i) {
  e->keys[i] = btr_leaf_key(image.data(), i);
  e->prefix[i] = word_of(e->keys[i]);
}

void learn_all(T_BTRPFX_LEAF* e, int32_t page, uint64_t version, int count) {
  const std::vector<uint8_t> image = image_of(page, version, count);
  for (int i = 0; i < count; i++) learn(e, image, i);
}

// More leaves than places, images changing under them (some with the keys
// of another image, some with other keys in the same slots) and a count
// that differs between images of one leaf: whatever place a leaf gets,
// every word a taker may use is the prefix of the key in that slot of the
// image it searches.
TEST(BtrPrefixLeaves, ATakenEntryGivesOnlyWordsOfTheKeysInItsSlots) {
  C_KEY_PREFIXES* m = btrpfx_new(0);
  ASSERT_NE(m, nullptr);
  std::mt19937 rng(11);
  int kept = 0;
  for (int step = 0; step < 40000; step++) {
    const int32_t page = (int32_t)(rng() % 9000);
    // Each take is a frame taking the page in: a version of its own.
    const uint64_t version = 1 + rng() % 3;
    const uint64_t frame_version = (uint64_t)step + 1;
    const int count = 5 + 7 * (int)version;
    const std::vector<uint8_t> image = image_of(page, version, count);
    T_BTRPFX_LEAF* e = btrpfx_leaf_take(m, page, frame_version, count);
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < count; i++) {
      if (usable(e, image, i)) {
        ASSERT_EQ(e->prefix[i], word_of(key_in(page, version, i))) << step << " slot " << i;
        kept++;
      }
    }
    for (int i = (int)(rng() % 3); i < count; i += 1 + (int)(rng() % 3)) learn(e, image, i);
    btrpfx_leaf_give(e, frame_version);
  }
  // Images read again kept words learnt from earlier ones.
  EXPECT_GT(kept, 10000);
  btrpfx_free(m);
}

// A leaf read again from its file comes in a frame of another version: the
// words learnt before serve the slots that hold the same keys, and no word
// serves a slot that holds another key; an entry given back after such a
// search, or for an image it was not taken for, trusts none of its words
// as a whole any more, and one given back with 0 forgets them.
TEST(BtrPrefixLeaves, AnImageReadAgainUsesOnlyTheWordsOfTheKeysItHolds) {
  C_KEY_PREFIXES* m = btrpfx_new(0);
  ASSERT_NE(m, nullptr);
  const int32_t page = 500;
  const int count = 30;
  std::vector<uint8_t> moved = image_of(page, 1, count);
  sy_put_le32(&moved[4 * 17], 999999);  // one slot holds another key
  const std::vector<uint8_t> same = image_of(page, 1, count), shifted = image_of(page, 3, count);
  // Each step takes the entry for an image of a frame version, counts the
  // words a search may use (each the prefix of its slot's key), learns the
  // other slots and gives the entry back.
  const struct Step {
    const char* what;
    const std::vector<uint8_t>* image;
    uint64_t taken, given;
    bool check_slots;
    int usable;
  } steps[] = {
      {"a new entry", &same, 10, 10, false, 0},
      {"the same image", &same, 10, 10, false, count},
      {"the page read again", &same, 11, 11, true, count},
      {"one key changed, after a search that checked slots", &moved, 11, 11, true, count - 1},
      {"the changed slot learnt", &moved, 12, 12, true, count},
      {"every key one slot on (a key inserted in front)", &shifted, 13, 14, true, 0},
      {"after a give for an image it was not taken for", &shifted, 14, 0, true, count},
      {"after a give with 0: the leaf forgotten", &shifted, 14, 14, false, 0},
  };
  for (const Step& st : steps) {
    T_BTRPFX_LEAF* e = btrpfx_leaf_take(m, page, st.taken, count);
    ASSERT_NE(e, nullptr) << st.what;
    EXPECT_EQ(e->check_slots != 0, st.check_slots) << st.what;
    int n = 0;
    for (int i = 0; i < count; i++) {
      if (!usable(e, *st.image, i)) {
        learn(e, *st.image, i);
        continue;
      }
      n++;
      EXPECT_EQ(e->prefix[i], word_of(btr_leaf_key(st.image->data(), i))) << st.what << " slot " << i;
    }
    EXPECT_EQ(n, st.usable) << st.what;
    btrpfx_leaf_give(e, st.given);
  }
  btrpfx_free(m);
}

// Pages dropped behind the tree may bring other texts back under the same
// key numbers: once the memo was told, no word learnt before is used for
// an image of the leaf, though its slots hold the same key numbers (the
// slot check alone would let them through), also after a shorter image.
TEST(BtrPrefixLeaves, AfterPagesWereDroppedNoWordLearntBeforeIsUsed) {
  C_KEY_PREFIXES* m = btrpfx_new(0);
  ASSERT_NE(m, nullptr);
  const int32_t page = 42;
  const int count = 30, shorter = 10;
  const std::vector<uint8_t> image = image_of(page, 1, count);
  T_BTRPFX_LEAF* e = btrpfx_leaf_take(m, page, 1, count);
  ASSERT_NE(e, nullptr);
  learn_all(e, page, 1, count);
  btrpfx_leaf_give(e, 1);
  btrpfx_sync(m, 1);  // the cache dropped pages
  ASSERT_NE(e = btrpfx_leaf_take(m, page, 2, shorter), nullptr);
  btrpfx_leaf_give(e, 2);
  ASSERT_NE(e = btrpfx_leaf_take(m, page, 3, count), nullptr);
  for (int i = 0; i < count; i++) EXPECT_FALSE(usable(e, image, i)) << "slot " << i;
  btrpfx_leaf_give(e, 3);
  btrpfx_free(m);
}

// Two leaves searched in turn keep what they learnt, wherever their ids
// land: a leaf that meets another in its place takes the other place
// rather than emptying the entry of the leaf searched just before.
TEST(BtrPrefixLeaves, TwoLeavesSearchedInTurnBothKeepTheirWords) {
  C_KEY_PREFIXES* m = btrpfx_new(0);
  ASSERT_NE(m, nullptr);
  const int32_t a = 77;
  const int count = 20;
  for (int32_t b = 0; b < 20000; b++) {
    if (b == a) continue;
    for (int32_t page : {a, b}) {
      T_BTRPFX_LEAF* e = btrpfx_leaf_take(m, page, 1, count);
      ASSERT_NE(e, nullptr);
      learn_all(e, page, 1, count);
      btrpfx_leaf_give(e, 1);
    }
    for (int32_t page : {a, b}) {
      T_BTRPFX_LEAF* e = btrpfx_leaf_take(m, page, 1, count);
      ASSERT_NE(e, nullptr);
      for (int i = 0; i < count; i++)
        ASSERT_EQ(e->prefix[i], word_of(key_in(page, 1, i))) << "leaves " << a << ", " << b;
      btrpfx_leaf_give(e, 1);
    }
  }
  // An entry owned by a caller is not handed to another.
  T_BTRPFX_LEAF* held = btrpfx_leaf_take(m, a, 1, count);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(btrpfx_leaf_take(m, a, 1, count), nullptr);
  btrpfx_leaf_give(held, 1);
  btrpfx_free(m);
}

}  // namespace
