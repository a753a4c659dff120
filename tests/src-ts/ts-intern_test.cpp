/*
 * Checks the tables that turn names of languages, character sets and document formats into numbers
 * and back: names are matched without regard to case, an unknown name gives -1 and a number
 * without a name prints as an empty string.
 */
#include "src-ts/ts-intern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InternTest, LanguagesRoundTrip) {
  EXPECT_EQ(ts_intern_language("Korean"), 1);
  EXPECT_EQ(ts_intern_language("russian"), 26);
  EXPECT_EQ(ts_intern_language("USER9"), 15);
  EXPECT_EQ(ts_intern_language("GREEK"), -1);
  EXPECT_EQ(ts_intern_language(nullptr), -1);
  for (int code = 1; code <= 26; ++code) EXPECT_EQ(ts_intern_language(ts_pname_language(code)), code);
  EXPECT_STREQ(ts_pname_language(27), "");
  EXPECT_STREQ(ts_pname_language(0), "");
  EXPECT_STREQ(ts_pname_language(-1), "");
}

// Several names may share a code, so printing gives back one fixed name and not the one put in:
// ksc5601 and EUCKR both become 1, printed EUCKR.
TEST(InternTest, CharsetsAndAliases) {
  struct Case {
    const char* name;
    int code;
    const char* printed;
  } cases[] = {
      {"ksc5601", 1, "EUCKR"},   {"EUCKR", 1, "EUCKR"}, {"german", 18, "LATIN1"}, {"gb2312", 2, "EUCCN"},
      {"ENGLISH", 5, "USASCII"}, {"turkish", 22, "LATIN5"}, {"nordic", 23, "LATIN6"}, {"Russian", 27, "CYRILLIC"},
      {"USER0", 8, "USER0"},     {"thai", 31, "THAI"},  {"EBCDIC", -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ts_intern_charset(c.name), c.code) << c.name;
    if (c.code > 0) {
      EXPECT_STREQ(ts_pname_charset(c.code), c.printed) << c.name;
    }
  }
  EXPECT_STREQ(ts_pname_charset(32), "");
}

// Words combine into one number, with 128 for PRELOAD: html preload is 2 + 128 = 130. HTML DOC
// comes to 6 and so prints as PPT.
TEST(InternTest, FormatWords) {
  struct Case {
    const char* text;
    int value;
    const char* printed;
  } cases[] = {
      {"html preload", 130, "HTML PRELOAD"},
      {"HTML DOC", 6, "PPT"},
      {" \tPDF\r\n", 7, "PDF"},
      {"", 0, "PLAIN"},
      {"audio", 24, "AUDIO"},
      {"HTMLX", -1, nullptr},
      {"HTML bogus", -1, nullptr},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", -1, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ts_intern_format(c.text), c.value) << c.text;
    if (c.printed) {
      EXPECT_STREQ(ts_pname_format(c.value), c.printed) << c.text;
    }
  }
  EXPECT_STREQ(ts_pname_format(10), "");
  EXPECT_STREQ(ts_pname_format(10 | 128), "");
  EXPECT_STREQ(ts_pname_format(128 | 20), "FMT0 PRELOAD");
}

}  // namespace
