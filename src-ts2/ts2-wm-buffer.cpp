// Growable work buffer; see ts2-wm-buffer.h.
#include "src-ts2/ts2-wm-buffer.h"

#include <string.h>

#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

#define WM_TAG "src-ts2/ts2-wm.cpp"

namespace {

// Where bytes lie inside the buffer's data, their offset there, else -1:
// growing frees the old block, so such a source must be found again after.
int64_t offset_inside(const C_WORK_BUFFER* b, const void* bytes) {
  if (b->data == nullptr || bytes == nullptr) return -1;
  const char* p = (const char*)bytes;
  if (p < b->data || p >= b->data + b->capacity) return -1;
  return p - b->data;
}

// Copies length bytes to position at, after making room for them and the
// NUL; the length becomes at + length.
int put_at(C_WORK_BUFFER* b, int64_t at, const void* bytes, int32_t length) {
  if (length < 0) return sy_msg(b->msg, "work buffer cannot hold %lld bytes (C74652)", (long long)length);
  if (length > 0 && bytes == nullptr) return sy_msg(b->msg, "no bytes to store in the work buffer (C74653)");
  // Has to be worked out before the reserve, which may free the block that bytes points into;
  // afterwards the source is found again at the same offset in the new block.
  const int64_t inside = offset_inside(b, bytes);
  // The sum is formed in 64 bits, so a large position plus a large length reaches the size check
  // without wrapping.
  if (wmbuf_reserve(b, at + length + 1) < 0) return -1;
  const char* src = inside >= 0 ? b->data + inside : (const char*)bytes;
  // Source and target can overlap when the bytes come from this buffer, which memcpy does not
  // allow.
  if (length > 0) memmove(b->data + at, src, (size_t)length);
  b->length = (int32_t)(at + length);
  b->data[b->length] = 0;
  return 0;
}

}  // namespace

int wmbuf_init(C_WORK_BUFFER* b, char* msg) {
  // Does not look at the old members, so a buffer that still owns data must be freed first.
  b->msg = msg;
  b->length = 0;
  b->capacity = 0;
  b->data = nullptr;
  return 0;
}

int wmbuf_free(C_WORK_BUFFER* b) {
  srch_heap_free(b->data);
  b->data = nullptr;
  b->length = 0;
  b->capacity = 0;
  return 0;
}

int wmbuf_clear(C_WORK_BUFFER* b) {
  if (b->data != nullptr) memset(b->data, 0, (size_t)b->capacity);
  b->length = 0;
  return 0;
}

int wmbuf_reserve(C_WORK_BUFFER* b, int64_t size) {
  if (size <= b->capacity) return 0;
  if (size > (int64_t)INT32_MAX - WMBUF_GROWTH)
    return sy_msg(b->msg, "work buffer cannot hold %lld bytes (C74652)", (long long)size);
  // A first request for 10 bytes gives 32778, so a run of small appends seldom needs a new block.
  const int32_t grown = (int32_t)(size + WMBUF_GROWTH);
  char* data = (char*)srch_heap_alloc(WM_TAG, __LINE__, grown);
  if (data == nullptr) return sy_msg(b->msg, "cannot allocate %d bytes (C74651)", grown);
  // The + 1 takes the closing NUL along; a fresh block gets one at once, so data[length] can be
  // copied from the first growth on.
  if (b->data != nullptr) memcpy(data, b->data, (size_t)b->length + 1);
  else data[0] = 0;
  srch_heap_free(b->data);
  b->data = data;
  b->capacity = grown;
  return 0;
}

int wmbuf_set(C_WORK_BUFFER* b, const void* bytes, int32_t length) { return put_at(b, 0, bytes, length); }

int wmbuf_set_text(C_WORK_BUFFER* b, const char* text) {
  // Null and empty differ: null keeps the old content, while "" replaces it with an empty text.
  if (text == nullptr) return 0;
  const size_t n = strlen(text);
  if (n > (size_t)INT32_MAX) return sy_msg(b->msg, "work buffer cannot hold %lld bytes (C74652)", (long long)n);
  return wmbuf_set(b, text, (int32_t)n);
}

int wmbuf_append(C_WORK_BUFFER* b, const void* bytes, int32_t length) {
  // Starting at the length overwrites the old NUL: "ab" plus "cd" is stored at 2, needs 5 bytes
  // and leaves length 4.
  return put_at(b, b->length, bytes, length);
}

int wmbuf_append_text(C_WORK_BUFFER* b, const char* text) {
  if (text == nullptr) return 0;
  const size_t n = strlen(text);
  // Tested before the cast, which would otherwise cut the length to a wrong 32-bit value.
  if (n > (size_t)INT32_MAX) return sy_msg(b->msg, "work buffer cannot hold %lld bytes (C74652)", (long long)n);
  return wmbuf_append(b, text, (int32_t)n);
}
