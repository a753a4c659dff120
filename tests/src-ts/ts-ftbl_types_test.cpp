// Field type texts: every valid combination round-trips through the parser
// and the printer, and other combinations are refused with their text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "src-ts/ts-ftbl0-types.h"
#include "sys/sy-msg.h"

namespace {

// The flags word of a text from the keyword bits alone, the independent
// reckoning the table is checked against.
uint32_t bits_of(const std::string& text) {
  uint32_t f = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    std::string w = text.substr(i, j - i);
    bool found = false;
    // The shift pushes the bit out of the 32-bit word after 0x80000000, which leaves 0 and ends
    // the loop. Bits that have no keyword come back as null and are passed over.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
      const char* k = ftype_keyword(bit);
      if (k != nullptr && w == k) {
        f |= bit;
        found = true;
      }
    }
    EXPECT_TRUE(found) << w;
    i = j + 1;
  }
  // PRIMARY implies UNIQUE though the text does not name it: "INT32 PRIMARY" gathers 0x10 and
  // 0x10000, and UNIQUE's 0x200000 makes that 0x210010.
  if (f & FT_PRIMARY) f |= FT_UNIQUE;
  return f;
}

// Walks back from the last word to the first, lowering each and joining them with a tab and a
// blank: "INT32 PRIMARY" becomes "primary\t int32". The word with no blank before it is the first
// one and ends the loop.
std::string lower_reversed(const std::string& text) {
  std::string out;
  size_t end = text.size();
  while (true) {
    size_t b = text.rfind(' ', end - 1);
    size_t start = b == std::string::npos ? 0 : b + 1;
    if (!out.empty()) out += "\t ";
    // tolower is undefined for negative values, so the character goes through unsigned char first.
    for (size_t k = start; k < end; k++) out += (char)tolower((unsigned char)text[k]);
    if (b == std::string::npos) break;
    end = b;
  }
  return out;
}

TEST(FieldTypes, EveryValidTypeRoundTrips) {
  std::set<uint32_t> seen;
  char msg[SY_MSG_SIZE];
  for (int i = 0; i < FTYPE_COUNT; i++) {
    const char* text = nullptr;
    T_FIELD_TYPE row = ftype_row(i, &text);
    ASSERT_NE(text, nullptr);
    SCOPED_TRACE(text);
    // Strictly less, so that the text and its terminating null fit a buffer of FTYPE_TEXT_SIZE.
    EXPECT_LT(strlen(text), (size_t)FTYPE_TEXT_SIZE);
    EXPECT_EQ(row.flags, bits_of(text));
    EXPECT_EQ(row.second, 0u);
    EXPECT_TRUE(seen.insert(row.flags).second) << "two rows share a flags word";
    // The second word starts as 7, so the check for 0 below passes only if the parser writes it.
    T_FIELD_TYPE t = {0, 7};
    ASSERT_EQ(ftype_parse(msg, text, &t), 0) << msg;
    EXPECT_EQ(t.flags, row.flags);
    EXPECT_EQ(t.second, 0u);
    EXPECT_STREQ(ftype_name(t.flags, t.second), text);
    // Word order, case and blanks are free.
    T_FIELD_TYPE u = {};
    ASSERT_EQ(ftype_parse(msg, lower_reversed(text).c_str(), &u), 0) << msg;
    EXPECT_EQ(u.flags, t.flags);
    T_FIELD_TYPE v = {};
    ASSERT_EQ(ftype_parse(msg, ftype_name(u.flags, 0), &v), 0) << msg;
    EXPECT_EQ(v.flags, t.flags);
  }
  EXPECT_EQ(seen.size(), (size_t)FTYPE_COUNT);
}

