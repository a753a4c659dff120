// Index keys of values, keys read back as text, and the typed comparison.
#include <string.h>

#include "src-ts/ts-ftbl3-fval.h"
#include "sys/sy-msg.h"

namespace {

const uint64_t kShortTimeLimit = 10000000000ull;  // values below keep 10 digits
const int kLongTimeDigits = 12;

// Writes the most significant six bits first, so that keys of one width sort by bytes as their
// numbers do. In two characters 255 is 3 * 64 + 63, giving codes 35 and 95, "#_". Zero digits are
// spaces, so a key must never be trimmed: 5 is " %".
void six_bit(uint64_t v, int n, char* out) {
  for (int i = n - 1; i >= 0; i--) {
    out[i] = (char)((v & 63u) + 32u);
    v >>= 6;
  }
  out[n] = '\0';
}

// On failure *v holds a partial number, which must not be used.
int digits_value(const char* k, int n, uint64_t* v) {
  *v = 0;
  for (int i = 0; i < n; i++) {
    if (k[i] < '0' || k[i] > '9') return -1;
    *v = *v * 10 + (uint64_t)(k[i] - '0');
  }
  return 0;
}

// The value of a key of the kind, or -1 when the key is not of its form.
int key_value(int kind, const char* k, int n, uint64_t* v) {
  *v = 0;
  switch (kind) {
    case FVAL_DATE:
      return n == 5 ? digits_value(k, 5, v) : -1;
    case FVAL_DATE_LONG:
      return n == 10 ? digits_value(k, 10, v) : -1;
    case FVAL_TIME:
      if (n == 10) return digits_value(k, 10, v);
      // The 13-character form that fval_encode_key writes for late times.
      if (n == 1 + kLongTimeDigits && k[0] == ':') return digits_value(k + 1, kLongTimeDigits, v);
      return -1;
    default: {
      // Indexed by the integer kinds 1 to 4, with the lengths fval_key_length gives them.
      // fval_decode_key returns for text before it gets here.
      static const int kLength[] = {0, 2, 3, 6, 11};
      if (n != kLength[kind]) return -1;
      for (int i = 0; i < n; i++) {
        uint8_t c = (uint8_t)k[i];
        // six_bit produces just the codes 32 to 95; another byte would spoil the neighbouring
        // digits when shifted in.
        if (c < 32 || c > 95) return -1;
        *v = (*v << 6) | (uint64_t)(c - 32);
      }
      return 0;
    }
  }
}

int fits(char* msg, int length, int size) {
  // Strictly less, which leaves room for the NUL.
  if (length < size) return 0;
  return sy_msg(msg, "value text of %d bytes does not fit a buffer of %d bytes.", length, size);
}

// Each text ends at its length or its first NUL, whichever comes first. Bytes compare unsigned,
// and a text sorts before its own extensions: "ab" before "abc". Null equals empty.
int text_compare(const char* a, int la, const char* b, int lb) {
  la = a == nullptr || la < 0 ? 0 : (int)strnlen(a, (size_t)la);
  lb = b == nullptr || lb < 0 ? 0 : (int)strnlen(b, (size_t)lb);
  int n = la < lb ? la : lb;
  int c = n > 0 ? memcmp(a, b, (size_t)n) : 0;
  if (c != 0) return c;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

}  // namespace

// A text key is value itself, neither copied nor given a NUL. The other kinds fill keybuf, which
// needs up to 14 bytes: the long time form of 13 and its NUL.
void fval_encode_key(uint32_t flags, const char* value, int length, char* keybuf, const char** key,
                     int* key_length) {
  if (value == nullptr) {
    *key = nullptr;
    *key_length = 0;
    return;
  }
  int kind = fval_kind(flags);
  if (kind == FVAL_TEXT) {
    *key = value;
    *key_length = length;
    return;
  }
  uint64_t v = fval_value_of(kind, value, length);
  int n = fval_key_length(flags);
  if (kind == FVAL_DATE || kind == FVAL_DATE_LONG) {
    // Zero padding makes byte order follow date order. The date 20000102 is 100 * 372 + 1, key
    // "37201".
    fval_format_digits(keybuf, v, n);
  } else if (kind == FVAL_TIME) {
    if (v < kShortTimeLimit) {
      fval_format_digits(keybuf, v, 10);
    } else {
      // The colon is the byte after '9', so a 12-digit key sorts behind every 10-digit one. Times
      // reach this form in the course of the year 2211.
      keybuf[0] = ':';
      fval_format_digits(keybuf + 1, v, kLongTimeDigits);
      n = 1 + kLongTimeDigits;
    }
  } else {
    six_bit(v, n, keybuf);
  }
  *key = keybuf;
  *key_length = n;
}

// Writes a date or time number as its calendar digits (8 or 14).
static void calendar_text(int kind, uint64_t n, char* out) {
  // Undoes the numbering of fval_date_value, fval_date_long_value and fval_time_value, where each
  // month has 31 days: 372 days or 32140800 seconds a year. The constants must change together
  // with theirs.
  uint64_t year, rest;
  if (kind == FVAL_TIME) {
    year = n / 32140800u + 1900;
    rest = n % 32140800u;
    uint64_t month = rest / 2678400u + 1;
    rest %= 2678400u;
    uint64_t day = rest / 86400u + 1;
    rest %= 86400u;
    // The parts must be written left to right: each call ends with a NUL that the next one
    // overwrites.
    fval_format_digits(out, year, 4);
    fval_format_digits(out + 4, month, 2);
    fval_format_digits(out + 6, day, 2);
    fval_format_digits(out + 8, rest / 3600u, 2);
    fval_format_digits(out + 10, rest % 3600u / 60u, 2);
    fval_format_digits(out + 12, rest % 60u, 2);
    return;
  }
  // The number 37201 gives 100 years and a rest of 1, hence 2000, month 1, day 2.
  year = n / 372 + (kind == FVAL_DATE ? 1900 : 0);
  rest = n % 372;
  fval_format_digits(out, year, 4);
  fval_format_digits(out + 4, rest / 31 + 1, 2);
  fval_format_digits(out + 6, rest % 31 + 1, 2);
}

// Returns the length without the NUL. padded matters for integers only: the INT8 value 7 is "007"
// with it and "7" without.
int fval_number_text(int kind, uint64_t v, int padded, char* out) {
  static const int kDigits[] = {0, 3, 5, 10, 20};
  if (kind == FVAL_DATE || kind == FVAL_DATE_LONG || kind == FVAL_TIME) {
    calendar_text(kind, v, out);
    return kind == FVAL_TIME ? 14 : 8;
  }
  if (!padded) return fval_format_uint64(out, v);
  fval_format_digits(out, v, kDigits[kind]);
  return kDigits[kind];
}

int fval_decode_key(char* msg, uint32_t flags, const char* key, int key_length, char* out, int size) {
  if (key == nullptr || key_length < 0) key_length = 0;
  int kind = fval_kind(flags);
  if (kind == FVAL_TEXT) {
    if (fits(msg, key_length, size) < 0) return -1;
    if (key_length > 0) memcpy(out, key, (size_t)key_length);
    out[key_length] = '\0';
    return key_length;
  }
  uint64_t v = 0;
  if (key_value(kind, key, key_length, &v) < 0) {
    char q[FVAL_QUOTE_SIZE];
    return sy_msg(msg, "key '%s' is no key of its type.", fval_quote(q, key, key_length));
  }
  char text[FVAL_TEXT_SIZE];
  // Padded to the digit count of the type's maximum, so the text read back has a fixed length and
  // still passes fval_validate.
  int n = fval_number_text(kind, v, 1, text);
  if (fits(msg, n, size) < 0) return -1;
  memcpy(out, text, (size_t)n + 1);
  return n;
}

// Non-text kinds compare by number, so "007" and "7" are equal in an integer field and differ in a
// text field.
int fval_compare(uint32_t flags, const char* a, int length_a, const char* b, int length_b) {
  int kind = fval_kind(flags);
  if (kind == FVAL_TEXT) return text_compare(a, length_a, b, length_b);
  if (a == nullptr || length_a < 0) length_a = 0;
  if (b == nullptr || length_b < 0) length_b = 0;
  uint64_t x = fval_value_of(kind, a, length_a), y = fval_value_of(kind, b, length_b);
  return x < y ? -1 : x > y ? 1 : 0;
}

int fval_text_compare(const char* a, int length_a, const char* b, int length_b) {
  return text_compare(a, length_a, b, length_b);
}
