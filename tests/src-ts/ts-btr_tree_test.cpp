#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "src-ts/ts-btr.h"
#include "src-ts/ts-btrcur.h"
#include "src-ts/ts-btrio.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-kdir.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-btr_fixture.h"
#include "tests/src-ts/ts-kcond_args.h"

namespace {

using Keys = std::vector<std::string>;

// Keys of the random test: as many as the benchmark's full run, so that the
// tree grows the levels and leaf chains a real keyword index has. Under the
// sanitizers this is about a minute of processor time, run beside the
// other tests.
const int kRandomKeys = 1000000;

// <0, 0, >0 as a before, equal to or after b in unsigned byte order, the
// shorter first on a common prefix.
int memcmp_keys(const std::string& a, const std::string& b) {
  int c = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c != 0 ? c : (a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0);
}

// Random CP949 keywords: Hangul syllables (lead 0xB0-0xC8, trail 0xA1-0xFE),
// with now and then ASCII letters and digits mixed in.
std::string random_keyword(std::mt19937& rng) {
  std::uniform_int_distribution<int> chars(1, 6), kind(0, 9), lead(0xB0, 0xC8), trail(0xA1, 0xFE),
      ascii('a', 'z'), digit('0', '9');
  std::string s;
  for (int n = chars(rng); n > 0; n--) {
    int k = kind(rng);
    if (k < 7) {
      s += (char)lead(rng);
      s += (char)trail(rng);
    } else if (k < 9) {
      s += (char)ascii(rng);
    } else {
      s += (char)digit(rng);
    }
  }
  return s;
}

class BtrTree : public BtrFixture {
 protected:
  int insert(const std::string& k, int32_t* no = nullptr, int32_t* leaf = nullptr, int* slot = nullptr) {
    int32_t n;
    return btr_insert(session, &t, k.c_str(), (int)k.size(), 11, 12, 13, 14, no ? no : &n, leaf, slot);
  }
  uint8_t* fix(int32_t id) {
    uint8_t* p = nullptr;
    EXPECT_EQ(btrio_fix(session, t.volume_id, t.file_no, id, BTRIO_SHARED, &p), 0) << msg();
    return p;
  }
  void unfix(uint8_t* p) { btrio_unfix(session, p); }

  // The whole tree in key order through a FIND_ALL cursor, forward or back.
  Keys walk_all(int forward) {
    C_KEY_CONDITION c;
    kcond_zero(&c);
    EXPECT_EQ(kcond_set_all(&c, msg()), 0);
    Keys out = walk(&c, forward);
    kcond_free(&c);
    return out;
  }

  Keys walk(C_KEY_CONDITION* c, int forward) {
    Keys out;
    C_BTREE_CURSOR cur;
    char text[BTR_MAX_KEY_LEN + 1];
    int32_t k;
    int r = forward ? btr_cursor_first(session, &t, c, text, &k, &cur)
                    : btr_cursor_last(session, &t, c, text, &k, &cur);
    while (r == 0) {
      out.push_back(text);
      char check[BTR_MAX_KEY_LEN + 1];
      EXPECT_EQ(btr_key_get_text(session, &t, k, check, sizeof check), 0);
      EXPECT_STREQ(check, text);
      r = forward ? btr_cursor_next(session, &t, c, text, &k, &cur)
                  : btr_cursor_prev(session, &t, c, text, &k, &cur);
    }
    EXPECT_EQ(r, 1) << msg();
    if (r == 1) {
      EXPECT_TRUE(btr_cursor_ended(&t, &cur) || out.empty());
    }
    return out;
  }

