/*
 * Runs the B-tree page functions on buffers in memory, with no cache or volume beneath them.
 * Separators are built from key pairs, put into nodes, removed and split, and a sorted map,
 * NodeModel, tells which child a key must reach at each stage. Leaves, which hold plain key
 * numbers, are compared with a vector instead. A page has to be formatted before other calls use
 * it, and a split needs its target pages formatted first, with the right child or neighbour links
 * they are to carry. The random engines have fixed seeds, so a failing run can be repeated.
 */
#include "src-ts/ts-btrpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-btrcode.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

struct Page {
  alignas(8) uint8_t b[BTR_PAGE_SIZE];
  // With no zeros to hide behind, a header field that formatting forgot would show in the checks.
  Page() { memset(b, 0xA5, sizeof b); }  // stale bytes, as a reused frame has
};

std::string sep_of(const uint8_t* p, int i) {
  // Copies up to the first NUL, so a stored "abx\0" comes back as "abx". Being a copy, it stays
  // valid when the page changes.
  return std::string(btr_node_separator(p, i));
}

TEST(BtrSeparator, Table) {
  // The separator is the right key cut after the first byte that differs. Where the left key is a
  // prefix of the right one, it takes two bytes beyond the left length: "ab" and "abxyz" give
  // "abxy", while "abx" is too short and gets a NUL. Equal keys give the whole key; a left key
  // above the right one gives status 1.
  struct {
    const char* left;
    const char* right;
    int status;
    std::string text;  // the separator bytes, padding NULs included
  } cases[] = {
      {"abc", "abd", 0, "abd"},
      {"ab", "abxyz", 0, "abxy"},
      {"ab", "abx", 0, std::string("abx\0", 4)},
      {"ab", "abxy", 0, "abxy"},
      {"a", "b", 0, "b"},
      {"apple", "banana", 0, "b"},
      {"abc", "abc", 0, "abc"},
      {"\xB0\xA1", "\xB0\xA2\xB3\xAA", 0, "\xB0\xA2"},  // 가 | 각나: the first byte that differs
      {"\x7F", "\x80", 0, "\x80"},                      // bytes compare unsigned
      {"abd", "abc", 1, ""},
      {"abc", "ab", 1, ""},
      {"\x80", "\x7F", 1, ""},
  };
  for (const auto& t : cases) {
    char out[BTR_MAX_KEY_LEN + 2];
    // Filled with a nonzero byte, so the padding NUL must really have been written to match.
    memset(out, 0x5A, sizeof out);
    int m = -1;
    int r = btr_separator(t.left, (int)strlen(t.left), t.right, (int)strlen(t.right), out, &m);
    ASSERT_EQ(r, t.status) << t.left << " | " << t.right;
    if (r != 0) continue;
    EXPECT_EQ(std::string(out, (size_t)m), t.text) << t.left << " | " << t.right;
    // The separator routes the left key left and the right key right.
    Page p;
    btr_node_format(p.b, 7, BTR_PAGE_NODE, 2, 200);
    // An insertion puts the new child to the right of the separator and leaves the old right child
    // on its left. Both are 200 here, so the left one is then set to 100 to tell the sides apart.
    ASSERT_EQ(btr_node_insert_separator(p.b, out, m, 200, nullptr), 0);
    btr_node_set_child(p.b, 0, 100);
    // For equal keys the separator is the key itself, and a key equal to a separator goes right,
    // so there is no left side to test.
    if (strcmp(t.left, t.right) != 0) {
      EXPECT_EQ(btr_node_route_child(p.b, t.left), 100);
    }
    EXPECT_EQ(btr_node_route_child(p.b, t.right), 200);
    // Four bytes of child number, the m separator bytes and a closing NUL make m + 5.
    EXPECT_EQ(btr_node_slot_length(p.b, 0), m + 5);
  }
}

