// The byte patterns of the crash check's model.
#include "src-ts/ts-vtx-crashmodel.h"

#include <stdio.h>

#include "sys/sy-bytes.h"

// Fills bytes 0 to 4091 and leaves the last four of the page as the caller had them. A pattern
// byte keeps the low eight bits of its sum: pid 5 in version 2 gives 155 + 14 + 8 = 177 at byte 8.
void crash_fill_page(uint8_t* page, int32_t pid, int32_t version) {
  sy_put_le32(page, (uint32_t)pid);
  sy_put_le32(page + 4, (uint32_t)version);
  for (int i = 8; i < 4092; i++) page[i] = (uint8_t)(pid * 31 + version * 7 + i);
}

int crash_decode_page(const uint8_t* page, int32_t pid, int32_t* version) {
  if ((int32_t)sy_get_le32(page) != pid) return 0;
  *version = (int32_t)sy_get_le32(page + 4);
  // The version is stored before the pattern is checked, so callers may use it only when 1 is
  // returned.
  for (int i = 8; i < 4092; i++)
    if (page[i] != (uint8_t)(pid * 31 + *version * 7 + i)) return 0;
  return 1;
}

// Unsigned arithmetic keeps the remainder from going negative. Record 6 in version 2: 5862 + 262 =
// 6124, remainder 124, length 132.
static int record_length(int i, int32_t v) { return 8 + (int)(((uint32_t)i * 977u + (uint32_t)v * 131u) % 6000u); }

std::string crash_record_bytes(int i, int32_t v) {
  std::string r((size_t)record_length(i, v), 0);
  sy_put_le32(&r[0], (uint32_t)i);
  sy_put_le32(&r[4], (uint32_t)v);
  for (size_t k = 8; k < r.size(); k++) r[k] = (char)(i * 13 + v * 7 + (int)k);
  return r;
}

int crash_decode_record(const uint8_t* data, int length, int i, int32_t* version) {
  // The length test must come first, as the header read needs eight bytes.
  if (length < 8 || (int)sy_get_le32(data) != i) return 0;
  *version = (int32_t)sy_get_le32(data + 4);
  if (length != record_length(i, *version)) return 0;
  for (int k = 8; k < length; k++)
    if (data[k] != (uint8_t)(i * 13 + *version * 7 + k)) return 0;
  return 1;
}

std::string crash_key_text(int k) {
  char b[16];
  snprintf(b, sizeof b, "key%04d", k);
  return b;
}

std::string crash_word_text(int w) {
  char b[16];
  snprintf(b, sizeof b, "word%02d", w);
  return b;
}
