// sd_buffer: the sd library's growable byte buffer.
//
// Invariants: once data exists, capacity >= length + 1 and data[length] is
// a NUL, so the content always reads as a text. Growth keeps a headroom: a
// reservation of n bytes is met when capacity >= n + SD_BUFFER_HEADROOM,
// otherwise exactly n + SD_BUFFER_HEADROOM bytes are allocated and the
// bytes in use are carried over. A reservation that would pass INT_MAX is
// refused like a failed allocation. Belongs to one thread at a time.
#ifndef WEBSUPPORT_SD_BUFFER_H
#define WEBSUPPORT_SD_BUFFER_H

#define SD_BUFFER_HEADROOM 32768

struct sd_buffer {
  char* errbuf;   // the owner's error buffer, where allocation failures go
  int length;     // bytes in use
  int capacity;   // bytes allocated
  char* data;     // none before the first reservation
};

void sd_buffer_init(sd_buffer* b, char* errbuf);
// Frees the storage and initialises again (keeping errbuf).
void sd_buffer_release(sd_buffer* b);
// Zero-fills the whole capacity; length 0.
void sd_buffer_clear(sd_buffer* b);
// "cannot allocate %d bytes (C86831)" (n + headroom) and -1; 0.
int sd_buffer_reserve(sd_buffer* b, int n);
int sd_buffer_set(sd_buffer* b, const void* bytes, int count);
// No text: a successful no-op.
int sd_buffer_set_text(sd_buffer* b, const char* text);
int sd_buffer_set_from(sd_buffer* b, const sd_buffer* other);
int sd_buffer_append(sd_buffer* b, const void* bytes, int count);
int sd_buffer_append_text(sd_buffer* b, const char* text);
int sd_buffer_append_from(sd_buffer* b, const sd_buffer* other);
// Appends zero bytes until the length is a multiple of 8.
int sd_buffer_pad8(sd_buffer* b);

#endif