TEST(BtrSeparator, LongestKeysFitAnEmptyNode) {
  // The left key is a prefix of the right one, so the separator takes left length + 2 =
  // BTR_MAX_KEY_LEN + 1 bytes, the greatest length these keys can bring about. The buffer has one
  // more byte for a closing NUL.
  std::string left(BTR_MAX_KEY_LEN - 1, 'k');
  std::string right = left + "z";
  char out[BTR_MAX_KEY_LEN + 2];
  int m;
  ASSERT_EQ(btr_separator(left.c_str(), (int)left.size(), right.c_str(), (int)right.size(), out, &m), 0);
  EXPECT_EQ(m, BTR_MAX_KEY_LEN + 1);  // one padding NUL past the whole right key
  Page p;
  btr_node_format(p.b, 3, BTR_PAGE_ROOT, 2, 9);
  ASSERT_GE(btr_node_free(p.b), btr_node_entry_need(m));
  ASSERT_EQ(btr_node_insert_separator(p.b, out, m, 10, nullptr), 0);
  EXPECT_EQ(btr_node_check(p.b, nullptr), 0);
  EXPECT_EQ(btr_node_route_child(p.b, right.c_str()), 10);
  EXPECT_EQ(btr_node_route_child(p.b, left.c_str()), 9);
}

TEST(BtrNode, FormatWritesTheHeader) {
  Page p;
  // Both page numbers need more than 16 bits, so a field stored too narrow would fail below.
  btr_node_format(p.b, 0x20005, BTR_PAGE_ROOT, 2, 0x20006);
  EXPECT_EQ(btr_node_count(p.b), 0);
  EXPECT_EQ(btr_node_used(p.b), 0);
  EXPECT_EQ(btr_node_placed(p.b), 0);
  EXPECT_EQ(btr_node_level(p.b), 2);
  EXPECT_EQ(btr_node_right(p.b), 0x20006);
  EXPECT_EQ((int32_t)sy_get_le32(p.b + 4080), -1);
  EXPECT_EQ((int32_t)sy_get_le32(p.b + 4084), -1);
  EXPECT_EQ(sy_get_le32(p.b + 4088), 0x80u);
  EXPECT_EQ(sy_get_le32(p.b + 4092), 0x20005u);
  // Entries grow up from offset 0 and slots of four bytes grow down from 4068, the first one at
  // 4064. An empty node has that whole span free.
  EXPECT_EQ(btr_node_free(p.b), 4068);
  // A node without entries routes everything to its right child.
  EXPECT_EQ(btr_node_route_child(p.b, "anything"), 0x20006);
  EXPECT_EQ(btr_node_check(p.b, nullptr), 0);
}

// A model of one node: separator -> child, plus the right child.
struct NodeModel {
  // A pair's child takes the keys below its separator and not below the one before; right takes
  // the rest. With b -> 100, d -> 200 and right 300, "a" goes to 100, "b" to 200 and "d" to 300.
  std::map<std::string, int32_t> entries;
  int32_t right;
  int32_t route(const std::string& key) const {
    // upper_bound, not lower_bound: a key equal to a separator belongs to the child on its right.
    auto it = entries.upper_bound(key);
    return it == entries.end() ? right : it->second;
  }
  // Splitting the child that holds s: the old child keeps the keys below s.
  void insert(const std::string& s, int32_t c) {
    // The child whose range holds s is split in two. With b -> 100 and right 300, inserting "a"
    // with 400 gives a -> 100, b -> 400; inserting "d" with 400 instead gives d -> 300 and right
    // 400.
    auto it = entries.upper_bound(s);
    if (it == entries.end()) {
      entries[s] = right;
      right = c;
    } else {
      int32_t old = it->second;
      it->second = c;
      entries[s] = old;
    }
  }
};

