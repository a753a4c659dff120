// The connection-class table; see mk-class.h.
#include "keywords/mk-class.h"

#include "keywords/mk-tags.h"

// Describes which morphemes may stand next to each other, one row per connection class, and tests
// a morpheme against a row. mardok_class_row_allows reads the A side of a row (tag_a, a, mask,
// allowed, length, partner), while mardok_class_absorbs reads only the B side (tag_b, b, b_whole).
// A field left at 0 switches its test off. A row's position is its class number, which class bytes
// and the partner fields of rows 79 and 80 refer to, so rows must not be moved or dropped, even
// where two hold equal values, as 20 and 68 do.
static const mardok_class_row rows[MARDOK_CLASS_ROWS] = {
    {"", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, {}},  // 0 no class
    {"C", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 1, {MARDOK_TAG_CP}},  // 1 C
    {"J", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 4, {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP}},  // 2 J
    {"Jc", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x01, 0, 0, 2, 4, {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP}},  // 3 Jc
    {"Jn", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x08, 0, 0, 2, 4, {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP}},  // 4 Jn
    {"Jp", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x04, 0, 0, 2, 4, {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP}},  // 5 Jp
    {"Jv", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x02, 0, 0, 2, 4, {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP}},  // 6 Jv
    {"N", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 14, {MARDOK_TAG_NN, MARDOK_TAG_NC, MARDOK_TAG_NM, MARDOK_TAG_NX, MARDOK_TAG_NW, MARDOK_TAG_NT, MARDOK_TAG_NU, MARDOK_TAG_NR, MARDOK_TAG_ND, MARDOK_TAG_NP, MARDOK_TAG_SN, MARDOK_TAG_SF, MARDOK_TAG_ST, MARDOK_TAG_SU}},  // 7 N
    {"NNRc", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x01, 0, 0, 2, 6, {MARDOK_TAG_NN, MARDOK_TAG_NC, MARDOK_TAG_NM, MARDOK_TAG_NR, MARDOK_TAG_SN, MARDOK_TAG_SF}},  // 8 NNRc
    {"NNRv", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x02, 0, 0, 2, 6, {MARDOK_TAG_NN, MARDOK_TAG_NC, MARDOK_TAG_NM, MARDOK_TAG_NR, MARDOK_TAG_SN, MARDOK_TAG_SF}},  // 9 NNRv
    {"NDU->X5", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 2, {MARDOK_TAG_NU, MARDOK_TAG_ND}},  // 10 NDU->X5
    {"Nv", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x02, 0, 0, 2, 14, {MARDOK_TAG_NN, MARDOK_TAG_NC, MARDOK_TAG_NM, MARDOK_TAG_NX, MARDOK_TAG_NW, MARDOK_TAG_NT, MARDOK_TAG_NU, MARDOK_TAG_NR, MARDOK_TAG_ND, MARDOK_TAG_NP, MARDOK_TAG_SN, MARDOK_TAG_SF, MARDOK_TAG_ST, MARDOK_TAG_SU}},  // 11 Nv
    {"V", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 12 V
    {"Vc", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x01, 0, 0, 2, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 13 Vc
    {"Vn", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x08, 0, 0, 2, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 14 Vn
    {"Vp", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x04, 0, 0, 2, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 15 Vp
    {"Vv", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x02, 0, 0, 2, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 16 Vv
    {"V<\xA4\xA4/ER>", {0, 0, 0}, 0, {0xA4A4, 0, 0}, 0, MARDOK_TAG_ER, 0, 0, 0, 3, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 17 V<ㄴ/ER>
    {"V<\xBE\xC6/EC>", {0, 0, 0}, 0, {0xBEC6, 0, 0}, 1, MARDOK_TAG_EC, 0, 0, 0, 3, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 18 V<아/EC>
    {"V<\xBE\xEE/EC>", {0, 0, 0}, 0, {0xBEEE, 0, 0}, 1, MARDOK_TAG_EC, 0, 0, 0, 3, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 19 V<어/EC>
    {"V<\xBE\xD2/EP>", {0, 0, 0}, 0, {0xBED2, 0, 0}, 0, MARDOK_TAG_EP, 0, 0, 0, 3, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 20 V<았/EP>
    {"V<\xBE\xFA/EP>", {0, 0, 0}, 0, {0xBEFA, 0, 0}, 0, MARDOK_TAG_EP, 0, 0, 0, 3, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 21 V<었/EP>
    {"c", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x01, 0, 0, 2, 0, {}},  // 22 c
    {"n", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x08, 0, 0, 2, 0, {}},  // 23 n
    {"p", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x04, 0, 0, 1, 0, {}},  // 24 p
    {"v", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x02, 0, 0, 1, 0, {}},  // 25 v
    {"v+\xA4\xA9", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x12, 0, 0, 1, 0, {}},  // 26 v+ㄹ
    {"Vv+\xA4\xA9", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x12, 0, 0, 2, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 27 Vv+ㄹ
    {"VVv+\xA4\xA9", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x12, 0, 0, 2, 1, {MARDOK_TAG_VV}},  // 28 VVv+ㄹ
    {"Jv+\xA4\xA9", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0x12, 0, 0, 2, 4, {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP}},  // 29 Jv+ㄹ
    {"\xB3\xAA/EF", {0xB3AA, 0, 0}, MARDOK_TAG_EF, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 30 나/EF
    {"\xB3\xC4/ET", {0xB3C4, 0, 0}, MARDOK_TAG_ET, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 31 냐/ET
    {"\xB3\xD7/ET", {0xB3D7, 0, 0}, MARDOK_TAG_ET, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 32 네/ET
    {"\xB3\xEB/ET", {0xB3EB, 0, 0}, MARDOK_TAG_ET, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 33 노/ET
    {"\xB4\xC0", {0xB4C0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 0, {}},  // 34 느
    {"\xB4\xC2", {0xB4C2, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 0, {}},  // 35 는
    {"\xB4\xCF/ET", {0xB4CF, 0, 0}, MARDOK_TAG_ET, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 36 니/ET
    {"\xBD\xC3/EP", {0xBDC3, 0, 0}, MARDOK_TAG_EP, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 37 시/EP
    {"\xBC\xBC/ET", {0xBCBC, 0, 0}, MARDOK_TAG_ET, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 38 세/ET
    {"\xBF\xC0/ET", {0xBFC0, 0, 0}, MARDOK_TAG_ET, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 39 오/ET
    {"\xBF\xC9", {0xBFC9, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 0, {}},  // 40 옵
    {"\xBF\xC3", {0xBFC3, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 0, {}},  // 41 올
    {"\xBF\xDC", {0xBFDC, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 0, {}},  // 42 외
    {"\xB4\xD9/ET", {0xB4D9, 0, 0}, MARDOK_TAG_ET, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 43 다/ET
    {"\xB6\xF3/ET", {0xB6F3, 0, 0}, MARDOK_TAG_ET, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 44 라/ET
    {"\xBE\xC6/EC", {0xBEC6, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 45 아/EC
    {"\xBE\xD2/EP", {0xBED2, 0, 0}, MARDOK_TAG_EP, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 46 았/EP
    {"\xBE\xEE/EC", {0xBEEE, 0, 0}, MARDOK_TAG_EC, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 47 어/EC
    {"\xBE\xFA/EP", {0xBEFA, 0, 0}, MARDOK_TAG_EP, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 48 었/EP
    {"\xC1\xF6/ET", {0xC1F6, 0, 0}, MARDOK_TAG_ET, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 49 지/ET
    {"\xC0\xB8", {0xC0B8, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 1, 0, {}},  // 50 으
    {"\xB4\xE4/SJ", {0xB4E4, 0, 0}, MARDOK_TAG_SJ, {0, 0, 0}, 0, 0, 0, 0, 0, 3, 0, {}},  // 51 답/SJ
    {"\xB5\xC7/SV", {0xB5C7, 0, 0}, MARDOK_TAG_SV, {0, 0, 0}, 0, 0, 0, 0, 0, 3, 0, {}},  // 52 되/SV
    {"\xB7\xD3/SJ", {0xB7D3, 0, 0}, MARDOK_TAG_SJ, {0, 0, 0}, 0, 0, 0, 0, 0, 3, 0, {}},  // 53 롭/SJ
    {"\xB9\xDE/SV", {0xB9DE, 0, 0}, MARDOK_TAG_SV, {0, 0, 0}, 0, 0, 0, 0, 0, 3, 0, {}},  // 54 받/SV
    {"\xBD\xBA\xB7\xB4/SJ", {0xBDBA, 0xB7B4, 0}, MARDOK_TAG_SJ, {0, 0, 0}, 0, 0, 0, 0, 0, 3, 0, {}},  // 55 스럽/SJ
    {"\xBD\xC3\xC5\xB0/SV", {0xBDC3, 0xC5B0, 0}, MARDOK_TAG_SV, {0, 0, 0}, 0, 0, 0, 0, 0, 3, 0, {}},  // 56 시키/SV
    {"\xC0\xFB/SF", {0xC0FB, 0, 0}, MARDOK_TAG_SF, {0, 0, 0}, 0, 0, 0, 0, 0, 2, 0, {}},  // 57 적/SF
    {"\xC7\xCF/SV", {0xC7CF, 0, 0}, MARDOK_TAG_SV, {0, 0, 0}, 0, 0, 0, 0, 0, 3, 0, {}},  // 58 하/SV
    {"\xC7\xCF/SJ", {0xC7CF, 0, 0}, MARDOK_TAG_SJ, {0, 0, 0}, 0, 0, 0, 0, 0, 3, 0, {}},  // 59 하/SJ
    {"<\xA4\xA4/ER>", {0, 0, 0}, 0, {0xA4A4, 0, 0}, 0, MARDOK_TAG_ER, 0, 0, 0, 2, 0, {}},  // 60 <ㄴ/ER>
    {"J<\xA4\xA4/ER>", {0, 0, 0}, 0, {0xA4A4, 0, 0}, 0, MARDOK_TAG_ER, 0, 0, 0, 3, 4, {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP}},  // 61 J<ㄴ/ER>
    {"<\xA4\xA9/ER>", {0, 0, 0}, 0, {0xA4A9, 0, 0}, 0, MARDOK_TAG_ER, 0, 0, 0, 2, 0, {}},  // 62 <ㄹ/ER>
    {"<\xA4\xB1/EN>", {0, 0, 0}, 0, {0xA4B1, 0, 0}, 0, MARDOK_TAG_EN, 0, 0, 0, 2, 0, {}},  // 63 <ㅁ/EN>
    {"<\xA4\xB2>", {0, 0, 0}, 0, {0xA4B2, 0, 0}, 0, 0, 0, 0, 0, 1, 0, {}},  // 64 <ㅂ>
    {"<\xBE\xC6/EC>", {0, 0, 0}, 0, {0xBEC6, 0, 0}, 1, MARDOK_TAG_EC, 0, 0, 0, 2, 0, {}},  // 65 <아/EC>
    {"<\xBE\xD2/EP>", {0, 0, 0}, 0, {0xBED2, 0, 0}, 0, MARDOK_TAG_EP, 0, 0, 0, 2, 0, {}},  // 66 <았/EP>
    {"J<\xBE\xD2/EP>", {0, 0, 0}, 0, {0xBED2, 0, 0}, 0, MARDOK_TAG_EP, 0, 0, 0, 3, 4, {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP}},  // 67 J<았/EP>
    {"V<\xBE\xD2/EP>", {0, 0, 0}, 0, {0xBED2, 0, 0}, 0, MARDOK_TAG_EP, 0, 0, 0, 3, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 68 V<았/EP>
    {"<\xBE\xEE/EC>", {0, 0, 0}, 0, {0xBEEE, 0, 0}, 1, MARDOK_TAG_EC, 0, 0, 0, 2, 0, {}},  // 69 <어/EC>
    {"<\xBE\xFA/EP>", {0, 0, 0}, 0, {0xBEFA, 0, 0}, 0, MARDOK_TAG_EP, 0, 0, 0, 2, 0, {}},  // 70 <었/EP>
    {"J<\xBE\xFA/EP>", {0, 0, 0}, 0, {0xBEFA, 0, 0}, 0, MARDOK_TAG_EP, 0, 0, 0, 3, 4, {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP}},  // 71 J<었/EP>
    {"V<\xBE\xFA/EP>", {0, 0, 0}, 0, {0xBEFA, 0, 0}, 0, MARDOK_TAG_EP, 0, 0, 0, 3, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 72 V<었/EP>
    {"<\xBF\xA1\xB4\xD9/PP>", {0, 0, 0}, 0, {0xBFA1, 0xB4D9, 0}, 0, MARDOK_TAG_PP, 0, 0, 0, 2, 0, {}},  // 73 <에다/PP>
    {"<\xBF\xA1\xB4\xDC/PP>", {0, 0, 0}, 0, {0xBFA1, 0xB4DC, 0}, 0, MARDOK_TAG_PP, 0, 0, 0, 2, 0, {}},  // 74 <에단/PP>
    {"<\xC0\xB8>", {0, 0, 0}, 0, {0xC0B8, 0, 0}, 1, 0, 0, 0, 0, 1, 0, {}},  // 75 <으>
    {"V<\xC0\xB8>", {0, 0, 0}, 0, {0xC0B8, 0, 0}, 1, 0, 0, 0, 0, 2, 3, {MARDOK_TAG_VV, MARDOK_TAG_VX, MARDOK_TAG_SV}},  // 76 V<으>
    {"J<\xC0\xB8>", {0, 0, 0}, 0, {0xC0B8, 0, 0}, 0, 0, 0, 0, 0, 2, 4, {MARDOK_TAG_AJ, MARDOK_TAG_AX, MARDOK_TAG_SJ, MARDOK_TAG_CP}},  // 77 J<으>
    {"2", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 2, 0, 0, 0, {}},  // 78 2
    {"2\xC7\xCF/SV", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 2, 58, 0, 0, {}},  // 79 2하/SV
    {"2\xC7\xCF/SJ", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 2, 59, 0, 0, {}},  // 80 2하/SJ
};

// The tests below read neither name nor cost; other code reaches those fields through this
// pointer, indexing by class number from 0 to 80.
const mardok_class_row* mardok_class_table(void) { return rows; }

// Looks up the flag byte that the mask test of mardok_class_row_allows uses. Answering 0xFF, with
// all bits set, means that an unknown syllable never blocks a join through its mask.
int mardok_syllable_class(const mardok_syllable_table* t, uint32_t c) {
  // Codes between the two ranges, 0xA0FF to 0xB0A0, have no entry of their own. The lower limit
  // 0x8141 also keeps the index below from being negative.
  if (!((c >= 0x8141 && c <= 0xA0FE) || (c >= 0xB0A1 && c <= 0xC8FE))) return 0xFF;
  int32_t i = (int32_t)(c - 0x8100);
  // For example 0xB0A1 gives index 0x2FA1, or 12193. A table covering both ranges needs 18431
  // bytes, as the last code, 0xC8FE, has index 18430.
  if (t == nullptr || t->flags == nullptr || i >= t->length) return 0xFF;
  return t->flags[i];
}

// A text is read by its length alone: a morpheme's text may be a span of
// its word, with the word's next code behind it in place of a 0.
static bool begins_with(const uint32_t* text, int len, const uint32_t* prefix) {
  // The length is tested before text[i] is read, so a text shorter than the prefix fails: 0xBDBA
  // alone does not begin with row 55's 0xBDBA 0xB7B4. An empty prefix matches any text.
  for (int i = 0; prefix[i]; i++)
    if (i >= len || text[i] != prefix[i]) return false;
  return true;
}

// Every test that the row switches on must pass, and the first failure answers 0. The class number
// is not checked here: mardok_class_allows has already answered 1 for numbers outside 1 to 80, and
// a direct caller must keep to that range.
int mardok_class_row_allows(const mardok_syllable_table* t, const uint32_t* text, int len, int tag, int partner,
                            int cls, uint32_t syllable) {
  // The class is a signed byte, so the cast has to match the one in mardok_class_allows, where
  // values from 128 to 255 turn negative and never get this far.
  const mardok_class_row& row = rows[(int8_t)cls];
  if (row.tag_a != 0 && row.tag_a != tag) return 0;
  // One shared bit is enough. Row 26 has mask 0x12, so a syllable with flags 0x10 passes it, but
  // fails row 25, whose mask is 0x02. A morpheme that has a partner class skips this test
  // altogether.
  if ((int8_t)partner == 0 && row.mask != 0 && (mardok_syllable_class(t, syllable) & row.mask) == 0) return 0;
  if (row.a[0] != 0 && !begins_with(text, len, row.a)) return 0;
  // The tag must be among the first n_allowed entries; row 12, for instance, admits VV, VX and SV.
  // With a count of 0 any tag passes, subject to tag_a above.
  if (row.n_allowed > 0) {
    bool found = false;
    for (int i = 0; i < row.n_allowed; i++) found = found || row.allowed[i] == tag;
    if (!found) return 0;
  }
  // The partner is looked at only in a row that sets a length. Row 78 asks for two codes and
  // accepts any partner class, while row 79 asks for two codes and partner class 58. A partner
  // given in a row of length 0 would have no effect.
  if (row.length != 0) {
    if (len != row.length) return 0;
    if (row.partner != 0 && (int8_t)partner != row.partner) return 0;
  }
  return 1;
}

// Tests the tag first and then the text. In row 60 a morpheme tagged ER whose text begins with
// 0xA4A4 gives 3, and another tag or another beginning gives 4.
int mardok_class_absorbs(const uint32_t* text, int len, int tag, int cls) {
  int8_t r = (int8_t)cls;
  // Class 0 and numbers outside the table absorb nothing; bytes from 128 up are negative after the
  // cast and end here too.
  if (r <= 0 || r >= MARDOK_CLASS_ROWS) return 0;
  const mardok_class_row& row = rows[r];
  int result = 0;
  if (row.tag_b != 0) {
    if (row.tag_b != tag) return 4;
    // Provisional: the text test below can still turn it into 4, and each row of the table that
    // has a tag_b also has text in b.
    result = 3;
  }
  // A row with neither tag_b nor b leaves here with 0, which callers must keep apart from the 4 of
  // a failed test. Rows 64 and 75 to 77 have text but no tag_b, so for them the text alone
  // decides.
  if (row.b[0] == 0) return result;
  if (!begins_with(text, len, row.b)) return 4;
  // With b_whole set the text must equal b, not just begin with it; b holds one or two codes, so
  // its second entry tells its length. Rows 75 and 77 share the text 0xC0B8, but only 75 sets
  // b_whole: a two-code text beginning with 0xC0B8 gives 4 under row 75 and 3 under row 77.
  if (row.b_whole && len != (row.b[1] ? 2 : 1)) return 4;
  return 3;
}