  // Leaves from the first, following next links: their key counts.
  std::vector<int> leaf_counts() {
    std::vector<int> counts;
    uint8_t* p = fix(t.root);
    int32_t id = t.root;
    while (btr_node_level(p) > 1 && btr_node_kind(p) != 0) {
      int32_t child = btr_node_count(p) > 0 ? btr_node_child(p, 0) : btr_node_right(p);
      bool to_leaf = btr_node_level(p) == 2;
      unfix(p);
      id = child;
      p = fix(id);
      if (to_leaf) break;
    }
    EXPECT_EQ(btr_leaf_prev(p), -1);
    for (;;) {
      counts.push_back(btr_leaf_count(p));
      int32_t next = btr_leaf_next(p);
      unfix(p);
      if (next == -1) break;
      uint8_t* q = fix(next);
      EXPECT_EQ(btr_leaf_prev(q), id);
      id = next;
      p = q;
    }
    return counts;
  }
};

TEST_F(BtrTree, NewTreeFindsNothingAndTakesKeyZeroFirst) {
  int32_t k = -5;
  EXPECT_EQ(btr_lookup(session, &t, "\xB0\xA1", &k), 1);
  int32_t leaf, slot_page;
  int slot;
  ASSERT_EQ(insert("\xB0\xA1", &k, &leaf, &slot), 0) << msg();
  EXPECT_EQ(k, 0);
  EXPECT_EQ(slot, 0);
  uint8_t* root = fix(t.root);
  EXPECT_EQ(btr_node_kind(root), BTR_PAGE_ROOT);
  EXPECT_EQ(btr_node_level(root), 2);
  EXPECT_EQ(btr_node_count(root), 0);
  slot_page = btr_node_right(root);
  unfix(root);
  EXPECT_EQ(leaf, slot_page);
  EXPECT_EQ(btr_lookup(session, &t, "\xB0\xA1", &k), 0);
  EXPECT_EQ(k, 0);
  T_KEY_DATA d;
  ASSERT_EQ(btr_keydata_get_all(session, &t, 0, &d), 0);
  EXPECT_EQ(d.w[0], 11);
  EXPECT_EQ(d.w[1], 12);
  EXPECT_EQ(d.w[2], 13);
  EXPECT_EQ(d.w[3], 14);
  EXPECT_EQ(d.w[4], 0);
}

TEST_F(BtrTree, ExistingKeyAnswersOneWithItsNumberAndCreatesNothing) {
  int32_t a, b;
  ASSERT_EQ(insert("abc", &a), 0);
  ASSERT_EQ(insert("abd"), 0);
  ASSERT_EQ(insert("abc", &b), 1);
  EXPECT_EQ(a, b);
  int32_t count;
  ASSERT_EQ(btr_key_count(session, &t, &count), 0);
  EXPECT_EQ(count, 2);
}

TEST_F(BtrTree, KeyLengthLimits) {
  std::string longest(BTR_MAX_KEY_LEN, '\xB1');
  std::string too_long(BTR_MAX_KEY_LEN + 1, '\xB1');
  int32_t k;
  EXPECT_EQ(insert(too_long, &k), -1);
  EXPECT_STREQ(msg(), "key too long (3969).");
  EXPECT_EQ(insert(std::string(), &k), -1);
  EXPECT_STREQ(msg(), "cannot insert a null keyword (0).");
  ASSERT_EQ(insert(longest, &k), 0) << msg();
  EXPECT_EQ(k, 0);
  EXPECT_EQ(btr_lookup(session, &t, longest.c_str(), &k), 0);
  char text[BTR_MAX_KEY_LEN + 1];
  ASSERT_EQ(btr_key_get_text(session, &t, 0, text, sizeof text), 0);
  EXPECT_EQ(std::string(text), longest);
  // The length given is the key, whatever follows it in the buffer.
  ASSERT_EQ(btr_insert(session, &t, "abcdef", 3, 0, 0, 0, 0, &k, nullptr, nullptr), 0);
  EXPECT_EQ(btr_lookup(session, &t, "abc", &k), 0);
  EXPECT_EQ(btr_lookup(session, &t, "abcdef", &k), 1);
  ASSERT_EQ(btr_key_get_text(session, &t, k, text, sizeof text), 0);
  EXPECT_STREQ(text, "abc");
  ASSERT_EQ(btr_delete(session, &t, "abc"), 0);
  // A key that fills its buffer to the end, without a NUL: nothing past the
  // given length is read (AddressSanitizer sees a read of the byte after).
  std::vector<char> bare{'x', 'y', 'z'};
  ASSERT_EQ(btr_insert(session, &t, bare.data(), 3, 0, 0, 0, 0, &k, nullptr, nullptr), 0) << msg();
  EXPECT_EQ(btr_lookup(session, &t, "xyz", &k), 0);
  ASSERT_EQ(btr_delete(session, &t, "xyz"), 0);
  // A second long key with the same first byte needs a text page of its own.
  std::string other(BTR_MAX_KEY_LEN, '\xB1');
  other.back() = '\xB2';
  ASSERT_EQ(insert(other, &k), 0) << msg();
  EXPECT_EQ(walk_all(1), (Keys{longest, other}));
}

TEST_F(BtrTree, FullLeafSplitsHalfAndHalfBeforeThe1021stKey) {
  char buf[16];
  for (int i = 0; i < BTR_LEAF_MAX; i++) {
    snprintf(buf, sizeof buf, "k%04d", 2 * i);
    ASSERT_EQ(insert(buf), 0) << msg();
  }
  EXPECT_EQ(leaf_counts(), (std::vector<int>{1020}));
  // The key is there already: the full leaf is split all the same.
  int32_t k;
  ASSERT_EQ(insert("k0000", &k), 1);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(leaf_counts(), (std::vector<int>{510, 510}));
  uint8_t* root = fix(t.root);
  ASSERT_EQ(btr_node_count(root), 1);
  // Left k1018, right k1020: they differ in the fourth byte.
  EXPECT_STREQ(btr_node_separator(root, 0), "k102");
  unfix(root);
  ASSERT_EQ(insert("k1019"), 0);  // below the separator "k102"
  EXPECT_EQ(leaf_counts(), (std::vector<int>{511, 510}));
  ASSERT_EQ(insert("k2039"), 0);
  EXPECT_EQ(leaf_counts(), (std::vector<int>{511, 511}));
}

TEST_F(BtrTree, SeparatorOfAPrefixPairCarriesAPaddingNul) {
  // 1020 keys where the split falls between "ab" + 509 x 'a'... and the next.
  Keys keys;
  for (int i = 0; i < 509; i++) keys.push_back("a" + std::to_string(1000 + i));
  keys.push_back("ab");
  keys.push_back("abx");
  for (int i = 0; i < 509; i++) keys.push_back("b" + std::to_string(1000 + i));
  ASSERT_EQ(keys.size(), 1020u);
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(keys[509], "ab");
  ASSERT_EQ(keys[510], "abx");
  std::mt19937 rng(1);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (const auto& k : keys) ASSERT_EQ(insert(k), 0) << msg();
  ASSERT_EQ(insert("c"), 0);
  uint8_t* root = fix(t.root);
  ASSERT_EQ(btr_node_count(root), 1);
  EXPECT_STREQ(btr_node_separator(root, 0), "abx");
  EXPECT_EQ(btr_node_slot_length(root, 0), 9);
  unfix(root);
  int32_t k;
  EXPECT_EQ(btr_lookup(session, &t, "ab", &k), 0);
  EXPECT_EQ(btr_lookup(session, &t, "abx", &k), 0);
}

TEST_F(BtrTree, RootSplitKeepsTheRootPageAndAddsALevel) {
  // Keys that share a long prefix make wide separators, so the root fills
  // after a few leaf splits.
  std::mt19937 rng(9);
  std::set<std::string> model;
  int level = 2;
  while (level == 2) {
    std::string k(300, 'x');
    for (size_t i = 290; i < k.size(); i++) k[i] = (char)std::uniform_int_distribution<int>('a', 'z')(rng);
    if (!model.insert(k).second) continue;
    ASSERT_EQ(insert(k), 0) << msg();
    uint8_t* root = fix(t.root);
    level = btr_node_level(root);
    if (level == 3) {
      EXPECT_EQ(btr_node_count(root), 1);
      EXPECT_EQ(btr_page_id(root), t.root);
      EXPECT_EQ(btr_node_kind(root), BTR_PAGE_ROOT);
      uint8_t* a = fix(btr_node_child(root, 0));
      uint8_t* b = fix(btr_node_right(root));
      EXPECT_EQ(btr_node_kind(a), BTR_PAGE_NODE);
      EXPECT_EQ(btr_node_level(a), 2);
      EXPECT_EQ(btr_node_level(b), 2);
      unfix(a);
      unfix(b);
    }
    unfix(root);
  }
  EXPECT_EQ(walk_all(1), Keys(model.begin(), model.end()));
  for (const auto& k : model) {
    int32_t n;
    EXPECT_EQ(btr_lookup(session, &t, k.c_str(), &n), 0);
  }
}

// A look-up takes each page of its descent only as what its parent names:
// a page that holds another page id, a node of another level or kind, or a
// leaf whose count no leaf can hold fails the look-up with the place in
// the text, and gives back every page it fixed. Each page is damaged under
// an exclusive fix, as a writer would leave it, so that a node checked
// before is checked again.
TEST_F(BtrTree, LookUpRefusesAPageThatIsNotWhatItsParentNames) {
  std::mt19937 rng(13);
  std::string key;
  for (int level = 2; level == 2;) {
    std::string k(300, 'x');
    for (size_t i = 290; i < k.size(); i++) k[i] = (char)std::uniform_int_distribution<int>('a', 'z')(rng);
    if (insert(k) == 0) key = k;
    uint8_t* root = fix(t.root);
    level = btr_node_level(root);
    unfix(root);
  }
  uint8_t* root = fix(t.root);
  const int32_t node = btr_node_route_child(root, key.c_str());
  unfix(root);
  uint8_t* n = fix(node);
  ASSERT_EQ(btr_node_level(n), 2);
  const int32_t leaf = btr_node_route_child(n, key.c_str());
  unfix(n);
  struct {
    const char* name;
    int32_t page;
    int at, width;
    int32_t value;
    std::string text;
  } cases[] = {
      {"leaf id", leaf, BTR_PAGE_ID_AT, 4, leaf + 1000,
       "corrupt B-tree page " + std::to_string(leaf) + ": it holds page id " + std::to_string(leaf + 1000) + "."},
      {"leaf count", leaf, BTR_LEAF_COUNT, 2, 1100,
       "corrupt B-tree leaf page " + std::to_string(leaf) + ": 1100 key numbers."},
      {"node id", node, BTR_PAGE_ID_AT, 4, node + 1000,
       "corrupt B-tree page " + std::to_string(node) + ": it holds page id " + std::to_string(node + 1000) + "."},
      {"node level", node, BTR_NODE_LEVEL, 2, 4,
       "corrupt B-tree node page " + std::to_string(node) + ": level 4 where 2 belongs."},
      {"node kind", node, BTR_NODE_KIND, 4, 0x70, "corrupt B-tree node page " + std::to_string(node) + ": kind 0x70."},
      {"root kind", t.root, BTR_NODE_KIND, 4, 0x70,
       "corrupt B-tree node page " + std::to_string(t.root) + ": kind 0x70."},
  };
  for (const auto& c : cases) {
    int32_t k = -1;
    ASSERT_EQ(btr_lookup(session, &t, key.c_str(), &k), 0) << c.name << ": " << msg();  // marks the nodes checked
    uint8_t* p = nullptr;
    ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, c.page, BTRIO_EXCLUSIVE, &p), 0) << msg();
    uint8_t saved[4];
    memcpy(saved, p + c.at, 4);
    if (c.width == 2)
      sy_put_le16(p + c.at, (uint16_t)c.value);
    else
      sy_put_le32(p + c.at, (uint32_t)c.value);
    btrio_dirty(p);
    unfix(p);
    msg()[0] = '\0';
    EXPECT_EQ(btr_lookup(session, &t, key.c_str(), &k), -1) << c.name;
    EXPECT_NE(strstr(msg(), c.text.c_str()), nullptr) << c.name << ": " << msg();
    EXPECT_EQ(fixed_frames(), 0) << c.name;
    ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, c.page, BTRIO_EXCLUSIVE, &p), 0) << msg();
    memcpy(p + c.at, saved, 4);
    btrio_dirty(p);
    unfix(p);
  }
  int32_t k = -1;
  EXPECT_EQ(btr_lookup(session, &t, key.c_str(), &k), 0) << msg();
}

