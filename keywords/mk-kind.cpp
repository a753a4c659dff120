// Character kinds; see mk-kind.h. The code page 949 table has one row per
// lead byte 0x80-0xC8; it is built at compile time from the row rules.
#include "keywords/mk-kind.h"

#include <array>

#include "keywords/mk-codes.h"

// Gives each character code a kind, the small number the text reader cuts tokens by, and converts
// codes between Unicode, code page 949 and UTF-8. The row rules are evaluated at compile time into
// one table for ASCII and one for the double-byte codes. A Unicode code point is first turned into
// its code page 949 code and classed by that; the coarse Unicode rows serve only those without
// one. Both routes are then spread into two 64K tables on first use. The writers at the end turn
// arrays of codes into zero-ended bytes, either in the caller's memory or in a growable array.
extern const uint16_t mardok_hanja_reading_table[4888];
// Each entry packs a code point in its high 16 bits and the code page 949 code in its low 16.
// Entries must ascend by code point, since the lookup is a binary search.
extern const uint32_t mardok_unicode_ksc_pairs[];
extern const int32_t mardok_unicode_ksc_count;

namespace {

// The range tests run upwards and each relies on the ones before it: tab and line feed (9 and 10)
// reach the second test only because the first has taken 0 to 8.
constexpr uint8_t ascii_kind_of(int c) {
  if (c <= 0x08) return 26;
  if (c <= 0x0A) return 29;
  if (c <= 0x0C) return 26;
  if (c == 0x0D) return 29;
  if (c <= 0x1F) return 26;
  if (c >= '0' && c <= '9') return 13;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 6;
  switch (c) {
    case ' ': return 29;
    case '!': return 31;
    case '"': return 19;
    case '$': case '%': return 28;
    case '&': return 30;
    case '\'': return 19;
    case '(': return 20;
    case ')': return 21;
    case '*': case '+': return 30;
    case ',': return 27;
    case '.': return 33;
    case '/': return 32;
    case ':': return 34;
    case ';': return 31;
    case '<': case '=': case '>': return 34;
    case '?': return 31;
    case '[': return 20;
    case ']': return 21;
    case '`': return 19;
    case '{': return 20;
    case '}': return 21;
    default: return 26;
  }
}

constexpr uint8_t row_a1(int t) {
  if (t == 0xA1) return 29;
  if (t <= 0xA5) return 27;
  if (t == 0xA6) return 31;
  if (t <= 0xAB) return 27;
  if (t == 0xAC) return 34;
  if (t == 0xAD) return 27;
  // From 0xAE to 0xBD opening and closing brackets alternate, so parity decides: 0xAE is 22 and
  // 0xAF is 23.
  if (t <= 0xBD) return (t % 2 == 0) ? 22 : 23;
  if (t <= 0xC5) return 30;
  if (t <= 0xCD) return 28;
  if (t <= 0xCF) return 26;
  if (t <= 0xD6) return 30;
  if (t <= 0xE5) return 34;
  if (t <= 0xEA) return 30;
  if (t == 0xEB) return 34;
  if (t <= 0xFE) return 30;
  return 26;
}

constexpr uint8_t row_a2(int t) {
  if (t <= 0xA4) return 30;
  if (t <= 0xB0) return 26;
  if (t <= 0xB3) return 30;
  if (t == 0xB4) return 26;
  if (t <= 0xB6) return 28;
  if (t <= 0xD4) return 34;
  if (t <= 0xD9) return 26;
  if (t <= 0xE5) return 34;
  return 26;
}

// A trail byte less 0x80 is the matching ASCII character, but the kinds are not always those of
// ascii_kind_of: 0xAE, the wide full stop, gives 31 where '.' gives 33.
constexpr uint8_t row_a3(int t) {
  if (t >= 0xB0 && t <= 0xB9) return 13;
  if ((t >= 0xC1 && t <= 0xDA) || (t >= 0xE1 && t <= 0xFA)) return 6;
  switch (t) {
    case 0xA1: return 31;
    case 0xA2: return 19;
    case 0xA4: case 0xA5: return 28;
    case 0xA6: return 30;
    case 0xA7: return 19;
    case 0xA8: return 20;
    case 0xA9: return 21;
    case 0xAB: return 30;
    case 0xAC: return 27;
    case 0xAD: return 30;
    case 0xAE: return 31;
    case 0xAF: return 27;
    case 0xBA: case 0xBB: return 31;
    case 0xBC: case 0xBD: case 0xBE: return 30;
    case 0xBF: return 31;
    case 0xDB: return 20;
    case 0xDD: return 21;
    case 0xDF: return 30;
    case 0xE0: return 19;
    case 0xFB: return 20;
    case 0xFD: return 21;
    default: return 26;
  }
}

// Trail bytes A1-FF of the symbol rows A1-AC.
constexpr uint8_t symbol_row(int lead, int t) {
  switch (lead) {
    case 0xA1: return row_a1(t);
    case 0xA2: return row_a2(t);
    case 0xA3: return row_a3(t);
    case 0xA4:
      if (t <= 0xD3) return 3;
      if (t == 0xD4) return 26;
      if (t <= 0xFC) return 4;
      if (t == 0xFE) return 4;
      return 26;
    case 0xA5:
      if (t <= 0xAA) return 15;
      if (t <= 0xAF) return 26;
      if (t <= 0xB9) return 15;
      if (t <= 0xC0) return 26;
      if (t <= 0xD8) return 8;
      if (t <= 0xE0) return 26;
      if (t <= 0xF8) return 8;
      return 26;
    case 0xA6: return 26;
    case 0xA7: return t <= 0xEF ? 28 : 26;
    case 0xA8:
    case 0xA9:
      if (t <= 0xB0) return 26;
      if (t <= 0xF5) return 35;
      // The two rows differ only here, in trails 0xF6 to 0xFE.
      if (t <= 0xFE) return lead == 0xA8 ? 14 : 16;
      return 26;
    case 0xAA:
      if (t <= 0xF3) return 10;
      if (t <= 0xFE) return 26;
      return 0;
    case 0xAB: return t <= 0xF6 ? 10 : 26;
    case 0xAC:
      if (t <= 0xC1) return 7;
      if (t <= 0xD0) return 26;
      if (t <= 0xF1) return 7;
      return 26;
    default: return 26;
  }
}

// Tests go from the leads with a layout of their own to the common one. For example, 0x8141 passes
// the trail gaps and gives 5, while 0xB0A1 gets past the 0xA0 limit and gives 2.
constexpr uint8_t ksc_cell(int lead, int t) {
  if (lead == 0x80) {
    // The single-byte layout shifted into the 0x80 row, with fewer signs.
    if (t == 0x20) return 29;
    if (t == 0x22 || t == 0x60) return 19;
    if (t == 0x28 || t == 0x5B || t == 0x7B) return 20;
    if (t == 0x29 || t == 0x5D || t == 0x7D) return 21;
    if (t == 0x2A || t == 0x2B) return 30;
    if (t == 0x2C) return 27;
    if (t == 0x2E) return 33;
    if (t == 0x2F) return 32;
    if (t >= 0x30 && t <= 0x39) return 13;
    if (t == 0x3A || (t >= 0x3C && t <= 0x3E)) return 34;
    if (t == 0x3B || t == 0x3F) return 31;
    if ((t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A)) return 6;
    return 26;
  }
  if (lead >= 0xC7) return (t >= 0xA1 && t <= 0xFE) ? 2 : 26;
  if (lead == 0xC6) {
    if (t <= 0x40) return 26;
    if (t <= 0x52) return 5;
    if (t <= 0xA0) return 26;
    if (t <= 0xFE) return 2;
    return 26;
  }
  if (t <= 0x40) return 26;
  if (t <= 0x5A) return 5;
  if (t <= 0x60) return 26;
  if (t <= 0x7A) return 5;
  if (t <= 0x80) return 26;
  // In these rows the extension syllables go on through trails 0xA1 to 0xFE; in the others that
  // area holds symbols or the standard syllables.
  bool extended_row = (lead <= 0xA0) || (lead >= 0xAD && lead <= 0xAF);
  if (extended_row) return t <= 0xFE ? 5 : 26;
  if (t <= 0xA0) return 5;
  if (lead >= 0xB0) return t <= 0xFE ? 2 : 26;
  return symbol_row(lead, t);
}

// 73 rows are leads 0x80 to 0xC8, both included, so the row index is lead - 0x80.
constexpr std::array<uint8_t, 73 * 256> build_ksc_table() {
  std::array<uint8_t, 73 * 256> a{};
  for (int lead = 0x80; lead <= 0xC8; lead++)
    for (int t = 0; t < 256; t++) a[(lead - 0x80) * 256 + t] = ksc_cell(lead, t);
  return a;
}

constexpr std::array<uint8_t, 128> build_ascii_table() {
  std::array<uint8_t, 128> a{};
  for (int c = 0; c < 128; c++) a[c] = ascii_kind_of(c);
  return a;
}

constexpr std::array<uint8_t, 73 * 256> ksc_table = build_ksc_table();
constexpr std::array<uint8_t, 128> ascii_table = build_ascii_table();

}  // namespace