void expect_node_equals(const uint8_t* p, const NodeModel& m, const std::vector<std::string>& probes) {
  // These two stop the comparison at once, since reading slots of a broken or shorter node would
  // have no meaning.
  ASSERT_EQ(btr_node_check(p, nullptr), 0);
  ASSERT_EQ(btr_node_count(p), (int)m.entries.size());
  int i = 0;
  // The map runs in byte order, so matching slot by slot also proves that the slots are sorted.
  for (const auto& [s, c] : m.entries) {
    EXPECT_EQ(sep_of(p, i), s);
    EXPECT_EQ(btr_node_child(p, i), c);
    i++;
  }
  EXPECT_EQ(btr_node_right(p), m.right);
  for (const auto& k : probes) EXPECT_EQ(btr_node_route_child(p, k.c_str()), m.route(k)) << k;
}

std::string random_key(std::mt19937& rng, int max_len) {
  std::uniform_int_distribution<int> len(1, max_len), ch('a', 'z');
  std::string s;
  for (int n = len(rng); n > 0; n--) s += (char)ch(rng);
  return s;
}

// Fills the node with separators of new random keys of up to 9 letters,
// children 100, 101, ... as the model splits them, until the next key would
// not fit; every key and one just above it become probes.
void fill_node(uint8_t* node, std::mt19937& rng, NodeModel* m, std::vector<std::string>* probes) {
  int32_t c = 100;
  while (true) {
    std::string s = random_key(rng, 9);
    // A separator already present would be refused by the insertion, so another key is drawn.
    if (m->entries.count(s)) continue;
    if (btr_node_free(node) < btr_node_entry_need((int)s.size())) break;
    // A failed ASSERT leaves this helper but not the test that called it, which is why callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(btr_node_insert_separator(node, s.c_str(), (int)s.size(), c, nullptr), 0);
    m->insert(s, c++);
    probes->push_back(s);
    probes->push_back(s + "m");
  }
}

TEST(BtrNode, SeparatorInsertionAndRemovalAgreeWithAModel) {
  std::mt19937 rng(5);
  Page p;
  btr_node_format(p.b, 1, BTR_PAGE_NODE, 3, 1000);
  NodeModel m{{}, 1000};
  std::vector<std::string> probes;
  int32_t next_child = 2000;
  char msg[SY_MSG_SIZE];
  for (;;) {
    std::string s = random_key(rng, 12);
    if (m.entries.count(s)) {
      // A refused duplicate must leave the node as it was; child 1, which the model does not know,
      // would show up in the comparison below.
      EXPECT_EQ(btr_node_insert_separator(p.b, s.c_str(), (int)s.size(), 1, msg), -1);
      EXPECT_STREQ(msg, "high key error.");
      continue;
    }
    if (btr_node_free(p.b) < btr_node_entry_need((int)s.size())) break;
    ASSERT_EQ(btr_node_insert_separator(p.b, s.c_str(), (int)s.size(), next_child, msg), 0);
    m.insert(s, next_child++);
    probes.push_back(s);
    probes.push_back(s + "a");
    // One letter shorter sorts just below s and so tries the other side of the separator. For a
    // key of one letter this is the empty text, which goes to the first child.
    probes.push_back(s.substr(0, s.size() - 1));
  }
  // The longest key, 12 letters, takes 17 bytes rounded up to 20 and a slot of 4. At 24 bytes or
  // less per entry, the 4068 free bytes hold well over 150.
  ASSERT_GT(btr_node_count(p.b), 150);
  EXPECT_EQ(btr_node_placed(p.b), btr_node_count(p.b));
  expect_node_equals(p.b, m, probes);

  // Removal compacts the entry area; the others keep their bytes.
  const int placed = btr_node_placed(p.b);
  for (int round = 0; round < 60; round++) {
    // 60 removals from more than 150 entries cannot empty the node, so the range stays valid.
    int i = std::uniform_int_distribution<int>(0, btr_node_count(p.b) - 1)(rng);
    // Read before the removal, after which slot i belongs to the next entry.
    const int used = btr_node_used(p.b), len = btr_node_slot_length(p.b, i);
    // Removing an entry also drops the child on its left, so its keys fall to the next child.
    // Erasing the pair has the same effect in the model.
    m.entries.erase(sep_of(p.b, i));
    btr_node_remove(p.b, i);
    // An entry takes its length rounded up to a multiple of four: 7 bytes free 8.
    EXPECT_EQ(btr_node_used(p.b), used - ((len + 3) & ~3));
  }
  EXPECT_EQ(btr_node_placed(p.b), placed);  // removals do not lower it
  expect_node_equals(p.b, m, probes);
}

