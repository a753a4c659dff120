// The byte search the phrase path runs over stored values before it cuts
// anything again: ASCII letters match in either case and nothing else is
// folded (a UTF-8 byte that differs from a letter by 0x20 never matches
// it), occurrences overlap, and the search stays inside [from, to), also
// where the sixteen- and thirty-two-byte steps end short of a word at the
// value's end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src-ts2/fd-or-bytes.h"

namespace {

T_WORD_BYTES word(const std::string& s) {
  T_WORD_BYTES w;
  EXPECT_EQ(fdor_bytes_prepare(&w, s.data(), (int32_t)s.size()), 0) << s;
  return w;
}

// Every occurrence by the search, from the value's start.
std::vector<int32_t> all(const std::string& v, const std::string& s) {
  const T_WORD_BYTES w = word(s);
  std::vector<int32_t> at;
  for (int32_t k = fdor_bytes_next(v.data(), 0, (int32_t)v.size(), &w); k >= 0;
       k = fdor_bytes_next(v.data(), k + 1, (int32_t)v.size(), &w))
    at.push_back(k);
  return at;
}

// The same by a plain scan of the rule.
std::vector<int32_t> plain(const std::string& v, const std::string& s) {
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c + 32) : c; };
  std::vector<int32_t> at;
  for (size_t i = 0; i + s.size() <= v.size(); i++) {
    size_t k = 0;
    while (k < s.size() && fold((unsigned char)v[i + k]) == fold((unsigned char)s[k])) k++;
    if (k == s.size()) at.push_back((int32_t)i);
  }
  return at;
}

TEST(WordBytes, FindsWhatTheFoldedCompareFinds) {
  const std::string wide = "\xEB\x8D\xB0\xEB\xB9\x84\xEC\x95\x88";  // 데비안
  struct Case {
    const char* name;
    std::string value, word;
    std::vector<int32_t> at;
  } cases[] = {
      {"letters of either case", "On the ON THE on The", "on the", {0, 7, 14}},
      {"a mark is not folded", "@a `a", "@a", {0}},
      {"a lead byte is not a letter", "\xCB" "A \xEB" "a", "\xEB" "a", {3}},
      {"overlapping", "aaaa", "aa", {0, 1, 2}},
      {"a word at the very end past the steps", std::string(40, 'x') + "the", "the", {40}},
      {"a word across a step's edge", std::string(14, 'x') + "debian" + std::string(20, 'y'), "DEBIAN", {14}},
      {"a word across a wide step's edge", std::string(29, 'x') + "debian" + std::string(40, 'y'), "Debian", {29}},
      {"after a wide step, in the narrow ones", std::string(50, 'x') + "the" + std::string(4, 'y'), "the", {50}},
      {"UTF-8, exactly", "1\xEC\x9E\xA5 " + wide + "\xEC\x9D\x98 " + wide, wide, {5, 18}},
      {"a syllable sharing lead and last bytes is another", "\xEC\x9E\xA5\xEC\x9F\xA5", "\xEC\x9F\xA5", {3}},
      {"longer than the value", "ab", "abc", {}},
      {"one byte", std::string(33, '.') + "q", "Q", {33}},
  };
  for (const Case& c : cases) EXPECT_EQ(all(c.value, c.word), c.at) << c.name;
}

TEST(WordBytes, AgreesWithAPlainScanAndKeepsInsideTheRange) {
  // Values of bytes that fold into each other or nearly: the search must
  // find exactly what the plain rule finds, at every length around the
  // sixteen- and thirty-two-byte steps and the byte-wise end after them.
  const std::string alphabet = "aAbB@`\xEB\xCB\x8D\xAD ";
  std::mt19937 rng(83);
  for (int round = 0; round < 800; round++) {
    std::string v(rng() % 140, ' ');
    for (char& c : v) c = alphabet[rng() % alphabet.size()];
    std::string s(1 + rng() % 4, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    ASSERT_EQ(all(v, s), plain(v, s)) << "value of " << v.size() << " bytes, word of " << s.size();
    // A range inside the value: nothing that starts before it or ends
    // after it.
    if (v.size() < 2) continue;
    const int32_t from = (int32_t)(rng() % v.size()), to = from + (int32_t)(rng() % (v.size() - (size_t)from + 1));
    const T_WORD_BYTES w = word(s);
    const int32_t k = fdor_bytes_next(v.data(), from, to, &w);
    int32_t want = -1;
    for (int32_t p : plain(v, s))
      if (p >= from && p + (int32_t)s.size() <= to) {
        want = p;
        break;
      }
    ASSERT_EQ(k, want) << "range " << from << ".." << to;
  }
}

TEST(WordBytes, RefusesEmptyAndOverlongWords) {
  T_WORD_BYTES w;
  EXPECT_EQ(fdor_bytes_prepare(&w, "", 0), -1);
  const std::string longest(FDOR_WORD_BYTES_MAX, 'a'), too_long(FDOR_WORD_BYTES_MAX + 1, 'a');
  EXPECT_EQ(fdor_bytes_prepare(&w, longest.data(), (int32_t)longest.size()), 0);
  EXPECT_EQ(fdor_bytes_prepare(&w, too_long.data(), (int32_t)too_long.size()), -1);
  // An empty word finds nothing rather than everything.
  EXPECT_EQ(fdor_bytes_next("abc", 0, 3, &w), -1) << "a refused word keeps length 0";
  const int32_t at[] = {2, 9, 30};
  EXPECT_TRUE(fdor_bytes_within(at, 3, 3, 9, 12));
  EXPECT_FALSE(fdor_bytes_within(at, 3, 3, 9, 11)) << "an occurrence that ends past the range";
  EXPECT_FALSE(fdor_bytes_within(at, 3, 3, 10, 30));
}

}  // namespace
