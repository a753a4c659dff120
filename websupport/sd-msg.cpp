/*
 * Formats failure texts into the caller's fixed-size buffer and lets a layer that passes a failure
 * on append its source location behind the text.
 */
#include "websupport/sd-msg.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

int sd_msg(char* errbuf, const char* format, ...) {
  if (errbuf == nullptr) return -1;
  va_list args;
  va_start(args, format);
  vsnprintf(errbuf, WS_ERRBUF_SIZE, format, args);
  va_end(args);
  return -1;
}

void sd_tag(char* errbuf, const char* file, int line) {
  if (errbuf == nullptr) return;
  const char* start = file;
  for (const char* p = file; *p; p++) {
    if (*p == '/' || *p == '-') start = p + 1;
  }
  const char* dot = strchr(start, '.');
  int n = dot != nullptr ? static_cast<int>(dot - start) : static_cast<int>(strlen(start));
  // Appending starts at the NUL; with 1023 bytes used, one is left and the tag is cut to nothing.
  size_t used = strnlen(errbuf, WS_ERRBUF_SIZE - 1);
  snprintf(errbuf + used, WS_ERRBUF_SIZE - used, "(%.*s:%d)", n, start, line);
}
