/*
 * Checks the HTML scanner from its smallest pieces up to HTMLAnalysis: recognizing tag names,
 * reading attributes, meta and base tags, skipping, decoding entities and breaking text after
 * marks. The scanning functions take a text with its length or end, and many report a position
 * through an int pointer, so the tests compare exact indexes as well as results. Two helpers wrap
 * the calls that need output variables or hand back memory. The last test runs a whole page
 * through HTMLAnalysis and measures its cost with the running counter HtmlScanSteps.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "websupport/ws-fetch.h"
#include "websupport/ws-html.h"
#include "websupport/ws-text.h"

namespace {

// The text starts just behind the '<', so a closing tag begins with its slash. Both outputs are
// optional; the scanner always gets real variables to write to.
int recognize(const char* text, int* offset = nullptr, int* closing = nullptr) {
  int o = 0, c = 0;
  int id = RecognizeHtmlTag(text, static_cast<int>(strlen(text)), &o, &c);
  if (offset != nullptr) *offset = o;
  if (closing != nullptr) *closing = c;
  return id;
}

std::vector<std::string> attributes(const std::string& tag, int* end = nullptr) {
  int p = 0, count = 0;
  char** list = ReadTagAttributes(tag.c_str(), static_cast<int>(tag.size()), &p, &count);
  std::vector<std::string> out;
  // The strings are copied before FreeTextArray releases the list, which needs the same count that
  // ReadTagAttributes gave.
  for (int i = 0; i < count; i++) out.push_back(list[i]);
  FreeTextArray(list, count);
  if (end != nullptr) *end = p;
  return out;
}

}  // namespace

TEST(HtmlTags, Recognition) {
  int offset = 0, closing = 0;
  EXPECT_EQ(recognize("EM>"), 30);
  EXPECT_EQ(recognize("/TITLE>", &offset, &closing), 89);
  // The offset lies one past the character that ends the name: "/TITLE>" has 7 characters and
  // gives 7, and "meta http-equiv" gives 5, behind the space.
  EXPECT_EQ(offset, 7);
  EXPECT_EQ(closing, 1);
  EXPECT_EQ(recognize("!-- note -->"), 22);
  EXPECT_EQ(recognize("?XML version"), 95);
  // EM is a known name, but the whole word has to match, so neither a longer word such as EMBED
  // nor a mere beginning such as E is taken for it.
  EXPECT_EQ(recognize("EMBED>"), 0);
  EXPECT_EQ(recognize("E>"), 0);
  EXPECT_EQ(recognize("meta http-equiv", &offset), 60);
  EXPECT_EQ(offset, 5);
  EXPECT_EQ(recognize("/script>", &offset), 73);
  EXPECT_EQ(offset, 8);
  EXPECT_EQ(recognize("h6>"), 41);
  EXPECT_EQ(recognize(">"), 0);
  EXPECT_EQ(recognize(""), 0);
  // Every name of the table is found by its own search.
  const char* names[] = {"A", "ABBR", "BASEFONT", "BLOCKQUOTE", "COLGROUP", "FRAMESET", "H1", "HEAD",
                         "ISINDEX", "NOSCRIPT", "OPTGROUP", "STRONG", "SUP", "TT", "U", "UL", "VAR"};
  for (const char* n : names) EXPECT_NE(recognize((std::string(n) + ">").c_str()), 0) << n;
  // The comment mark counts as a name of its own length 3, even with text directly behind it.
  EXPECT_EQ(TagNameLength("!--x", 4), 3);
  EXPECT_EQ(TagNameLength("ab\tc", 4), 2);
  EXPECT_EQ(TagNameLength("abcdef", 3), 3) << "never past the length";
}

TEST(HtmlTags, Attributes) {
  using V = std::vector<std::string>;
  int end = 0;
  EXPECT_EQ(attributes(" a = \"x y\"  b='z' c=w checked>rest", &end), (V{"a=x y", "b=z", "c=w", "checked"}));
  // Index 29 is the '>' itself: the reader stops on it and does not step past it.
  EXPECT_EQ(end, 29);
  // A line break inside a quoted value is dropped, not turned into a space.
  EXPECT_EQ(attributes(" a=\"li\r\nne\">"), (V{"a=line"}));
  EXPECT_EQ(attributes(" a=\"x\"y>"), (V{"a=x\"", "y"})) << "a quote followed by a letter stays in the value";
  EXPECT_EQ(attributes(" a=\"unterminated"), (V{"a=unterminated"}));
  std::string long_value = " v=\"" + std::string(5000, 'q') + "\">";
  V got = attributes(long_value);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 5002u) << "no length limit";
  int n = 0;
  EXPECT_EQ(LookupAttribute("HTTP-EQUIV=refresh", &n), 7);
  // The count covers the name and its '=', 11 characters here, so the value starts at that index.
  // An unknown name gives -1.
  EXPECT_EQ(n, 11);
  EXPECT_EQ(LookupAttribute("alt=x", &n), -1);
}

TEST(HtmlTags, MetaAndBase) {
  struct Case {
    const char* tag;
    int result;
    int delay;
    const char* url;
    int charset;
  } cases[] = {
      {"<META http-equiv=\"Refresh\" content=\"5; URL='http://x.lan/n.html'\">", 1, 5, "http://x.lan/n.html'", 0},
      {"<meta http-equiv=refresh content=\"0;url=next.html \">", 1, 0, "next.html", 0},
      {"<meta http-equiv=refresh name=x content=\"0;url=next.html\">", 0, 0, "", 0},  // content must follow
      {"<meta http-equiv=refresh content=\"10\">", 0, 10, "", 0},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\">", 2, 0, "", 2},
      {"<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">", 2, 0, "", 3},
      {"<meta content=\"text/html\" charset=ks_c_5601-1987>", 2, 0, "", 2},
      {"<meta name=description content=\"none\">", 0, 0, "", 0},
  };
  // A result of 1 means a refresh with an address, 2 a tag that gave a charset, and 0 neither. The
  // delay is filled in even when the result is 0, as in the case with content "10".
  for (const Case& c : cases) {
    int p = 0, delay = 0, charset = 0;
    // The old content has to be gone afterwards, so the cases that expect an empty address prove
    // that ReadMetaTag clears it.
    char url[HTML_URL_MAX] = "stale";
    int length = static_cast<int>(strlen(c.tag));
    EXPECT_EQ(ReadMetaTag(c.tag, length, &p, 5, &delay, url, &charset), c.result) << c.tag;
    EXPECT_EQ(delay, c.delay) << c.tag;
    EXPECT_STREQ(url, c.url) << c.tag;
    EXPECT_EQ(charset, c.charset) << c.tag;
    EXPECT_EQ(p, length - 1) << "left at the tag's end";
  }
  // An address that does not fit is refused as a whole, with an empty string and result 0; a
  // shortened one would lead to a different page.
  std::string too_long = "<meta http-equiv=refresh content=\"0;url=" + std::string(1024, 'u') + "\">";
  int p = 0, delay = 0, charset = 0;
  char url[HTML_URL_MAX];
  EXPECT_EQ(ReadMetaTag(too_long.c_str(), static_cast<int>(too_long.size()), &p, 5, &delay, url, &charset), 0);
  EXPECT_STREQ(url, "");
  char href[HTML_URL_MAX];
  const char* base = "<BASE HREF=\"http://b.lan/d/\">";
  p = 0;
  ReadBaseHref(base, static_cast<int>(strlen(base)), &p, 5, href);
  EXPECT_STREQ(href, "http://b.lan/d/");
}

TEST(HtmlTags, SkippingStaysInsideTheText) {
  const char* t = "<a href=\"x>y\" title='q'>text";
  int p = 0;
  SkipTag(t, static_cast<int>(strlen(t)), &p);
  EXPECT_EQ(p, 23) << "a '>' inside quotes does not end the tag";
  const char* open = "<a b=\"c";
  p = 0;
  SkipTag(open, static_cast<int>(strlen(open)), &p);
  // A tag whose quote never closes moves the position to the end of the text and no further.
  EXPECT_EQ(p, static_cast<int>(strlen(open)));
  const char* script = "<script>if (a < b) x = '</script>'; <!-- </script> --></SCRIPT>after";
  p = 0;
  // 73 is the number recognition gave for script above. The position is left on the '>' of the
  // closing tag, hence the + 1 below.
  EXPECT_EQ(SkipToClosingTag(script, static_cast<int>(strlen(script)), &p, 73), 0);
  EXPECT_EQ(std::string(script + p + 1), "after") << "quoted and commented closings are passed over";
  const char* none = "<style>body {}";
  p = 0;
  // With no closing tag the result is 1 and the position does not move, so the caller can go on
  // from where it was.
  EXPECT_EQ(SkipToClosingTag(none, static_cast<int>(strlen(none)), &p, 79), 1);
  EXPECT_EQ(p, 0);
  const char* comment = "<!-- a -- b -->x";
  p = 0;
  SkipPastText(comment, static_cast<int>(strlen(comment)), &p, "-->");
  // The position ends on the last character of "-->", not behind it, and the lone "--" at 7 does
  // not end the comment.
  EXPECT_EQ(p, 14);
  int found = 0;
  EXPECT_EQ(FindText("abcDEF", 0, 6, "cde", &found), 1);
  // The match covers indexes 2 to 4 whatever the letter case, and found is its last index. With an
  // end of 4 that last character is out of reach, so the next search fails.
  EXPECT_EQ(found, 4);
  EXPECT_EQ(FindText("abcDEF", 0, 4, "cde", &found), 0) << "the end bounds the search";
  const char* tags = "x < y <!-- <b> --> <EM>z";
  EXPECT_EQ(FindNextTag(tags, 0, static_cast<int>(strlen(tags)), &found), 1);
  // The '<' at 2 is followed by a space and is no tag, and the <b> at 11 lies inside a comment, so
  // the first tag is the <EM> at 19.
  EXPECT_EQ(found, 19);
  int end = 0;
  EXPECT_EQ(FindTagEnd("<a b='>'>", 0, 9, &end), 1);
  EXPECT_EQ(end, 8);
}

TEST(HtmlTags, EntitiesAndBreaks) {
  struct Case {
    const char* text;
    int character;
    int length;
  } cases[] = {
      {"&amp;x", '&', 5}, {"&lt;", '<', 4},   {"&gt;", '>', 4},  {"&quot;", '"', 6}, {"&nbsp;", ' ', 6},
      {"&nbsp", ' ', 5},  {"&#65;", 0, 4},    {"&#x41;", 1, 5},  {"&#65 ", 0, 3},    {"&#65", 0xFF, 2},
      {"&copy;", 0xFF, 0}, {"&am", 0xFF, 0},
  };
  // Named references give their character and full length. The numeric ones give no character:
  // "&#65;" returns 0 and "&#x41;" returns 1, with a length that is one less than the reference.
  // 0xFF means nothing was recognized.
  for (const Case& c : cases) {
    // Starts at -1 so that an expected length of 0 shows that the function wrote it.
    int length = -1;
    EXPECT_EQ(DecodeEntity(c.text, static_cast<int>(strlen(c.text)), &length), c.character) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
  char out[64];
  const char* in = "Hi! How? a\nb";
  // The 12 input characters grow by two line feeds, one after '!' and one after '?', and the
  // result leaves out the terminator.
  EXPECT_EQ(BreakAfterMarks(out, sizeof out, in, static_cast<int>(strlen(in))), 14);
  EXPECT_STREQ(out, "Hi!\n How?\n a\nb") << "no break after a mark that follows a line feed";
  char small[5];
  // Room for 5 holds 4 characters and the terminator; the rest is dropped.
  EXPECT_EQ(BreakAfterMarks(small, sizeof small, "abcdefg", 7), 4);
  EXPECT_STREQ(small, "abcd");
}

namespace {

// A page's head holding about 1 MiB of one unclosed mark, then a refresh.
std::string flooded_page(const std::string& mark) {
  std::string page = "<html><head>";
  while (page.size() < 1024 * 1024) page += mark;
  return page + "<meta http-equiv=refresh content=\"0;url=/next\"></head><body></body></html>";
}

}  // namespace

// Each unclosed <script>, <form>, <select>, <style> or "<!--" used to send
// the scan over the whole rest of the page again; now the page costs a few
// looks at each byte, whatever it holds, and the scan still reaches the
// refresh behind the marks. Work is counted in bytes looked at, not time.
TEST(HtmlTags, UnclosedMarksCostOnePass) {
  const char* marks[] = {"<script>", "<form a=1>", "<select>", "<style>", "<!--", "<script><!--x",
                         "<style><form>"};
  for (const char* mark : marks) {
    std::string page = flooded_page(mark);
    HTMLInfo* info = MakeHTMLInfo("http://srv.example/start");
    info->body = strdup(page.c_str());
    info->body_length = static_cast<int>(page.size());
    char next[2048] = "";
    long long before = HtmlScanSteps();
    // The refresh stands behind the flood, so a result of 1 shows that the scan got there. Its
    // "/next" is resolved against the page's own address.
    EXPECT_EQ(HTMLAnalysis(info, next, sizeof next), 1) << mark;
    long long steps = HtmlScanSteps() - before;
    EXPECT_STREQ(next, "http://srv.example/next") << mark;
    // With "<!--" the page holds about 262,000 marks. Scanning the rest of the page for each would
    // look at some 137 billion bytes, against a limit of about 8.4 million.
    EXPECT_LT(steps, 8LL * static_cast<long long>(page.size())) << mark << ": " << steps << " bytes looked at";
    FreeHTMLInfo(info);
  }
}