// Routing tells most separators from the key by their first eight bytes;
// these separators and keys differ only at or past that boundary, at a NUL,
// in a byte above 0x7F, or by a separator's padding NUL, so every one of
// them must route as the whole texts order them.
TEST(BtrNode, RoutesAsTheWholeTextsOrderAroundTheEighthByte) {
  const std::string seps[] = {"abcdefg", "abcdefgh", "abcdefghi", "abcdefgi", "abcdefh", "b", std::string("bc\0", 3),
                              "bcdefghijklm", "bcdefghijkln", "\x7F", "\x80", "\x80\x80\x80\x80\x80\x80\x80\x80\x81"};
  // The key of eight 0x80 bytes matches the longest 0x80 separator in all of its first eight
  // bytes; that separator's ninth byte, 0x81, is what sends the key left.
  const char* keys[] = {"a", "abcdef", "abcdefg", "abcdefga", "abcdefgh", "abcdefgh\x01", "abcdefghh", "abcdefghi",
                        "abcdefghj", "abcdefgi", "abcdefh", "abcdefhz", "azzzzzzzzz", "b", "ba", "bc", "bca",
                        "bcdefghijkl", "bcdefghijklm", "bcdefghijklma", "bcdefghijkln", "bcdefghijklo", "\x7F",
                        "\x7F\xFF", "\x80", "\x80\x80\x80\x80\x80\x80\x80\x80", "\x80\x80\x80\x80\x80\x80\x80\x80\x81",
                        "\x80\x80\x80\x80\x80\x80\x80\x81", "\xFF"};
  Page p;
  btr_node_format(p.b, 1, BTR_PAGE_NODE, 2, 1000);
  NodeModel m{{}, 1000};
  int32_t c = 100;
  for (const std::string& sep : seps) {
    ASSERT_EQ(btr_node_insert_separator(p.b, sep.data(), (int)sep.size(), c, nullptr), 0) << sep;
    m.insert(std::string(sep.c_str()), c++);  // the text, without its padding
  }
  ASSERT_EQ(btr_node_check(p.b, nullptr), 0);
  for (const char* k : keys) {
    EXPECT_EQ(btr_node_route_child(p.b, k), m.route(k)) << k;
    // Here the caller works out the key's prefix beforehand; the answer must be the same as from
    // the plain form.
    EXPECT_EQ(btr_node_route_child_by(p.b, k, btr_key_prefix(k)), m.route(k)) << k;
  }
}

