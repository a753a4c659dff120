// Every escaper of the pages over one text that holds each character some
// place escapes and another does not: each place keeps its own set and its
// own reference for the apostrophe.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/markup-escape.h"
#include "webserver/pages/folder-tree.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/xml-document.h"
#include "webserver/qsp-filter.h"

namespace {

// 가 in UTF-8 closes it: no escaper touches a byte of 0x80 or more.
const std::string kMixed = "a&b<c>d\"e'f%g\rh\ti\nj\xEA\xB0\x80";

// The appending escapers as the returning ones are called.
template <void (*Append)(std::string&, std::string_view)>
std::string appended(const std::string& text) {
  std::string out;
  Append(out, text);
  return out;
}

struct Place {
  const char* name;
  std::string (*escape)(const std::string&);
  MarkupPlace place;
  const char* expected;
};

const Place kPlaces[] = {
    {"html cell", [](const std::string& t) { return escapeHtmlText(t); }, MarkupPlace::kHtmlText,
     "a&amp;b&lt;c&gt;d&quot;e&#39;f%g\rh\ti\nj\xEA\xB0\x80"},
    {"template filter", appended<encodeHtmlTo>, MarkupPlace::kHtmlText,
     "a&amp;b&lt;c&gt;d&quot;e&#39;f%g\rh\ti\nj\xEA\xB0\x80"},
    {"bold excerpt", [](const std::string& t) { return escapeHtmlKeepBold(t); }, MarkupPlace::kHtmlBold,
     "a&amp;b&lt;c&gt;d&quot;e'f%g\rh\ti\nj\xEA\xB0\x80"},
    {"folder tree", xmlText, MarkupPlace::kXmlTreeName,
     "a&amp;b&lt;c&gt;d&quot;e&apos;f&#37;g\rh\ti\nj\xEA\xB0\x80"},
    {"xml content", appended<xmlAppendText>, MarkupPlace::kXmlContent,
     "a&amp;b&lt;c&gt;d\"e'f%g&#13;h\ti\nj\xEA\xB0\x80"},
    {"xml attribute", appended<xmlAppendAttributeText>, MarkupPlace::kXmlAttribute,
     "a&amp;b&lt;c&gt;d&quot;e&#39;f%g&#13;h&#9;i&#10;j\xEA\xB0\x80"},
};

TEST(MarkupEscape, EachPlaceKeepsItsOwnSet) {
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.escape(kMixed), p.expected);
    EXPECT_EQ(MarkupEscaped(kMixed, p.place), p.expected);
  }
}

// Texts with nothing to escape, or nothing but, come out whole.
TEST(MarkupEscape, EmptyPlainAndOnlyEscapedTexts) {
  EXPECT_EQ(MarkupEscaped("", MarkupPlace::kHtmlText), "");
  EXPECT_EQ(MarkupEscaped("plain \xB0\xA1", MarkupPlace::kHtmlText), "plain \xB0\xA1");
  EXPECT_EQ(MarkupEscaped("<<&", MarkupPlace::kXmlContent), "&lt;&lt;&amp;");
  std::string out = "kept:";
  AppendMarkupEscaped(out, "'", MarkupPlace::kHtmlText);
  EXPECT_EQ(out, "kept:&#39;");
}

}  // namespace
