// Field value codecs: checks and their messages, index keys and their text,
// fixed-width values, typed comparison, DATA_VALIDATION_LEVEL and bounded
// output buffers.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-log_capture.h"

namespace {

// Uses EXPECT because gtest's fatal assertions need a function that returns void. After a failed
// parse the caller still gets whatever flags t holds, so later failures in the same case may only
// be a consequence of the one reported here.
uint32_t type(const char* text) {
  char msg[SY_MSG_SIZE];
  T_FIELD_TYPE t = {};
  EXPECT_EQ(ftype_parse(msg, text, &t), 0) << text << ": " << msg;
  return t.flags;
}

// The tests write to the level behind ts_conf(), which outlives each of them. The fixture reads it
// while it is being constructed, before a test body runs, and TearDown puts it back even when a
// fatal assertion ended the body early.
class Codecs : public ::testing::Test {
 protected:
  void TearDown() override { ts_conf()->data_validation_level = saved_level_; }
  // The result of checking and encoding, with the key (or the message).
  int encode(const char* type_text, const std::string& value, std::string* out) {
    // The key comes back as a pointer and a length, so it is copied into out while both kb and
    // value are still alive.
    char kb[FVAL_KEY_SIZE];
    const char* key = nullptr;
    int n = -1;
    // Clearing the message first keeps text from an earlier call out of the result when this call
    // returns nonzero without writing one.
    msg_[0] = 0;
    int r = fval_validate_and_encode(msg_, "F", type(type_text), value.data(), (int)value.size(), kb, &key, &n);
    *out = r == 0 ? std::string(key, (size_t)n) : std::string(msg_);
    return r;
  }
  char msg_[SY_MSG_SIZE] = {};
  int8_t saved_level_ = ts_conf()->data_validation_level;
};

// The integer keys are base-64 digits, each stored as a character 32 above its value, so a space
// is 0 and '_' is 63. For 255 that is 3*64 + 63, giving "#_"; for 1000 it is 15*64 + 40, giving
// "/H" after four spaces. Widths are fixed at 2, 3, 6 and 11 characters, so byte order equals
// numeric order. "0255" is refused although its value would fit.
TEST_F(Codecs, KeysAndMessagesByType) {
  ts_conf()->data_validation_level = 0;
  // Day numbers count every month as 31 days: (year - 1900)*372 + (month - 1)*31 + (day - 1).
  // 20240315 gives 46128 + 62 + 14 = 46204, and 20240230 is accepted as 46188. DATE LONG uses the
  // year itself, so 2024*372 + 76 = 753004. TIME is the 1900-based day number times 86400 plus the
  // seconds of the day: 46204*86400 + 45000 = 3992070600.
  struct Case {
    const char* type;
    std::string value;
    int result;
    // Holds the key for result 0 and the message of fval_validate for result -1. For result 1 the
    // loop compares only the return code.
    std::string key_or_message;
  } cases[] = {
      {"INT8", "255", 0, "#_"},
      {"INT8", "7", 0, " '"},
      {"INT8", "256", -1, "'256' out of INT8 range at field F."},
      {"INT8", "0255", -1, "'0255' out of INT8 range at field F."},
      {"INT8", "-1", -1, "'-1' not valid INT8 expression at field F."},
      {"INT16", "65535", 0, "/__"},
      {"INT32", "1000", 0, "    /H"},
      {"INT32", "4294967295", 0, "#_____"},
      {"INT32", "4294967296", -1, "'4294967296' out of INT32 range at field F."},
      {"INT64", "18446744073709551615", 0, "/__________"},
      {"INT64", "18446744073709551616", -1, "'18446744073709551616' out of INT64 range at field F."},
      {"INT64", "0", 0, std::string(11, ' ')},
      {"DATE", "20240315", 0, "46204"},
      {"DATE", "20240230", 0, "46188"},
      {"DATE", "20331231", 0, "49847"},
      {"DATE", "18991231", -1, "'18991231' out of range 19000101-20331231 at field F."},
      {"DATE", "2024031", -1, "'2024031' not valid DATE expression at field F."},
      {"DATE LONG", "20240315", 0, "0000753004"},
      {"DATE LONG", "18991231", 0, "0000706799"},
      {"DATE LONG", "99991231", 0, "0003719999"},
      {"TIME", "20240315123000", 0, "3992070600"},
      {"TIME", "2024031512", -1, "'2024031512' not valid TIME expression at field F."},
      {"TIME", "18991231235959", -1,
       "'18991231235959' out of range 19000101000000-99991231235959 at field F."},
      // Past the 32-bit second count: no wrap into the 1900s.
      {"TIME", "20380119031408", 0, "4436997248"},
      {"TIME", "21000101000000", 0, "6428160000"},
      {"TIME", "99991231235959", 0, ":260340479999"},
      {"STRING", "Hello", 0, "Hello"},
      {"STRING PARA", std::string("ab\0c", 4), -1, "incorrect data length('ab' 4) in field F."},
      {"INT32 NULL", "", 1, ""},
      {"STRING NULL", "", 1, ""},
      {"INT32", "", -1, "null value not allowed for field F (0)."},
      {"TEXT", "", -1, "null value not allowed for field F (0)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " '" + c.value + "'");
    std::string got;
    EXPECT_EQ(encode(c.type, c.value, &got), c.result);
    if (c.result == 0) {
      EXPECT_EQ(got, c.key_or_message);
    } else if (c.result < 0) {
      // Level 0 names the value; the check itself says why.
      char q[FVAL_QUOTE_SIZE];
      // At level 0 the encoder reports with its own wording, so the reason in the table has to be
      // fetched by a separate fval_validate call on the same value.
      EXPECT_EQ(got, std::string("value '") + fval_quote(q, c.value.data(), (int)c.value.size()) +
                         "' not valid at field 'F'.");
      EXPECT_EQ(fval_validate(msg_, "F", type(c.type), c.value.data(), (int)c.value.size()), -1);
      EXPECT_EQ(std::string(msg_), c.key_or_message);
    }
  }
}

// Keys are compared as strings, so the times must be listed in rising order. A second count below
// 10^10 is ten digits; a larger one is ':' and twelve digits. Since ':' sorts just after '9', the
// long form follows every short one. Each time is also taken through the key and through the
// 8-byte value and back to the same text.
TEST_F(Codecs, TimeKeysOrderLikeTimesAcrossBothForms) {
  // The neighbours sit on the edges: 20330818062815 is second 4294967295, the largest 32-bit
  // count, and the next entry is one more. 22110101000000 is 9995788800 and still has ten digits,
  // while 22121231235959 is 10060070399 and needs the ':' form.
  const char* times[] = {"19000101000000", "19300101000000", "20330818062815", "20330818062816",
                         "20380119031408", "21000101000000", "22110101000000", "22121231235959",
                         "30000101000000", "99991231235959"};
  std::string prev;
  for (const char* t : times) {
    SCOPED_TRACE(t);
    std::string key;
    ASSERT_EQ(encode("TIME", t, &key), 0) << key;
    if (!prev.empty()) {
      EXPECT_LT(prev, key);
    }
    prev = key;
    char text[FVAL_TEXT_SIZE];
    ASSERT_EQ(fval_decode_key(msg_, FT_TIME, key.data(), (int)key.size(), text, sizeof text), 14) << msg_;
    EXPECT_STREQ(text, t);
    uint8_t fixed[8];
    int w = 0;
    ASSERT_EQ(fval_text_to_fixed(msg_, FT_TIME, t, 14, fixed, sizeof fixed, &w), 0) << msg_;
    EXPECT_EQ(w, 8);
    ASSERT_EQ(fval_fixed_to_text(msg_, FT_TIME, fixed, w, text, sizeof text), 14) << msg_;
    EXPECT_STREQ(text, t);
  }
}

// Integers read back from a key are padded with zeros to the longest text of their type: 3, 5, 10
// and 20 digits. 1000 therefore returns as "0000001000", not as it was entered.
TEST_F(Codecs, KeysReadBackAsText) {
  struct Case {
    uint32_t flags;
    const char* value;
    const char* text;
  } cases[] = {
      {FT_INT8, "7", "007"},         {FT_INT16, "65535", "65535"},        {FT_INT32, "1000", "0000001000"},
      {FT_INT64, "12345678901", "00000000012345678901"}, {FT_DATE, "20240315", "20240315"},
      {FT_DATE | FT_LONG, "00000101", "00000101"},     {FT_STRING, "abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    char kb[FVAL_KEY_SIZE], text[FVAL_TEXT_SIZE];
    const char* key = nullptr;
    int n = 0;
    fval_encode_key(c.flags, c.value, (int)strlen(c.value), kb, &key, &n);
    ASSERT_EQ(fval_decode_key(msg_, c.flags, key, n, text, sizeof text), (int)strlen(c.text)) << msg_;
    EXPECT_STREQ(text, c.text);
  }
  // Keys that are not of their type's form are refused, not misread.
  char text[FVAL_TEXT_SIZE];
  // Each key breaks one form: an INT32 key has six characters, 0x7F lies past the last base-64
  // digit '_', ';' is not the long-time prefix ':', and a date key holds digits only.
  EXPECT_EQ(fval_decode_key(msg_, FT_INT32, "abc", 3, text, sizeof text), -1);
  EXPECT_EQ(fval_decode_key(msg_, FT_INT8, "\x7f\x20", 2, text, sizeof text), -1);
  EXPECT_EQ(fval_decode_key(msg_, FT_TIME, ";123456789012", 13, text, sizeof text), -1);
  EXPECT_EQ(fval_decode_key(msg_, FT_DATE, "4620x", 5, text, sizeof text), -1);
}

// Text results need room for their terminating NUL: with a capacity of 4, "abc" succeeds and
// "abcd" is refused. The 'Z' filling shows whether a call wrote past the capacity it was given,
// which is smaller than the real array.
TEST_F(Codecs, OutputBuffersAreBounded) {
  char small[8];
  memset(small, 'Z', sizeof small);
  std::string long_text(100, 'a');
  EXPECT_EQ(fval_decode_key(msg_, FT_STRING, long_text.data(), 100, small, 4), -1);
  EXPECT_NE(strstr(msg_, "does not fit"), nullptr) << msg_;
  EXPECT_EQ(small[4], 'Z');
  EXPECT_EQ(fval_decode_key(msg_, FT_STRING, "abc", 3, small, 4), 3);
  EXPECT_EQ(fval_decode_key(msg_, FT_STRING, "abcd", 4, small, 4), -1);
  EXPECT_EQ(fval_decode_key(msg_, FT_TIME, "3992070600", 10, small, 8), -1);
  int w = 0;
  EXPECT_EQ(fval_text_to_fixed(msg_, FT_STRING, long_text.data(), 100, small, 4, &w), -1);
  // The two numbers in the message are the bytes needed and the bytes available.
  EXPECT_STREQ(msg_, "buffer too small (100,4).");
  uint8_t v8[8] = {};
  EXPECT_EQ(fval_text_to_fixed(msg_, FT_INT64, "1", 1, v8, 4, &w), -1);
  // A zero INT64 reads as "0", which takes two bytes with its NUL, so a capacity of 1 fails.
  EXPECT_EQ(fval_fixed_to_text(msg_, FT_INT64, v8, 8, small, 1), -1);
  EXPECT_EQ(fval_fixed_to_text(msg_, FT_STRING, "abcdefgh", 8, small, 8), -1);
  EXPECT_EQ(small[7], 'Z');
  // A value quoted in a message keeps its head and its tail.
  std::string value = std::string(40, 'h') + std::string(40, 't');
  ASSERT_EQ(fval_validate(msg_, "F", FT_INT32, value.data(), (int)value.size()), -1);
  EXPECT_EQ(std::string(msg_),
            "'" + std::string(30, 'h') + "..." + std::string(30, 't') + "' not valid INT32 expression at field F.");
}

// Fixed-width numbers are stored with the low byte first: 46204 is 0xB47C and becomes 7C B4.
// Reading them back gives plain decimal without padding, so "00042" returns as "42", unlike the
// text decoded from a key.
TEST_F(Codecs, FixedWidthValues) {
  struct Case {
    uint32_t flags;
    const char* text;
    int width;
    std::vector<uint8_t> bytes;
    const char* back;
  } cases[] = {
      {FT_INT8, "255", 1, {0xFF}, "255"},
      {FT_INT16, "00042", 2, {42, 0}, "42"},
      {FT_INT32, "4000000000", 4, {0x00, 0x28, 0x6B, 0xEE}, "4000000000"},
      {FT_INT64, "12345678901", 8, {0x35, 0x1C, 0xDC, 0xDF, 0x02, 0, 0, 0}, "12345678901"},
      {FT_DATE, "20240315", 2, {0x7C, 0xB4}, "20240315"},
      {FT_DATE | FT_LONG, "20240315", 4, {0x6C, 0x7D, 0x0B, 0x00}, "20240315"},
      {FT_STRING, "xyz", 3, {'x', 'y', 'z'}, "xyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[16];
    int w = 0;
    ASSERT_EQ(fval_text_to_fixed(msg_, c.flags, c.text, (int)strlen(c.text), out, sizeof out, &w), 0) << msg_;
    ASSERT_EQ(w, c.width);
    EXPECT_EQ(std::vector<uint8_t>(out, out + w), c.bytes);
    char text[FVAL_TEXT_SIZE];
    EXPECT_EQ(fval_fixed_to_text(msg_, c.flags, out, w, text, sizeof text), (int)strlen(c.back)) << msg_;
    EXPECT_STREQ(text, c.back);
  }
  // As INT64, a is 4294967296. Its low four bytes are all zero like those of b, so a comparison
  // that looked at 32 bits would call them equal. Starting at a + 4 the same bytes read as the
  // INT32 value 1.
  uint8_t a[8] = {0, 0, 0, 0, 1, 0, 0, 0}, b[8] = {};
  int wa = 0, wb = 0;
  EXPECT_GT(fval_compare_fixed(FT_INT64, a, b, &wa, &wb), 0);
  EXPECT_EQ(wa, 8);
  EXPECT_LT(fval_compare_fixed(FT_INT32, b, a + 4, &wa, &wb), 0);
  EXPECT_LT(fval_compare_fixed(FT_STRING, "ab", "abc", &wa, &wb), 0);
  EXPECT_EQ(wb, 3);

  uint16_t arr[5] = {1, 2, 3, 4, 5}, got[5] = {};
  int bytes = 0, width = 0;
  // Start 1 and count 3 select elements 1 to 3, the values 2, 3 and 4; bytes is count times width,
  // 3*2 = 6. Asking for all five needs 10 bytes, which the capacity of 8 refuses.
  ASSERT_EQ(fval_copy_array_values(msg_, FT_INT16, arr, 1, 3, got, sizeof got, &bytes, &width), 0) << msg_;
  EXPECT_EQ(bytes, 6);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(got[2], 4);
  EXPECT_EQ(fval_copy_array_values(msg_, FT_INT16, arr, 0, 5, got, 8, &bytes, &width), -1);
  EXPECT_STREQ(msg_, "buffer too small (10,8).");
  EXPECT_EQ(fval_copy_array_values(msg_, FT_TEXT, arr, 0, 1, got, 8, &bytes, &width), -1);
  EXPECT_STREQ(msg_, "operation not supported.");
  uint16_t src[2] = {9, 8};
  // Start and count address the target array here, so src is read from its beginning and lands in
  // arr[3] and arr[4].
  ASSERT_EQ(fval_store_array_values(msg_, FT_INT16, arr, 3, 2, src), 0);
  EXPECT_EQ(arr[3], 9);
  EXPECT_EQ(arr[4], 8);
  EXPECT_EQ(fval_store_array_values(msg_, FT_STRING, arr, 3, 2, src), -1);
}

// Numbers compare as unsigned, so 4000000000 is above 1. Short dates and times are completed with
// their earliest values: "2024" equals 20240101000000 and "202403" comes after the last second of
// 20240229. Strings go by bytes before length, which puts "b" after "abc".
TEST_F(Codecs, ComparisonByType) {
  struct Case {
    uint32_t flags;
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {FT_TIME, "19300101000000", "20300101000000", -1},
      {FT_TIME, "20380101000000", "19300101000000", 1},
      {FT_TIME, "2024", "20240101000000", 0},
      {FT_TIME, "202403", "20240229235959", 1},
      {FT_INT32, "4000000000", "1", 1},
      {FT_INT32, "0010", "10", 0},
      {FT_INT64, "18446744073709551615", "9223372036854775808", 1},
      {FT_DATE, "2024", "20240101", 0},
      {FT_DATE | FT_LONG, "00010101", "18991231", -1},
      {FT_STRING, "abc", "abd", -1},
      {FT_TEXT, "ab", "abc", -1},
      {FT_STRING, "b", "abc", 1},
  };
  for (const auto& c : cases) {
    int r = fval_compare(c.flags, c.a, (int)strlen(c.a), c.b, (int)strlen(c.b));
    // Reduces the result to -1, 0 or 1, since callers may rely only on its sign.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  // Texts end at their first NUL.
  EXPECT_EQ(fval_compare(FT_STRING, "ab\0x", 4, "ab\0y", 4), 0);
}

// Level 2 replaces an invalid value by the type's zero and returns 0: six spaces for INT32, ten
// '0' digits for TIME. An empty TEXT has no substitute and is ignored with result 1. Level 1
// ignores the invalid value with result 1, and an unknown level is an error, noticed only once a
// value has failed its check.
TEST_F(Codecs, ValidationLevels) {
  LogCapture log;
  std::string got;
  ts_conf()->data_validation_level = 2;
  EXPECT_EQ(encode("INT32", "abc", &got), 0);
  EXPECT_EQ(got, std::string(6, ' '));
  EXPECT_EQ(encode("TIME", "2024", &got), 0);
  EXPECT_EQ(got, "0000000000");
  EXPECT_EQ(encode("TEXT", "", &got), 1);
  std::string text = log.text();
  EXPECT_NE(text.find("Warning: invalid data at field F substituted by default (abc => 0).\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Warning: invalid data at field F ignored ().\n"), std::string::npos) << text;

  ts_conf()->data_validation_level = 1;
  EXPECT_EQ(encode("INT32", "abc", &got), 1);
  EXPECT_NE(log.text().find("Warning: invalid data at field F ignored (abc).\n"), std::string::npos);
  // The check's own reason stays for the caller.
  EXPECT_STREQ(msg_, "'abc' not valid INT32 expression at field F.");

  ts_conf()->data_validation_level = 7;
  EXPECT_EQ(encode("INT32", "abc", &got), -1);
  EXPECT_EQ(got, "invalid data validation level 7");
  // A valid value never reaches the level.
  EXPECT_EQ(encode("INT32", "5", &got), 0);
}

// Letters become lower case, and separators are dropped, including two-byte ones such as A1 A1.
// Bytes must be taken in pairs from the left: in B0 A1 A1 A1 the pair B0 A1 stays and A1 A1 goes.
// A lone A1 at the end is kept. The literals are split because a letter such as B right after \xA1
// would be read as part of the hex escape.
TEST_F(Codecs, Compaction) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Hello, World", "helloworld"},
      {" a;b|c\t\r\nD", "abcd"},
      {"A\xA1\xA1" "B\xA3\xAC" "c\xA3\xBB" "d\xA3\xFC", "abcd"},
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1"},
      {"\xA1", "\xA1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The extra byte gives the call a real output pointer even when the input is empty.
    std::vector<char> out(c.in.size() + 1);
    int n = fval_compact_text(c.in.data(), (int)c.in.size(), out.data());
    EXPECT_EQ(std::string(out.data(), (size_t)n), c.out);
  }
}

}  // namespace
