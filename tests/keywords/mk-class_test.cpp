#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keywords/mk-class.h"
#include "keywords/mk-tags.h"
#include "mk_fixture.h"

namespace {

std::vector<uint32_t> codes(const char* utf8) {
  std::string k = mkt::ksc(utf8);
  std::vector<uint32_t> out;
  for (size_t i = 0; i < k.size(); i += 2) out.push_back((uint8_t)k[i] * 256 + (uint8_t)k[i + 1]);
  out.push_back(0);
  return out;
}

}  // namespace

TEST(MkTags, NamesAndMap) {
  struct Case {
    const char* name;
    int tag;
  } cases[] = {{"NN", 1}, {"NK", 11}, {"VV", 12}, {"EP", 30}, {"EF", 26}, {"UC", 41},
               {"nn", -1}, {"/NN", -1}, {"WB", -1}, {"XX", -1}, {"WE", -1}, {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(mardok_find_tag(c.name), c.tag) << c.name;
  for (int fine : {1, 2, 3, 10, 11, 41, 42, 43}) EXPECT_EQ(mardok_output_tag(fine), 0) << fine;
  EXPECT_EQ(mardok_output_tag(MARDOK_TAG_PP), 12);
  EXPECT_EQ(mardok_output_tag(MARDOK_TAG_ET), 14);
  EXPECT_EQ(mardok_output_tag(MARDOK_TAG_SU), 17);
  mardok_tag_table t;
  mardok_tag_table_init(&t);
  EXPECT_STREQ(t.fine_names[MARDOK_TAG_CP], "/CP");
  EXPECT_STREQ(t.output_names[12], "/JO");
  EXPECT_EQ(t.active_map[MARDOK_TAG_SV], 18);
}

TEST(MkClass, RowsAllowAndAbsorb) {
  // Syllable flags: 가 (0xB0A1) has no final consonant (0x02), 각 (0xB0A2)
  // has one (0x01).
  static uint8_t flags[0xC8FE - 0x8100 + 1] = {};
  flags[0xB0A1 - 0x8100] = 0x02;
  flags[0xB0A2 - 0x8100] = 0x01;
  mardok_syllable_table syl{flags, (int32_t)sizeof flags};
  auto a = codes("아"), aseo = codes("아서"), nida = codes("니다"), ha = codes("하");
  const uint32_t x[] = {'x', 0};
  const uint32_t two[] = {'x', 'y', 0};
  EXPECT_EQ(mardok_class_allows(&syl, x, 1, MARDOK_TAG_UK, 0, 0, 'x'), 1);  // row 0
  EXPECT_EQ(mardok_class_absorbs(x, 1, MARDOK_TAG_UK, 0), 0);
  EXPECT_EQ(mardok_class_allows(&syl, x, 1, MARDOK_TAG_CP, 0, 1, 'x'), 1);
  EXPECT_EQ(mardok_class_allows(&syl, x, 1, MARDOK_TAG_PP, 0, 1, 'x'), 0);
  for (int tag : {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP})
    EXPECT_EQ(mardok_class_allows(&syl, x, 1, tag, 0, 2, 'x'), 1);
  EXPECT_EQ(mardok_class_allows(&syl, x, 1, MARDOK_TAG_VV, 0, 2, 'x'), 0);
  // Row 3 (Jc, mask 0x01): 가 lacks the bit unless a partner class is given.
  EXPECT_EQ(mardok_class_allows(&syl, x, 1, MARDOK_TAG_CP, 0, 3, 0xB0A1), 0);
  EXPECT_EQ(mardok_class_allows(&syl, x, 1, MARDOK_TAG_CP, 0, 3, 0xB0A2), 1);
  EXPECT_EQ(mardok_class_allows(&syl, x, 1, MARDOK_TAG_CP, 7, 3, 0xB0A1), 1);
  // A code outside both syllable ranges passes every mask.
  EXPECT_EQ(mardok_syllable_class(&syl, 'x'), 0xFF);
  EXPECT_EQ(mardok_syllable_class(&syl, 0xB0A1), 0x02);
  // A short table answers 0xFF past its end.
  mardok_syllable_table short_table{flags, 16};
  EXPECT_EQ(mardok_syllable_class(&short_table, 0xB0A1), 0xFF);
  // Row 18 (V<아/EC>, whole): 아 is absorbed, 아서 is not.
  EXPECT_EQ(mardok_class_absorbs(a.data(), 1, MARDOK_TAG_EC, 18), 3);
  EXPECT_EQ(mardok_class_absorbs(aseo.data(), 2, MARDOK_TAG_EC, 18), 4);
  EXPECT_EQ(mardok_class_absorbs(a.data(), 1, MARDOK_TAG_EF, 18), 4);
  // Row 17 (V<ㄴ/ER>): any ER morpheme beginning with ㄴ.
  auto n = codes("ㄴ"), nga = codes("ㄴ가");
  EXPECT_EQ(mardok_class_absorbs(n.data(), 1, MARDOK_TAG_ER, 17), 3);
  EXPECT_EQ(mardok_class_absorbs(nga.data(), 2, MARDOK_TAG_ER, 17), 3);
  EXPECT_EQ(mardok_class_absorbs(nida.data(), 2, MARDOK_TAG_ER, 17), 4);
  // Row 30 (나/EF): string A and tag A.
  auto na = codes("나요");
  EXPECT_EQ(mardok_class_allows(&syl, na.data(), 2, MARDOK_TAG_EF, 0, 30, 0), 1);
  EXPECT_EQ(mardok_class_allows(&syl, na.data(), 2, MARDOK_TAG_EC, 0, 30, 0), 0);
  EXPECT_EQ(mardok_class_allows(&syl, ha.data(), 1, MARDOK_TAG_EF, 0, 30, 0), 0);
  // Row 79: two characters and partner class 58.
  EXPECT_EQ(mardok_class_allows(&syl, two, 2, MARDOK_TAG_NN, 58, 79, 0), 1);
  EXPECT_EQ(mardok_class_allows(&syl, two, 2, MARDOK_TAG_NN, 59, 79, 0), 0);
  EXPECT_EQ(mardok_class_allows(&syl, x, 1, MARDOK_TAG_NN, 58, 79, 0), 0);
  // Costs are read directly.
  EXPECT_EQ(mardok_class_table()[51].cost, 3);
  EXPECT_EQ(mardok_class_table()[80].partner, 59);
}

// A lattice morpheme's text may be a span of its word, so the tests read
// it by its length: the codes behind it belong to the next morpheme.
TEST(MkClass, TestsReadATextByItsLength) {
  static uint8_t flags[0xC8FE - 0x8100 + 1] = {};
  mardok_syllable_table syl{flags, (int32_t)sizeof flags};
  struct Case {
    const char* word;
    int len;
    int tag;
    int row;
    bool absorbs;  // else the A test
    int want;
  };
  const Case cases[] = {
      // Row 18 (V<아/EC>, whole): 아 ahead of 서 in its word is the whole morpheme.
      {"아서", 1, MARDOK_TAG_EC, 18, true, 3},
      {"아서", 2, MARDOK_TAG_EC, 18, true, 4},
      // Row 73 (<에다/PP>): 에 alone does not begin with 에다, though 다 follows.
      {"에다", 1, MARDOK_TAG_PP, 73, true, 4},
      {"에다", 2, MARDOK_TAG_PP, 73, true, 3},
      // Row 55 (스럽/SJ): likewise for the A string.
      {"스럽다", 1, MARDOK_TAG_SJ, 55, false, 0},
      {"스럽다", 3, MARDOK_TAG_SJ, 55, false, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> w = codes(c.word);
    int got = c.absorbs ? mardok_class_absorbs(w.data(), c.len, c.tag, c.row)
                        : mardok_class_allows(&syl, w.data(), c.len, c.tag, 0, c.row, w[0]);
    EXPECT_EQ(got, c.want) << c.word << " " << c.len;
  }
}
