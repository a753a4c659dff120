#include "sys/sy-assert.h"

#include <stdio.h>
#include <stdlib.h>

void sy_assert_failed(const char* condition, const char* file, int line) {
  // One write of the whole line, so that lines of two threads failing at
  // once do not interleave; abort leaves a core and the sanitizer's stack.
  fprintf(stderr, "assertion failed: %s at %s:%d\n", condition, file, line);
  fflush(stderr);
  abort();
}