TEST(BtrNode, SplitKeepsRoutingAndPromotesTheFirstUpperEntry) {
  std::mt19937 rng(11);
  Page a;
  btr_node_format(a.b, 1, BTR_PAGE_NODE, 2, 999);
  NodeModel m{{}, 999};
  std::vector<std::string> probes;
  ASSERT_NO_FATAL_FAILURE(fill_node(a.b, rng, &m, &probes));
  const int n = btr_node_count(a.b), used = btr_node_used(a.b);
  const int k = btr_node_split_point(a.b);
  int sum = 0;
  // Adds up the first k - 1 entries at their rounded lengths, the measure that btr_node_used
  // counts in.
  for (int i = 0; i < k - 1; i++) sum += (btr_node_slot_length(a.b, i) + 3) & ~3;
  EXPECT_LT(sum, used / 2);  // k is the first count whose lengths reach half
  sum += (btr_node_slot_length(a.b, k - 1) + 3) & ~3;
  EXPECT_GE(sum, used / 2);

  // The node split: entries k.. move, the first moved entry is promoted.
  const std::string expect_promoted = sep_of(a.b, k);
  // The promoted entry stays in neither half. Its child becomes the right child of the lower node,
  // so no child is lost.
  const int32_t expect_right = btr_node_child(a.b, k);
  const int32_t old_right = btr_node_right(a.b);
  Page b;
  // The upper half inherits the old right child, which must be handed over here, before the split
  // replaces it in the lower node.
  btr_node_format(b.b, 2, BTR_PAGE_NODE, 2, btr_node_right(a.b));
  char buf[BTR_MAX_KEY_LEN + 2];
  int len;
  ASSERT_EQ(btr_node_split_images(a.b, b.b, buf, &len), 0);
  const std::string promoted(buf);
  EXPECT_EQ(promoted, expect_promoted);
  EXPECT_EQ(len, (int)promoted.size());
  EXPECT_EQ(btr_node_right(a.b), expect_right);
  EXPECT_EQ(btr_node_right(b.b), old_right);
  EXPECT_EQ(btr_node_count(a.b), k);
  // k entries stay and one is promoted, which leaves n - k - 1.
  EXPECT_EQ(btr_node_count(b.b), n - k - 1);
  ASSERT_EQ(btr_node_check(a.b, nullptr), 0);
  ASSERT_EQ(btr_node_check(b.b, nullptr), 0);
  for (const auto& key : probes) {
    // A key equal to the promoted separator goes to the upper half, as in routing. The child
    // reached must be the one from before the split.
    const uint8_t* half = key < promoted ? a.b : b.b;
    EXPECT_EQ(btr_node_route_child(half, key.c_str()), m.route(key)) << key;
  }
}

TEST(BtrNode, RootSplitKeepsRootIdAndGrowsOneLevel) {
  std::mt19937 rng(17);
  Page r;
  btr_node_format(r.b, 0x777, BTR_PAGE_ROOT, 2, 999);
  NodeModel m{{}, 999};
  std::vector<std::string> probes;
  ASSERT_NO_FATAL_FAILURE(fill_node(r.b, rng, &m, &probes));
  const int n = btr_node_count(r.b);
  Page a, b;
  // The -1 is a placeholder: the split gives the lower half the promoted entry's child as its
  // right child.
  btr_node_format(a.b, 0x778, BTR_PAGE_NODE, 2, -1);
  btr_node_format(b.b, 0x779, BTR_PAGE_NODE, 2, btr_node_right(r.b));
  char promoted[BTR_MAX_KEY_LEN + 2];
  int len;
  ASSERT_EQ(btr_root_split_images(r.b, a.b, b.b, promoted, &len), 0);
  ASSERT_EQ(btr_node_check(r.b, nullptr), 0);
  // The root keeps its page number and kind while its entries move into two new nodes, so a stored
  // root number stays good. Its level rises from 2 to 3.
  EXPECT_EQ(btr_page_id(r.b), 0x777);
  EXPECT_EQ(btr_node_kind(r.b), BTR_PAGE_ROOT);
  EXPECT_EQ(btr_node_level(r.b), 3);
  ASSERT_EQ(btr_node_count(r.b), 1);
  EXPECT_EQ(sep_of(r.b, 0), std::string(promoted));
  EXPECT_EQ(btr_node_child(r.b, 0), 0x778);
  EXPECT_EQ(btr_node_right(r.b), 0x779);
  // One entry less than before: the promoted one is now the root's single entry.
  EXPECT_EQ(btr_node_count(a.b) + btr_node_count(b.b), n - 1);
  for (const auto& key : probes) {
    int32_t half = btr_node_route_child(r.b, key.c_str());
    const uint8_t* p = half == 0x778 ? a.b : b.b;
    EXPECT_EQ(btr_node_route_child(p, key.c_str()), m.route(key)) << key;
  }
  // A root of one entry splits again: the entry is promoted, both halves
  // are empty and route to the old children.
  const int32_t old_left = btr_node_child(r.b, 0), old_right = btr_node_right(r.b);
  const std::string sep = sep_of(r.b, 0);
  Page x, y;
  btr_node_format(x.b, 0x780, BTR_PAGE_NODE, 3, -1);
  btr_node_format(y.b, 0x781, BTR_PAGE_NODE, 3, btr_node_right(r.b));
  ASSERT_EQ(btr_root_split_images(r.b, x.b, y.b, promoted, &len), 0);
  EXPECT_EQ(std::string(promoted), sep);
  EXPECT_EQ(btr_node_level(r.b), 4);
  ASSERT_EQ(btr_node_count(r.b), 1);
  EXPECT_EQ(btr_node_child(r.b, 0), 0x780);
  EXPECT_EQ(btr_node_right(r.b), 0x781);
  EXPECT_EQ(btr_node_count(x.b), 0);
  EXPECT_EQ(btr_node_count(y.b), 0);
  EXPECT_EQ(btr_node_right(x.b), old_left);
  EXPECT_EQ(btr_node_right(y.b), old_right);
  Page empty, other;
  btr_node_format(empty.b, 9, BTR_PAGE_ROOT, 2, 1);
  btr_node_format(x.b, 0x780, BTR_PAGE_NODE, 2, -1);
  btr_node_format(other.b, 0x781, BTR_PAGE_NODE, 2, 1);
  // A root without entries has nothing to promote, so the split is refused.
  EXPECT_EQ(btr_root_split_images(empty.b, x.b, other.b, promoted, &len), -1);
}