// Random keywords checked against a model: each key found with the number
// it was given, the numbers dense in order of creation, the walk in the
// tree's own byte order over exactly the model's keys, and all of it again
// after the volume is reopened.
// A million keys through a 16 MB cache, less than the tree takes, so that
// pages are evicted and read again on every path, though not at every step.
class BtrTreeLarge : public BtrTree {
 protected:
  BtrTreeLarge() { cache_kb_ = 16384; }
};

TEST_F(BtrTreeLarge, RandomKeywordsAreFoundWalkedInOrderAndNumberedDensely) {
  std::mt19937 rng(2024);
  std::map<std::string, int32_t> model;
  const int n = kRandomKeys;
  while ((int)model.size() < n) {
    std::string k = random_keyword(rng);
    int32_t no;
    int r = insert(k, &no);
    ASSERT_GE(r, 0) << msg();
    auto it = model.find(k);
    if (it == model.end()) {
      ASSERT_EQ(r, 0);
      ASSERT_EQ(no, (int32_t)model.size());  // dense, in order of creation
      model[k] = no;
    } else {
      ASSERT_EQ(r, 1);
      ASSERT_EQ(no, it->second);
    }
  }
  auto check_contents = [&] {
    for (const auto& [k, no] : model) {
      int32_t got;
      ASSERT_EQ(btr_lookup(session, &t, k.c_str(), &got), 0) << k;
      ASSERT_EQ(got, no) << k;
    }
    Keys forward = walk_all(1);
    ASSERT_EQ(forward.size(), model.size());
    auto m = model.begin();
    for (size_t i = 0; i < forward.size(); i++, ++m) {
      // Each key above the one before as unsigned bytes, which is how the
      // tree compares; and the same key as the model's at that place.
      if (i > 0) {
        ASSERT_LT(memcmp_keys(forward[i - 1], forward[i]), 0) << i;
      }
      ASSERT_EQ(forward[i], m->first) << i;
    }
    Keys back = walk_all(0);
    std::reverse(back.begin(), back.end());
    ASSERT_TRUE(back == forward) << "the backward walk differs";
  };
  check_contents();
  int32_t count;
  ASSERT_EQ(btr_key_count(session, &t, &count), 0);
  EXPECT_EQ(count, n);
  // All of it is on disk: the same after the volume is opened again.
  reopen_tree();
  check_contents();
  // Absent keys stay absent.
  for (int i = 0; i < 2000; i++) {
    std::string k = random_keyword(rng) + "\xFE\xFE";
    int32_t got;
    EXPECT_EQ(btr_lookup(session, &t, k.c_str(), &got), model.count(k) ? 0 : 1);
  }
}

