// HTML to text: the walk's groups, white space and references, the title,
// the charset decision, the mail form, the UTF-8 test and the tag scanner.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "indexer/ix-html.h"
#include "tests/doc-fixtures/doc-fixtures.h"

namespace {

struct Page {
  std::string title, body;
  int result;
  std::string error;
};

Page convert(const std::string& html, int titleCapacity = 256, int bodyCapacity = 4096) {
  char err[1024] = "";
  Page p;
  p.result = HTML2TEXT(err, html.data(), static_cast<int>(html.size()), p.title, titleCapacity, p.body, bodyCapacity);
  p.error = err;
  return p;
}

TEST(HtmlToText, BodyOfTheWalk) {
  const struct {
    const char* html;
    const char* body;
  } kCases[] = {
      {"<p>a</p><p>b</p>", "a\nb"},
      {"x<td>1<td>2", "x\t1\t2"},
      {"<td>1", "1"},  // no tab at the body's start
      {"<b>x</b>y", "xy"},
      {"<a href='u'>li</a>nk<img src=x>s", "links"},
      {"one\ntwo", "onetwo"},
      {"one two", "one two"},
      {"  one  ", "one"},
      {"a \t  b", "a b"},
      {"<script>var a='<p>';</script>x", "x"},
      {"<style>p{}</style><!-- c <p> -->x", "x"},
      {"<!-- never closed <p>x", ""},
      {"&lt;&amp;&#65;&#x41;&nbsp;z", "<&A z"},
      {"a&#1234567;b&#66c", "abBc"},
      {"&unknown; &", "&unknown; &"},
      {"a</body>b", "a"},
      {"a</html>b", "a"},
      {"a <br>  b", "a\nb"},
      {"<html><body>a<unknown attr>b</unknown>c", "abc"},
      {"<?xml version='1.0'?><r><a1>one</a1><a2>two</a2></r>", "one\ntwo"},
      {"<r><a1>one</a1><a2>two</a2></r>", "onetwo"},  // closing tags break lines in XML only
      {"<![CDATA[in]]> out", "in out"},
      {"<p>a</title>b", "a/title>b"},
      {"<p>a < b", "a < b"},     // no tag follows, but the page had one
      {"plain < text", "plain"},  // no tag anywhere: the walk ends
      {"a<textarea>never closed", "anever closed"},
  };
  for (const auto& c : kCases) {
    Page p = convert(c.html);
    EXPECT_EQ(p.result, 0) << c.html << ": " << p.error;
    EXPECT_EQ(p.body, c.body) << c.html;
  }
}

TEST(HtmlToText, TitleIsCleanedAndKeptApartFromTheBody) {
  Page p = convert("<html><head><title> A\r\nB </title></head><body>text</body></html>");
  EXPECT_EQ(p.title, "A\tB");
  EXPECT_EQ(p.body, "text");
  EXPECT_EQ(convert("<title>x <b>y</b>  z</title>").title, "x y z");
  // Without its end the title is dropped up to the next tag.
  Page open = convert("<title>lost<p>kept");
  EXPECT_EQ(open.title, "");
  EXPECT_EQ(open.body, "kept");
  EXPECT_EQ(convert("<title>0123456789</title>", 4).title, "0123");
}

TEST(HtmlToText, CharsetDecidesTheDecoder) {
  const std::string hangul = "\xED\x95\x9C\xEA\xB8\x80";  // 한글 in UTF-8
  const std::string euc = fixtures::cp949(hangul);
  // No charset named: UTF-8 by the test, else EUC-KR.
  EXPECT_EQ(convert("<p>" + hangul).body, euc);
  EXPECT_EQ(convert("<p>" + euc).body, euc);
  EXPECT_EQ(convert("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><p>" + hangul).body, euc);
  EXPECT_EQ(convert("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\"><p>" + euc).body, euc);
  Page sjis = convert("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\"><p>x");
  EXPECT_EQ(sjis.result, -1);
  EXPECT_EQ(sjis.error, "Not allowed charset : SJIS");
  Page unknown = convert("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-nothing\"><p>x");
  EXPECT_EQ(unknown.result, -1);
  EXPECT_EQ(unknown.error, "Not allowed charset : Unknown");
}

TEST(HtmlToText, BadInputAndCapacities) {
  char err[1024] = "";
  std::string t, b;
  EXPECT_EQ(HTML2TEXT(err, nullptr, 0, t, 10, b, 10), -1);
  EXPECT_STREQ(err, "Input HTML is null");
  std::string binary("ab\0cd", 5);
  EXPECT_EQ(HTML2TEXT(err, binary.data(), 5, t, 10, b, 10), -1);
  EXPECT_STREQ(err, "HTML2TEXT : Binary input");
  // The body never passes its capacity, in either form.
  std::string big(100000, 'x');
  Page p = convert(big, 256, 1024);
  EXPECT_EQ(p.result, 0);
  EXPECT_LE(p.body.size(), 1024u);
  EXPECT_GT(p.body.size(), 1000u);
  char title[11], body[11];
  ASSERT_EQ(HTML2TEXT(err, big.data(), static_cast<int>(big.size()), title, 10, body, 10), 0) << err;
  EXPECT_LE(strlen(body), 10u);
  // A huge capacity costs nothing for a small page, and does not wrap.
  Page small = convert("<p>x</p>", 256, 2000000000);
  EXPECT_EQ(small.result, 0);
  EXPECT_EQ(small.body, "x");
  // A Korean reference that would not fit whole is left out.
  std::string ref = "abcdefghi&#183;";  // a middle dot: two bytes in the code page
  std::string tb, bb;
  int cs = 0;
  ASSERT_EQ(parseHtmlText(ref.data(), static_cast<int>(ref.size()), tb, 10, bb, 10, &cs), 0);
  EXPECT_EQ(bb, "abcdefghi");
  EXPECT_EQ(parseHtmlText(nullptr, 0, tb, 10, bb, 10, &cs), -1);
}

TEST(HtmlToText, MailTextJoinsLinesAndNamesItsCharset) {
  int charset = -2;
  char* text = htmlToMailText("<p>one\r\ntwo</p>\r\n<p>three&amp;\r\nfour</p>", 0, &charset);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "one two\nthree&four");
  EXPECT_EQ(charset, 0);
  free(text);
  // Lines are joined with a blank, except after a tag or an entity: a
  // line that ends in any other ';' is ordinary text.
  const struct {
    const char* html;
    const char* text;
  } kJoins[] = {
      {"one;\ntwo", "one; two"},
      {"a&amp;\nb", "a&b"},
      {"a&#65;\nb", "aAb"},
      {"a&;\nb", "a&; b"},
      {"x;y&amp;z;\nw", "x;y&z; w"},
      {"<b>x</b>\ny", "xy"},
  };
  for (const auto& c : kJoins) {
    text = htmlToMailText(c.html, 0, &charset);
    ASSERT_NE(text, nullptr) << c.html;
    EXPECT_STREQ(text, c.text) << c.html;
    free(text);
  }
  EXPECT_EQ(htmlToMailText("", 0, &charset), nullptr);
  EXPECT_EQ(htmlToMailText("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-nothing\">x", 0, &charset),
            nullptr);
  const std::string hangul = "\xED\x95\x9C";
  text = htmlToMailText(("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + hangul).c_str(), 0,
                        &charset);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text, fixtures::cp949(hangul));
  EXPECT_EQ(charset, 3);
  free(text);
}

