// Page-store log lines through the kernel log.
#include "src-ts/ts-wsp-log.h"

#include <stdio.h>

#include "src-ts/ts-log.h"
#include "sys/sy-msg.h"

// Formats page-store messages into a bounded line, cutting longer text, and passes them on through
// "%s" so that percent signs stay literal.
void pg_log_line(int level, const char* format, ...) {
  char line[SY_MSG_SIZE];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof(line), format, ap);
  va_end(ap);
  write_log_line(level, "%s", line);
}

void pg_log_error_text(const char* text) {
  if (text && text[0]) log_error_text("%s", text);
}
