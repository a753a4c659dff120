// Kinds and widths of value types, digit parsing, calendar numbers and the
// number formatters of the value codecs.
#include <string.h>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl3-fval.h"

// The first matching bit decides, so the order of the tests matters if several are set. Flags with
// no number, date or time bit count as text. FT_LONG changes the kind of a date only.
int fval_kind(uint32_t flags) {
  uint32_t base = flags & FT_BASE_MASK;
  if (base & FT_INT8) return FVAL_INT8;
  if (base & FT_INT16) return FVAL_INT16;
  if (base & FT_INT32) return FVAL_INT32;
  if (base & FT_INT64) return FVAL_INT64;
  if (base & FT_DATE) return (flags & FT_LONG) ? FVAL_DATE_LONG : FVAL_DATE;
  if (base & FT_TIME) return FVAL_TIME;
  return FVAL_TEXT;
}

int fval_fixed_width(uint32_t flags) {
  // Indexed by kind, as is the table of fval_key_length, so a new kind needs an entry in both.
  // Width 0 marks text, and callers test for it before they use a width.
  static const int kWidth[] = {0, 1, 2, 4, 8, 2, 4, 8};
  return kWidth[fval_kind(flags)];
}

int fval_key_length(uint32_t flags) {
  // The 10 for a time is its short form; fval_encode_key replaces it by 13 for late times.
  static const int kLength[] = {0, 2, 3, 6, 11, 5, 10, 10};
  return kLength[fval_kind(flags)];
}

namespace {

// Expects digits and checks nothing: a number beyond 64 bits wraps around.
uint64_t parse_digits(const char* text, int length) {
  uint64_t v = 0;
  for (int i = 0; text != nullptr && i < length; i++) v = v * 10u + (uint64_t)(uint8_t)(text[i] - '0');
  return v;
}

// Digits [from, from + n) of a text of the given length; 0 past its end.
uint64_t part(const char* text, int length, int from, int n) {
  if (from + n > length) return 0;
  return parse_digits(text + from, n);
}

// The digits of a shortened date or time that count: 4, 6, 8 (and for
// times 10, 12, 14); fewer than 4 count as none.
int counted(int length, int full) {
  // Longest step first, so an odd length falls back to the last complete part: "2020031" counts 6
  // digits and means March 2020.
  static const int kSteps[] = {14, 12, 10, 8, 6, 4};
  for (int s : kSteps)
    if (s <= full && length >= s) return s;
  return 0;
}

// Month and day count from 1, the clock parts from 0.
struct T_CAL {
  uint64_t year, month, day, hour, minute, second;
};

// Completes a shortened text to the start of its period: "2020" becomes January 1 at 00:00:00. A
// missing month or day must be 1, not 0, since the callers subtract 1 from it.
T_CAL calendar(const char* text, int length, int full) {
  int n = counted(length, full);
  T_CAL c;
  c.year = part(text, n, 0, 4);
  c.month = n >= 6 ? part(text, n, 4, 2) : 1;
  c.day = n >= 8 ? part(text, n, 6, 2) : 1;
  // For dates full is 8, so this and the parts below come out as 0.
  c.hour = part(text, n, 8, 2);
  c.minute = part(text, n, 10, 2);
  c.second = part(text, n, 12, 2);
  return c;
}

}  // namespace

// The cast keeps the low bits, so "300" would give 44; fval_validate is what refuses such a value.
uint8_t fval_parse_int8(const char* text, int length) { return (uint8_t)parse_digits(text, length); }
uint16_t fval_parse_int16(const char* text, int length) { return (uint16_t)parse_digits(text, length); }
uint32_t fval_parse_int32(const char* text, int length) { return (uint32_t)parse_digits(text, length); }
uint64_t fval_parse_int64(const char* text, int length) { return parse_digits(text, length); }

// Giving each month 31 places leaves gaps but keeps calendar order. The last date that passes the
// check, 20331231, is 133 * 372 + 11 * 31 + 30 = 49847, which fits 16 bits and the five-digit key.
uint16_t fval_date_value(const char* text, int length) {
  T_CAL c = calendar(text, length, 8);
  return (uint16_t)((c.year - 1900) * 372 + (c.month - 1) * 31 + (c.day - 1));
}

// Counts from year 0 instead of 1900, so 00000101 is 0 and any four-digit year fits.
uint32_t fval_date_long_value(const char* text, int length) {
  T_CAL c = calendar(text, length, 8);
  return (uint32_t)(c.year * 372 + (c.month - 1) * 31 + (c.day - 1));
}

uint64_t fval_time_value(const char* text, int length) {
  T_CAL c = calendar(text, length, 14);
  // A year before 1900 (only a search bound can name one) is the start of
  // the count rather than a wrapped-around late time.
  if (c.year < 1900) return 0;
  // 20000102030405 gives 3214080000 for 100 years, 86400 for one day and 11045 for the clock:
  // 3214177445. The parts are 64-bit because the sum passes 32 bits during 2033.
  return (c.year - 1900) * 32140800u + (c.month - 1) * 2678400u + (c.day - 1) * 86400u + c.hour * 3600u +
         c.minute * 60u + c.second;
}

// The default is the time kind, and text would land there too, so callers must deal with text
// first.
uint64_t fval_value_of(int kind, const char* v, int n) {
  switch (kind) {
    case FVAL_INT8:
      return fval_parse_int8(v, n);
    case FVAL_INT16:
      return fval_parse_int16(v, n);
    case FVAL_INT32:
      return fval_parse_int32(v, n);
    case FVAL_INT64:
      return fval_parse_int64(v, n);
    case FVAL_DATE:
      return fval_date_value(v, n);
    case FVAL_DATE_LONG:
      return fval_date_long_value(v, n);
    default:
      return fval_time_value(v, n);
  }
}

int fval_format_uint64(char* out, uint64_t v) {
  char rev[FVAL_TEXT_SIZE];
  int n = 0;
  // The loop runs at least once, so that 0 gives "0". Digits come out lowest first and are turned
  // round below.
  do {
    rev[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; i++) out[i] = rev[n - 1 - i];
  out[n] = '\0';
  return n;
}

int fval_format_uint(char* out, uint32_t v) { return fval_format_uint64(out, v); }

// Writes width digits and a NUL, so out needs width + 1 bytes. Higher digits that do not fit are
// dropped: 1234 in width 2 is "34".
void fval_format_digits(char* out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; i--) {
    out[i] = (char)('0' + v % 10);
    v /= 10;
  }
  out[width] = '\0';
}

// out must hold FVAL_QUOTE_SIZE bytes; it is returned so that the call can stand as a message
// argument.
char* fval_quote(char* out, const char* value, int length) {
  const int n = FVAL_QUOTE_SIZE;
  if (value == nullptr || length < 0) length = 0;
  if (length < n) {
    if (length > 0) memcpy(out, value, (size_t)length);
    out[length] = '\0';
    return out;
  }
  // Head and tail together fill all but the NUL's byte, and the dots then cover the seam. With a
  // size of 11, "abcdefghijklmno" takes "abcde" and "klmno" and ends as "abcd...mno".
  int head = (n - 1) / 2, tail = n - head - 1;
  memcpy(out, value, (size_t)head);
  memcpy(out + head, value + length - tail, (size_t)tail);
  out[n - 1] = '\0';
  out[head - 1] = '.';
  out[head] = '.';
  out[head + 1] = '.';
  return out;
}