TEST(FieldTypes, KnownFlagsWords) {
  // Pins the numeric values, which the round trip alone would not notice changing. The printed
  // name has its own word order and leaves out what is implied or repeated: PRIMARY PRIMARY UNIQUE
  // prints as PRIMARY.
  struct Case {
    const char* text;
    uint32_t flags;
    const char* name;
  } cases[] = {
      {"primary string", 0x210002, "STRING PRIMARY"},
      {"DATE LONG NULL META", 0xd00040, "DATE LONG NULL META"},
      {"int32 primary", 0x210010, "INT32 PRIMARY"},
      {"INT32 PRIMARY PRIMARY UNIQUE", 0x210010, "INT32 PRIMARY"},
      {"  TEXT\r\nNULL  ", 0x400001, "TEXT NULL"},
      {"ROWID INT32 UNIQUE META", 0x8300010, "INT32 UNIQUE META ROWID"},
  };
  char msg[SY_MSG_SIZE];
  for (const Case& c : cases) {
    T_FIELD_TYPE t = {};
    ASSERT_EQ(ftype_parse(msg, c.text, &t), 0) << c.text << ": " << msg;
    EXPECT_EQ(t.flags, c.flags) << c.text;
    EXPECT_STREQ(ftype_name(t.flags, 0), c.name);
  }
  // The second word takes part in the look-up.
  EXPECT_STREQ(ftype_name(0x1, 1), "");
  // A flags word that no row holds gives an empty name, not a null pointer.
  EXPECT_STREQ(ftype_name(0x4000001, 0), "");
}

TEST(FieldTypes, InvalidCombinationsAreRefusedWithTheirText) {
  const char* invalid[] = {"TEXT PRIMARY",      "STRING META",        "BLOB LIST",  "TEXT STRING",
                           "INT8 LONG",         "DATE LIST",          "IMAGE UNIQUE", "INT64 ROWID",
                           "TEXT LINK LIST",    "string verbatim list", "", "NULL"};
  char msg[SY_MSG_SIZE];
  for (const char* text : invalid) {
    // Values other than zero, so that a parser clearing the type before it refuses the text would
    // be caught.
    T_FIELD_TYPE t = {0x1234, 5};
    EXPECT_EQ(ftype_parse(msg, text, &t), -1) << text;
    EXPECT_EQ(std::string(msg), std::string("invalid type '") + text + "'.");
    EXPECT_EQ(t.flags, 0x1234u) << "a refused text leaves the type alone";
    EXPECT_EQ(t.second, 5u);
  }
  T_FIELD_TYPE t = {};
  // A word must match a whole keyword: NUL is no short form of NULL. It is reported by itself,
  // while known words in a bad combination are quoted as the full text.
  EXPECT_EQ(ftype_parse(msg, "TEXT NUL", &t), -1);
  EXPECT_STREQ(msg, "unknown keyword 'NUL'.");
  // A comma does not separate words, so both names arrive as one unknown keyword.
  EXPECT_EQ(ftype_parse(msg, "INT32 PRIMARY,UNIQUE", &t), -1);
  EXPECT_STREQ(msg, "unknown keyword 'PRIMARY,UNIQUE'.");
}

TEST(FieldTypes, LongTextsAreQuotedShortened) {
  std::string word(5000, 'X');
  char msg[SY_MSG_SIZE];
  T_FIELD_TYPE t = {};
  EXPECT_EQ(ftype_parse(msg, ("TEXT " + word).c_str(), &t), -1);
  EXPECT_LT(strlen(msg), (size_t)100);
  EXPECT_EQ(std::string(msg).substr(0, 17), "unknown keyword '");
  std::string many;
  // Both words are known, so this text of 10000 characters gets past the keyword look-up and tests
  // the shortening in the other message.
  for (int i = 0; i < 1000; i++) many += "TEXT INT8 ";
  EXPECT_EQ(ftype_parse(msg, many.c_str(), &t), -1);
  EXPECT_LT(strlen(msg), (size_t)100);
  EXPECT_NE(strstr(msg, "..."), nullptr) << msg;
}

}  // namespace
