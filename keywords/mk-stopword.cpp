// The stop-word list; see mk-stopword.h.
#include "keywords/mk-stopword.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "sys/sy-file.h"
#include "sys/sy-msg.h"

// Reads a stop-word file into one sorted, packed block and answers lookups by binary search.
// Loading opens the path and hands the stream to the reader, which trims and gathers the words,
// packs them and sorts their pointers with mardok_stop_word_cmp. The search relies on that same
// order, so a change to the comparison changes both sides at once.
int mardok_stop_word_cmp(const char* a, const char* b) {
  const uint8_t* x = (const uint8_t*)a;
  const uint8_t* y = (const uint8_t*)b;
  for (;; x++, y++) {
    int cx = (*x >= 'A' && *x <= 'Z') ? *x + 32 : *x;
    int cy = (*y >= 'A' && *y <= 'Z') ? *y + 32 : *y;
    if (cx != cy || cx == 0) return cx - cy;
  }
}

static bool is_trim(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int mardok_load_stop_words(char* msg, const char* path, char*** list, int32_t* count) {
  *list = nullptr;
  *count = 0;
  char name[64];
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return sy_msg(msg, "cannot open file '%s'.", sy_shorten_name(name, sizeof name, path));
  int rc = mardok_read_stop_words(msg, f, list, count);
  fclose(f);
  return rc;
}

int mardok_read_stop_words(char* msg, FILE* f, char*** list, int32_t* count) {
  *list = nullptr;
  *count = 0;
  size_t size = 0;
  try {
    std::string text;
    // Offsets, not pointers: text may move its bytes as it grows.
    std::vector<size_t> starts;
    char line[1023];
    while (fgets(line, sizeof line, f)) {
      char* b = line;
      char* e = line + strlen(line);
      while (b < e && is_trim(*b)) b++;
      while (e > b && is_trim(e[-1])) e--;
      if (e == b) continue;
      starts.push_back(text.size());
      text.append(b, (size_t)(e - b));
      text.push_back(0);
    }
    if (starts.empty()) return 0;
    size_t n = starts.size();
    size = text.size() + n * sizeof(char*);
    // One allocation holds the pointers, then the words, so a single free() releases both. With
    // 8-byte pointers, "a" and "the" take 2 + 4 text bytes and 16 pointer bytes, 22 in all; starts
    // holds 0 and 2.
    char** block = size <= 0x7FFFFFFF ? (char**)malloc(size) : nullptr;
    if (block == nullptr) return sy_msg(msg, "cannot allocate %d byte (C9192).", (int)size);
    char* words = (char*)(block + n);
    memcpy(words, text.data(), text.size());
    for (size_t i = 0; i < n; i++) block[i] = words + starts[i];
    std::sort(block, block + n, [](const char* a, const char* b) { return mardok_stop_word_cmp(a, b) < 0; });
    *list = block;
    *count = (int32_t)n;
    return 0;
  } catch (const std::bad_alloc&) {
    return sy_msg(msg, "cannot allocate %d byte (C9192).", (int)size);
  }
}

// An empty list starts with hi at -1, so the loop is skipped and a null list is never read.
int mardok_find_stop_word(char* const* list, int32_t count, const char* text) {
  int32_t lo = 0, hi = count - 1;
  while (hi >= lo) {
    int32_t mid = (lo + hi) / 2;
    int c = mardok_stop_word_cmp(list[mid], text);
    if (c == 0) return 1;
    if (c < 0) lo = mid + 1; else hi = mid - 1;
  }
  return 0;
}