TEST(BtrNode, SplitPointBounds) {
  Page p;
  btr_node_format(p.b, 1, BTR_PAGE_NODE, 2, 5);
  EXPECT_EQ(btr_node_split_point(p.b), -1);
  std::string big(3000, 'q');
  ASSERT_EQ(btr_node_insert_separator(p.b, big.c_str(), (int)big.size(), 6, nullptr), 0);
  // The point is held to at most n - 1, so that an entry remains to be promoted; with n = 1 that
  // is 0.
  EXPECT_EQ(btr_node_split_point(p.b), 0);  // one entry: promote it, both halves empty
  ASSERT_EQ(btr_node_insert_separator(p.b, "a", 1, 7, nullptr), 0);
  // "a" (8 bytes) alone does not reach half; at most n - 1 = 1 all the same.
  EXPECT_EQ(btr_node_split_point(p.b), 1);
  ASSERT_EQ(btr_node_insert_separator(p.b, "z", 1, 8, nullptr), 0);
  // The order is "a", the long one, "z", taking 8, 3008 and 8 bytes. Half of 3024 is 1512, which
  // the first two reach together, so the point is 2.
  EXPECT_EQ(btr_node_split_point(p.b), 2);
}

TEST(BtrNode, CheckFindsCorruptFields) {
  // The sound page has two entries of 7 bytes, rounded to 8, hence 16 used and slot 0 at [0.7].
  // Each row spoils one field: 18 is no multiple of four, offset 4000 and length 40 run past the
  // 16 used bytes, and length 6 cuts off the closing NUL.
  struct {
    const char* name;
    int at;
    int width;
    uint32_t value;
    const char* text;
  } cases[] = {
      {"kind", 4088, 4, 0x70, "corrupt B-tree node page 9: kind 0x70."},
      {"level", 4074, 2, 1, "corrupt B-tree node page 9: level 1."},
      {"level_high", 4074, 2, 20, "corrupt B-tree node page 9: level 20."},
      {"count", 4070, 2, 1100, "corrupt B-tree node page 9: 1100 slots, 16 bytes used."},
      {"used_odd", 4072, 2, 18, "corrupt B-tree node page 9: 2 slots, 18 bytes used."},
      {"slot_offset", 4064, 2, 4000, "corrupt B-tree node page 9: slot 0 [4000.7]."},
      {"slot_length", 4066, 2, 40, "corrupt B-tree node page 9: slot 0 [0.40]."},
      {"slot_no_nul", 4066, 2, 6, "corrupt B-tree node page 9: slot 0 [0.6]."},
  };
  for (const auto& t : cases) {
    Page p;
    btr_node_format(p.b, 9, BTR_PAGE_NODE, 2, 1);
    ASSERT_EQ(btr_node_insert_separator(p.b, "ab", 2, 2, nullptr), 0);
    ASSERT_EQ(btr_node_insert_separator(p.b, "cd", 2, 3, nullptr), 0);
    ASSERT_EQ(btr_node_check(p.b, nullptr), 0);
    // Written at the field's own width, so that its neighbours stay sound and the message can name
    // this fault alone.
    if (t.width == 2)
      sy_put_le16(p.b + t.at, (uint16_t)t.value);
    else
      sy_put_le32(p.b + t.at, t.value);
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(btr_node_check(p.b, msg), -1) << t.name;
    EXPECT_STREQ(msg, t.text) << t.name;
  }
}

