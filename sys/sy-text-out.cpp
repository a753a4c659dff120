/*
 * Appends formatted pieces to a bounded buffer while counting their uncut length.
 */
#include "sys/sy-text-out.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void sy_text_append(char* text, size_t cap, int* length, const char* format, ...) {
  char* at = nullptr;
  size_t room = 0;
  if (text != nullptr && cap > 0) {
    size_t have = strnlen(text, cap - 1);
    at = text + have;
    room = cap - have;  // at least 1: the NUL always fits
  }
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(at, room, format, ap);
  va_end(ap);
  // With cap 8 and "abcde" stored, a 6-byte piece keeps 2 bytes but adds 6.
  if (n > 0) *length += n;
}
