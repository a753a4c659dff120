// The keyword list buffer and the keyword-list subtraction; see
// fs-kwl-buffer.h.
#include "src-ts2/fs-kwl-buffer.h"

#include <string.h>

#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

constexpr int64_t kGrowth = 2048;
constexpr int64_t kMaxCapacity = 0x7fffffff;
const char kFsKwlBufferTag[] = "src-ts2/ts2-ckbuf.cpp";

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void kwbuf_init(C_KEYWORD_LIST_BUFFER* b) {
  b->used = 0;
  b->capacity = 0;
  b->text = nullptr;
}

void kwbuf_free(C_KEYWORD_LIST_BUFFER* b) {
  srch_heap_free(b->text);
  // Back to the initial state, so the buffer can be filled again and no pointer to the released
  // block remains.
  kwbuf_init(b);
}

void kwbuf_clear(C_KEYWORD_LIST_BUFFER* b) {
  if (b->text != nullptr) memset(b->text, 0, (size_t)b->capacity);
  b->used = 0;
}

// The spare kGrowth bytes keep short appends from reallocating each time: a first word of 5 bytes
// asks for 7 and gets 2055, and later words are added in place until used + length + 2 exceeds
// that.
int kwbuf_reserve(C_KEYWORD_LIST_BUFFER* b, char* msg, int64_t size) {
  if (size <= b->capacity) return 0;
  const int64_t want = size + kGrowth;
  if (size < 0 || want > kMaxCapacity)
    return sy_msg(msg, "cannot allocate %lld bytes (C85131)", (long long)want);
  char* t = (char*)srch_heap_alloc(kFsKwlBufferTag, __LINE__, want);
  if (t == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C85131)", (int)want);
  memset(t, 0, (size_t)want);
  // Only the used bytes are copied; the NUL after them comes from the zeroing above.
  if (b->text != nullptr) memcpy(t, b->text, (size_t)b->used);
  srch_heap_free(b->text);
  b->text = t;
  b->capacity = (int32_t)want;
  return 0;
}

// bytes must not point into b->text, because growing frees the old block before the word is
// copied.
int kwbuf_append(C_KEYWORD_LIST_BUFFER* b, char* msg, const char* bytes, int32_t length) {
  if (length < 0) return sy_msg(msg, "invalid keyword length %d (C85133)", length);
  // Two bytes beyond the word: one for the blank before it, one for the closing NUL.
  if (kwbuf_reserve(b, msg, (int64_t)b->used + length + 2) < 0) return -1;
  if (b->used > 0) b->text[b->used++] = ' ';
  if (length > 0) memcpy(b->text + b->used, bytes, (size_t)length);
  b->used += length;
  b->text[b->used] = 0;
  return 0;
}

int kwbuf_append_text(C_KEYWORD_LIST_BUFFER* b, char* msg, const char* text) {
  if (text == nullptr) return 0;
  const size_t n = strlen(text);
  // Checked before the cast to int32_t, which could not hold a larger length.
  if (n > (size_t)kMaxCapacity) return sy_msg(msg, "keyword of %zu bytes too long (C85134)", n);
  return kwbuf_append(b, msg, text, (int32_t)n);
}

char* kwbuf_next_word(char** cursor) {
  char* p = *cursor;
  while (*p != 0 && is_separator(*p)) p++;
  if (*p == 0) {
    *cursor = p;
    return nullptr;
  }
  char* word = p;
  while (*p != 0 && !is_separator(*p)) p++;
  // At the end of the text the cursor stays on the NUL, so further calls keep returning null.
  if (*p != 0) *p++ = 0;
  *cursor = p;
  return word;
}

int kwbuf_unique(C_KEYWORD_LIST_BUFFER* b, char* msg) {
  if (b->text == nullptr) return 0;
  const int64_t table = KWBUF_UNIQUE_WORDS * (int64_t)sizeof(char*);
  const int64_t size = (int64_t)b->used + 1 + table;
  char* block = (char*)srch_heap_alloc(kFsKwlBufferTag, __LINE__, size);
  if (block == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C85132)", (int)size);
  // The pointer table leads the block, which keeps it aligned; the words live in a copy behind it,
  // because splitting writes NULs and b->text is rewritten while words are still being compared.
  char** words = (char**)block;
  char* copy = block + table;
  memcpy(copy, b->text, (size_t)b->used + 1);
  int n = 0;
  char* cursor = copy;
  for (char* w; n < KWBUF_UNIQUE_WORDS && (w = kwbuf_next_word(&cursor)) != nullptr;) words[n++] = w;
  int32_t used = 0;
  for (int i = 0; i < n; i++) {
    bool seen = false;
    for (int j = 0; j < i && !seen; j++) seen = strcmp(words[i], words[j]) == 0;
    if (seen) continue;
    const size_t len = strlen(words[i]);
    // The result never outgrows the original, so nothing is reserved: "a b a c" (used 7) becomes
    // "a b c" (used 5).
    if (used > 0) b->text[used++] = ' ';
    memcpy(b->text + used, words[i], len);
    used += (int32_t)len;
  }
  memset(b->text + used, 0, (size_t)(b->capacity - used));
  b->used = used;
  srch_heap_free(block);
  return 0;
}

const char* kwbuf_text(const C_KEYWORD_LIST_BUFFER* b) { return b->text != nullptr ? b->text : ""; }

int kwlist_subtract(char* list, const char* words) {
  if (list == nullptr || words == nullptr) return 0;
  for (const char* w = words; *w != 0;) {
    while (*w == ' ') w++;
    const char* e = w;
    while (*e != 0 && *e != ' ') e++;
    const size_t n = (size_t)(e - w);
    if (n > 0) {
      char* p = list;
      while (*p != 0) {
        // p is at the start of the list or just after a blank.
        char* end = p;
        while (*end != 0 && *end != ' ') end++;
        // Comparing the lengths first makes this a whole-word match: "a" does not remove "ab".
        if ((size_t)(end - p) == n && memcmp(p, w, n) == 0) {
          if (*end == ' ')
            memmove(p, end + 1, strlen(end + 1) + 1);
          else
            *p = 0;
          // p stays where it is, since the next word has just moved there; "a a b" minus "a" thus
          // goes through "a b" to "b".
          continue;
        }
        p = *end == ' ' ? end + 1 : end;
      }
    }
    w = e;
  }
  return 0;
}
