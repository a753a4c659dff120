/*
 * Checks how characters are sorted into kinds, how Hanja are turned into their Hangul readings,
 * and how codes are written out as bytes. A Unicode code point is first mapped to its code page
 * 949 code and takes the kind of that code, so the first two tests depend on the same kind table.
 * The last test covers conversion through registered callbacks and needs a process in which no
 * converter has been registered yet.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "keywords/mk-conv.h"
#include "keywords/mk-kind.h"
#include "mk_fixture.h"

// A two-byte code is lead * 256 + trail, and both bytes count: with lead 0xC6, trail 0x52 gives
// kind 5 and trail 0xA1 gives kind 2. Several cases sit on the edges of a range, such as 0xCAA1
// and 0xFDFE for Hanja.
TEST(MkKind, CodePage949Kinds) {
  struct Case {
    uint32_t code;
    int kind;
  } cases[] = {
      {0x41, 6},    {0x20, 29},   {0x2E, 33},   {0x21, 31},   {0x09, 29},   {0x0A, 29},   {0x7F, 26},
      {0xA3C1, 6},  {0xB0A1, 2},  {0xC8FE, 2},  {0x8141, 5},  {0xC652, 5},  {0xC6A1, 2},  {0xCAA1, 9},
      {0xFDFE, 9},  {0xC9A1, 26}, {0xFEA1, 26}, {0x3042, 34}, {0xA1A1, 29}, {0xA1AE, 22}, {0xA1AF, 23},
      {0xA3B0, 13}, {0xA4A1, 3},  {0xA4D5, 4},  {0xA5A1, 15}, {0xA5C1, 8},  {0xAAA1, 10}, {0xAAFF, 0},
      {0xACA1, 7},  {0xA8F6, 14}, {0xA9F6, 16}, {0xA8B1, 35}, {0x8041, 6},  {0x8021, 26}, {0x802E, 33},
  };
  for (const Case& c : cases) EXPECT_EQ(mardok_ksc_kind(c.code), c.kind) << std::hex << c.code;
  EXPECT_EQ(mardok_ascii_kind(0x85), 26);
}

// A code point that code page 949 can write takes that code's kind, so one
// text gives the same tokens in both charsets; the rest fall back to the
// coarse table.
TEST(MkKind, UnicodeKindsFollowCodePage949) {
  // U+FF21 maps to 0xA3C1 and so gets kind 6. The two charsets must not be mixed up: 0x3042 is
  // kind 10 as a code point but 34 as a code page 949 code.
  struct Case {
    uint32_t cp;
    int kind;
  } cases[] = {
      {0xAC00, 2},  {0x4E00, 9},  {0x0041, 6},  {0x00E9, 26}, {0xFF21, 6},  {0x3131, 3},  {0x314F, 3},  {0x3165, 4},
      {0x201C, 22}, {0x201D, 23}, {0x3000, 29}, {0xFF10, 13}, {0x2160, 15}, {0x03B1, 8},  {0x0430, 7},
      {0x3042, 10}, {0xAC02, 5},  {0x4E02, 9},  {0xFFFD, 0},  {0xFFFF, 0},  {0x10000, 26}, {0x1F600, 26},
  };
  for (const Case& c : cases) EXPECT_EQ(mardok_unicode_kind(c.cp), c.kind) << std::hex << c.cp;
  EXPECT_EQ(mardok_unicode_to_ksc(0xAC00), 0xB0A1u);
  EXPECT_EQ(mardok_unicode_to_ksc(0xFF21), 0xA3C1u);
  // 0 means that code page 949 has no code for the character.
  EXPECT_EQ(mardok_unicode_to_ksc(0x1F600), 0u);
}

// A code that is not a Hanja comes back unchanged, including 0xCAA0, whose trail byte lies just
// below the first valid one.
TEST(MkKind, HanjaReadings) {
  struct Case {
    uint32_t hanja;
    uint32_t reading;
  } cases[] = {{0xCAA1, 0xB0A1}, {0xCBA1, 0xB0A9}, {0xD1A1, 0xB1E2}, {0xFDFE, 0xC8FA}, {0xB0A1, 0xB0A1},
               {0xCAA0, 0xCAA0}, {0x41, 0x41}};
  for (const Case& c : cases) EXPECT_EQ(mardok_hanja_reading(c.hanja), c.reading) << std::hex << c.hanja;
  // Every reading is a Hangul syllable, in the order KS X 1001 sorts them.
  uint32_t prev = 0;
  for (uint32_t lead = 0xCA; lead <= 0xFD; lead++) {
    for (uint32_t trail = 0xA1; trail <= 0xFE; trail++) {
      uint32_t r = mardok_hanja_reading(lead * 256 + trail);
      ASSERT_EQ(mardok_ksc_kind(r), 2) << std::hex << lead * 256 + trail;
      // Equal neighbours are allowed because many Hanja share a reading.
      ASSERT_GE(r, prev);
      prev = r;
    }
  }
  // 學校 reads 학교.
  std::string hakgyo = mkt::ksc("學校"), reading = mkt::ksc("학교");
  for (int i = 0; i < 2; i++) {
    // Without the casts a byte such as 0xB0 could be negative where char is signed, and the code
    // would come out wrong.
    uint32_t code = (uint8_t)hakgyo[2 * i] * 256 + (uint8_t)hakgyo[2 * i + 1];
    uint32_t want = (uint8_t)reading[2 * i] * 256 + (uint8_t)reading[2 * i + 1];
    EXPECT_EQ(mardok_hanja_reading(code), want);
  }
}

TEST(MkKind, WritingCodes) {
  char out[32];
  int n = -1;
  const uint32_t ksc[] = {0xB0A1, 0x41, 0};
  // This form takes no count and stops at the 0 that ends the list.
  mardok_codes_to_ksc(out, &n, ksc);
  EXPECT_EQ(n, 3);
  // The literal is split because \xA1A would be read as a single hex escape.
  EXPECT_EQ(std::string(out, 3), "\xB0\xA1" "A");
  struct Case {
    uint32_t cp;
    const char* bytes;
  } cases[] = {{0x41, "A"},
               {0xE9, "\xC3\xA9"},
               {0xAC00, "\xEA\xB0\x80"},
               {0xFFFF, "\xEF\xBF\xBF"},
               {0x10FFFF, "\xF4\x8F\xBF\xBF"},
               {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
               {0x200000, ""}};
  // The cases cover one to four bytes; 0x1FFFFF is the last value four bytes can hold, and
  // anything above writes nothing and sets n to 0.
  for (const Case& c : cases) {
    memset(out, 0, sizeof out);
    mardok_utf8_encode(out, &n, c.cp);
    EXPECT_EQ(n, (int)strlen(c.bytes)) << std::hex << c.cp;
    EXPECT_EQ(std::string(out, (size_t)n), c.bytes);
  }
  // The buffer forms write at an offset into a growable array on a list.
  C_MBL mbl;
  ASSERT_EQ(sy_mbl_init(&mbl, 2, 4096, nullptr), 0);
  mardok_array buf;
  mardok_array_attach(&buf, &mbl, 1);
  const uint32_t mixed[] = {0xB0A1, 0x41};
  ASSERT_EQ(mardok_codes_to_ksc_buffer(&buf, 0, &n, mixed, 2), 0);
  EXPECT_EQ(n, 3);
  // Passing buf.count as the offset appends to the three bytes already there.
  ASSERT_EQ(mardok_codes_to_ksc_buffer(&buf, buf.count, &n, mixed, 1), 0);
  EXPECT_EQ(std::string(mardok_array_at<char>(&buf, 0)), "\xB0\xA1" "A\xB0\xA1");
  const uint32_t hangul[] = {0xAC00};
  // Writing at offset 1 keeps the first byte and drops the old tail: 1 + 3 bytes leave a count of
  // 4, down from 5.
  ASSERT_EQ(mardok_codes_to_utf8_buffer(&buf, 1, &n, hangul, 1), 0);
  EXPECT_EQ(std::string(mardok_array_at<char>(&buf, 0)), "\xB0\xEA\xB0\x80");
  EXPECT_EQ(buf.count, 4);
  sy_mbl_finalize(&mbl);
  const uint32_t cps[] = {0xAC00, 0x41};
  mardok_codes_to_utf8(out, &n, cps, 2);
  EXPECT_EQ(n, 4);
  EXPECT_STREQ(out, "\xEA\xB0\x80" "A");
}

// Registration is process-wide, so this one test covers the order: both
// paths fail with their text until a converter is registered.
TEST(MkKind, ConvertersBeforeAndAfterRegistration) {
  char msg[1024] = "";
  char dst[16];
  int n = 0;
  // Even empty input fails, so a missing converter is reported whatever the text.
  EXPECT_EQ(mardok_utf8_to_ksc(msg, "", 0, dst, sizeof dst, &n), -3);
  EXPECT_STREQ(msg, "UTF8-to-KSC5601 utility function not registered.");
  EXPECT_EQ(mardok_ksc_to_utf8(msg, "A", 1, dst, sizeof dst, &n), -3);
  EXPECT_STREQ(msg, "KSC5601-to-UTF8 utility function not registered.");

  EXPECT_EQ(MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8), &mkt::ksc_to_utf8);
  EXPECT_EQ(MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc), &mkt::utf8_to_ksc);
  EXPECT_EQ(mardok_ksc_to_utf8(msg, "\xB0\xA1", 2, dst, sizeof dst, &n), 0);
  EXPECT_STREQ(dst, "\xEA\xB0\x80");
  // A converter's failure becomes -3 and keeps its own message.
  EXPECT_EQ(mardok_ksc_to_utf8(msg, "\xB0\xA1\xB0\xA1\xB0\xA1", 6, dst, 4, &n), -3);
  EXPECT_STREQ(msg, "no room");
}