int mardok_ascii_kind(uint32_t code) {
  if (code >= 0x80) return 26;
  return ascii_table[code & 0x7F];
}

// Looks only at the low 16 bits. Code 0xB0A1 reads index 48 * 256 + 161 = 12449 of the table.
// Leads past 0xC8 have no row there, which is why they are settled by ranges.
int mardok_ksc_kind(uint32_t code) {
  if ((code & 0xFF00) == 0) return mardok_ascii_kind(code & 0xFF);
  uint32_t lead = (code >> 8) & 0xFF;
  uint32_t trail = code & 0xFF;
  if (lead < 0x80) return 34;
  if (lead <= 0xC8) return ksc_table[(lead - 0x80) * 256 + trail];
  if (lead >= 0xCA && lead <= 0xFD && trail >= 0xA1 && trail <= 0xFE) return 9;
  return 26;
}

// A result of 0 means no code was found, except for code point 0, which maps to itself. With an
// empty pair table the loop does not run and the answer is 0.
uint32_t mardok_unicode_to_ksc(uint32_t cp) {
  if (cp < 0x80) return cp;
  if (cp > 0xFFFF) return 0;
  int lo = 0, hi = mardok_unicode_ksc_count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    uint32_t key = mardok_unicode_ksc_pairs[mid] >> 16;
    if (key == cp) return mardok_unicode_ksc_pairs[mid] & 0xFFFF;
    if (key < cp) lo = mid + 1; else hi = mid - 1;
  }
  return 0;
}

