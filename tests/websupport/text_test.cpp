/*
 * Checks the text helpers, the socket error texts and the reversible scrambling of texts. Many of
 * the helpers return malloc'd memory, so two local wrappers copy a result into standard containers
 * and free it at once, which lets a test compare plain values. The scrambling tests go from the
 * round trip to the details it rests on: a rotation that depends on the byte's position, and a key
 * byte derived from the sum of the key. The file test writes its own input and deletes it again
 * before checking the missing-file results.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "websupport/ws-scramble.h"
#include "websupport/ws-sockerr.h"
#include "websupport/ws-text.h"

namespace {

// Turns a SplitText result into a vector and releases the original. A refused input and a text
// without pieces both come out as an empty vector, so callers of this helper cannot tell a null
// array from an empty one.
std::vector<std::string> split(const char* text, const char* separator) {
  int count = -1;
  char** pieces = SplitText(text, separator, &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) out.push_back(pieces[i]);
  FreeTextArray(pieces, count);
  return out;
}

// Takes over the text: it is freed here, so the caller must not use the pointer again. Null
// becomes "(none)", which lets one string comparison cover both a result and its absence.
std::string owned(char* text) {
  std::string s = text != nullptr ? text : "(none)";
  free(text);
  return s;
}

}  // namespace

TEST(TextHelpers, SplitKeepsOnlyNonEmptyPieces) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split(",a,,b,", ","), (V{"a", "b"}));
  EXPECT_EQ(split("abc", ";"), (V{"abc"}));
  EXPECT_EQ(split("a\r\nb\r\n", "\r\n"), (V{"a", "b"}));
  EXPECT_EQ(split(",,,", ","), V{});
  EXPECT_EQ(split("abc", ""), V{}) << "an empty separator is refused, not looped on";
  EXPECT_EQ(split(nullptr, ","), V{});
}

TEST(TextHelpers, TrimAndBlankTests) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  x  ", "x"}, {"  ab  ", "ab"}, {"\t\r\nab\v\f", "ab"}, {"   ", "   "}, {"", ""}, {"a b", "a b"}};
  for (const Case& c : cases) {
    std::string s = c.in;
    // TrimText works in place, so each case gets a writable copy of exactly the text and its NUL.
    // Note the all-blank case: it is left as it is, not cut to nothing.
    std::vector<char> buffer(s.begin(), s.end());
    buffer.push_back('\0');
    TrimText(buffer.data());
    EXPECT_STREQ(buffer.data(), c.out) << '"' << c.in << '"';
  }
  EXPECT_EQ(IsBlankText(nullptr), 1);
  EXPECT_EQ(IsBlankText(" \t"), 1);
  EXPECT_EQ(IsBlankText(" x"), 0);
}

TEST(TextHelpers, PiecesOfTextsStayInsideThem) {
  EXPECT_EQ(owned(SubText("abcdef", 1, 3)), "bcd");
  EXPECT_EQ(owned(SubText("abc", 1, 99)), "bc") << "the end is cut to the text";
  EXPECT_EQ(owned(SubText("abc", 3, 5)), "(none)");
  // The last argument is an inclusive end index, not a count: 1 to 3 of "abcdef" gives "bcd", and
  // 2 to 1 is an empty range that yields null, where a count of 1 would have given "c".
  EXPECT_EQ(owned(SubText("abc", 2, 1)), "(none)");
  EXPECT_EQ(owned(CopyTextN("abcdef", 2)), "ab");
  // The first text is handed over to AppendText; only the returned pointer is kept and freed,
  // since growing may move the storage.
  char* grown = AppendText(strdup("ab"), "cd");
  EXPECT_EQ(owned(grown), "abcd");
  EXPECT_EQ(EndsWith("index.html", ".html"), 1);
  EXPECT_EQ(EndsWith("ml", ".html"), 0);
  EXPECT_EQ(EndsWith(nullptr, ""), 0);
  int index = -1;
  EXPECT_EQ(FindCharFrom("a/b/c", 2, &index, '/'), 0);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(FindCharFrom("a/b", 2, &index, '/'), -1);
  EXPECT_EQ(index, 3) << "the index of the NUL";
  const char* t = "key=value";
  // The end pointer is exclusive. The '=' sits at t + 3, so a range ending there misses it and one
  // ending at t + 4 finds it.
  EXPECT_EQ(FindCharInRange(t, t + 3, '='), nullptr);
  EXPECT_EQ(FindCharInRange(t, t + 4, '='), t + 3);
  char mixed[] = "AbC\xB0\xC1z";
  ToLowerAscii(mixed);
  EXPECT_STREQ(mixed, "abc\xB0\xC1z");
  const char* texts[] = {"b", "\xB0", "a"};
  qsort(texts, 3, sizeof texts[0], CompareTexts);
  EXPECT_STREQ(texts[0], "a");
  // As a signed char 0xB0 would be negative and sort before "a"; compared as unsigned it is 176
  // and comes last.
  EXPECT_STREQ(texts[2], "\xB0") << "bytes compare unsigned";
}

// The first two cases need a search that backs up after a partial match: in "abcabcabd" the
// pattern fails at its sixth byte, and the real match starts at 3, inside the bytes already
// compared.
TEST(TextHelpers, FindBytes) {
  struct Case {
    const char* data;
    const char* pattern;
    int at;
  } cases[] = {
      {"abcabcabd", "abcabd", 3}, {"aaaaab", "aab", 3}, {"abc", "abc", -1},  // a pattern as long as the data
      {"abc", "", -1},           {"xyz", "a", -1},     {"--b--", "--", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindBytes(c.data, static_cast<int>(strlen(c.data)), c.pattern, static_cast<int>(strlen(c.pattern))),
              c.at)
        << c.data << " / " << c.pattern;
  }
  const char bin[] = {'x', '\0', 'y', '\0', 'z'};
  // Lengths are passed, so a NUL is ordinary data. The zero at 1 is followed by 'y', which leaves
  // the one at 3 as the match.
  EXPECT_EQ(FindBytes(bin, 5, "\0z", 2), 3);
}

TEST(TextHelpers, StaticPathsAndDate) {
  struct Case {
    const char* path;
    int result;
  } cases[] = {{"/icon/a.gif", 0}, {"/", 0}, {"/js/x.js", 0}, {"/skin/s.css", 0}, {"/cgi-bin/q", 0},
               {"/iconx", -1},     {"/index.html", -1}, {"", -1}};
  // 0 means the path is accepted, -1 that it is not. A directory name must match whole:
  // "/icon/a.gif" passes but "/iconx" does not.
  for (const Case& c : cases) EXPECT_EQ(CheckStaticPath(c.path), c.result) << c.path;
  char date[HTTP_DATE_SIZE];
  FormatHttpDate(date);
  int day = 0, year = 0, h = 0, m = 0, s = 0;
  char wday[4], month[4];
  EXPECT_EQ(sscanf(date, "%3s, %d %3s %d %d:%d:%d GMT", wday, &day, month, &year, &h, &m, &s), 7) << date;
  EXPECT_EQ(strlen(wday), 3u);
  // sscanf counts conversions only and would return 7 even if the closing GMT were absent, so the
  // suffix is looked for separately.
  EXPECT_NE(strstr(date, " GMT"), nullptr);
}

TEST(TextHelpers, ReadTextLinesKeepsWhatCounts) {
  std::string path = std::string(TQV_TEST_TMP) + "/lines-" + std::to_string(getpid()) + ".txt";
  FILE* f = fopen(path.c_str(), "wb");
  std::string longline(5000, 'x');
  // Six lines go in and four come out. The comment and the empty line are dropped, "\r\n" is
  // stripped like "\n", and " #kept" survives because its '#' is not in the first column. The last
  // line has no newline and must still be returned.
  fprintf(f, "# comment\n first\r\n\n #kept\n%s\nlast", longline.c_str());
  fclose(f);
  int count = 0;
  char** lines = ReadTextLines(path.c_str(), &count);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(lines[0], " first");
  EXPECT_STREQ(lines[1], " #kept");
  EXPECT_EQ(strlen(lines[2]), 5000u) << "a long line is read whole";
  EXPECT_STREQ(lines[3], "last");
  FreeTextArray(lines, count);
  size_t length = 0;
  char* whole = ReadFile(path.c_str(), &length);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(length, strlen(whole));
  free(whole);
  unlink(path.c_str());
  EXPECT_EQ(ReadFile(path.c_str(), &length), nullptr);
  EXPECT_EQ(ReadTextLines(path.c_str(), &count), nullptr);
  // The count was 4 from the earlier read, so this shows that a failed read resets it.
  EXPECT_EQ(count, 0);
}

// Winsock numbers get a name, a description and the number; 404 and 615 fall back to the unknown
// form, while a small number such as 2 is given the system's own strerror text. The errno mapping
// turns system values into the Winsock numbers used here.
TEST(SocketErrorText, FormsByNumber) {
  EXPECT_STREQ(GetSocketErrorText(10061), "WSAECONNREFUSED (Connection refused) : errno = 10061");
  EXPECT_STREQ(GetSocketErrorText(11001), "WSAHOST_NOT_FOUND (Host not found) : errno = 11001");
  EXPECT_STREQ(GetSocketErrorText(404), "Unknown error : errno = 404");
  EXPECT_STREQ(GetSocketErrorText(615), "Unknown error : errno = 615");
  EXPECT_STREQ(GetSocketErrorText(2), strerror(2));
  EXPECT_EQ(WsSocketErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(WsSocketErrorFromErrno(ETIMEDOUT), 10060);
}

// Each thread keeps its own text: one thread's call does not change what
// another has been given.
TEST(SocketErrorText, EachThreadHasItsOwnText) {
  const char* mine = GetSocketErrorText(10060);
  std::thread other([] { GetSocketErrorText(404); });
  // Joining first makes sure the other call has finished. With one buffer for all threads, mine
  // would now read "Unknown error : errno = 404".
  other.join();
  EXPECT_STREQ(mine, "WSAETIMEDOUT (Connection timed out) : errno = 10060");
}

TEST(Scramblers, RoundTripAndForm) {
  const char* texts[] = {"", "/home/user/문서/report.hwp", "a", "\x01\xFF\x80", "0123456789abcdefXYZ"};
  for (const char* t : texts) {
    char* hidden = ObscureText(t);
    ASSERT_NE(hidden, nullptr);
    // Each byte becomes two uppercase hex digits, so bytes such as 0x01 and 0xFF travel as plain
    // ASCII.
    EXPECT_EQ(strlen(hidden), 2 * strlen(t));
    for (const char* p = hidden; *p; p++) EXPECT_TRUE(isxdigit(*p) && !islower(*p)) << hidden;
    EXPECT_EQ(owned(RevealText(hidden)), t);
    free(hidden);
    char* keyed = ObscureTextWithKey(t, "fifteen-chars!!");
    EXPECT_EQ(owned(RevealTextWithKey(keyed, "fifteen-chars!!")), t);
    free(keyed);
  }
  EXPECT_EQ(ObscureText(nullptr), nullptr);
  EXPECT_EQ(ObscureTextWithKey("a", nullptr), nullptr);
  EXPECT_EQ(RevealTextWithKey(nullptr, "k"), nullptr);
}

TEST(Scramblers, RotationRepeatsEveryEightBytes) {
  std::string hidden = owned(ObscureText("QQQQQQQQQ"));
  // The size must hold before the substr calls below, because substr throws when its start lies
  // past the end. 'Q' is 0x51, whose eight rotations all differ, so equal digits mean equal
  // rotation.
  ASSERT_EQ(hidden.size(), 18u);
  EXPECT_EQ(hidden.substr(0, 2), hidden.substr(16, 2)) << "bytes 0 and 8 are rotated alike";
  EXPECT_NE(hidden.substr(0, 2), hidden.substr(2, 2));
}

TEST(Scramblers, PiecesWrittenIntoABufferJoinToTheWholeForm) {
  // Pieces of a text cut at starts that are not multiples of the rotation's
  // period, and ones starting past it, give the digits the whole text's form
  // has there, and nothing past them.
  const std::string text = "0123456789abcdefXYZ/home/u";
  const std::string whole = owned(ObscureText(text.c_str()));
  struct Piece {
    size_t first, n;
  } const pieces[] = {{0, 0}, {0, 3}, {3, 5}, {8, 1}, {9, 7}, {13, 13}, {5, 11}};
  for (const Piece& p : pieces) {
    // The two '#' characters behind the digits are a guard: ObscureInto writes 2 * n digits and no
    // NUL, so they must survive.
    std::string out(2 * p.n + 2, '#');
    ObscureInto(text.data() + p.first, p.n, p.first, out.data());
    EXPECT_EQ(out.substr(0, 2 * p.n), whole.substr(2 * p.first, 2 * p.n)) << "from " << p.first;
    EXPECT_EQ(out.substr(2 * p.n), "##") << "from " << p.first;
  }
  std::string joined(whole.size(), '#');
  for (size_t at = 0; at < text.size(); at += 5) {
    const size_t n = std::min<size_t>(5, text.size() - at);
    // The third argument is the piece's position in the whole text, which sets the rotation. The
    // 26 bytes go in steps of 5, so the last piece, at 25, has one byte.
    ObscureInto(text.data() + at, n, at, joined.data() + 2 * at);
  }
  EXPECT_EQ(joined, whole);
  // A NUL is a byte like the others: rotated, it is still 0, so its digits
  // are the scrambling byte's.
  char nul[2];
  ObscureInto("", 1, 11, nul);
  EXPECT_EQ(std::string(nul, 2), "5A");
}

TEST(Scramblers, KeyByteFollowsTheKeysSum) {
  // "b" and "a" differ by one in their sum; "a" and a key whose sum is 255
  // more (the remainder is the same) give the same digits.
  std::string a = owned(ObscureTextWithKey("text", "a"));
  EXPECT_NE(a, owned(ObscureTextWithKey("text", "b")));
  // The key byte is the sum % 255, plus 1. "a" gives 97 + 1 = 98; adding 255 makes 352, whose
  // remainder is 97 again.
  std::string same_sum(1, 'a');
  same_sum += std::string(3, static_cast<char>(85));  // 3 x 85 = 255
  EXPECT_EQ(a, owned(ObscureTextWithKey("text", same_sum.c_str())));
  // A key of high bytes sums negative: its remainder keeps the sign.
  std::string negative(2, '\xF0');  // -16 each: (-32 % 255) + 1 = -31 -> 0xE1
  std::string expected;
  char two[3];
  unsigned char b = static_cast<unsigned char>('t');
  // The first byte is rotated right by one bit: 't' is 0x74 and becomes 0x3A, and 0x3A ^ 0xE1
  // gives "DB". Summing the key as unsigned bytes would give 480 % 255 + 1 = 0xE2 and other
  // digits, so texts scrambled with such keys depend on the signed sum.
  b = static_cast<unsigned char>((b >> 1) | (b << 7));
  snprintf(two, sizeof two, "%02X", b ^ 0xE1);
  EXPECT_EQ(owned(ObscureTextWithKey("t", negative.c_str())), two);
  // Reading back takes either case and an odd last digit alone.
  std::string upper = owned(ObscureText("ab"));
  std::string lower = upper;
  for (char& c : lower) c = static_cast<char>(tolower(c));
  EXPECT_EQ(owned(RevealText(lower.c_str())), "ab");
}
