// Bounded report texts: a report is appended piece by piece to a buffer the
// caller sizes, and the caller learns how long the whole text is even when
// the buffer was too small for it (or absent), so that it can ask again with
// enough room.
#ifndef SYS_SY_TEXT_OUT_H
#define SYS_SY_TEXT_OUT_H

#include <stddef.h>

// Appends one formatted piece after the text already in `text` (its end
// found within cap - 1 bytes), cutting it so that the text stays within cap
// bytes, NUL included. A null text or a cap of 0 stores nothing. *length
// grows by the piece's whole length in every case.
void sy_text_append(char* text, size_t cap, int* length, const char* format, ...) __attribute__((format(printf, 4, 5)));

#endif