namespace {

// The kind of a code point by the rules, for the table below and for code
// points past the BMP.
int unicode_kind_by_rules(uint32_t cp) {
  if (cp < 0x80) return mardok_ascii_kind(cp);
  uint32_t ksc = mardok_unicode_to_ksc(cp);
  if (ksc != 0) return mardok_ksc_kind(ksc);
  // Must come before the row is taken, as the row keeps only bits 8-15: 0x14E00 would otherwise
  // pass for row 0x4E and be classed as Hanja.
  if (cp > 0xFFFF) return 26;
  uint32_t row = (cp >> 8) & 0xFF;
  if ((row >= 0x4E && row <= 0x9F) || row == 0xF9 || row == 0xFA) return 9;
  if (row >= 0xAC && row <= 0xD7) return 2;
  if (row == 0xFF) return 0;
  return 26;
}

struct kind_tables {
  uint8_t unicode[0x10000];
  uint8_t ksc[0x10000];
  // Fills both tables from the rule functions. It must not call mardok_unicode_kind, which goes
  // through tables() and would enter this static's initialisation again.
  kind_tables() {
    for (uint32_t c = 0; c < 0x10000; c++) {
      unicode[c] = (uint8_t)unicode_kind_by_rules(c);
      ksc[c] = (uint8_t)mardok_ksc_kind(c);
    }
  }
};

// Built once, on first use (a function-local static: thread-safe), and
// only read after that.
const kind_tables& tables() {
  static const kind_tables t;
  return t;
}

}  // namespace

const uint8_t* mardok_unicode_kinds(void) { return tables().unicode; }
const uint8_t* mardok_ksc_kinds(void) { return tables().ksc; }

// Past the table the rules end in 26, because no code point above 0xFFFF has a code page 949 code.
int mardok_unicode_kind(uint32_t cp) { return cp < 0x10000 ? tables().unicode[cp] : unicode_kind_by_rules(cp); }

