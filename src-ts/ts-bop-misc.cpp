/*
 * Small helpers for numbers, message texts and free disk space. They keep no state between calls
 * and work in the caller's buffers, so threads need care only when they share a buffer.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "src-ts/ts-bop.h"
#include "sys/sy-file.h"

double bop_int64_to_double(uint32_t low, int32_t high) {
  // The high word goes through uint32_t so that its sign is not spread before the shift: low
  // 0xFFFFFFFF with high -1 gives -1, low 0 with high 1 gives 4294967296.
  long long v = (long long)(((uint64_t)(uint32_t)high << 32) | low);
  char text[32];
  snprintf(text, sizeof text, "%lld", v);
  return strtod(text, nullptr);
}

void bop_sort_words(int32_t* words, int count) {
  for (int i = 1; i < count; ++i) {
    int32_t v = words[i];
    int j = i - 1;
    // In 2, 5, 3 the value 3 moves 5 one place right, stops at 2 and lands between them.
    while (j >= 0 && words[j] > v) {
      words[j + 1] = words[j];
      --j;
    }
    words[j + 1] = v;
  }
}

void bop_prefix_message(char* text, int limit, const char* name, const char* separator) {
  if (!text || limit <= 0 || !name || strstr(text, name)) return;
  size_t n = strlen(text) + 1;
  // snprintf must not read from the buffer it writes, so the old text is copied first; without
  // memory the text stays unchanged.
  char* old = (char*)malloc(n);
  if (!old) return;
  memcpy(old, text, n);
  snprintf(text, (size_t)limit, "%s%s%s", name, separator ? separator : "", old);
  free(old);
}

int bop_ends_with_nocase(const char* text, const char* suffix) {
  if (!text || !suffix) return 0;
  size_t a = strlen(text), b = strlen(suffix);
  // The length test comes first, or text + a - b could point before the text.
  return b <= a && strcasecmp(text + a - b, suffix) == 0;
}

char* bop_format_commas(char* buffer, size_t size, int n) {
  char digits[16];
  // Widened before the sign is turned, because the smallest int has no positive counterpart in
  // int.
  unsigned long long v = n < 0 ? (unsigned long long)(-(long long)n) : (unsigned long long)n;
  snprintf(digits, sizeof digits, "%llu", v);
  char out[32];
  size_t len = strlen(digits), o = 0;
  if (n < 0) out[o++] = '-';
  for (size_t i = 0; i < len; ++i) {
    // A comma goes where a multiple of three digits remains: 1234567 gets one at i = 1 and i = 4,
    // giving 1,234,567.
    if (i > 0 && (len - i) % 3 == 0) out[o++] = ',';
    out[o++] = digits[i];
  }
  out[o] = '\0';
  snprintf(buffer, size, "%s", out);
  return buffer;
}

int bop_device_free_space_mb(const char* const* paths, int count) {
  long long sum = 0;
  for (int i = 0; i < count; ++i) {
    int64_t total = 0, free_mb = 0, unit = 0;
    if (paths && paths[i] && sy_disk_space_mb(paths[i], &total, &free_mb, &unit) == 0) sum += free_mb;
  }
  // Summed in 64 bits and capped at the largest int, so a huge total does not turn negative.
  return sum > 0x7fffffff ? 0x7fffffff : (int)sum;
}

// A negative count, or paths missing for a positive one, answers -1: no
// free space a real list of devices could have.
int ts_get_device_free_space_mb(const char* const* paths, int count) {
  if (count < 0 || (count > 0 && paths == nullptr)) return -1;
  return bop_device_free_space_mb(paths, count);
}