TEST(HtmlToText, Utf8TestCountsHitsAndMisses) {
  std::string two;
  for (int i = 0; i < 10; i++) two += "\xC3\xA9";
  EXPECT_EQ(looksLikeUtf8Hwzi((two + "\x80").c_str()), 1);  // 1 miss in 11
  std::string eight;
  for (int i = 0; i < 8; i++) eight += "\xC3\xA9";
  EXPECT_EQ(looksLikeUtf8Hwzi((eight + "\x80 \x80").c_str()), 0);  // 2 in 10
  EXPECT_EQ(looksLikeUtf8Hwzi("ascii only"), 0);
  EXPECT_EQ(looksLikeUtf8Hwzi(fixtures::cp949("\xED\x95\x9C\xEA\xB8\x80").c_str()), 0);
  // Only the first 1,024 bytes are judged.
  std::string late(1024, 'a');
  EXPECT_EQ(looksLikeUtf8Hwzi((late + two).c_str()), 0);
  EXPECT_EQ(isSpaceChar('\v'), 8);
  EXPECT_EQ(isSpaceChar('x'), 0);
  char blank[] = " \t x y \r\n";
  trimBlanks(blank);
  EXPECT_STREQ(blank, "x y");
  char only[] = " \t ";
  trimBlanks(only);
  EXPECT_STREQ(only, "");
}

TEST(TagScannerTest, FindsAttributesOutsideCommentsAndScripts) {
  TagScanner s;
  std::string value;
  int at = -1;
  s.SetText("<html><BASE HREF = \"Sub/Dir/\"></html>");
  s.SetTarget("base", "href");
  ASSERT_EQ(s.Next(&at, value), 0);
  EXPECT_EQ(value, "sub/dir/");
  EXPECT_EQ(at, 6);
  EXPECT_EQ(s.Next(&at, value), 1);
  EXPECT_EQ(s.Next(&at, value), 1);  // stays inactive

  s.SetText("<!-- <base href='c/'> --><script> x='<base href=s/>' </script><baseline href=b><base target=x>");
  s.SetTarget("base", "href");
  EXPECT_EQ(s.Next(&at, value), 1);

  s.SetText("<frame src=a.html><IFRAME SRC='b.html'><frame name=x><frame src=\"c.html\">");
  s.SetTarget("frame", "src");
  std::string found;
  while (s.Next(&at, value) == 0) found += value + ";";
  EXPECT_EQ(found, "a.html;c.html;");
  s.SetTarget("iframe", "src");
  ASSERT_EQ(s.Next(&at, value), 0);
  EXPECT_EQ(value, "b.html");
  // An unclosed quote, and a tag without its '>'.
  s.SetText("<base href='x>");
  s.SetTarget("base", "href");
  EXPECT_EQ(s.Next(&at, value), 1);
  s.ClearText();
  s.SetTarget("base", "");
  EXPECT_EQ(s.Next(&at, value), 1);
}

}  // namespace