uint32_t mardok_hanja_reading(uint32_t code) {
  uint32_t lead = code >> 8, trail = code & 0xFF;
  // After this test lead is 0xCA to 0xFD and trail 0xA1 to 0xFE, 52 rows of 94. 0xCAA1 reads index
  // 0 and 0xFDFE reads 51 * 94 + 93 = 4887, the last one.
  if (code < 0xCAA1 || code > 0xFDFE || trail < 0xA1 || trail > 0xFE) return code;
  return mardok_hanja_reading_table[(lead - 0xCA) * 94 + (trail - 0xA1)];
}

char* mardok_codes_to_ksc(char* dst, int* n_bytes, const uint32_t* codes) {
  return mardok_32_to_bytes_count(dst, n_bytes, codes);
}

// Writes no ending 0, and needs room for up to 4 bytes. U+AC00 becomes EA B0 80. A length of 0
// makes mardok_codes_to_utf8 drop the code, as its position does not move.
void mardok_utf8_encode(char* d, int* length, uint32_t c) {
  uint8_t* u = (uint8_t*)d;
  if (c < 0x80) {
    u[0] = (uint8_t)c;
    *length = 1;
  } else if (c < 0x800) {
    u[0] = (uint8_t)(0xC0 | (c >> 6));
    u[1] = (uint8_t)(0x80 | (c & 0x3F));
    *length = 2;
  } else if (c <= 0xFFFF) {
    u[0] = (uint8_t)(0xE0 | (c >> 12));
    u[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
    u[2] = (uint8_t)(0x80 | (c & 0x3F));
    *length = 3;
  } else if (c <= 0x1FFFFF) {
    u[0] = (uint8_t)(0xF0 | (c >> 18));
    u[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
    u[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
    u[3] = (uint8_t)(0x80 | (c & 0x3F));
    *length = 4;
  } else {
    *length = 0;
  }
}

// dst needs 4 * count + 1 bytes in the worst case; n_bytes may be null.
char* mardok_codes_to_utf8(char* dst, int* n_bytes, const uint32_t* codes, int count) {
  int n = 0;
  for (int i = 0; i < count; i++) {
    int k = 0;
    mardok_utf8_encode(dst + n, &k, codes[i]);
    n += k;
  }
  dst[n] = 0;
  if (n_bytes) *n_bytes = n;
  return dst;
}

int mardok_codes_to_ksc_bytes(char* d, const uint32_t* codes, int count) {
  int n = 0;
  // The bytes mardok_code_to_bytes gives (high byte first above 255),
  // written in place up to the first zero byte of each code, as the copy
  // of its NUL-ended text did.
  for (int i = 0; i < count; i++) {
    uint32_t c = codes[i];
    char hi = (char)(c >> 8), lo = (char)c;
    if (c > 255) {
      // A code above 255 whose second byte is 0, such as 0x10041, is dropped whole.
      if (hi == 0) continue;
      d[n++] = hi;
    }
    // A zero low byte is left out: 0xB000 gives the single byte B0, and code 0 gives nothing. The
    // length can therefore be less than the number of codes.
    if (lo != 0) d[n++] = lo;
  }
  d[n] = 0;
  return n;
}

int mardok_codes_to_ksc_buffer(mardok_array* buf, int offset, int* n_bytes, const uint32_t* codes, int count) {
  // Room is made for the longest possible text before the address is taken. When it fails, the
  // array's count and n_bytes stay as they were.
  if (mardok_array_reserve(buf, offset + 2 * count + 1) < 0) return -8;
  int n = mardok_codes_to_ksc_bytes(mardok_array_at<char>(buf, offset), codes, count);
  if (n_bytes) *n_bytes = n;
  // The ending 0 is not counted, so a next text written at offset count replaces it and the two
  // run together.
  buf->count = offset + n;
  return 0;
}

int mardok_codes_to_utf8_buffer(mardok_array* buf, int offset, int* n_bytes, const uint32_t* codes, int count) {
  // With offset 10 and three Hangul syllables this asks for 23 bytes, and the count ends at 10 + 9
  // = 19.
  if (mardok_array_reserve(buf, offset + 4 * count + 1) < 0) return -8;
  int n = 0;
  mardok_codes_to_utf8(mardok_array_at<char>(buf, offset), &n, codes, count);
  if (n_bytes) *n_bytes = n;
  buf->count = offset + n;
  return 0;
}
