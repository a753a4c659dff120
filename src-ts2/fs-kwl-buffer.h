// C_KEYWORD_LIST_BUFFER: a list of words kept as one text, one blank
// between words, and the subtraction of one blank-separated list from
// another.
//
// Invariants:
// - text is null exactly while nothing was ever reserved; once it exists it
//   holds capacity bytes, and used + 1 <= capacity bytes are a NUL-ended
//   text of words separated by exactly one blank (0x20);
// - the text comes from the search layer's heap (ts2-mem-heap.h) and is
//   owned by the buffer;
// - a failure (-1, one line in the message buffer given) leaves the buffer
//   as it was; sizes are checked in 64 bits before anything is allocated,
//   so a size that does not fit a signed 32-bit capacity is refused.
#ifndef SRC_TS2_FS_KWL_BUFFER_H
#define SRC_TS2_FS_KWL_BUFFER_H

#include <stdint.h>

// Words that the removal of repeats looks at; the rest is dropped.
#define KWBUF_UNIQUE_WORDS 256

struct C_KEYWORD_LIST_BUFFER {
  int32_t used;      // bytes of text, NUL not counted
  int32_t capacity;  // bytes allocated
  char* text;        // owned, or null
};

void kwbuf_init(C_KEYWORD_LIST_BUFFER* b);
void kwbuf_free(C_KEYWORD_LIST_BUFFER* b);
// Zeroes every byte of the text, which stays allocated; length 0.
void kwbuf_clear(C_KEYWORD_LIST_BUFFER* b);
// Capacity at least size: "cannot allocate %d bytes (C85131)" with
// size + 2048.
int kwbuf_reserve(C_KEYWORD_LIST_BUFFER* b, char* msg, int64_t size);
// Appends one word of length bytes (a blank first when not empty).
int kwbuf_append(C_KEYWORD_LIST_BUFFER* b, char* msg, const char* bytes, int32_t length);
// kwbuf_append of a NUL-ended text; null changes nothing.
int kwbuf_append_text(C_KEYWORD_LIST_BUFFER* b, char* msg, const char* text);
// The next word of a writable text separated by blanks, tabs, CR or LF:
// the separator after it becomes a NUL and *cursor moves past it. Null at
// the end.
char* kwbuf_next_word(char** cursor);
// Removes repeated words, keeping each first one in order; only the first
// KWBUF_UNIQUE_WORDS words are looked at. "cannot allocate %d bytes
// (C85132)".
int kwbuf_unique(C_KEYWORD_LIST_BUFFER* b, char* msg);
// The text, "" while none.
const char* kwbuf_text(const C_KEYWORD_LIST_BUFFER* b);

// Removes from the blank-separated list, in place, every whole-word
// occurrence of each word of `words`: with the blank after it, or, at the
// end of the list, cut where it starts (the blank before it stays). Null
// arguments do nothing. 0.
int kwlist_subtract(char* list, const char* words);

#endif
