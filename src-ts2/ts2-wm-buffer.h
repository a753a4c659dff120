// C_WORK_BUFFER: one growable byte string or array of the search, rebuilt
// and extended in place (query texts, key lists, keyword texts).
//
// Invariants: length <= capacity; data is null exactly when capacity is 0;
// once anything was stored, data[length] is a NUL (the capacity always has
// room for it). Growth takes a new block of the request plus 32768 bytes,
// copies the used bytes and frees the old block, so a pointer into the data
// does not survive a reserve, set or append. A failed call leaves the buffer
// as it was and writes its text into the message buffer.
//
// Every call returns 0, or -1 after writing the message.
#ifndef SRC_TS2_TS2_WM_BUFFER_H
#define SRC_TS2_TS2_WM_BUFFER_H

#include <stdint.h>

// The room added beyond each growth request.
#define WMBUF_GROWTH 0x8000

struct C_WORK_BUFFER {
  char* msg;         // caller's message buffer (SY_MSG_SIZE bytes), may be null
  int32_t length;    // used bytes
  int32_t capacity;  // bytes of data
  char* data;        // owned, from the kernel heap, or null
};

int wmbuf_init(C_WORK_BUFFER* b, char* msg);
// Frees the data; length and capacity 0.
int wmbuf_free(C_WORK_BUFFER* b);
// Zeroes the whole capacity and sets the length to 0, keeping the data.
int wmbuf_clear(C_WORK_BUFFER* b);
// Makes the capacity at least size bytes: "cannot allocate %d bytes
// (C74651)" when the heap refuses; a negative size, or one too large to
// grow by, fails with "work buffer cannot hold %lld bytes (C74652)".
int wmbuf_reserve(C_WORK_BUFFER* b, int64_t size);
// The content becomes the given bytes plus a NUL. The bytes may lie inside
// the buffer's own data.
int wmbuf_set(C_WORK_BUFFER* b, const void* bytes, int32_t length);
// wmbuf_set with the text's length; a null text changes nothing.
int wmbuf_set_text(C_WORK_BUFFER* b, const char* text);
// Appends the bytes and a NUL. The bytes may lie inside the buffer's own
// data.
int wmbuf_append(C_WORK_BUFFER* b, const void* bytes, int32_t length);
// wmbuf_append with the text's length; a null text changes nothing.
int wmbuf_append_text(C_WORK_BUFFER* b, const char* text);

#endif
