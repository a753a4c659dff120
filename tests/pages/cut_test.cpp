// Cutting of display texts: byte limits, two-byte characters and
// highlighted words kept whole, and no read past a text.
#include <gtest/gtest.h>

#include <string>

#include "webserver/pages/page-cut.h"
#include "webserver/pages/page-text.h"

namespace {

const std::string O = "@@TQVHL_OP@@", C = "@@TQVHL_CL@@";
const std::string GA = "\xB0\xA1";  // one Hangul syllable in the page code page

TEST(Cut, HighlightedText) {
  const std::string plain = "abcdefghij" + GA + "klmnopqrstuvwxyz";  // 28 bytes
  struct Case {
    std::string text;
    int limit;
    std::string want;
  } cases[] = {
      {"short", 6, "short"},
      {"ab" + GA, 4, "ab" + GA},                    // limit = length, ends whole
      {plain, 11, "abcdefghij...."},                // limit falls inside the syllable
      {plain, 12, "abcdefghij" + GA + "...."},
      {"ab" + O + "word" + C + "tail", 4, "ab" + O + "word" + C + "...."},  // word stays whole
      {"ab" + O + "word" + C + "tail", 3, "ab" + O + "word" + C + "...."},
      // Each marker costs one byte: 8 visible bytes where the plain text keeps 10.
      {O + "x" + C + "abcdefghijklmnop", 10, O + "x" + C + "abcdefg...."},
      {"abcdefghijklmnop", 10, "abcdefghij...."},
      {"ab" + O + "unclosed word", 4, "ab" + O + "unclosed word"},  // scan runs out: whole
      {"ab@@TQVHL_OP", 5, "ab@@T...."},                  // a marker head at the end is text
      {GA + GA + GA, 3, GA + "...."},
      {"", 0, ""},
      {"abc", 0, "...."},
  };
  for (const Case& c : cases) EXPECT_EQ(cutHighlightedText(c.text, c.limit), c.want) << c.text << " " << c.limit;
}

TEST(Cut, BoldTextTagsCostNothing) {
  struct Case {
    std::string text;
    int limit;
    std::string want;
  } cases[] = {
      // The byte after a closing tag is taken with it.
      {"ab<b>word</b>tail", 4, "ab<b>word</b>t...."},
      {"<b>x</b>abcdefghij", 5, "<b>x</b>abcd...."},
      {"ab<b>open", 3, "ab<b>open"},
      {"abcd" + GA + "ef", 5, "abcd...."},
  };
  for (const Case& c : cases) EXPECT_EQ(cutBoldText(c.text, c.limit), c.want) << c.text;
}

TEST(Cut, FolderParts) {
  EXPECT_EQ(getFolderPart("/home/kim/a.txt"), "/home/kim");
  EXPECT_EQ(getFolderPart("a.txt"), "a.txt");
  EXPECT_EQ(getFolderPart("/a.txt"), "");
  EXPECT_EQ(getNamePart("/home/kim/a.txt"), "a.txt");
  EXPECT_EQ(getNamePart("a.txt"), "a.txt");
  EXPECT_EQ(getNamePart("/home/kim/"), "");
  char err[256] = "", buf[16];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(copyFolderPart(err, "a.txt", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(copyFolderPart(err, "/d/e.txt", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/d");
  EXPECT_EQ(copyFolderPart(err, "/a/very/long/path/x.txt", buf, sizeof buf), -1);
  EXPECT_STREQ(err, "path buffer is too small.(C2938)\n");
}

TEST(Cut, ShortenFolderPath) {
  const std::string f44 = "/home/kim/documents/projects/2007/summer_abc";
  ASSERT_EQ(f44.size(), 44u);
  std::string s = shortenFolderPath(f44 + "/file.txt", 20);
  EXPECT_EQ(s.substr(0, 7), "/hom...");
  std::string tail = s.substr(7);
  EXPECT_LE(tail.size(), 16u);
  EXPECT_EQ(f44.substr(f44.size() - tail.size()), tail);
  EXPECT_NE(tail[0], ' ');
  EXPECT_EQ(shortenFolderPath(f44 + "/file.txt", 100), f44);
  EXPECT_EQ(shortenFolderPath("/file.txt", 30), "/");

  // Korean folders: neither the head nor the tail starts inside a syllable.
  std::string kf = "/" + GA + GA + GA + GA + GA + GA + GA + GA + GA + GA;  // 21 bytes
  std::string k = shortenFolderPath(kf + "/x", 10);
  EXPECT_EQ(k.substr(0, 3 + 3), "/" + GA + "...");
  std::string kt = k.substr(6);
  EXPECT_EQ(kt.size() % 2, 0u);
  EXPECT_EQ(kf.substr(kf.size() - kt.size()), kt);
  // The blank at the cut is skipped.
  EXPECT_EQ(shortenFolderPath("/abcdefgh ijkl/x", 8), "/abc...ijkl");
}

TEST(Cut, PlainCutsAndMarkerTest) {
  EXPECT_EQ(cutText("abcdef", 3), "abc....");
  EXPECT_EQ(cutText("abc", 3), "abc");
  const std::string longText(40, 'a');
  std::string mid = cutMiddle(longText + "TAIL", 10);
  EXPECT_EQ(mid, std::string(24, 'a') + "..." + "aaaTAIL");
  EXPECT_EQ(cutMiddle("short", 10), "short");
  std::string t = "x" + O + "y" + C;
  EXPECT_TRUE(isMarkerAt(t, 1, t.size()));
  EXPECT_TRUE(isMarkerAt(t, 14, t.size()));
  EXPECT_FALSE(isMarkerAt(t, 14, t.size() - 1));  // fewer than 12 bytes left
  EXPECT_FALSE(isMarkerAt(t, 0, t.size()));
  EXPECT_FALSE(isMarkerAt(t, 30, 100));
}

TEST(Cut, Classifier) {
  CharClassifier k;
  EXPECT_EQ(k.countOfType(CharClassifier::kHangul), -1);
  k.classify("a1 " + GA + "\xCA\xA1" + "\xA1\xA1" + ".");
  struct Case {
    int type, count;
  } counts[] = {{4, 1}, {3, 1}, {2, 1}, {5, 1}, {6, 1}, {7, 1}, {0, 1}};
  for (const Case& c : counts) EXPECT_EQ(k.countOfType(c.type), c.count) << c.type;
  EXPECT_EQ(k.partAt(3), CharClassifier::kLead);
  EXPECT_EQ(k.partAt(4), CharClassifier::kTrail);
  EXPECT_EQ(k.typeAt(4), CharClassifier::kHangul);
  EXPECT_EQ(k.partAfterEnd(), 0);
  k.classify("ab\xB0");
  EXPECT_EQ(k.partAfterEnd(), CharClassifier::kTrail);
  // A text past the classifier's room is cut, not overrun.
  k.classify(std::string(400, '\xB0'));
  EXPECT_EQ(k.countOfType(CharClassifier::kHangul), 129);  // the last lead's trail is cut off
  EXPECT_EQ(k.partAt(259), CharClassifier::kTrail);
}

}  // namespace

namespace {

const std::string SNOW = "@@TQVNR0009731@@";  // U+2603, which has no CP949 form

// Display copies: CP949 where a form exists, a numeric marker elsewhere,
// and only allowed markers become references on the finished page.
TEST(DisplayText, MarkersForCharactersWithoutACodePageForm) {
  struct Case {
    std::string utf8, want;
  } cases[] = {
      {"/home/\xEA\xB0\x80", "/home/" + GA},                          // "가"
      {"caf\xC3\xA9", "caf@@TQVNR0000233@@"},                        // é
      {"\xE2\x98\x83/\xF0\x9F\x98\x80", SNOW + "/@@TQVNR0128512@@"},  // ☃ and an emoji
      {"a\xFF" "b\xE2\x98", "ab"},  // bytes that start no character are dropped
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(toDisplayText(c.utf8), c.want) << c.utf8;
  EXPECT_EQ(toPageText("caf\xC3\xA9"), "caf");

  struct Page {
    std::string text, want;
  } pages[] = {
      {"<td>" + SNOW + "x" + SNOW + "</td>", "<td>&#9731;x&#9731;</td>"},
      {"@@TQVNR0000039@@ @@TQVNR0000060@@", "@@TQVNR0000039@@ @@TQVNR0000060@@"},  // ASCII
      {"@@TQVNR0008232@@@@TQVNR0055296@@", "@@TQVNR0008232@@@@TQVNR0055296@@"},  // U+2028, surrogate
      {"@@TQVNR9999999@@ @@TQVNR000973@@ @@TQVNR00097x1@@", "@@TQVNR9999999@@ @@TQVNR000973@@ @@TQVNR00097x1@@"},
      {"@@TQVNR@@TQVNR0000233@@", "@@TQVNR&#233;"},
      {"@@TQVNR000023", "@@TQVNR000023"},  // cut short at the end
  };
  for (const Page& p : pages) EXPECT_EQ(numericMarkersToHtml(p.text), p.want) << p.text;
}

// An attachment's key: the e-mail file's path in UTF-8, then the name in
// the page code page; each part is shown in the page code page.
TEST(DisplayText, EachPartOfAVirtualKeyByItself) {
  const std::string path = "/home/\xEA\xB0\x80.eml";  // "/home/가.eml"
  struct Case {
    std::string raw, want;
  } cases[] = {
      {path + "\\" + GA + ".txt", "/home/" + GA + ".eml\\" + GA + ".txt"},
      {path + "\\dir\\x.zip", "/home/" + GA + ".eml\\dir\\x.zip"},
      {path, "/home/" + GA + ".eml"},
      {GA + "\\" + GA, GA + "\\" + GA},  // already the page code page
      {"\\", "\\"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(displayCopy(c.raw), c.want) << c.raw;
}

TEST(DisplayText, CutsKeepMarkersWhole) {
  // The head of a shortened folder and the walk to its tail never stop
  // inside a marker.
  const std::string folder = "/" + SNOW + "abcdefghijklmnopqrstuvwxyz" + SNOW + "tail";
  const std::string cut = shortenFolderPath(folder + "/f.txt", 20);
  EXPECT_EQ(cut, "/...tail") << cut;
  EXPECT_EQ(shortenFolderPath("/ab/" + SNOW + SNOW + "xyz/f", 25), "/ab/..." + SNOW + "xyz");
  EXPECT_EQ(characterBoundary("ab" + SNOW, 10), 2u);
  EXPECT_EQ(characterBoundary("ab" + SNOW + "c", 18), 18u);
  EXPECT_EQ(characterBoundary("a" + GA, 2), 1u);
}

}  // namespace
