// The output filters and the value conversions they and the machine use.
#include <gtest/gtest.h>

#include "webserver/qsp-filter.h"
#include "webserver/qsp-value.h"

namespace {

struct FilterCase {
  std::string in;
  std::string url, html, pre, js;
};

TEST(QspFilter, EachFilterEscapesItsSpecialBytes) {
  const FilterCase cases[] = {
      {"", "", "", "", ""},
      {"a b/c-d", "a+b%2fc%2dd", "a b/c-d", "a b/c-d", "a b\\x2fc-d"},
      {"<a href=x>&", "%3ca+href%3dx%3e%26", "&lt;a href=x&gt;&amp;", "&lt;a href=x&gt;&amp;",
       "\\x3ca href=x\\x3e\\x26"},
      {"it's \"q\"", "it%27s+%22q%22", "it&#39;s &quot;q&quot;", "it&#39;s &quot;q&quot;",
       "it\\x27s \\x22q\\x22"},
      {"a\r\nb\nc\r", "a%0d%0ab%0ac%0d", "a\r\nb\nc\r", "a<br>\nb<br>\nc<br>\n", "a\\r\\nb\\nc\\r"},
      {"._~*-09AZaz", "._%7e%2a%2d09AZaz", "._~*-09AZaz", "._~*-09AZaz", "._~*-09AZaz"},
      // A javascript: URL is percent-decoded before it runs: "%27" would be a
      // quote there.
      {"%27);x", "%2527%29%3bx", "%27);x", "%27);x", "\\x2527);x"},
      // Korean code-page bytes pass every filter but the URL one unchanged.
      {"\xb0\xa1", "%b0%a1", "\xb0\xa1", "\xb0\xa1", "\xb0\xa1"},
      {"back\\slash", "back%5cslash", "back\\slash", "back\\slash", "back\\\\slash"},
      {std::string("nul\0\x1f\x7f", 6), "nul%00%1f%7f", std::string("nul\0\x1f\x7f", 6),
       std::string("nul\0\x1f\x7f", 6), "nul\\x00\\x1f\\x7f"},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(encodeUrl(c.in), c.url) << c.in;
    EXPECT_EQ(encodeHtml(c.in), c.html) << c.in;
    EXPECT_EQ(encodePre(c.in), c.pre) << c.in;
    EXPECT_EQ(encodeJscript(c.in), c.js) << c.in;
  }
}

// A value put into a script must not end the literal, the element or the
// line it sits in, whatever quote delimits it.
TEST(QspFilter, ScriptTextCannotLeaveItsLiteral) {
  const std::string hostile =
      "</script><script>alert(1)</script>'\"\\\n\r<!--%27%22\xe2\x80\xa8\xe2\x80\xa9";
  std::string js = encodeJscript(hostile);
  for (const char* bad : {"<", ">", "'", "\"", "%", "\n", "\r", "/", "\xe2\x80\xa8", "\xe2\x80\xa9"})
    EXPECT_EQ(js.find(bad), std::string::npos) << "found " << bad << " in " << js;
  // Every backslash is the start of an escape the literal decodes.
  for (size_t i = js.find('\\'); i != std::string::npos; i = js.find('\\', i + 2))
    EXPECT_NE(std::string("\\xnru").find(js[i + 1]), std::string::npos) << js.substr(i);
  EXPECT_NE(js.find("\\u2028\\u2029"), std::string::npos);
  // A lone 0xE2 lead byte (Korean text) is not taken for a separator.
  EXPECT_EQ(encodeJscript("\xe2\x80"), "\xe2\x80");
}

TEST(QspValue, ConversionsFollowAtoiAndTruth) {
  const struct {
    const char* text;
    int32_t num;
  } atoi_cases[] = {
      {"12abc", 12},        {"abc", 0},           {"  \t-7", -7},          {"+3", 3},
      {"", 0},              {"-", 0},             {"2147483647", 2147483647},
      {"2147483648", INT32_MAX},                  {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},       {"007", 7},
  };
  for (const auto& c : atoi_cases) EXPECT_EQ(QspValue(std::string(c.text)).toInt(), c.num) << c.text;

  EXPECT_TRUE(QspValue(std::string("0")).truth());
  EXPECT_TRUE(QspValue(std::string("false")).truth());
  EXPECT_FALSE(QspValue(std::string()).truth());
  EXPECT_FALSE(QspValue((int32_t)0).truth());
  EXPECT_TRUE(QspValue((int32_t)-1).truth());
  EXPECT_EQ(QspValue(true).toInt(), 1);
  EXPECT_EQ(QspValue((int32_t)-42).text, "-42");
  EXPECT_EQ(QspValue(false).text, "false");
  EXPECT_EQ(QspValue(std::string("a\nb")).debugForm().text, "a\\nb");
}

TEST(QspValue, ArrayCellsAreBoundedByTheirCounts) {
  VMArrayData a(2, 3);
  EXPECT_TRUE(a.set(1, 2, "x"));
  std::string v;
  EXPECT_TRUE(a.get(1, 2, v));
  EXPECT_EQ(v, "x");
  for (auto [r, c] : {std::pair{2, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
    EXPECT_FALSE(a.set(r, c, "y")) << r << "," << c;
    EXPECT_FALSE(a.get(r, c, v)) << r << "," << c;
  }
  VMArrayData neg(-1, 5);
  EXPECT_EQ(neg.rows(), -1);
  EXPECT_FALSE(neg.set(0, 0, "y"));
}

}  // namespace
