#include <gtest/gtest.h>

#include <iconv.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "websupport/ws-korean.h"

namespace {

std::string take(char* text) {
  std::string s = text != nullptr ? text : "(none)";
  free(text);
  return s;
}

std::string decode(const std::string& bytes, int limit = 0) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  std::string out(bytes.size() * 2 + 8, '\0');
  int n = -1;
  EXPECT_EQ(DecodeText2Korean(errbuf, bytes.data(), static_cast<int>(bytes.size()), limit, out.data(), &n), 0);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string to_utf8(const std::string& euc, int limit = 0) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  std::string out(euc.size() * 3 + 8, '\0');
  int n = -1;
  EXPECT_EQ(EncodeKorean2UTF8(errbuf, euc.c_str(), 0, limit, out.data(), &n), 0);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// Every character of KS X 1001 goes to UTF-8 and back to the same two
// bytes, and its UTF-8 form is the one iconv gives independently.
TEST(KoreanCodePage, EveryKsX1001CharacterRoundTrips) {
  iconv_t cd = iconv_open("UTF-8", "EUC-KR");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int characters = 0;
  for (unsigned row = 0xA1; row <= 0xFE; row++) {
    for (unsigned col = 0xA1; col <= 0xFE; col++) {
      if (row == 0xA2 && col >= 0xE6 && col <= 0xE8) continue;  // the later additions
      char euc[3] = {static_cast<char>(row), static_cast<char>(col), 0};
      char ref[8] = "";
      char* ip = euc;
      char* op = ref;
      size_t il = 2, ol = sizeof ref - 1;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      bool defined = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
      std::string utf8 = to_utf8(euc);
      if (!defined) {
        EXPECT_EQ(utf8, "") << std::hex << row << col;
        continue;
      }
      characters++;
      *op = '\0';
      EXPECT_EQ(utf8, ref) << std::hex << row << col;
      // The decoder itself: a lone two-byte sequence does not look like
      // UTF-8 to the detection, which its own test covers.
      EXPECT_EQ(take(DecodeUTF82Korean(utf8.c_str(), 0)), std::string(euc)) << std::hex << row << col;
    }
  }
  iconv_close(cd);
  EXPECT_EQ(characters, KSC_TABLE_SIZE);
  EXPECT_EQ(LookupKSCToUnicode(0x2454), 0x3164u) << "the Hangul filler is an ordinary character";
  EXPECT_EQ(LookupKSCToUnicode(0x2266), 0u) << "the euro sign is not in the set";
}

TEST(KoreanCodePage, DecodesByMarkAndByLook) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string("\xFF\xFE\x41\x00\x00\xAC", 6), "A\xB0\xA1"},         // UTF-16 little endian
      {std::string("\xFE\xFF\x00\x41\xAC\x00", 6), "A\xB0\xA1"},         // big endian
      {std::string("\xFF\xFE\x41\x00\x00", 5), "A"},                     // an odd last byte is ignored
      {"\xEF\xBB\xBFplain", "plain"},                                    // a mark on plain ASCII
      {"plain", "plain"},                                                // the EUC path copies ASCII
      {"\xEA\xB0\x80", "\xB0\xA1"},                                      // U+AC00
      {"x\xC3\xA9y\xEA\xB0\x80\xEA\xB0\x80", "xy\xB0\xA1\xB0\xA1"},      // U+00E9 has no form
      {"\xEF\xBB\xBF\xC2\xA1", "\xA2\xAE"},                              // U+00A1
      {"\xB0\xA1\xB0\xA1", "\xB0\xA1\xB0\xA1"},                          // EUC-KR as it is
      {"\xB0" "A", "A"},                                                 // a lone high byte is dropped
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;
  char errbuf[8] = "";
  char out[8] = "x";
  int n = 7;
  EXPECT_EQ(DecodeText2Korean(errbuf, nullptr, 0, 0, out, &n), 0);
  EXPECT_EQ(n, 7) << "no text, no output";
}

TEST(KoreanCodePage, LimitsStopBeforeTheCharacterThatReachesThem) {
  EXPECT_EQ(decode("\xB0\xA1\xB0\xA1", 3), "\xB0\xA1");
  EXPECT_EQ(decode("abc", 3), "abc") << "a single byte of the EUC path may reach the limit";
  EXPECT_EQ(take(DecodeUTF82Korean("abc", 3)), "ab");
  EXPECT_EQ(take(DecodeUTF82Korean("\xEA\xB0\x80\xEA\xB0\x80", 4)), "\xB0\xA1");
  EXPECT_EQ(to_utf8("\xB0\xA1\xB0\xA1", 4), "\xEA\xB0\x80\xEA") << "the cut may split a sequence";
}

TEST(KoreanCodePage, EucToUtf8DropsWhatHasNoForm) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\xB0\xA1", "\xEA\xB0\x80"}, {"\xA2\xAE", "\xC2\xA1"}, {"a\tb\r\nc\x7F", "abc"},
      {"\xB0" "A", ""},  // a high byte takes the letter with it
      {"\xA2\xE6x", "x"},  // the euro sign is not converted
  };
  for (const Case& c : cases) EXPECT_EQ(to_utf8(c.in), c.out) << c.in;
}

TEST(KoreanCodePage, Utf8DetectionCountsHitsAndMisses) {
  struct Case {
    std::string text;
    int utf8;
  } cases[] = {
      {"plain ascii", 0},
      {"\xEA\xB0\x80", 1},
      {"\xB0\xA1\xB0\xA1", 0},
      {"\xC3\xA9", 0},  // a correct two-byte sequence is neither a hit nor a miss
      {"\xEA\xB0\x80\xEA\xB0\x80\xB0", 1},  // a last high byte alone is no miss
  };
  std::string many;
  for (int i = 0; i < 9; i++) many += "\xEA\xB0\x80";
  many += "\xB0\xA1";  // one miss in ten: 10 % is not below 10 %
  EXPECT_EQ(LooksLikeUTF8(many.c_str(), static_cast<int>(many.size())), 0);
  many = "\xEA\xB0\x80" + many;  // one in eleven
  EXPECT_EQ(LooksLikeUTF8(many.c_str(), static_cast<int>(many.size())), 1);
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeUTF8(c.text.c_str(), static_cast<int>(c.text.size())), c.utf8) << c.text;
  }
  EXPECT_EQ(IsEUCKRText("a\xB0\xA1"), 1);
  EXPECT_EQ(IsEUCKRText("a\xB0"), 0);
}
