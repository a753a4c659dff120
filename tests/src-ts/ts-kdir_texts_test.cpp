/*
 * Checks how the texts of keys are stored beside the B-tree and how damage to the stored bytes is
 * reported. Keys go in through btr_insert; the tests then read raw entries and pages and compare
 * single words in them. The later tests overwrite a field under an exclusive fix or through the
 * entry array and expect reads, inserts or a cursor to fail with a message that says corrupt.
 * Where several kinds of damage are tried in turn, the old bytes are put back before the next one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/ts-btr.h"
#include "src-ts/ts-btrcur.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-btrio.h"
#include "src-ts/ts-kdir.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-btr_fixture.h"

namespace {

class KdirTexts : public BtrFixture {
 protected:
  // Returns the number that the insert gave the key, which entry takes as its index. The values 1
  // to 4 are stored with the key and are found again from byte 8 of its entry.
  int32_t add(const std::string& k) {
    int32_t no = -1;
    EXPECT_EQ(btr_insert(session, &t, k.c_str(), (int)k.size(), 1, 2, 3, 4, &no, nullptr, nullptr), 0)
        << msg();
    return no;
  }
  std::vector<uint8_t> entry(int32_t k) {
    std::vector<uint8_t> e(KDIR_ENTRY_SIZE);
    EXPECT_EQ(btrio_parr_read(session, t.volume_id, t.file_no, t.kdir_header, nullptr, k, 0, e.data(),
                              KDIR_ENTRY_SIZE),
              0)
        << msg();
    return e;
  }
  // Hands out a copy and releases the page at once, so the bytes can be examined without holding a
  // fix. The copy does not follow later changes; a test that adds keys has to read the page again.
  std::vector<uint8_t> page(int32_t id) {
    uint8_t* p;
    std::vector<uint8_t> out(4096);
    EXPECT_EQ(btrio_fix(session, t.volume_id, t.file_no, id, BTRIO_SHARED, &p), 0) << msg();
    memcpy(out.data(), p, 4096);
    btrio_unfix(session, p);
    return out;
  }
  static int32_t word(const std::vector<uint8_t>& b, int at) { return (int32_t)sy_get_le32(b.data() + at); }
};

// A slot names the current text page for one first byte, and -1 means there is none yet.
TEST_F(KdirTexts, NewTextDirectoryHasNoPages) {
  std::vector<uint8_t> d = page(t.text_dir);
  for (int i = 0; i < KDIR_TDIR_SLOTS; i++) {
    EXPECT_EQ(word(d, 4 * i), -1) << i;
    EXPECT_EQ(word(d, KDIR_TDIR_KEYS + 4 * i), 0);
    EXPECT_EQ(word(d, KDIR_TDIR_COUNTS + 4 * i), 0);
  }
}

TEST_F(KdirTexts, EntriesPointAtTextsGroupedByFirstByte) {
  const int32_t a = add("apple"), b = add("\xB0\xA1\xB3\xAA"), c = add("avocado");
  std::vector<uint8_t> ea = entry(a), eb = entry(b), ec = entry(c);
  // Same first byte, same page, one text after the other.
  EXPECT_EQ(word(ea, 0), word(ec, 0));
  EXPECT_EQ(sy_get_le16(ea.data() + 4), 0);
  EXPECT_EQ(sy_get_le16(ec.data() + 4), 6);  // "apple" and its NUL
  EXPECT_NE(word(eb, 0), word(ea, 0));
  EXPECT_EQ(sy_get_le16(ea.data() + 6), 0);
  for (int i = 0; i < 5; i++) EXPECT_EQ(word(ea, 8 + 4 * i), i < 4 ? i + 1 : 0);

  // Texts lie one behind the other with their NULs: 6 bytes for apple and 8 for avocado make 14
  // used bytes. That count stands at 4088 and the page's own number at 4092, so texts can fill at
  // most the first 4088 bytes.
  std::vector<uint8_t> text = page(word(ea, 0));
  EXPECT_EQ(std::string((const char*)text.data()), "apple");
  EXPECT_EQ(std::string((const char*)text.data() + 6), "avocado");
  EXPECT_EQ(word(text, 4088), 14);
  EXPECT_EQ(word(text, 4092), word(ea, 0));

  std::vector<uint8_t> d = page(t.text_dir);
  EXPECT_EQ(word(d, 4 * 'a'), word(ea, 0));
  EXPECT_EQ(word(d, 4 * 0xB0), word(eb, 0));
  EXPECT_EQ(word(d, KDIR_TDIR_COUNTS + 4 * 'a'), 1);
  EXPECT_EQ(word(d, KDIR_TDIR_COUNTS + 4 * 0xB0), 1);
  EXPECT_EQ(word(d, 4 * 'b'), -1);
}

// The directory keeps one current page per first byte. When a text does not fit, here 1102 bytes
// with 1087 left, the slot moves to a new page and the page count rises to 2, while the old page
// keeps its used count of 3001.
TEST_F(KdirTexts, TextThatDoesNotFitStartsANewPageAndTheOldOneStays) {
  const std::string big(3000, 'q');
  const int32_t a = add(big);
  const int32_t first_page = word(entry(a), 0);
  const std::string next = "q" + std::string(1100, 'r');  // 1102 bytes > 4088 - 3001
  const int32_t b = add(next);
  const int32_t second_page = word(entry(b), 0);
  EXPECT_NE(second_page, first_page);
  EXPECT_EQ(sy_get_le16(entry(b).data() + 4), 0);
  EXPECT_EQ(word(page(first_page), 4088), 3001);
  std::vector<uint8_t> d = page(t.text_dir);
  EXPECT_EQ(word(d, 4 * 'q'), second_page);
  EXPECT_EQ(word(d, KDIR_TDIR_COUNTS + 4 * 'q'), 2);
  // A small text goes to the current page, not back to the old one.
  const int32_t c = add("qa");
  EXPECT_EQ(word(entry(c), 0), second_page);
  // The first page is no longer in the directory, but the entry still names it, so its text can be
  // read back.
  char buf[BTR_MAX_KEY_LEN + 1];
  ASSERT_EQ(btr_key_get_text(session, &t, a, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), big);
}

// Only first bytes that have a text page get a row. B0 is shown as 176 with a dash in place of the
// character. The two keys with a share one page, so the total is 2 pages for three keys.
TEST_F(KdirTexts, StatisticsPrintPagesPerFirstByte) {
  add("apple");
  add("avocado");
  add("\xB0\xA1");
  char* out = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&out, &size);
  ASSERT_EQ(btr_key_stat(session, &t, f), 0);
  fclose(f);
  EXPECT_STREQ(out,
               "------ KEY VALUE STAT ------------\n"
               "0097 (a):      0 /      1 = 0.00 Key/Page.\n"
               "0176 (-):      0 /      1 = 0.00 Key/Page.\n"
               "total   :      0 /      2 = 0.00 Key/Page.\n");
  free(out);
}

// The sign of at picks the target: from 0 up it is an offset in the key's entry; below 0 its
// negation is an offset in the text page, so -4088 means the used count and -4092 the page number.
// banana goes to another page, so only the 6 bytes of apple are used here and offset 900 points
// behind them.
TEST_F(KdirTexts, ReferencesOutsideTheirPageAreCorruptNotRead) {
  const int32_t a = add("apple");
  add("banana");
  struct {
    const char* name;
    int at;
    int width;
    uint32_t value;
  } cases[] = {
      {"offset_past_used", 4, 2, 900},
      {"offset_past_page", 4, 2, 0xFFFF},
      {"text_page_used", -4088, 4, 5000},
      {"text_page_stamp", -4092, 4, 12345},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> e = entry(a);
    const int32_t text_page = word(e, 0);
    uint8_t saved[4] = {0, 0, 0, 0};
    uint8_t* p = nullptr;
    if (c.at >= 0) {
      std::vector<uint8_t> bad = e;
      if (c.width == 2) sy_put_le16(bad.data() + c.at, (uint16_t)c.value);
      // Eight bytes cover the page number and the offset of the text; the values stored behind
      // them stay as they are.
      ASSERT_EQ(btrio_parr_write(session, t.volume_id, t.file_no, t.kdir_header, nullptr, a, 0, bad.data(), 8), 0);
    } else {
      ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, text_page, BTRIO_EXCLUSIVE, &p), 0);
      memcpy(saved, p - c.at, 4);
      sy_put_le32(p - c.at, c.value);
      btrio_unfix(session, p);
    }
    char buf[64];
    EXPECT_EQ(btr_key_get_text(session, &t, a, buf, sizeof buf), -1) << c.name;
    EXPECT_NE(strstr(msg(), "corrupt"), nullptr) << c.name << ": " << msg();
    int32_t k;
    // The lookup has to read the text to compare it, so it meets the same damage.
    EXPECT_EQ(btr_lookup(session, &t, "apple", &k), -1) << c.name;
    // Put it back.
    if (c.at >= 0) {
      ASSERT_EQ(btrio_parr_write(session, t.volume_id, t.file_no, t.kdir_header, nullptr, a, 0, e.data(), 8), 0);
    } else {
      ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, text_page, BTRIO_EXCLUSIVE, &p), 0);
      memcpy(p - c.at, saved, 4);
      btrio_unfix(session, p);
    }
    // Shows that the repair worked, so the next case starts with a single fault of its own.
    EXPECT_EQ(btr_key_get_text(session, &t, a, buf, sizeof buf), 0);
  }
}

// With 1500 keys the root is a node above the leaves. As strings, k999 is the greatest of k0 to
// k1499, so its search goes through the rightmost child, which the first row damages; the other
// rows damage the root, which each search passes.
TEST_F(KdirTexts, CorruptTreePagesGiveAnErrorNotACrash) {
  for (int i = 0; i < 1500; i++) add("k" + std::to_string(i));
  uint8_t* root;
  ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, t.root, BTRIO_SHARED, &root), 0);
  const int32_t leaf = btr_node_right(root);
  btrio_unfix(session, root);
  struct {
    int32_t page;
    int at;
    uint16_t value;
  } cases[] = {
      {leaf, BTR_LEAF_COUNT, 1021},       // more key numbers than a leaf holds
      {t.root, BTR_NODE_COUNT, 2000},     // slots over the entry area
      {t.root, BTR_NODE_LEVEL, 0},        // a level no node has
      {t.root, BTR_NODE_SLOT0, 4000},     // a slot pointing past the entries
  };
  for (const auto& c : cases) {
    uint8_t* p;
    ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, c.page, BTRIO_EXCLUSIVE, &p), 0);
    const uint16_t saved = sy_get_le16(p + c.at);
    sy_put_le16(p + c.at, c.value);
    btrio_unfix(session, p);
    int32_t k;
    // The key that routes to the right child, so the bad leaf is reached.
    EXPECT_EQ(btr_lookup(session, &t, "k999", &k), -1);
    EXPECT_NE(strstr(msg(), "corrupt"), nullptr) << msg();
    // k999x sorts behind k999 and takes the same way down, so the insert must stop at the damage
    // too.
    EXPECT_EQ(btr_insert(session, &t, "k999x", 5, 0, 0, 0, 0, &k, nullptr, nullptr), -1);
    ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, c.page, BTRIO_EXCLUSIVE, &p), 0);
    sy_put_le16(p + c.at, saved);
    btrio_unfix(session, p);
    EXPECT_EQ(btr_lookup(session, &t, "k999", &k), 0) << msg();
  }
}

// The numbers all have five digits, so the keys go in in ascending order, and there are enough of
// them for at least two leaves.
TEST_F(KdirTexts, ALeafChainRunningInCirclesIsCorruptNotEndless) {
  for (int i = 0; i < 2500; i++) add("k" + std::to_string(10000 + i));
  // The second leaf's next link points back at the first leaf.
  uint8_t* root;
  ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, t.root, BTRIO_SHARED, &root), 0);
  const int32_t first = btr_node_child(root, 0), second = btr_node_child(root, 1);
  btrio_unfix(session, root);
  uint8_t* p;
  ASSERT_EQ(btrio_fix(session, t.volume_id, t.file_no, second, BTRIO_EXCLUSIVE, &p), 0);
  btr_leaf_set_next(p, first);
  btrio_unfix(session, p);
  C_KEY_CONDITION c;
  kcond_zero(&c);
  // No key contains zz, so the search for a first match has to follow the leaf links, and without
  // a check it would go round between the first two leaves for ever. Both bound texts are null, so
  // the whole chain is in range.
  ASSERT_EQ(kcond_set(&c, msg(), FIND_LR_TRUNC, nullptr, 0, "zz", nullptr, -1, -1, 0, nullptr), 0);
  C_BTREE_CURSOR cur;
  int32_t k;
  EXPECT_EQ(btr_cursor_first(session, &t, &c, nullptr, &k, &cur), -1);
  EXPECT_NE(strstr(msg(), "corrupt B-tree leaf chain"), nullptr) << msg();
  kcond_free(&c);
}

}  // namespace