using TreeCond = KcondArgs;

class BtrTreeConditions : public BtrTree, public ::testing::WithParamInterface<TreeCond> {};

const int I = KCOND_BOUND_INCLUSIVE, X = KCOND_BOUND_EXCLUSIVE, N = KCOND_BOUND_NONE;

// Conditions over a tree of several thousand keys, so that matches run
// across leaves; the expected keys are the sorted keys the condition
// matches one by one.
TEST_P(BtrTreeConditions, CursorsYieldWhatTheConditionMatches) {
  const TreeCond& tc = GetParam();
  std::set<std::string> model;
  std::mt19937 rng(77);
  for (int i = 0; i < 6000; i++) model.insert(random_keyword(rng));
  for (const char* k : {"aa", "ab", "abc", "abd", "ac", "b", "\xB0\xA1", "\xB0\xA2",
                        "\xC1\xB0\xA1\xC0", "\xC1\xB0\xA1\xC0\xB0\xA1", "a\xFF", "a\xFF\xFF" "c", "\xFF\xFF"})
    model.insert(k);
  for (int i = 0; i < 3000; i++) model.insert("ab" + std::to_string(i));
  for (const auto& k : model) ASSERT_GE(insert(k), 0) << msg();
  Keys sorted(model.begin(), model.end());

  C_KEY_CONDITION c;
  kcond_zero(&c);
  ASSERT_EQ(kcond_set_args(&c, msg(), tc), 0) << msg();
  Keys expected;
  for (const auto& k : sorted)
    if (kcond_match_key(&c, k.c_str()) == KCOND_MATCH) expected.push_back(k);
  EXPECT_EQ(walk(&c, 1), expected);
  Keys back = expected;
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(walk(&c, 0), back);
  kcond_free(&c);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BtrTreeConditions,
    ::testing::Values(
        TreeCond{"prefix", FIND_R_TRUNC, nullptr, N, "ab", nullptr, -1, -1, N, nullptr},
        TreeCond{"prefix_lower", FIND_R_TRUNC, "aa", I, "ab", nullptr, -1, -1, N, nullptr},
        TreeCond{"prefix_lower_inside", FIND_R_TRUNC, "ab2", X, "ab", nullptr, -1, -1, N, nullptr},
        TreeCond{"prefix_upper_inside", FIND_R_TRUNC, nullptr, N, "ab", nullptr, -1, -1, I, "ab5"},
        TreeCond{"prefix_ff", FIND_R_TRUNC, nullptr, N, "a\xFF", nullptr, -1, -1, N, nullptr},
        TreeCond{"prefix_hangul", FIND_R_TRUNC, nullptr, N, "\xB0", nullptr, -1, -1, N, nullptr},
        TreeCond{"prefix_two_chars", FIND_R_TRUNC, nullptr, N, "ab", nullptr, 2, -1, N, nullptr},
        TreeCond{"exclusive_lower", FIND_ALL, "abc", X, nullptr, nullptr, -1, -1, N, nullptr},
        TreeCond{"bounds", FIND_ALL, "ab1", I, nullptr, nullptr, -1, -1, X, "b"},
        TreeCond{"exact", FIND_EXACT, nullptr, N, "abd", nullptr, -1, -1, N, nullptr},
        TreeCond{"exact_absent", FIND_EXACT, nullptr, N, "abz", nullptr, -1, -1, N, nullptr},
        TreeCond{"suffix", FIND_L_TRUNC, nullptr, N, "7", nullptr, -1, -1, N, nullptr},
        TreeCond{"infix", FIND_LR_TRUNC, nullptr, N, "99", nullptr, -1, -1, N, nullptr},
        TreeCond{"infix_hangul", FIND_LR_TRUNC, nullptr, N, "\xB0\xA1", nullptr, -1, -1, N, nullptr},
        TreeCond{"infix_bounded", FIND_LR_TRUNC, "ab1", I, "5", nullptr, -1, -1, I, "ab2"},
        TreeCond{"prefix_suffix", FIND_M_TRUNC, nullptr, N, "ab1", "9", -1, -1, N, nullptr},
        TreeCond{"none_prefix_above_upper", FIND_R_TRUNC, nullptr, N, "b", nullptr, -1, -1, I, "ab"}),
    [](const ::testing::TestParamInfo<TreeCond>& info) { return std::string(info.param.name); });

