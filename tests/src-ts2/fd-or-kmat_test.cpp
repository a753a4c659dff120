// The key-match rewriters step through a word by whole characters of its
// charset: UTF-8 characters of one to four bytes, code page 949 characters
// of one or two; the shortened forms of a sub-key search never start or
// end inside a character.
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-or-kmat.h"

namespace {

constexpr int kCp949 = 1;
constexpr int kUtf8 = 4;

std::vector<std::string> windows(const std::string& word, int charset) {
  const int32_t n = (int32_t)word.size(), room = 2 * n + 2;
  std::vector<int32_t> from((size_t)room), length((size_t)room);
  const int32_t count = kmat_sub_key_windows(word.data(), n, charset, from.data(), length.data(), room);
  std::vector<std::string> out;
  for (int32_t i = 0; i < count; i++) out.push_back(word.substr((size_t)from[i], (size_t)length[i]));
  return out;
}

TEST(KeyMatchCharacters, WidthsByCharset) {
  struct Case {
    std::string text;
    int charset;
    std::vector<int32_t> widths;
  } cases[] = {
      // a, é, 한, 😀 in UTF-8.
      {"a\xC3\xA9\xED\x95\x9C\xF0\x9F\x98\x80", kUtf8, {1, 2, 3, 4}},
      // A continuation byte alone, a lead byte without its continuation,
      // an overlong lead and a sequence cut at the end count one each.
      {"\x80" "a\xE3" "b\xC0\x80\xF0\x9F\x98", kUtf8, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      // 한 and 글 in code page 949, with ASCII between; a lead byte at the
      // end stands alone.
      {"\xC7\xD1x\xB1\xDB\xC7", kCp949, {2, 1, 2, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> got;
    const int32_t n = (int32_t)c.text.size();
    for (int32_t i = 0; i < n; i += got.back()) got.push_back(kmat_char_width(c.text.data(), i, n, c.charset));
    EXPECT_EQ(got, c.widths) << c.charset;
  }
}

TEST(KeyMatchCharacters, SubKeyFormsOfAMixedUtf8WordAreWholeCharacters) {
  // a (1 byte), é (2), 한 (3), 😀 (4), b (1): a cut of two bytes from the
  // end takes 😀 with b; eight bytes left from the front lose four, that is
  // 한 and 😀.
  const std::string a = "a", e = "\xC3\xA9", han = "\xED\x95\x9C", smile = "\xF0\x9F\x98\x80", b = "b";
  EXPECT_EQ(windows(a + e + han + smile + b, kUtf8),
            (std::vector<std::string>{a + e + han, a + e, han + smile + b, b, a}));
  // ASCII and code page 949 words keep the design's byte counts, which
  // fall on their character boundaries.
  EXPECT_EQ(windows("pearxx", kCp949), (std::vector<std::string>{"pear", "pe", "arxx", "xx"}));
  EXPECT_EQ(windows("\xBB\xE7\xB0\xFA\xB3\xAA\xB9\xAB", kCp949),  // 사과나무
            (std::vector<std::string>{"\xBB\xE7\xB0\xFA", "\xBB\xE7", "\xB3\xAA\xB9\xAB", "\xB9\xAB"}));
  EXPECT_TRUE(windows("ab", kUtf8).empty());
  EXPECT_TRUE(windows(smile, kUtf8).empty());
}

TEST(KeyMatchCharacters, RandomWordsAreCutOnlyAtCharacterStarts) {
  const std::vector<std::string> utf8 = {"a", "Z", "\xC3\xA9", "\xD0\x96", "\xED\x95\x9C", "\xE4\xB8\xAD",
                                         "\xF0\x9F\x98\x80", "\xF0\x90\x8D\x88"};
  const std::vector<std::string> cp949 = {"a", "Z", "\xC7\xD1", "\xB1\xDB", "\xBB\xE7"};
  std::mt19937 rng(25);
  for (int charset : {kUtf8, kCp949}) {
    const auto& pool = charset == kUtf8 ? utf8 : cp949;
    for (int i = 0; i < 300; i++) {
      std::string word;
      std::set<int32_t> starts;
      const int chars = 1 + (int)(rng() % 12);
      for (int k = 0; k < chars; k++) {
        starts.insert((int32_t)word.size());
        word += pool[rng() % pool.size()];
      }
      starts.insert((int32_t)word.size());
      const int32_t n = (int32_t)word.size(), room = 2 * n + 2;
      std::vector<int32_t> from((size_t)room), length((size_t)room);
      const int32_t count = kmat_sub_key_windows(word.data(), n, charset, from.data(), length.data(), room);
      for (int32_t w = 0; w < count; w++) {
        EXPECT_GT(length[w], 0) << word;
        EXPECT_TRUE(starts.count(from[w]) && starts.count(from[w] + length[w]))
            << charset << " " << word << " window " << from[w] << "+" << length[w];
      }
    }
  }
}

}  // namespace
