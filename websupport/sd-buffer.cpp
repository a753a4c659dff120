/*
 * Keeps bytes in one heap block that is replaced by a larger one when a request does not fit.
 * Setting and appending first reserve room for the content and its NUL, then copy, then update the
 * length, so a refused request leaves the old content in place. sd_buffer_init must come before
 * any other call, because the others rely on data being null or a block they may free.
 */
#include "websupport/sd-buffer.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "websupport/sd-msg.h"

void sd_buffer_init(sd_buffer* b, char* errbuf) {
  b->errbuf = errbuf;
  b->length = 0;
  b->capacity = 0;
  b->data = nullptr;
}

void sd_buffer_release(sd_buffer* b) {
  free(b->data);
  sd_buffer_init(b, b->errbuf);
}

void sd_buffer_clear(sd_buffer* b) {
  // Clears the whole capacity, not just the bytes in use, and keeps the block for reuse.
  if (b->data != nullptr) memset(b->data, 0, static_cast<size_t>(b->capacity));
  b->length = 0;
}

int sd_buffer_reserve(sd_buffer* b, int n) {
  // The headroom does not count as free: reserving 100 allocates 32868 bytes, and a later request
  // for 101 allocates anew. Pointers into data are stale after that.
  if (n >= 0 && b->data != nullptr && b->capacity - SD_BUFFER_HEADROOM >= n) return 0;
  // Tested before the addition, which could otherwise overflow int.
  if (n < 0 || n > INT_MAX - SD_BUFFER_HEADROOM) {
    return sd_msg(b->errbuf, "cannot allocate %d bytes (C86831)", n < 0 ? n : INT_MAX);
  }
  int size = n + SD_BUFFER_HEADROOM;
  char* grown = static_cast<char*>(malloc(static_cast<size_t>(size)));
  if (grown == nullptr) return sd_msg(b->errbuf, "cannot allocate %d bytes (C86831)", size);
  int keep = b->length < size - 1 ? b->length : size - 1;
  if (b->data != nullptr && keep > 0) memcpy(grown, b->data, static_cast<size_t>(keep));
  grown[keep] = '\0';
  free(b->data);
  b->data = grown;
  b->capacity = size;
  b->length = keep;
  return 0;
}

int sd_buffer_set(sd_buffer* b, const void* bytes, int count) {
  if (count < 0 || count == INT_MAX) return sd_msg(b->errbuf, "cannot allocate %d bytes (C86831)", count);
  // bytes must not point into this buffer when it has to grow, as the old block is freed before
  // the copy.
  if (sd_buffer_reserve(b, count + 1) != 0) return -1;
  if (count > 0) memmove(b->data, bytes, static_cast<size_t>(count));
  b->data[count] = '\0';
  b->length = count;
  return 0;
}

int sd_buffer_set_text(sd_buffer* b, const char* text) {
  if (text == nullptr) return 0;
  return sd_buffer_set(b, text, static_cast<int>(strlen(text)));
}

int sd_buffer_set_from(sd_buffer* b, const sd_buffer* other) {
  return sd_buffer_set(b, other->data, other->data != nullptr ? other->length : 0);
}

int sd_buffer_append(sd_buffer* b, const void* bytes, int count) {
  // Written as a subtraction so that the check itself cannot overflow; the 1 is for the NUL.
  if (count < 0 || count > INT_MAX - 1 - b->length) {
    return sd_msg(b->errbuf, "cannot allocate %d bytes (C86831)", count);
  }
  if (sd_buffer_reserve(b, b->length + count + 1) != 0) return -1;
  if (count > 0) memmove(b->data + b->length, bytes, static_cast<size_t>(count));
  b->length += count;
  b->data[b->length] = '\0';
  return 0;
}

int sd_buffer_append_text(sd_buffer* b, const char* text) {
  if (text == nullptr) return 0;
  return sd_buffer_append(b, text, static_cast<int>(strlen(text)));
}

int sd_buffer_append_from(sd_buffer* b, const sd_buffer* other) {
  return sd_buffer_append(b, other->data, other->data != nullptr ? other->length : 0);
}

int sd_buffer_pad8(sd_buffer* b) {
  static const char kZeros[8] = {0};
  // Length 13 gives 8 - 5 = 3 zero bytes; at 16 the outer remainder turns 8 into 0.
  int pad = (8 - b->length % 8) % 8;
  return sd_buffer_append(b, kZeros, pad);
}