TEST_F(BtrTree, BatchStepsCopyKeyNumbersAcrossLeavesAndStopAtTheStopKey) {
  Keys keys;
  for (int i = 0; i < 2500; i++) keys.push_back("k" + std::to_string(10000 + i));
  std::vector<int32_t> no(keys.size());
  for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(insert(keys[i], &no[i]), 0);
  C_KEY_CONDITION c;
  kcond_zero(&c);
  ASSERT_EQ(kcond_set_all(&c, msg()), 0);
  C_BTREE_CURSOR cur;
  int32_t k;
  ASSERT_EQ(btr_cursor_first(session, &t, &c, nullptr, &k, &cur), 0);
  EXPECT_EQ(k, no[0]);
  std::vector<int32_t> got(5000);
  int count;
  ASSERT_EQ(btr_cursor_next_n(session, &t, -1, &cur, got.data(), 1200, &count), 0);
  ASSERT_EQ(count, 1200);
  for (int i = 0; i < 1200; i++) EXPECT_EQ(got[(size_t)i], no[(size_t)i + 1]);
  ASSERT_EQ(btr_cursor_next_n(session, &t, no[1500], &cur, got.data(), 1200, &count), 0);
  EXPECT_EQ(count, 300);  // 1201 .. 1500, the stop key included
  EXPECT_EQ(got[299], no[1500]);
  EXPECT_TRUE(btr_cursor_ended(&t, &cur));
  EXPECT_EQ(btr_cursor_next_n(session, &t, -1, &cur, got.data(), 10, &count), 1);

  ASSERT_EQ(btr_cursor_last(session, &t, &c, nullptr, &k, &cur), 0);
  ASSERT_EQ(btr_cursor_prev_n(session, &t, -1, &cur, got.data(), 5000, &count), 0);
  EXPECT_EQ(count, 2499);
  EXPECT_EQ(got[0], no[2498]);
  EXPECT_EQ(got[2498], no[0]);
  EXPECT_TRUE(btr_cursor_ended(&t, &cur));
  kcond_free(&c);
}

