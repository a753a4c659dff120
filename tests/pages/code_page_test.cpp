// Every conversion between the pages' code page and UTF-8, over the inputs
// where their callers differ: a character without a CP949 form, sequences
// that name no character, bytes that start nothing, a character cut off.
// Each caller keeps what it has always made of them.
#include <gtest/gtest.h>

#include <string>

#include "webserver/pages/page-text.h"
#include "webserver/pages/xml-text.h"
#include "websupport/ws-cp949.h"
#include "websupport/ws-korean.h"

namespace {

struct ToCodePage {
  const char* utf8;
  const char* pageText;     // toPageText: dropped
  const char* displayText;  // toDisplayText: a numeric marker
  const char* pageForm;     // Utf8ToPageForm: a character reference
};

const ToCodePage kToCodePage[] = {
    {"plain ASCII", "plain ASCII", "plain ASCII", "plain ASCII"},
    // 가 and 똠 (the second only in the CP949 extension of EUC-KR).
    {"\xEA\xB0\x80\xEB\x98\xA0", "\xB0\xA1\x8C" "c", "\xB0\xA1\x8C" "c", "\xB0\xA1\x8C" "c"},
    {"a\xC4\x80z", "az", "a@@TQVNR0000256@@z", "a&#256;z"},
    {"x\xF0\x9F\x98\x80y", "xy", "x@@TQVNR0128512@@y", "x&#128512;y"},
    // Whole sequences that name no character: an overlong NUL, a surrogate,
    // a code past U+10FFFF. Only the form post refers to them.
    {"\xC0\x80", "", "", "&#0;"},
    {"\xED\xA0\x80z", "z", "z", "&#55296;z"},
    {"\xF5\x80\x80\x80", "", "", "&#1310720;"},
    // Bytes that start nothing, alone.
    {"\xE0\xA4", "", "", ""},
    {"\x80q", "q", "q", "q"},
    {"\xC3" "A", "A", "A", "A"},
    {"\xF8\x88\x80\x80\x80", "", "", ""},
};

TEST(CodePage, Utf8ToCodePageKeepsEachCallersForm) {
  for (const ToCodePage& c : kToCodePage) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(toPageText(c.utf8), c.pageText);
    EXPECT_EQ(toDisplayText(c.utf8), c.displayText);
    EXPECT_EQ(Utf8ToPageForm(c.utf8), c.pageForm);
  }
}

struct FromCodePage {
  const char* cp949;
  const char* xmlText;   // xmlPageText: U+FFFD
  const char* fileName;  // a file name: "_"
};

const FromCodePage kFromCodePage[] = {
    {"plain", "plain", "plain"},
    {"\xB0\xA1\xB6\xCB", "\xEA\xB0\x80\xEB\x98\xA5", "\xEA\xB0\x80\xEB\x98\xA5"},
    {"\x8C" "c", "\xEB\x98\xA0", "\xEB\x98\xA0"},
    {"a\xFFz", "a\xEF\xBF\xBDz", "a_z"},
    // A lead byte cut off by the end, and one followed by no trail byte:
    // one replacement each, and the next byte is read again.
    {"\xB0", "\xEF\xBF\xBD", "_"},
    {"\xB0 x", "\xEF\xBF\xBD x", "_ x"},
    {"\x80", "\xEF\xBF\xBD", "_"},
    // A pair the C library takes before it refuses it: one replacement,
    // nothing read past the end, the byte after it kept.
    {"\xA2\xE8", "\xEF\xBF\xBD", "_"},
    {"\xA2\xE8" "A\xB0\xA1", "\xEF\xBF\xBD" "A\xEA\xB0\x80", "_A\xEA\xB0\x80"},
};

TEST(CodePage, CodePageToUtf8ReplacesEachBadByteOnce) {
  for (const FromCodePage& c : kFromCodePage) {
    SCOPED_TRACE(c.cp949);
    EXPECT_EQ(xmlPageText(c.cp949), c.xmlText);
    EXPECT_EQ(Cp949ToUtf8(c.cp949, kCp949ReplacementChar), c.xmlText);
    EXPECT_EQ(Cp949ToUtf8(c.cp949, kCp949Underscore), c.fileName);
  }
}

// The answer's own table of the conversion gives what the conversion
// gives, for every text of one or two bytes and for the three-byte texts
// that begin with a byte from 0x80 (a pair's end against the next byte).
TEST(CodePage, TheAnswersTableConvertsAsTheConversionDoes) {
  std::string one(1, '\0'), two(2, '\0'), three(3, '\0');
  for (int b = 0; b < 256; b++) {
    one[0] = (char)b;
    ASSERT_EQ(xmlPageText(one), Cp949ToUtf8(one, kCp949ReplacementChar)) << b;
    for (int c = 0; c < 256; c++) {
      two[0] = (char)b;
      two[1] = (char)c;
      ASSERT_EQ(xmlPageText(two), Cp949ToUtf8(two, kCp949ReplacementChar)) << b << " " << c;
    }
  }
  for (int b = 0x80; b < 256; b += 3)
    for (int c = 0; c < 256; c += 5)
      for (int d : {0x41, 0x81, 0xA2, 0xB0, 0xE8, 0xFE}) {
        three[0] = (char)b;
        three[1] = (char)c;
        three[2] = (char)d;
        ASSERT_EQ(xmlPageText(three), Cp949ToUtf8(three, kCp949ReplacementChar)) << b << " " << c << " " << d;
      }
}

// A text longer than one pass of the converter's buffer comes out whole,
// with the bad bytes in their places.
TEST(CodePage, LongTextsConvertWhole) {
  std::string utf8, page, cp949, back;
  for (int i = 0; i < 500; i++) {
    utf8 += "\xEA\xB0\x80\xC4\x80";
    page += "\xB0\xA1&#256;";
    cp949 += "\xB0\xA1\xFF";
    back += "\xEA\xB0\x80_";
  }
  EXPECT_EQ(Utf8ToPageForm(utf8), page);
  EXPECT_EQ(Cp949ToUtf8(cp949, kCp949Underscore), back);
}

}  // namespace