TEST(BtrLeaf, FillsTo1020AndSplitsHalfAndHalf) {
  Page p;
  btr_leaf_format(p.b, 0x40001, -1, 0x40009);
  EXPECT_EQ(btr_leaf_count(p.b), 0);
  EXPECT_EQ(btr_leaf_prev(p.b), -1);
  EXPECT_EQ(btr_leaf_next(p.b), 0x40009);
  EXPECT_EQ(btr_page_id(p.b), 0x40001);
  // 4080 bytes at four per key number give room for 1020.
  EXPECT_EQ(btr_leaf_free(p.b), 4080);
  std::vector<int32_t> model;
  std::mt19937 rng(3);
  for (int k = 0; k < BTR_LEAF_MAX; k++) {
    ASSERT_GE(btr_leaf_free(p.b), 4);
    // The upper bound is the size itself, so appending at the end is among the positions tried.
    int pos = std::uniform_int_distribution<int>(0, (int)model.size())(rng);
    btr_leaf_insert(p.b, pos, k);
    model.insert(model.begin() + pos, k);
  }
  EXPECT_LT(btr_leaf_free(p.b), 4);  // full
  EXPECT_EQ(btr_leaf_check(p.b, nullptr), 0);
  EXPECT_EQ(btr_page_id(p.b), 0x40001);  // the key numbers stop short of the trailer

  Page q;
  // The new leaf gets its neighbours here: p before it and p's old successor after it.
  btr_leaf_format(q.b, 0x40002, 0x40001, btr_leaf_next(p.b));
  btr_leaf_move_upper(p.b, q.b);
  ASSERT_EQ(btr_leaf_count(p.b), 510);
  ASSERT_EQ(btr_leaf_count(q.b), 510);
  for (int i = 0; i < 510; i++) {
    EXPECT_EQ(btr_leaf_key(p.b, i), model[(size_t)i]);
    EXPECT_EQ(btr_leaf_key(q.b, i), model[(size_t)(510 + i)]);
  }
  btr_leaf_remove(q.b, 0);
  EXPECT_EQ(btr_leaf_count(q.b), 509);
  // The first number of the upper half was model[510]; with it gone, the others move down by one.
  EXPECT_EQ(btr_leaf_key(q.b, 0), model[511]);

  // An odd count leaves the smaller half behind.
  Page r, s;
  btr_leaf_format(r.b, 5, -1, -1);
  btr_leaf_format(s.b, 6, 5, -1);
  // 7 / 2 = 3 numbers stay, 0 to 2, and the four from 3 on move.
  for (int k = 0; k < 7; k++) btr_leaf_insert(r.b, k, k);
  btr_leaf_move_upper(r.b, s.b);
  EXPECT_EQ(btr_leaf_count(r.b), 3);
  EXPECT_EQ(btr_leaf_count(s.b), 4);
  EXPECT_EQ(btr_leaf_key(s.b, 0), 3);

  // Overwrites the count with one more than a leaf can hold; the check must refuse it before such
  // a count is used to reach key numbers.
  sy_put_le16(r.b + 4080, 1021);
  char msg[SY_MSG_SIZE];
  EXPECT_EQ(btr_leaf_check(r.b, msg), -1);
  EXPECT_STREQ(msg, "corrupt B-tree leaf page 5: 1021 key numbers.");
}

}  // namespace
