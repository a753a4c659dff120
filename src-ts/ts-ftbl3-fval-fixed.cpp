// Fixed-width values of the meta arrays and the compaction of text.
#include <string.h>

#include "src-ts/ts-ftbl3-fval.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// Reads the stored little-endian form. Any width but 1, 2 and 4 reads eight bytes, so a text
// field's width 0 must be handled before the call.
uint64_t get_fixed(const uint8_t* p, int width) {
  switch (width) {
    case 1:
      return p[0];
    case 2:
      return sy_get_le16(p);
    case 4:
      return sy_get_le32(p);
    default:
      return sy_get_le64(p);
  }
}

void put_fixed(uint8_t* p, int width, uint64_t v) {
  switch (width) {
    case 1:
      p[0] = (uint8_t)v;
      break;
    case 2:
      sy_put_le16(p, (uint16_t)v);
      break;
    case 4:
      sy_put_le32(p, (uint32_t)v);
      break;
    default:
      sy_put_le64(p, v);
  }
}

// The needed size comes first in the message, and includes the NUL where the caller writes one.
int too_small(char* msg, int need, int size) { return sy_msg(msg, "buffer too small (%d,%d).", need, size); }

}  // namespace

// Text is copied without a NUL, so a text of exactly size bytes fits and *width is its length.
// Other kinds are parsed without a check of their digits, which is the work of fval_validate.
int fval_text_to_fixed(char* msg, uint32_t flags, const char* text, int length, void* out, int size, int* width) {
  if (text == nullptr || length < 0) length = 0;
  int w = fval_fixed_width(flags);
  if (w == 0) {
    if (length > size) return too_small(msg, length, size);
    if (length > 0) memcpy(out, text, (size_t)length);
    *width = length;
    return 0;
  }
  if (w > size) return too_small(msg, w, size);
  put_fixed((uint8_t*)out, w, fval_value_of(fval_kind(flags), text, length));
  *width = w;
  return 0;
}

// Returns the text length without the NUL. The width argument counts for text fields only; for
// other kinds the flags give the width.
int fval_fixed_to_text(char* msg, uint32_t flags, const void* fixed, int width, char* out, int size) {
  int w = fval_fixed_width(flags);
  if (w == 0) {
    if (width < 0) width = 0;
    // Unlike the stored form, the output ends in a NUL: a width of 5 needs a size of 6.
    if (width >= size) return too_small(msg, width + 1, size);
    if (width > 0) memcpy(out, fixed, (size_t)width);
    out[width] = '\0';
    return width;
  }
  char text[FVAL_TEXT_SIZE];
  int n = fval_number_text(fval_kind(flags), get_fixed((const uint8_t*)fixed, w), 0, text);
  if (n >= size) return too_small(msg, n + 1, size);
  memcpy(out, text, (size_t)n + 1);
  return n;
}

// Text operands must be NUL-terminated here, as their lengths are found by strlen; the widths
// returned leave the NUL out.
int fval_compare_fixed(uint32_t flags, const void* a, const void* b, int* width_a, int* width_b) {
  int w = fval_fixed_width(flags);
  if (w == 0) {
    int la = (int)strlen((const char*)a), lb = (int)strlen((const char*)b);
    *width_a = la;
    *width_b = lb;
    int c = fval_text_compare((const char*)a, la, (const char*)b, lb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  *width_a = *width_b = w;
  // Decoded before comparing because little-endian bytes do not sort by value: 256 is stored as 00
  // 01 and 1 as 01 00, so memcmp would put 1 last.
  uint64_t x = get_fixed((const uint8_t*)a, w), y = get_fixed((const uint8_t*)b, w);
  return x < y ? -1 : x > y ? 1 : 0;
}

// first and count are in elements, size and *bytes in bytes. The array's own length is not known
// here, so the caller must keep first + count within it.
int fval_copy_array_values(char* msg, uint32_t flags, const void* array, int first, int count, void* out, int size,
                           int* bytes, int* width) {
  int w = fval_fixed_width(flags);
  if (w == 0) return sy_msg(msg, "operation not supported.");
  if (first < 0 || count < 0) return sy_msg(msg, "value range %d,%d out of range.", first, count);
  // Computed in 64 bits: 300000000 elements of 8 bytes are 2400000000 bytes, more than an int
  // holds. The message caps the number for the same reason.
  int64_t need = (int64_t)count * w;
  if (need > size) return too_small(msg, (int)(need > INT32_MAX ? INT32_MAX : need), size);
  if (need > 0) memcpy(out, (const uint8_t*)array + (int64_t)first * w, (size_t)need);
  *bytes = (int)need;
  *width = w;
  return 0;
}

// source must already hold values in the stored fixed form and must not overlap the target. The
// caller guarantees room for index + count elements.
int fval_store_array_values(char* msg, uint32_t flags, void* array, int index, int count, const void* source) {
  int w = fval_fixed_width(flags);
  if (w == 0) return sy_msg(msg, "operation not supported.");
  if (index < 0 || count < 0) return sy_msg(msg, "value range %d,%d out of range.", index, count);
  if (count > 0) memcpy((uint8_t*)array + (int64_t)index * w, source, (size_t)count * (size_t)w);
  return 0;
}

// Drops separators and lowers ASCII letters: "Ab, C" becomes "abc" with result 3. The output is
// never longer than the input, but out needs length + 1 bytes for the NUL.
int fval_compact_text(const char* text, int length, char* out) {
  int n = 0;
  for (int i = 0; text != nullptr && i < length; i++) {
    uint8_t c = (uint8_t)text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';' || c == '|') continue;
    if (i + 1 < length) {
      uint8_t d = (uint8_t)text[i + 1];
      // These separators take two bytes and are dropped as a pair; the extra step of i skips the
      // second byte. The length test above keeps the look-ahead inside the text.
      if ((c == 0xA1 && d == 0xA1) || (c == 0xA3 && (d == 0xAC || d == 0xBB || d == 0xFC))) {
        i++;
        continue;
      }
    }
    out[n++] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : (char)c;
  }
  out[n] = '\0';
  return n;
}
