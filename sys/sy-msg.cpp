#include "sys/sy-msg.h"

#include <stdarg.h>
#include <stdio.h>

int sy_msg(char* msg, const char* format, ...) {
  if (msg != nullptr) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, SY_MSG_SIZE, format, ap);
    va_end(ap);
  }
  return -1;
}