TEST_F(BtrTree, DeletingEveryKeyLeavesARootOfLevelTwoOverOneEmptyLeaf) {
  int32_t k;
  ASSERT_EQ(insert("solo"), 0);
  uint8_t* root = fix(t.root);
  const int32_t first_leaf = btr_node_right(root);
  unfix(root);
  EXPECT_EQ(btr_delete(session, &t, "absent"), -1);
  ASSERT_EQ(btr_delete(session, &t, "solo"), 0);
  root = fix(t.root);
  EXPECT_EQ(btr_node_level(root), 2);
  EXPECT_EQ(btr_node_count(root), 0);
  const int32_t fresh = btr_node_right(root);
  unfix(root);
  uint8_t* leaf = fix(fresh);
  EXPECT_EQ(btr_leaf_count(leaf), 0);
  EXPECT_EQ(btr_leaf_prev(leaf), -1);
  EXPECT_EQ(btr_leaf_next(leaf), -1);
  unfix(leaf);
  (void)first_leaf;  // the disk may hand the freed page out again
  EXPECT_EQ(leaf_counts(), (std::vector<int>{0}));
  EXPECT_EQ(btr_lookup(session, &t, "solo", &k), 1);
  EXPECT_EQ(walk_all(1), Keys{});

  // A bigger tree, emptied in random order, then filled again.
  std::mt19937 rng(4);
  std::set<std::string> model;
  while (model.size() < 8000) model.insert(random_keyword(rng));
  for (const auto& key : model) ASSERT_GE(insert(key), 0) << msg();
  Keys order(model.begin(), model.end());
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < order.size(); i++) {
    ASSERT_EQ(btr_delete(session, &t, order[i].c_str()), 0) << i << " " << msg();
    model.erase(order[i]);
    if (i % 1999 == 0) {
      EXPECT_EQ(walk_all(1), Keys(model.begin(), model.end()));
    }
  }
  root = fix(t.root);
  EXPECT_EQ(btr_node_count(root), 0);
  unfix(root);
  EXPECT_EQ(walk_all(1), Keys{});
  ASSERT_EQ(insert("again", &k), 0);
  EXPECT_EQ(walk_all(1), Keys{"again"});
}

