// The escaping toolkit, byte by byte.
#include <gtest/gtest.h>

#include "webserver/pages/page-escape.h"

namespace {

TEST(Escape, EachEncoderOnItsBytes) {
  struct Case {
    std::string (*fn)(std::string_view);
    // Inputs are std::string and not plain pointers because one of them begins with a zero byte,
    // which would end a C string; its length 3 is given for that reason.
    std::string in, out;
  } cases[] = {
      {percentEncode, " @\xB0%&#+\"?<>\\", "%20%40%B0%&#+\"?%3C%3E%5C"},
      {percentEncode, std::string("\0\x7f~", 3), "%00%7F~"},
      {urlEncode, " \xB0=%@./_-aZ9", "+%b0%3d%@./_-aZ9"},
      {urlEncode, "&'\"", "%26%27%22"},
      {escapeForHtmlAttr, "<a\\b>\"'", "&#60;a&#92;b&#62;\"'"},
      {hexEncode, "A\xB0", "41B0"},
      {escapeHtmlKeepBold, "<b>x</b> < & \"q\" <B>", "<b>x</b> &lt; &amp; &quot;q&quot; &lt;B&gt;"},
      {escapeHtmlKeepBold, "</b<b>", "&lt;/b<b>"},
      {escapeHtmlKeepBoldBr, "a\r\nb\rc\nd<", "a<br>\nb<br>\nc<br>\nd&lt;"},
      {newlinesToBr, "a\r\nb\r<c>\n", "a<br>\nb<br>\n<c><br>\n"},
      {escapeHtmlText, "<img src=x onerror='a'>&\"", "&lt;img src=x onerror=&#39;a&#39;&gt;&amp;&quot;"},
      {escapeHtmlText, "\xB0\xA1", "\xB0\xA1"},
      {urlEncode, "", ""},
      {escapeHtmlKeepBold, "", ""},
  };
  // The two URL encoders differ: percentEncode turns a blank into %20 and writes capital hex
  // digits, urlEncode writes a plus sign and small ones.
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

TEST(Escape, CaseRemoveAndReplace) {
  // The two bytes above 0x7F must survive both conversions; changing either would turn the
  // character into another one.
  std::string t = "AbC\xB0\xA1z";
  toLowerCase(t);
  EXPECT_EQ(t, "abc\xB0\xA1z");
  toUpperCase(t);
  EXPECT_EQ(t, "ABC\xB0\xA1Z");
  EXPECT_EQ(replaceChar(t, 'A', '-'), 0);
  EXPECT_EQ(t, "-BC\xB0\xA1Z");
  std::string out = "old";
  // The target's old content is replaced, not added to.
  removeChar("a;b;;c", out, ';');
  EXPECT_EQ(out, "abc");
}

TEST(Escape, SplitKeepsOnlyNonEmptyPieces) {
  struct Case {
    const char* text;
    const char* sep;
    std::vector<std::string> pieces;
  } cases[] = {{"|a||b|", "|", {"a", "b"}},
               {"abc", "|", {"abc"}},
               {"", "|", {}},
               {"|||", "|", {}},
               {"a<>b<>", "<>", {"a", "b"}}};
  // Separators at the ends or side by side give no empty pieces, and a separator may be longer
  // than one character.
  for (const Case& c : cases) EXPECT_EQ(splitText(c.text, c.sep), c.pieces) << c.text;
}

TEST(Escape, RecordGoneErrors) {
  // The result is 0 for a match and -1 otherwise, so it cannot be used as a truth value.
  EXPECT_EQ(isRecordGoneError("fetch: null record"), 0);
  EXPECT_EQ(isRecordGoneError("x (C8195)"), 0);
  EXPECT_EQ(isRecordGoneError(""), -1);
  EXPECT_EQ(isRecordGoneError("no such table ID"), -1);
}

}  // namespace