TEST_F(BtrTree, DeletingFromAThreeLevelTreeFreesNodesOnTheWayUp) {
  std::mt19937 rng(21);
  std::set<std::string> model;
  const std::string stem(290, 'x');
  int level = 2;
  size_t more = 1500;  // keys after the root split, so both halves have several leaves
  while (level < 3 || more-- > 0) {
    std::string k = stem;
    for (int i = 0; i < 6; i++) k += (char)std::uniform_int_distribution<int>('a', 'z')(rng);
    if (!model.insert(k).second) continue;
    ASSERT_EQ(insert(k), 0) << msg();
    if (model.size() % 500 == 0) {
      uint8_t* root = fix(t.root);
      level = btr_node_level(root);
      unfix(root);
    }
  }
  Keys order(model.begin(), model.end());
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < order.size(); i++) {
    ASSERT_EQ(btr_delete(session, &t, order[i].c_str()), 0) << i << " " << msg();
    model.erase(order[i]);
    if (i % 4001 == 0) {
      EXPECT_EQ(walk_all(0), Keys(model.rbegin(), model.rend()));
      int32_t k;
      for (const auto& key : model) ASSERT_EQ(btr_lookup(session, &t, key.c_str(), &k), 0);
    }
  }
  uint8_t* root = fix(t.root);
  EXPECT_EQ(btr_node_level(root), 2);
  EXPECT_EQ(btr_node_count(root), 0);
  EXPECT_EQ(btr_node_kind(root), BTR_PAGE_ROOT);
  unfix(root);
  EXPECT_EQ(leaf_counts(), (std::vector<int>{0}));
  ASSERT_EQ(insert("after"), 0);
  EXPECT_EQ(walk_all(1), Keys{"after"});
}

TEST_F(BtrTree, NodesOfOneLongSeparatorStillTakeAnother) {
  // Keys of a long shared stem give separators of nearly a page: a node then
  // holds one entry, and the next separator only fits after a split.
  const std::string stem(3900, 'p');
  std::set<std::string> model;
  char tail[16];
  int max_level = 0;
  for (int i = 0; i < 2100; i++) {
    snprintf(tail, sizeof tail, "%05d", (i * 7919) % 100000);
    std::string k = stem + tail;
    if (!model.insert(k).second) continue;
    ASSERT_EQ(insert(k), 0) << i << " " << msg();
    uint8_t* root = fix(t.root);
    max_level = std::max(max_level, btr_node_level(root));
    unfix(root);
  }
  EXPECT_GE(max_level, 3);  // the root had to split
  EXPECT_EQ(walk_all(1), Keys(model.begin(), model.end()));
  int32_t k;
  for (const auto& key : model) ASSERT_EQ(btr_lookup(session, &t, key.c_str(), &k), 0);
}

TEST_F(BtrTree, LeavesOutOfOrderStopTheSplitWithHighKeyError) {
  char buf[16];
  for (int i = 0; i < BTR_LEAF_MAX; i++) {
    snprintf(buf, sizeof buf, "k%04d", i);
    ASSERT_EQ(insert(buf), 0) << msg();
  }
  uint8_t* root = fix(t.root);
  const int32_t leaf = btr_node_right(root);
  unfix(root);
  uint8_t* p;
  ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, leaf, BTRIO_EXCLUSIVE, &p), 0);
  const uint32_t a = sy_get_le32(p + 4 * 509), b = sy_get_le32(p + 4 * 510);
  sy_put_le32(p + 4 * 509, b);
  sy_put_le32(p + 4 * 510, a);
  btrio_dirty(p);
  btrio_unfix(session, p);
  int32_t k;
  EXPECT_EQ(btr_insert(session, &t, "k9999", 5, 0, 0, 0, 0, &k, nullptr, nullptr), -1);
  char want[80];
  snprintf(want, sizeof want, "high key error (L_page %d, R_page ", leaf);
  EXPECT_EQ(std::string(msg()).rfind(want, 0), 0u) << msg();
}

TEST_F(BtrTree, PrintShowsSlotsAndTrailer) {
  for (const char* k : {"b", "a"}) ASSERT_EQ(insert(k), 0);
  alignas(8) uint8_t page[BTR_PAGE_SIZE];
  btr_node_format(page, 77, BTR_PAGE_NODE, 2, 9);
  ASSERT_EQ(btr_node_insert_separator(page, "abx\0", 4, 8, nullptr), 0);
  ASSERT_EQ(btr_node_insert_separator(page, "m", 1, 10, nullptr), 0);
  testing::internal::CaptureStdout();
  btr_print_page(page, 0);
  std::string out = testing::internal::GetCapturedStdout();
  char head[128];
  snprintf(head, sizeof head, "------- Level 2: BTREE PAGE 77 (0x%08lX) (total 2 slot) ---------\n",
           (unsigned long)(uintptr_t)page);
  EXPECT_EQ(out, std::string(head) +
                     "slot 000 [00000.00009] : 12[loc=(page      9) key=(4)'abx']\n"
                     "slot 001 [00012.00006] : 8[loc=(page      8) key=(1)'m']\n"
                     "Free=20 NextPage=-1 RightPage=10 \n"
                     "-----------------------------------------------\n");
  testing::internal::CaptureStdout();
  ASSERT_EQ(btr_dump_root(session, &t), 0) << msg();
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("############# DISK ROOT ######################\n", 0), 0u);
  EXPECT_NE(out.find("-------------- BUFFER ROOT --------------\n"), std::string::npos);
  EXPECT_NE(out.find("#########################################\n"), std::string::npos);
}

TEST_F(BtrTree, KeyDataFamilyReadsAndWritesTheWordsOfOneEntry) {
  int32_t a, b;
  ASSERT_EQ(insert("one", &a), 0);
  ASSERT_EQ(insert("two", &b), 0);
  ASSERT_EQ(btr_keydata_set4(session, &t, b, 100, 7, 3, 4), 0);
  int32_t pid, w2, w3, w4;
  int16_t slot;
  ASSERT_EQ(btr_keydata_get(session, &t, b, &pid, &slot, &w2, &w3), 0);
  EXPECT_EQ(pid, 100);
  EXPECT_EQ(slot, 7);
  EXPECT_EQ(w2, 3);
  EXPECT_EQ(w3, 4);
  ASSERT_EQ(btr_keydata_add(session, &t, b, 0, 5), 0);
  ASSERT_EQ(btr_keydata_get_pair(session, &t, b, &w2, &w3), 0);
  EXPECT_EQ(w2, 3);
  EXPECT_EQ(w3, 9);
  ASSERT_EQ(btr_keydata_set_head_last(session, &t, b, 200, 8, -77), 0);
  ASSERT_EQ(btr_keydata_get_counts_last(session, &t, b, &w2, &w3, &w4), 0);
  EXPECT_EQ(w4, -77);
  ASSERT_EQ(btr_keydata_get_post_addr(session, &t, b, &pid, &slot), 0);
  EXPECT_EQ(pid, 200);
  EXPECT_EQ(slot, 8);
  ASSERT_EQ(btr_keydata_set_word4(session, &t, b, 55), 0);
  ASSERT_EQ(btr_keydata_get_word4(session, &t, b, &w4), 0);
  EXPECT_EQ(w4, 55);
  T_KEY_DATA d = {{1, 2, 3, 4, 5}};
  ASSERT_EQ(btr_keydata_set_all(session, &t, a, &d), 0);
  T_KEY_DATA e;
  ASSERT_EQ(btr_keydata_get_all(session, &t, a, &e), 0);
  for (int i = 0; i < 5; i++) EXPECT_EQ(e.w[i], i + 1);
  // The text reference is not touched by the setters.
  char text[16];
  ASSERT_EQ(btr_key_get_text(session, &t, a, text, sizeof text), 0);
  EXPECT_STREQ(text, "one");
  ASSERT_EQ(btr_key_get_text(session, &t, b, text, 3), 0);
  EXPECT_STREQ(text, "tw");  // cut to size - 1
  EXPECT_EQ(btr_keydata_get_word4(session, &t, 2, &w4), -1);
  EXPECT_STREQ(msg(), "rowid 2/2 out of range.");
  EXPECT_EQ(btr_keydata_touch_page(session, &t, a), 0);
}

}  // namespace
